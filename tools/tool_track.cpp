// "quorvin-tool check-track": loads a whole track headless (terrain, gates,
// statues with their shapes, billboards, flaggers, cameras, lighting), from
// the same data directories the game uses, and reports what the load said
// and what it loaded, so a track maker sees every warning without starting
// the game.
//
// The load's console messages also go to the log, so a log of our own (a
// temporary file named by ZOLM_LOGFILE) collects both kinds of message.
#include "tool_track.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bike/collide.h"
#include "common/ripemd160.h"
#include "files/texture.h"
#include "files/vfs.h"
#include "make_track.h"
#include "archive.h"
#include "platform/log.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// Lines every good load shows; they are not warnings.
static const char *const k_info_prefixes[] = {"Terrain texture rendering with "};
// Lines of the unload that every load starts with; not shown.
static const char *const k_quiet_prefixes[] = {"Deallocating track", "Finished deallocating track"};

// compare with the prefix's length takes at most that many characters of the line, so a line
// shorter than the prefix never matches.
static bool starts_with_any(const std::string &line, const char *const *prefixes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (line.compare(0, strlen(prefixes[i]), prefixes[i]) == 0) return true;
    }
    return false;
}

static bool info_line(const std::string &line) {
    // An info line is still printed; it is only left out of the warning count.
    return starts_with_any(line, k_info_prefixes, sizeof k_info_prefixes / sizeof k_info_prefixes[0]);
}

static bool quiet_line(const std::string &line) {
    // These lines are dropped before printing and counting.
    return starts_with_any(line, k_quiet_prefixes, sizeof k_quiet_prefixes / sizeof k_quiet_prefixes[0]);
}

// The log's lines after its two opening lines, without their time stamps.
static std::vector<std::string> log_lines(const char *path) {
    std::vector<std::string> lines;
    FILE *f = fopen(path, "rb");
    // A log that cannot be opened yields no lines, so no load messages are reported.
    if (!f) return lines;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    size_t at = 0;
    int index = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline is still taken; a final newline leaves no empty line after
        // it.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (index++ < 2) continue;   // "Logfile ... opened", "ZOLM ..."
        // Only a leading bracketed stamp followed by "] " is removed; other lines stay whole.
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find("] ");
            if (close != std::string::npos) line.erase(0, close + 2);
        }
        lines.push_back(line);
    }
    return lines;
}

static void print_summary() {
    const Terrain &t = g_terrain;
    printf("k %d, N %d, spacing %g ft, world size %g ft\n", t.k, t.n, t.spacing, t.world_size);
    // Starts from the first height, so at least one point is assumed; the range covers all n × n
    // points.
    float lo = t.heights[0], hi = t.heights[0];
    for (size_t p = 1; p < (size_t)t.n * t.n; p++) {
        if (t.heights[p] < lo) lo = t.heights[p];
        if (t.heights[p] > hi) hi = t.heights[p];
    }
    printf("heights %g .. %g ft (declared %g .. %g)\n", lo, hi, t.min_height, t.max_height);
    printf("%d tile%s\n", t.tile_count, t.tile_count == 1 ? "" : "s");
    // How many squares of the tile map each tile covers, and where the
    // first one lies.
    int r = (t.n - 1) / 2;
    std::vector<int> used(TERRAIN_MAX_TILES, 0), first(TERRAIN_MAX_TILES, -1);
    // Without a tile map the loop is skipped and every tile shows zero squares.
    for (int q = 0; t.tile_map && q < r * r; q++) {
        int k = t.tile_map[q];
        // Records the first square index that uses each tile, scanning row by row.
        if (first[k] < 0) first[k] = q;
        used[k]++;
    }
    for (int i = 0; i < t.tile_count; i++) {
        const SurfaceTile &tile = t.tiles[i];
        printf("  %3d  %s  %d squares", i, tile.texture_name ? tile.texture_name : "(no texture)", used[i]);
        if (first[i] >= 0)
            printf(" (first at x %g z %g)", (first[i] % r + 0.5) * t.tile_size, (first[i] / r + 0.5) * t.tile_size);
        printf("  friction");
        // The friction curve ends at its first point with a speed of zero or less, or after
        // TILE_CURVE_POINTS.
        for (int p = 0; p < TILE_CURVE_POINTS && tile.friction_speed[p] > 0.0f; p++) {
            printf(" %g@%g", tile.friction[p], tile.friction_speed[p]);
        }
        printf("  corner code %d\n", tile.corner_code);
        // Roost kinds end at the first ROOST_NONE; this r hides the tile map's r inside the loop.
        for (int r = 0; r < TILE_ROOST_TYPES && tile.roost[r].kind != ROOST_NONE; r++) {
            const RoostType &k = tile.roost[r];
            printf("       %s count %g slip %g angles %g..%g at %g..%g rad/s size %g grow %g drag %g vscale %g "
                   "random %g colour %d,%d,%d,%d fade %d,%d,%d,%d a tick\n",
                   k.kind == ROOST_SPLASH ? "splash" : "roost", k.count, k.slip_threshold, k.slow_angle, k.fast_angle,
                   k.slow_speed, k.fast_speed, k.size, k.grow, k.drag, k.vscale, k.randomize, k.r, k.g, k.b, k.a,
                   (int8_t)k.fade_r, (int8_t)k.fade_g, (int8_t)k.fade_b, (int8_t)k.fade_a);
        }
        const float *e = tile.erosion;
        printf("       erosion depth %g, force %g..%g lbf, displacement %g ft, radius %g ft, max slope %g, "
               "speed %g..%g ft/s\n",
               e[ERODE_DEPTH], e[ERODE_LOWER], e[ERODE_UPPER], e[ERODE_DISPLACEMENT], e[ERODE_RADIUS],
               e[ERODE_MAX_SLOPE], e[ERODE_OFF_SPEED], e[ERODE_ON_SPEED]);
    }
    // 41 bytes hold the forty hex characters of a 20-byte RIPEMD-160 digest plus the terminating
    // zero.
    char hex[41];
    ripemd160_to_hex(t.height_digest, hex);
    printf("height digest %s\n", hex);
}

