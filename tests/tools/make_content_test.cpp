// The content of the default tracks as the game loads it: no warnings, the
// bales in the collision bins, nothing standing on the riding surface, every
// gate watched by a camera, every named file present.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bike/collide.h"
#include "common/console.h"
#include "files/image.h"
#include "files/texture.h"
#include "files/vfs.h"
#include "make_data.h"
#include "make_track.h"
#include "platform/log.h"
#include "test_util.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

namespace {

// The data set, written once for the suite.
class MakeContent : public testing::Test {
public:
    static void SetUpTestSuite() {
        s_dir.reset(new ScratchDir);
        for (const DataArchive &a : make_data_set()) {
            std::string error;
            ASSERT_TRUE(archive_write(a.members, *s_dir / ("data/" + a.file), &error)) << error;
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        use_data_dirs(*s_dir / "xdg", *s_dir / "data");
        unsetenv("ZOLM_LOGFILE_FLAGS");
        setenv("ZOLM_LOGFILE", (*s_dir / "log.txt").c_str(), 1);
        zolm_log_reset();
        console_clear();
        TerrainOptions terrain = {0.0025f, 128, false, false, 0, false};
        terrain_set_options(&terrain);
        ContentOptions content = {false, false, 0};
        content_set_options(&content);
    }
    void TearDown() override {
        track_unload();
        shapes_free();
        textures_free();
        zolm_log_reset();
        unsetenv("ZOLM_LOGFILE");
    }

    // The console lines of the load less the one every load shows.
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (int i = 0; i < g_console.write_index; i++) {
            std::string line = g_console.lines[i];
            if (line.rfind("Terrain texture rendering with", 0) != 0) out.push_back(line);
        }
        return out;
    }

    static std::unique_ptr<ScratchDir> s_dir;
};
std::unique_ptr<ScratchDir> MakeContent::s_dir;

std::string join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l + "|";
    return out;
}

// Feet from (x, z) to the edge of the riding surface, over the whole lap
// (negative on it).
float off_course(const TrackCourse *c, float x, float z) {
    float best = 1e9f;
    for (const TrackPoint &p : c->points) best = std::fmin(best, std::hypot(x - p.x, z - p.z) - p.width / 2);
    return best;
}

}  // namespace

TEST_F(MakeContent, EveryDefaultTrackLoadsWithoutAWarning) {
    static const struct {
        const char *name;
        int min_billboards, min_statues, cameras;
        bool flaggers, minimap;
    } tracks[] = {
        {"vovezuzize", 60, 40, 5, true, true},
        {"flat", 10, 0, 3, false, false},
    };
    for (const auto &t : tracks) {
        console_clear();
        ASSERT_TRUE(track_load(t.name, TERRAIN_UPDATE_SOFTWARE)) << t.name;
        EXPECT_EQ("", join(warnings())) << t.name;
        const Track &k = g_track;
        EXPECT_GE(k.billboard_count - k.first_file_billboard, t.min_billboards) << t.name;
        EXPECT_GE(k.statue_count - k.first_file_statue, t.min_statues) << t.name;
        EXPECT_EQ(t.cameras, k.camera_count) << t.name;
        EXPECT_EQ(t.flaggers, k.starter.present) << t.name;
        EXPECT_EQ(t.flaggers, k.lap_flagger.present) << t.name;
        EXPECT_EQ(t.minimap, k.has_minimap) << t.name;
        // The sun of the lighting is the one the shading was baked for.
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(k_track_sun.vector[i], k.lighting.sun[i], 1e-5) << t.name;
            EXPECT_NEAR(k_track_sun.color[i], k.lighting.sun_color[i], 1e-5) << t.name;
            EXPECT_NEAR(k_track_sun.ambient[i], k.lighting.ambient[i], 1e-5) << t.name;
        }
        // Every statue with a shape (starting gates and bales) is in the bins.
        int shaped = 0;
        for (int i = 0; i < k.statue_count; i++) {
            shaped += k.statues[i].shape ? 1 : 0;
            if (i >= k.first_file_statue) {
                EXPECT_NE(nullptr, k.statues[i].shape) << t.name << " statue " << i;
            }
        }
        EXPECT_EQ(shaped, objects_count()) << t.name;
        EXPECT_EQ(g_gates.slot_count + k.statue_count - k.first_file_statue, shaped) << t.name;
        // Each gate has a camera, which stands within sight of it; no
        // number past the gates is mapped.
        for (int g = 0; g < TRACK_GATE_CAMERAS; g++) {
            int cam = k.gate_cameras[g];
            if (g >= g_gates.gate_count) {
                EXPECT_EQ(-1, cam) << t.name << " gate " << g;
                continue;
            }
            ASSERT_TRUE(cam >= 0 && cam < k.camera_count) << t.name << " gate " << g;
            const TimingGate &gate = g_gates.gates[g];
            const TrackCamera &c = k.cameras[cam];
            EXPECT_LT(std::hypot(c.x - gate.x, c.z - gate.z), 500.0f) << t.name << " gate " << g;
            EXPECT_GT(c.y, terrain_height(c.x, c.z) + 5.0f) << t.name << " camera " << cam;
        }
        for (int i = 0; i < k.gate_flagger_count; i++) {
            for (int g : k.gate_flaggers[i].gates) EXPECT_TRUE(g >= -1 && g < g_gates.gate_count) << t.name;
            EXPECT_GE(k.gate_flaggers[i].gates[0], 0) << t.name << " gate flagger " << i;
        }
        track_unload();
    }
}

