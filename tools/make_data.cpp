// The default data set builder. Each part of the game adds the files it needs
// here, grouped into archives the way a shipped game keeps them.
#include "make_data.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "make_art.h"
#include "make_fonts.h"
#include "make_models.h"
#include "make_shapes.h"
#include "make_sky.h"
#include "make_track.h"

// Builds the default data set as a fixed list of archives: pictures, skies and fonts; models,
// shapes and sounds; tracks, robot lines and series; then a small marker archive. make_data_set
// fills each archive from its builders in that order. make_data then writes the archives into one
// directory one after another, stopping at the first failure.
const char *const k_marker_archive = "zzzz.saf";

DataArchive make_data_marker() {
    DataArchive a;
    a.file = k_marker_archive;
    a.members.push_back({"quorvin.txt", "Quorvin default data set, format 1\n"});
    return a;
}

// Writes a text header of k, spacing and the lowest and highest height, then ':' and each height
// scaled to 0..65535 as two bytes, low byte first. For example, lo 0, hi 10 and h 5 give 32768,
// stored as bytes 0x00 0x80. An empty list gives lo = hi = 0 and no samples.
std::string make_terrain_hf_image(int k, float spacing, const std::vector<float> &heights) {
    float lo = heights.empty() ? 0.0f : heights[0];
    float hi = lo;
    for (float h : heights) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    char line[128];
    snprintf(line, sizeof line, "%d %f %f %f\n:", k, spacing, lo, hi);
    std::string out = line;
    float range = hi - lo;
    for (float h : heights) {
        // A flat field has zero range, so every sample is stored as 0 instead of dividing by zero.
        long u = range > 0.0f ? std::lround((h - lo) / range * 65535.0f) : 0;
        if (u < 0) u = 0;
        if (u > 65535) u = 65535;
        out += (char)(u & 0xff);
        out += (char)((u >> 8) & 0xff);
    }
    return out;
}

// The robots' lines of every default track and skill, learned by
// scripts/learn-lines and kept compressed under assets/lines/TRACK/.
static void make_data_add_lines(std::vector<ArchiveMember> *members) {
    static const char *const k_tracks[] = {"vovezuzize", "flat"};
    static const char *const k_files[] = {"lines_novice", "lines_amateur", "lines_expert"};
    for (const char *track : k_tracks) {
        for (const char *file : k_files) {
            std::string name = std::string(track) + "/" + file + ".gz";
            FILE *f = fopen((std::string(QV_ASSET_DIR) + "/lines/" + name).c_str(), "rb");
            // A missing file is reported and skipped, so the archive is still built without it.
            if (!f) {
                fprintf(stderr, "make-data: no %s among the assets; its robots wait in the gate\n", name.c_str());
                continue;
            }
            std::string bytes;
            char buffer[65536];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
            fclose(f);
            // The file goes in byte for byte as read, still compressed.
            members->push_back({name, bytes});
        }
    }
}

std::vector<DataArchive> make_data_set() {
    std::vector<DataArchive> set;
    DataArchive base;
    base.file = "base.saf";
    art_add_pictures(&base.members);
    make_sky_add_pictures(&base.members);
    make_fonts_add_atlases(&base.members);
    set.push_back(base);
    DataArchive bikes;
    bikes.file = "bikes.saf";
    make_models_add_files(&bikes.members);
    shp_add_files(&bikes.members);
    make_sounds_add_files(&bikes.members);
    set.push_back(bikes);
    DataArchive tracks;
    tracks.file = "tracks.saf";
    make_track_add_default_tracks(&tracks.members);
    make_data_add_lines(&tracks.members);
    make_series_add_files(&tracks.members);
    set.push_back(tracks);
    set.push_back(make_data_marker());
    return set;
}

bool make_data(const std::string &dir, std::string *error) {
    for (const DataArchive &a : make_data_set()) {
        // Archives written before a failing one are left in place.
        if (!archive_write(a.members, dir + "/" + a.file, error)) return false;
    }
    return true;
}