static void print_content() {
    const GateTable &g = g_gates;
    const Track &t = g_track;
    printf("title %s\n", t.title);
    printf("gates %d, F %d, L %d\n", g.gate_count, g.first_count, g.normal_count);
    printf("switch points %d first lap, %d later laps\n", g.first_switch_count, g.normal_switch_count);
    printf("starting slots %d\n", g.slot_count);
    int shaped = 0;
    for (int i = 0; i < t.statue_count; i++) shaped += t.statues[i].shape ? 1 : 0;
    // Statues before first_file_statue do not come from the "statues" file, so the difference
    // counts the file's own.
    printf("statues %d (%d from \"statues\"), %d with shapes, %d collision objects\n", t.statue_count,
           t.statue_count - t.first_file_statue, shaped, objects_count());
    // Billboards below TRACK_ROOST_BILLBOARDS are not counted; those between it and
    // first_file_billboard are reported as the flaggers'.
    printf("billboards %d from \"billboards\", %d for flaggers\n", t.billboard_count - t.first_file_billboard,
           t.first_file_billboard - TRACK_ROOST_BILLBOARDS);
    int mapped = 0;
    // Gate camera entries of zero or more count as mapped; negative entries are not counted.
    for (int32_t c : t.gate_cameras) mapped += c >= 0 ? 1 : 0;
    printf("cameras %d, %d gates mapped\n", t.camera_count, mapped);
    printf("flaggers: starter %s, lap flagger %s, %d gate flaggers\n", t.starter.present ? "yes" : "no",
           t.lap_flagger.present ? "yes" : "no", t.gate_flagger_count);
    const Lighting &l = t.lighting;
    printf("lighting: sun %g %g %g, fog density %g, %d flare%s\n", l.sun[0], l.sun[1], l.sun[2], l.fog_density,
           l.flare_count, l.flare_count == 1 ? "" : "s");
    printf("minimap %s\n", t.has_minimap ? "yes" : "no");
    char hex[41];
    ripemd160_to_hex(t.digest, hex);
    printf("track digest %s\n", hex);
}

// Whether a name from a content file opens in the data directories.
static bool content_file_opens(const char *name) {
    char safe[CONTENT_NAME_BYTES + 2];
    // A name that content_data_name refuses counts as not opening, without touching the file
    // system.
    if (!content_data_name(name, safe, sizeof safe)) return false;
    VfsFile *f = vfs_open(safe, "rb");
    // Only whether the open succeeded is kept; the handle is closed straight away.
    vfs_close(f);
    return f != nullptr;
}