TEST_F(MakeContent, NothingStandsOnTheRidingSurface) {
    ASSERT_TRUE(track_load("vovezuzize", TERRAIN_UPDATE_SOFTWARE));
    const TrackCourse *c = make_track_course_vovezuzize();
    const Track &k = g_track;
    const float margin = 3.0f;
    float world = g_terrain.world_size;
    // Billboards past the roost ones: the flaggers and the file's.
    int checked = 0;
    for (int i = TRACK_ROOST_BILLBOARDS; i < k.billboard_count; i++) {
        const Billboard &b = k.billboards[i];
        EXPECT_GT(off_course(c, b.x, b.z), margin) << "billboard " << i << " " << b.texture_name;
        EXPECT_TRUE(b.x > 0 && b.z > 0 && b.x < world && b.z < world) << "billboard " << i;
        checked++;
    }
    for (int i = k.first_file_statue; i < k.statue_count; i++) {
        const Statue &s = k.statues[i];
        EXPECT_GT(off_course(c, s.x, s.z), margin) << "statue " << i;
        checked++;
    }
    EXPECT_GT(off_course(c, k.starter.b[0], k.starter.b[2]), margin) << "the starter walks onto the course";
    for (int i = 0; i < k.camera_count; i++) EXPECT_GT(off_course(c, k.cameras[i].x, k.cameras[i].z), margin);
    EXPECT_GT(checked, 100);
    // The bales line the outside of every corner: each corner has some
    // within 15 ft of its edge on the side away from its centre.
    for (const TrackCorner &corner : c->corners) {
        const TrackPoint *mid = make_track_course_at(c, (corner.s_start + corner.s_end) / 2);
        float outside = corner.angle > 0 ? -1.0f : 1.0f;   // to the rider's right is (-dir_z, dir_x)
        int near = 0;
        for (int i = k.first_file_statue; i < k.statue_count; i++) {
            const Statue &s = k.statues[i];
            float lateral = (s.x - mid->x) * -mid->dir_z + (s.z - mid->z) * mid->dir_x;
            float along = (s.x - mid->x) * mid->dir_x + (s.z - mid->z) * mid->dir_z;
            if (std::fabs(along) < 10 && lateral * outside > mid->width / 2 && lateral * outside < mid->width / 2 + 15)
                near++;
        }
        EXPECT_GE(near, 1) << "corner at s = " << corner.s_start;
    }
    // A corner's row of bales has no gap a bike fits through: each bale
    // (6 ft long) has a neighbour within 8.5 ft, centre to centre.
    int bales = 0;
    for (int i = k.first_file_statue; i < k.statue_count; i++) {
        const Statue &a = k.statues[i];
        if (!a.model_name || !strstr(a.model_name, "haybale")) continue;
        bales++;
        float nearest = 1e9f;
        for (int j = k.first_file_statue; j < k.statue_count; j++) {
            const Statue &b = k.statues[j];
            if (j != i && b.model_name && strstr(b.model_name, "haybale"))
                nearest = std::fmin(nearest, std::hypot(a.x - b.x, a.z - b.z));
        }
        EXPECT_LE(nearest, 8.5f) << "bale " << i << " at " << a.x << " " << a.z;
    }
    EXPECT_GT(bales, 50);
}

