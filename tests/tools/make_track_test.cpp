/*
 * Checks the default tracks the generator builds: archive members come out byte-identical on every
 * run, the flat field's gates, centre line and billboards form a start straight into a closed
 * oval, and the main course's points, corners, jumps and heightfield stay inside set ranges. Most
 * tests read the structures returned by make_track_course_vovezuzize and
 * make_track_field_vovezuzize directly. The flat-field test instead parses the text members from
 * make_track_add_default_tracks. One test writes a whole data set into a scratch directory and
 * reads the terrain, tile and shading files back through the virtual file system, so it must call
 * make_data and use_data_dirs before vfs_find_game_data. The tile and shading tests compare the
 * tile table order and one shaded pixel with formulas written out here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "files/image.h"
#include "files/vfs.h"
#include "make_data.h"
#include "make_track.h"
#include "test_util.h"

static const double PI = 3.14159265358979323846;

// Empty lines are dropped, so callers may use line.back() and line[0] without checking for an
// empty string first.
static std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Two independent calls must agree member by member on count, name and bytes, and no member may be
// empty.
TEST(MakeTrack, TheFilesAreTheSameEveryRun) {
    std::vector<ArchiveMember> a, b;
    make_track_add_default_tracks(&a);
    make_track_add_default_tracks(&b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name;
        EXPECT_FALSE(a[i].bytes.empty()) << a[i].name;
    }
}

// The flat field races an oval: from the slots a straight of 250-400 ft
// to the first gate, every gate on the test rider's centre line, which
// closes on itself, and the trees and banner well clear of it, all on
// the field. A full gate once met the first turn 130 ft out and jammed.
TEST(MakeTrack, TheFlatFieldRunsAStartStraightIntoItsOval) {
    std::vector<ArchiveMember> members;
    make_track_add_default_tracks(&members);
    // A missing member yields an empty string, which parses to no entries, so the size assertions
    // below fail instead of anything crashing.
    auto file = [&](const char *name) {
        for (const ArchiveMember &m : members)
            if (m.name == name) return m.bytes;
        return std::string();
    };
    struct Spot {
        double x, z;
    };
    std::vector<Spot> slots, gates, course, billboards;
    std::string section;
    for (const std::string &line : split_lines(file("flat/timing_gates"))) {
        float w, x, y, z;
        // A line ending in ':' switches the section. Slots are "[x y z]" under startinggate:, and
        // checkpoints are "w [x y z]" under checkpoints:. Only x and z are kept, since everything
        // here is measured on the ground plane.
        if (line.back() == ':') section = line;
        else if (section == "startinggate:" && sscanf(line.c_str(), "[%f %f %f]", &x, &y, &z) == 3) slots.push_back({x, z});
        else if (section == "checkpoints:" && sscanf(line.c_str(), "%f [%f %f %f]", &w, &x, &y, &z) == 4) gates.push_back({x, z});
    }
    for (const std::string &line : split_lines(file("flat/course"))) {
        float x, z;
        if (line[0] != '#' && sscanf(line.c_str(), "%f %f", &x, &z) == 2) course.push_back({x, z});
    }
    for (const std::string &line : split_lines(file("flat/billboards"))) {
        float x, y, z;
        if (sscanf(line.c_str(), "[%f %f %f]", &x, &y, &z) == 3) billboards.push_back({x, z});
    }
    ASSERT_EQ(40u, slots.size());
    ASSERT_EQ(6u, gates.size());
    ASSERT_GT(course.size(), 100u);
    ASSERT_FALSE(billboards.empty());
    // The midpoint of the first and last of the 40 slots stands for the middle of the starting
    // gate.
    Spot middle = {(slots[0].x + slots[39].x) / 2, (slots[0].z + slots[39].z) / 2};
    double straight = std::hypot(gates[0].x - middle.x, gates[0].z - middle.z);
    EXPECT_GE(straight, 250);
    EXPECT_LE(straight, 400);
    EXPECT_LT(std::hypot(gates[5].x - middle.x, gates[5].z - middle.z), 1) << "the finish is at the slots";
    // Distance from a point to the closed centre line. The index wraps, so the last point joins
    // the first. The projection t is clamped to 0..1, and a zero-length segment uses t = 0.
    // Example: point (5, 3) against segment (0, 0)-(10, 0) gives t = 0.5 and distance 3.
    auto from_course = [&](Spot s) {
        double best = 1e9;
        for (size_t i = 0; i < course.size(); i++) {
            const Spot &a = course[i], &b = course[(i + 1) % course.size()];
            double dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
            double t = len2 > 0 ? std::fmax(0.0, std::fmin(1.0, ((s.x - a.x) * dx + (s.z - a.z) * dz) / len2)) : 0;
            best = std::fmin(best, std::hypot(s.x - a.x - t * dx, s.z - a.z - t * dz));
        }
        return best;
    };
    for (const Spot &g : gates) EXPECT_LT(from_course(g), 1) << g.x << " " << g.z;
    // The wrap-around pair is included, so a centre line that fails to close shows up as one long
    // gap.
    for (size_t i = 0; i < course.size(); i++) {
        const Spot &a = course[i], &b = course[(i + 1) % course.size()];
        EXPECT_LT(std::hypot(b.x - a.x, b.z - a.z), 8.5) << "a gap in the centre line at " << i;
    }
    for (const Spot &b : billboards) {
        EXPECT_GT(from_course(b), 60) << b.x << " " << b.z;
        EXPECT_TRUE(b.x > 0 && b.x < 1024 && b.z > 0 && b.z < 1024) << b.x << " " << b.z;
    }
}

TEST(MakeTrack, TheCourseIsAClosedLapOfTheLengthAsked) {
    const TrackCourse *c = make_track_course_vovezuzize();
    ASSERT_GT(c->points.size(), 100u);
    EXPECT_GE(c->lap_length, 2500.0f);
    EXPECT_LE(c->lap_length, 5000.0f);
    size_t n = c->points.size();
    // With n points evenly spaced, each step is lap_length / n. For example, 3000 ft over 600
    // points gives 5 ft steps, and the final step must also land back on point 0.
    double step = c->lap_length / n;
    double walked = 0;
    for (size_t i = 0; i < n; i++) {
        const TrackPoint &p = c->points[i], &q = c->points[(i + 1) % n];
        double d = std::hypot(q.x - p.x, q.z - p.z);
        walked += d;
        // Even steps all the way round, the last one back onto the gate line.
        EXPECT_NEAR(step, d, 0.01) << "at s = " << p.s;
        EXPECT_NEAR(1.0, std::hypot(p.dir_x, p.dir_z), 1e-4);
        // The direction must equal (-sin heading, -cos heading). Heading 0 therefore points along
        // -z, and heading pi/2 gives (-1, 0).
        EXPECT_NEAR(-std::sin(p.heading), p.dir_x, 1e-4);
        EXPECT_NEAR(-std::cos(p.heading), p.dir_z, 1e-4);
    }
    EXPECT_NEAR(c->lap_length, walked, 1.0);
    EXPECT_EQ(0.0f, c->points[0].s);
    // The whole course lies well inside the field.
    for (const TrackPoint &p : c->points) {
        // 200 ft of margin on each side of a 2048 ft square.
        EXPECT_GT(p.x, 200.0f);
        EXPECT_LT(p.x, 1848.0f);
        EXPECT_GT(p.z, 200.0f);
        EXPECT_LT(p.z, 1848.0f);
    }
}

TEST(MakeTrack, WidthsStartAndCornersAreWithinTheNumbers) {
    const TrackCourse *c = make_track_course_vovezuzize();
    EXPECT_GE(c->start_straight, 250.0f);
    EXPECT_LE(c->start_straight, 400.0f);
    EXPECT_GE(c->gate_width, 60.0f);
    EXPECT_LE(c->gate_width, 80.0f);
    // At least 3 ft of pad per bike for a 40-bike gate, that is 120 ft.
    EXPECT_GE(c->pad_width, 40 * 3.0f);   // a 40-bike gate
    EXPECT_FLOAT_EQ(c->gate_width, c->points[0].width);
    ASSERT_FALSE(c->corners.empty());
    // The first corner must begin exactly where the start straight ends.
    EXPECT_NEAR(c->start_straight, c->corners[0].s_start, 0.01);
    double turned = 0;
    for (const TrackCorner &k : c->corners) {
        turned += k.angle;
        EXPECT_GE(k.radius, 25.0f);
        EXPECT_LE(k.radius, 60.0f);
        EXPECT_TRUE(k.berm == 0 || (k.berm >= 3 && k.berm <= 6)) << k.berm;
    }
    // The signed corner angles must add up to one full turn for the lap to close.
    EXPECT_NEAR(2 * PI, turned, 1e-4);
    // Past the start (where it narrows from the gate) and before the run back
    // into the gate, the course is 25-40 ft wide.
    for (const TrackPoint &p : c->points) {
        // The narrowing out of the gate and the last 200 ft back into it are exempt from the 25-40
        // ft band. Only the 80 ft cap applies everywhere.
        if (p.s > c->start_straight && p.s < c->lap_length - 200) {
            EXPECT_GE(p.width, 25.0f) << "at s = " << p.s;
            EXPECT_LE(p.width, 40.0f) << "at s = " << p.s;
        }
        EXPECT_LE(p.width, 80.0f);
    }
}

TEST(MakeTrack, DistantPartsOfTheLapKeepApart) {
    const TrackCourse *c = make_track_course_vovezuzize();
    size_t n = c->points.size();
    // j - i is always odd, so only pairs with an odd index difference are checked, which halves
    // the work.
    for (size_t i = 0; i < n; i += 2) {
        for (size_t j = i + 1; j < n; j += 2) {
            const TrackPoint &p = c->points[i], &q = c->points[j];
            double along = std::fabs(p.s - q.s);
            // Distance along a closed lap is taken the short way round. Pairs closer than 250 ft
            // along it are neighbours and are skipped.
            along = std::min(along, c->lap_length - along);
            if (along < 250) continue;
            double d = std::hypot(p.x - q.x, p.z - q.z);
            // The centres must clear the mean half-width sum plus 40 ft. For widths 30 and 36,
            // that is 73 ft.
            ASSERT_GE(d, (p.width + q.width) / 2 + 40) << "s = " << p.s << " and " << q.s;
        }
    }
}

// The ranges of take-off speed, lip angle, gap and face height per kind.
struct JumpRange {
    int kind;
    // Lower and upper bounds in pairs: lip angle in degrees, take-off speed in ft/s, gap in ft,
    // face height in ft.
    double deg0, deg1, v0, v1, gap0, gap1, face0, face1;
};
static const JumpRange k_ranges[] = {
    {OBSTACLE_SMALL_DOUBLE, 15, 20, 35, 45, 25, 40, 2, 4},
    {OBSTACLE_DOUBLE, 20, 28, 40, 60, 40, 75, 4, 7},   // from 40: what the default bike clears
    {OBSTACLE_TRIPLE, 25, 32, 55, 70, 80, 110, 6, 9},
    {OBSTACLE_TABLE, 18, 25, 40, 60, 35, 60, 4, 7},
    {OBSTACLE_STEP_UP, 30, 35, 35, 45, 20, 35, 5, 8},
};

TEST(MakeTrack, EveryJumpFitsItsTakeOffSpeed) {
    const TrackCourse *c = make_track_course_vovezuzize();
    // One counter per kind from 0 up to OBSTACLE_WHOOPS, used for the count checks at the end.
    int seen[OBSTACLE_WHOOPS + 1] = {};
    for (const TrackObstacle &o : c->obstacles) {
        seen[o.kind]++;
        // Whoops have no lip, gap or flight, so they are checked only for height, spacing and
        // count.
        if (o.kind == OBSTACLE_WHOOPS) {
            EXPECT_GE(o.face_height, 2.0f);
            EXPECT_LE(o.face_height, 4.0f);
            EXPECT_GE(o.spacing, 12.0f);
            EXPECT_LE(o.spacing, 20.0f);
            EXPECT_GE(o.count, 6);
            EXPECT_LE(o.count, 12);
            continue;
        }
        const JumpRange *r = nullptr;
        // If no row matches the kind, r stays null and the ASSERT ends the test.
        for (const JumpRange &row : k_ranges)
            if (row.kind == o.kind) r = &row;
        ASSERT_NE(nullptr, r) << o.name;
        double deg = o.lip_angle * 180 / PI;
        EXPECT_GE(deg, r->deg0) << o.name;
        EXPECT_LE(deg, r->deg1) << o.name;
        EXPECT_GE(o.face_height, r->face0) << o.name;
        EXPECT_LE(o.face_height, r->face1) << o.name;
        EXPECT_GE(o.gap, r->gap0) << o.name;
        EXPECT_LE(o.gap, r->gap1) << o.name;
        EXPECT_GE(o.design_speed, r->v0) << o.name;
        EXPECT_LE(o.design_speed, r->v1) << o.name;
        // The flight from the lip at the design speed reaches the landing
        // crest: y(gap) = gap tan(a) - 16 gap^2 / (v cos(a))^2 = rise.
        double v = o.design_speed, a = o.lip_angle, vx = v * std::cos(a);
        // Gravity is 32 ft/s^2, so half of it gives the 16. Example: gap 40, lip 20 degrees, speed
        // 50 gives vx = 46.98, and y = 14.56 - 25600 / 2207.4 = 2.96 ft.
        double y = o.gap * std::tan(a) - 16.0 * o.gap * o.gap / (vx * vx);
        EXPECT_NEAR(o.rise, y, 0.05) << o.name;
        if (o.kind == OBSTACLE_STEP_UP) {
            EXPECT_GE(o.rise, 4.0f);
            EXPECT_LE(o.rise, 8.0f);
        } else {
            EXPECT_EQ(0.0f, o.rise) << o.name;
            // Landings: a down-slope of 15-30 degrees, 20-40 ft long.
            EXPECT_GE(o.landing_length, 20.0f) << o.name;
            EXPECT_LE(o.landing_length, 40.0f) << o.name;
            EXPECT_GE(o.landing_angle * 180 / PI, 15.0) << o.name;
            EXPECT_LE(o.landing_angle * 180 / PI, 30.0) << o.name;
        }
        // Reachable: out of the corner before at a 45 degree lean, then
        // 12 ft/s^2 (a 450 in second or third) over the run-up.
        EXPECT_GE(o.corner_radius, 25.0f) << o.name;
        // At a 45 degree lean the corner exit speed squared is g r tan 45 = 32 r. The run-up then
        // adds 2 a d with a = 12. Example: radius 25 and run-up 50 give sqrt(800 + 1200) = 44.7
        // ft/s.
        double exit2 = 32.0 * o.corner_radius;
        double reach = std::sqrt(exit2 + 2 * 12.0 * o.runup);
        EXPECT_GE(reach, o.design_speed) << o.name;
        // The course's surface really has the lip where it says.
        double base = make_track_course_at(c, o.s_lip)->base_y;
        // The surface height on the centre line (offset 0) at the lip, minus the course base
        // there, must match the face height within 0.3 ft.
        EXPECT_NEAR(o.face_height, make_track_course_surface(c, o.s_lip, 0) - base, 0.3) << o.name;
    }
    EXPECT_EQ(1, seen[OBSTACLE_DOUBLE]);
    EXPECT_EQ(1, seen[OBSTACLE_TRIPLE]);
    EXPECT_EQ(1, seen[OBSTACLE_TABLE]);
    EXPECT_EQ(1, seen[OBSTACLE_STEP_UP]);
    EXPECT_EQ(1, seen[OBSTACLE_WHOOPS]);
    EXPECT_GE(seen[OBSTACLE_SMALL_DOUBLE], 2);   // with their landings, a rhythm section of 4-8
}

TEST(MakeTrack, TheFieldFollowsTheCourse) {
    const TrackCourse *c = make_track_course_vovezuzize();
    const TrackField *f = make_track_field_vovezuzize();
    ASSERT_EQ(9, f->k);
    // n = 2^(k + 1) + 1, so k = 9 gives 1025 height samples per side, while the dirt grid has r +
    // 1 = 513 per side.
    ASSERT_EQ(1025, f->n);
    ASSERT_EQ((size_t)1025 * 1025, f->heights.size());
    int r = 1 << f->k;
    for (size_t i = 0; i < c->points.size(); i += 7) {
        const TrackPoint &p = c->points[i];
        int gi = (int)std::lround(p.x / f->spacing), gj = (int)std::lround(p.z / f->spacing);
        // Dirt (or the water crossing) under the centre line, heights close
        // to the course's (the grid point lies up to 1.4 ft off the line, and
        // lips are steep).
        int ground = f->dirt[(size_t)std::lround(p.z / (2 * f->spacing)) * (r + 1) + std::lround(p.x / (2 * f->spacing))];
        // The water window is widened by 2 ft at each end to allow for that rounding. Outside it,
        // the ground must be 1.
        bool wet = p.s >= c->water_start - 2 && p.s <= c->water_end + 2;
        EXPECT_EQ(wet ? TRACK_WATER : 1, ground) << "at s = " << p.s;
        EXPECT_NEAR(p.y, f->heights[(size_t)gj * f->n + gi], 1.6) << "at s = " << p.s;
    }
}

// Reads a whole file as the game does.
static std::string read_game_file(const char *name) {
    std::string out;
    VfsFile *f = vfs_open(name, "rb");
    // A missing file gives an empty string, which then fails the sscanf and size assertions below.
    if (!f) return out;
    char buffer[65536];
    size_t got;
    while ((got = vfs_read(f, buffer, sizeof buffer)) > 0) out.append(buffer, got);
    vfs_close(f);
    return out;
}

TEST(MakeTrack, FilesHaveTheSizesTheLoaderExpects) {
    ScratchDir dir;
    std::string error;
    // The data must be written and the directories registered before vfs_find_game_data can locate
    // them.
    ASSERT_TRUE(make_data(dir / "data", &error)) << error;
    use_data_dirs(dir / "xdg", dir / "data");
    ASSERT_TRUE(vfs_find_game_data());

    struct Row {
        const char *track;
        int k;
        int tiles;
        bool shadows;
    };
    // The main track uses k 9 with 17 tile kinds and a shadow map. The flat field uses k 7, one
    // tile kind and no shadows file.
    static const Row rows[] = {{"vovezuzize", 9, 17, true}, {"flat", 7, 1, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.track);
        std::string base = std::string("@") + row.track + "/";
        std::string hf = read_game_file((base + "terrain.hf").c_str());
        int k = 0, used = 0;
        float s, lo, hi;
        // The header holds k, spacing, low and high. The %n records the offset after the trailing
        // whitespace, where a ':' must follow.
        ASSERT_EQ(4, sscanf(hf.c_str(), "%d %f %f %f %n", &k, &s, &lo, &hi, &used));
        EXPECT_EQ(row.k, k);
        int n = (1 << (k + 1)) + 1, r = 1 << k;
        ASSERT_EQ(':', hf[used]);
        // After the colon come n * n two-byte samples. For k = 7, n = 257, so there are 132098
        // bytes.
        EXPECT_EQ((size_t)used + 1 + (size_t)n * n * 2, hf.size());

        std::string map = read_game_file((base + "tilemap").c_str());
        // One byte per tile over an r by r grid, and each byte must index an existing tile kind.
        ASSERT_EQ((size_t)r * r, map.size());
        for (char t : map) ASSERT_LT((unsigned char)t, row.tiles);

        std::string info = read_game_file((base + "tileinfo").c_str());
        int tiles = 0;
        // Moving one past each match keeps the same "addtile" from being counted twice.
        for (size_t p = 0; (p = info.find("addtile\n", p)) != std::string::npos; p++) tiles++;
        EXPECT_EQ(row.tiles, tiles);

        VfsFile *f = vfs_open((base + "shadingx2.ppm").c_str(), "rb");
        ASSERT_NE(nullptr, f);
        Image shading = {};
        ASSERT_TRUE(ppm_read_stream(f, &shading)) << image_last_error();
        vfs_close(f);
        EXPECT_EQ(n, shading.width);
        EXPECT_EQ(n, shading.height);
        image_free(&shading);

        f = vfs_open((base + "shadows.pgm").c_str(), "rb");
        // The shadows file must exist exactly when the row says so.
        EXPECT_EQ(row.shadows, f != nullptr);
        if (f) {
            Image shadows = {};
            ASSERT_TRUE(pgm_read_stream(f, &shadows)) << image_last_error();
            vfs_close(f);
            EXPECT_EQ(n, shadows.width);
            EXPECT_EQ(n, shadows.height);
            image_free(&shadows);
        }
    }
    // The tile pictures the tile table names.
    for (int mask = 0; mask < 16; mask++) {
        char name[64];
        // Masks 0 and 15 are the plain dirt and grass pictures. The others spell their four bits
        // most significant first, so mask 6 names "@dirt-grass-0110.png".
        if (mask == 0 || mask == 15)
            snprintf(name, sizeof name, "@%s", mask ? "grass.png" : "dirt.png");
        else
            snprintf(name, sizeof name, "@dirt-grass-%d%d%d%d.png", mask >> 3 & 1, mask >> 2 & 1, mask >> 1 & 1, mask & 1);
        Image tile = {};
        ASSERT_TRUE(image_read_file(name, 0, &tile)) << name;
        EXPECT_EQ(TRACK_TILE_TEXTURE_SIDE, tile.width);
        EXPECT_EQ(TRACK_TILE_TEXTURE_SIDE, tile.height);
        image_free(&tile);
    }
}

TEST(MakeTrack, TileMasksNameTheirCorners) {
    // The table order: dirt, grass, then dirt-grass-MMMM at 1 + mask, then
    // the water.
    std::string info = make_track_tileinfo(false);
    int index = 0;
    size_t p = 0;
    while ((p = info.find("texture @", p)) != std::string::npos) {
        // 9 is the length of "texture @", so p lands on the file name.
        p += 9;
        std::string name = info.substr(p, info.find('\n', p) - p);
        int mask = -1;
        if (name == "dirt.png") mask = 0;
        if (name == "grass.png") mask = 15;
        // 11 skips "dirt-grass-", and the four digits parse in base 2, so "0110" gives 6.
        if (name.rfind("dirt-grass-", 0) == 0) mask = (int)strtol(name.substr(11, 4).c_str(), nullptr, 2);
        if (name == "water.png") {
            EXPECT_EQ(TRACK_WATER_TILE, index);
            index++;
            continue;
        }
        ASSERT_GE(mask, 0) << name;
        EXPECT_EQ(index, make_track_tile_for_mask(mask)) << name;
        index++;
    }
    // Dirt, grass, the 14 mixed masks and water make 17 entries.
    EXPECT_EQ(17, index);
}

TEST(MakeTrack, ShadingFollowsTheSun) {
    // A level field faces the sun by its y component, with no shadow.
    TrackField flat;
    flat.k = 1;
    // k = 1 gives n = 2^(k + 1) + 1 = 5, hence 25 heights, all at the same level.
    flat.n = 5;
    flat.spacing = 2;
    flat.heights.assign(25, 3.0f);
    std::vector<unsigned char> light = make_track_shadow_light(&flat, &k_track_sun);
    // Nothing rises above a level field, so every point gets full light, 255.
    for (unsigned char v : light) EXPECT_EQ(255, v);
    std::string ppm = make_track_shading_ppm(&flat, &k_track_sun, light);
    // The header "P6\n5 5\n255\n" is 11 bytes, followed by 5 * 5 * 3 = 75 pixel bytes.
    ASSERT_EQ(std::string("P6\n5 5\n255\n").size() + 75, ppm.size());
    const TrackSun &s = k_track_sun;
    EXPECT_NEAR(1.0, std::hypot(std::hypot(s.vector[0], s.vector[1]), s.vector[2]), 1e-5);
    // A level field's normal is (0, 1, 0), so its dot product with the sun is the sun's y
    // component. Byte 11, just after the header, is the first pixel's red value.
    int red = (int)((s.color[0] * s.vector[1] + s.ambient[0]) * 0.5 * 255);
    EXPECT_EQ(red, (unsigned char)ppm[11]);
}