// The load reads no pictures or models headless; say which named ones are
// missing (the sky faces are optional and not checked).
static int check_content_files() {
    int problems = 0;
    const Track &t = g_track;
    // Billboards below TRACK_ROOST_BILLBOARDS are skipped; the printed number counts from the
    // first one after them.
    for (int i = TRACK_ROOST_BILLBOARDS; i < t.billboard_count; i++) {
        const char *name = t.billboards[i].texture_name;
        if (!name || content_file_opens(name)) continue;
        printf("billboard %d: can't open picture '%s'\n", i - TRACK_ROOST_BILLBOARDS, name);
        problems++;
    }
    for (int i = 0; i < t.statue_count; i++) {
        const Statue &s = t.statues[i];
        // Both the model name and the texture name are checked; a null name is skipped.
        for (const char *name : {s.model_name, s.texture_name}) {
            if (!name || content_file_opens(name)) continue;
            printf("statue %d: can't open '%s'\n", i, name);
            problems++;
        }
    }
    return problems;
}

// The load never reads tile pictures headless; say which cannot be read.
static int check_tile_textures() {
    int problems = 0;
    for (int i = 0; i < g_terrain.tile_count; i++) {
        const char *name = g_terrain.tiles[i].texture_name;
        CachedImage image;
        // A tile with no texture name counts as a problem and prints an empty name.
        if (name && image_load(name, &image)) continue;
        printf("tile %d: can't read texture '%s'\n", i, name ? name : "");
        problems++;
    }
    // The images loaded for this check are released before the summary.
    textures_free();
    return problems;
}

int tool_check_track(int, char **argv) {
    // Accepts the track with or without a leading '@'; the load gets the name after it, so "@mud"
    // and "mud" load the same track.
    std::string dir = argv[0][0] == '@' ? argv[0] : std::string("@") + argv[0];
    const char *tmp = getenv("TMPDIR");
    // mkstemp replaces the six X's in place, which is why the string's own buffer is passed; an
    // empty TMPDIR falls back to /tmp.
    std::string log_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvcheck.XXXXXX";
    int fd = mkstemp(&log_path[0]);
    if (fd < 0) {
        fprintf(stderr, "quorvin-tool: can't make a temporary log file\n");
        return 1;
    }
    // Only the name is needed; the log opens the file itself by that name.
    close(fd);
    setenv("ZOLM_LOGFILE", log_path.c_str(), 1);
    unsetenv("ZOLM_LOGFILE_FLAGS");
    // The log is reset after the variables change, so the load's lines go to the new file with no
    // extra flags.
    zolm_log_reset();

    TerrainOptions options = *terrain_options();
    // No GL and no debug level, since nothing is drawn.
    options.gl = false;
    options.debug_level = 0;
    terrain_set_options(&options);
    ContentOptions content = {false, false, 0};
    content_set_options(&content);
    // The name after the '@' is loaded, with the terrain updated in software.
    bool loaded = track_load(dir.c_str() + 1, TERRAIN_UPDATE_SOFTWARE);
    zolm_log(nullptr);
    // The log is read back only after the zolm_log call above.
    std::vector<std::string> lines = log_lines(log_path.c_str());

    int warnings = 0;
    printf("track %s\n", dir.c_str());
    for (const std::string &line : lines) {
        // Quiet lines are dropped; info lines are printed but not counted as warnings.
        if (quiet_line(line)) continue;
        printf("%s\n", line.c_str());
        if (!info_line(line)) warnings++;
    }
    if (loaded) {
        // The file checks need the loaded track, so they run only after a successful load and add
        // their problems to the warning count.
        warnings += check_tile_textures();
        warnings += check_content_files();
        print_summary();
        print_content();
        // The unload's lines go to the temporary log, which goes with them.
        track_unload();
        shapes_free();
    } else {
        printf("load failed\n");
    }
    // The temporary log is removed and its variable cleared whether or not the load worked.
    zolm_log(nullptr);
    unlink(log_path.c_str());
    unsetenv("ZOLM_LOGFILE");
    // A failed load gives status 1 without a warning total.
    if (!loaded) return 1;
    if (warnings > 0) printf("%d warning%s\n", warnings, warnings == 1 ? "" : "s");
    return warnings == 0 ? 0 : 1;
}

// --- new-track ----------------------------------------------------------------------

const char *const k_new_track_help =
    "usage: quorvin-tool new-track NAME [--size FEET] [--spacing FEET] [--out DIR]\n"
    "  Writes a new track NAME into DIR (default: the home data directory): a level\n"
    "  field of dirt at least FEET square (default 1024, at least 400) with height\n"
    "  points SPACING feet apart (default 4, 1-16), 40 starting slots across its\n"
    "  middle and six timing gates on a loop beside them, its tiles and shading. The\n"
    "  game races it at once; the track editor shapes it. An existing track of that\n"
    "  name is never written over.\n";