TEST_F(MakeContent, EveryNamedFileIsInTheDataSet) {
    std::vector<ArchiveMember> members;
    make_track_add_default_tracks(&members);
    int named = 0;
    for (const ArchiveMember &m : members) {
        static const char *const text_files[] = {"/billboards", "/statues", "/flaggers", "/lighting"};
        bool text = false;
        for (const char *suffix : text_files) {
            size_t n = strlen(suffix);
            text = text || (m.name.size() > n && m.name.compare(m.name.size() - n, n, suffix) == 0);
        }
        if (!text) continue;
        std::istringstream words(m.bytes);
        std::string word;
        while (words >> word) {
            uint8_t rgb[3];
            const char *rest = billboard_color_prefix(word.c_str(), rgb);
            std::string name = rest ? rest : word;
            size_t dot = name.rfind('.');
            if (dot == std::string::npos || name.find_first_of("[]") != std::string::npos) continue;
            std::string ext = name.substr(dot);
            if (ext != ".png" && ext != ".vx" && ext != ".shp") continue;
            named++;
            VfsFile *f = vfs_open(("@" + name).c_str(), "rb");
            EXPECT_NE(nullptr, f) << name << " named in " << m.name;
            vfs_close(f);
        }
    }
    EXPECT_GT(named, 100);
    // The minimap spreads the square around the course over its picture,
    // the square named in its text: the gate line is drawn where the window
    // puts it, the picture's corner left clear, and the course fills most
    // of the picture's width.
    CachedImage map;
    ASSERT_TRUE(image_load("@vovezuzize/map.png", &map));
    ASSERT_EQ(256, map.width);
    ASSERT_EQ(256, map.height);
    Image raw = {};
    ASSERT_TRUE(image_read_file("@vovezuzize/map.png", 4, &raw));
    float x0 = -1, z0 = -1, size = 0;
    ASSERT_NE(nullptr, raw.info);
    const char *at = strstr(raw.info, "map_window ");
    ASSERT_NE(nullptr, at);
    ASSERT_EQ(3, sscanf(at, "map_window %f %f %f", &x0, &z0, &size));
    image_free(&raw);
    EXPECT_GE(x0, 0);
    EXPECT_GE(z0, 0);
    EXPECT_LE(x0 + size, 2048.0f);
    EXPECT_LT(size, 1024.0f);
    const TrackCourse *course = make_track_course_vovezuzize();
    const TrackPoint &gate = course->points[0];
    int gx = (int)((gate.x - x0) / size * 256), gz = (int)((gate.z - z0) / size * 256);
    EXPECT_GT(map.pixels[((size_t)gz * 256 + gx) * 4 + 3], 200);
    EXPECT_EQ(0, map.pixels[3]);
    float lo = 1e9f, hi = -1e9f;
    for (const TrackPoint &p : course->points) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    EXPECT_GT((hi - lo) / size, 0.6f);
}