static bool plain_track_name(const char *name) {
    // A name must be 1..64 characters of letters, digits, '_' or '-'; the character test already
    // rules out a leading dot as well.
    if (!name[0] || strlen(name) > 64 || name[0] == '.') return false;
    for (const char *p = name; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-') return false;
    return true;
}

int tool_new_track(int argc, char **argv) {
    const char *name = argv[0];
    double size = 1024, spacing = 4;
    std::string out;
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        // The comma expression prints and returns 1 in one statement.
        if (i + 1 >= argc) return fprintf(stderr, "quorvin-tool: new-track: %s needs a value\n", opt.c_str()), 1;
        const char *v = argv[++i];
        char *end = nullptr;
        double d = strtod(v, &end);
        // A value counts as a number only when it parses whole and is finite, e.g. "12ft" is not
        // one.
        bool number = end != v && *end == 0 && std::isfinite(d);
        // An out-of-range or non-numeric value, an empty --out or any unknown option falls through
        // to the bad-option error.
        if (opt == "--size" && number && d >= 400 && d <= 16384) size = d;
        else if (opt == "--spacing" && number && d >= 1 && d <= 16) spacing = d;
        else if (opt == "--out" && v[0]) out = v;
        else return fprintf(stderr, "quorvin-tool: new-track: bad option %s %s\n", opt.c_str(), v), 1;
    }
    if (!plain_track_name(name)) {
        fprintf(stderr, "quorvin-tool: new-track: '%s' is not a plain track name (letters, digits, _ and -)\n", name);
        return 1;
    }
    if (out.empty()) {
        const char *home = vfs_data_dir(0);
        if (!home) return fprintf(stderr, "quorvin-tool: new-track: no home data directory\n"), 1;
        out = home;
    }
    // A trailing slash lets track and member names be appended directly.
    if (out.back() != '/') out += '/';
    // The smallest grid (N = 2^(k+1) + 1 points) that covers the size; the
    // terrain takes at most 2049 points a side.
    int k = 4;
    while (k < 10 && (double)(1 << (k + 1)) * spacing < size) k++;
    // After the cap, a size still uncovered, e.g. 16384 ft at 4 ft (4096 spacings needed, 2048 at
    // most), is refused.
    if ((double)(1 << (k + 1)) * spacing < size) {
        fprintf(stderr, "quorvin-tool: new-track: %g ft at %g ft spacing needs more than 2049 points a side\n", size, spacing);
        return 1;
    }
    std::string dir = out + name;
    struct stat st;
    // Any existing entry of that name, file or directory, stops the tool before anything is
    // written.
    if (stat(dir.c_str(), &st) == 0) {
        fprintf(stderr, "quorvin-tool: new-track: %s already exists\n", dir.c_str());
        return 1;
    }
    std::vector<ArchiveMember> members;
    // The track's files are built in memory before any directory is made.
    make_track_add_flat_field(&members, name, name, k, (float)spacing);
    // Each parent of the output directory is made in turn, starting after the first character so a
    // leading '/' is not tried as an empty path; parents that already exist are accepted.
    for (size_t at = 1; at < out.size(); at++) {
        if (out[at] != '/') continue;
        std::string part = out.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return fprintf(stderr, "quorvin-tool: new-track: can't make %s\n", part.c_str()), 1;
    }
    // The track directory itself must be new, so this mkdir must succeed outright.
    if (mkdir(dir.c_str(), 0755) != 0) return fprintf(stderr, "quorvin-tool: new-track: can't make %s\n", dir.c_str()), 1;
    for (const ArchiveMember &m : members) {
        // Member names are joined to the output directory, not to the track directory.
        if (!file_write_all(out + m.name, m.bytes)) {
            fprintf(stderr, "quorvin-tool: new-track: can't write %s%s\n", out.c_str(), m.name.c_str());
            return 1;
        }
    }
    // The same N as the grid: e.g. k 7 gives 257 points and 256 × 4 = 1024 ft.
    int n = (1 << (k + 1)) + 1;
    printf("new track %s: %d x %d points %g ft apart (%g ft square) in %s\n", name, n, n, spacing, (n - 1) * spacing,
           dir.c_str());
    return 0;
}
