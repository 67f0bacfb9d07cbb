// Headless rides: one bike on a track under a control script, printed as a
// table or CSV; and the physics benchmark, a field of bikes on the flat
// practice track under a fixed script, timed by the wall clock.
//
// Both use the game's own simulation (the physics world, bikes, tyres,
// suspension and drivetrain) with no window and no textures, so what a
// setup does here is what it does in the game.
#include "tool_render.h"
#include "tool_ride.h"
#include "tool_sound.h"
#include "tool_bench_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bike/bike.h"
#include "bike/bike_setup.h"
#include "bike/collide.h"
#include "bike/drivetrain.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "common/tick.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "tool_demo.h"
#include "tool_race.h"

// Physics speeds are in ft/s, so dividing by this gives mph: 88 ft/s / 1.4666667 = 60 mph.
static const double k_mph = 1.4666667;   // ft/s per mph

// Prints the message on stderr with the tool's prefix and returns 1, so a caller can end with
// `return fail(...)` and exit with status 1.
static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

// --- control scripts ---------------------------------------------------------------

static const char *const k_control_keys[] = {"steer", "throttle", "front_brake", "rear_brake", "clutch",
                                              "dab",   "back_up",  "lean",        "shift"};

// Exact, case-sensitive match against the nine script keys.
static bool known_key(const std::string &key) {
    for (const char *k : k_control_keys) {
        if (key == k) return true;
    }
    return false;
}

// The whole string must be a finite number: empty text, trailing characters such as "3s", and inf
// or nan all fail. On failure *out is left unchanged.
static bool parse_number(const std::string &text, double *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    double v = strtod(text.c_str(), &end);
    if (*end != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Splits the script into entries at ';' or newline, drops each '#' comment, reads a time followed
// by key=value settings, and then stable-sorts the entries by time. For example, "1 throttle=1;
// 0.5 clutch=1" yields the clutch entry first.
bool ride_parse_controls(const std::string &text, std::vector<RideControl> *out, std::string *error) {
    out->clear();
    size_t start = 0;
    int entry = 0;
    // The `<=` lets the piece after the last separator be read; an empty or separator-terminated
    // text ends with one empty piece, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Skips the separator; when end is text.size(), start passes the end and the loop stops.
        start = end + 1;
        // Blank and comment-only pieces are counted too, so an error in "0 throttle=1;;x" is
        // reported as entry 3.
        entry++;
        size_t hash = line.find('#');
        // "2 steer=0.3 # turn" keeps only "2" and "steer=0.3".
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words;
        size_t p = 0;
        // Words are split on spaces, tabs and carriage returns, so CRLF script files parse like LF
        // ones.
        while (p < line.size()) {
            p = line.find_first_not_of(" \t\r", p);
            if (p == std::string::npos) break;
            size_t q = line.find_first_of(" \t\r", p);
            if (q == std::string::npos) q = line.size();
            words.push_back(line.substr(p, q - p));
            p = q;
        }
        if (words.empty()) continue;
        RideControl c;
        // The first word is the time in seconds and must not be negative.
        if (!parse_number(words[0], &c.t) || c.t < 0) {
            *error = "control entry " + std::to_string(entry) + ": bad time '" + words[0] + "'";
            return false;
        }
        for (size_t i = 1; i < words.size(); i++) {
            size_t eq = words[i].find('=');
            double v;
            // Rejects a word with no '=', such as "throttle", an unknown key such as "gas=1", or a
            // non-numeric value. Values are not range-checked here.
            if (eq == std::string::npos || !known_key(words[i].substr(0, eq)) ||
                !parse_number(words[i].substr(eq + 1), &v)) {
                *error = "control entry " + std::to_string(entry) + ": bad setting '" + words[i] + "'";
                return false;
            }
            // The value is narrowed to float and kept under its key name, in script order.
            c.values.push_back({words[i].substr(0, eq), (float)v});
        }
        out->push_back(c);
    }
    // The sort is stable, so entries with equal times keep their script order. A later one
    // therefore overrides an earlier one when both are held in the same tick.
    std::stable_sort(out->begin(), out->end(), [](const RideControl &a, const RideControl &b) { return a.t < b.t; });
    return true;
}

// Shift is read as a three-way choice: above 0.5 shifts up, below -0.5 shifts down, and anything
// between sends 0. So shift=0.7 means up and shift=0.3 means none. An unknown key does nothing.
static void apply_control(BikeState *bike, const std::string &key, float v) {
    if (key == "steer") bike_set_steer(bike, v);
    else if (key == "throttle") bike_set_throttle(bike, v);
    else if (key == "front_brake") bike_set_front_brake(bike, v);
    else if (key == "rear_brake") bike_set_rear_brake(bike, v);
    else if (key == "clutch") bike_set_clutch(bike, v);
    else if (key == "dab") bike_set_dab(bike, v);
    else if (key == "back_up") bike_set_back_up(bike, v);
    else if (key == "lean") bike_set_lean(bike, v);
    else if (key == "shift") bike_shift(bike, v > 0.5f ? 1 : v < -0.5f ? -1 : 0);
}

// The held values, re-applied every tick (as the game's input does) so a
// control the simulation changed comes back to what the script says.
struct HeldControls {
    // One slot per entry of k_control_keys, in the same order. The ride zero-initialises it, so
    // every control starts at 0, which includes the clutch lever pulled in.
    float values[9];
};

// Stores v in the slot whose key matches; a key not in the list is ignored.
static void hold(HeldControls *h, const std::string &key, float v) {
    for (int i = 0; i < 9; i++) {
        if (key == k_control_keys[i]) h->values[i] = v;
    }
}

// Sends all nine held values every tick, so a held shift value keeps being sent until the script
// sets it back.
static void apply_held(BikeState *bike, const HeldControls *h) {
    for (int i = 0; i < 9; i++) apply_control(bike, k_control_keys[i], h->values[i]);
}

// --- set-up shared by both commands ------------------------------------------------

static bool load_track(const std::string &name) {
    // Copies the current terrain options and clears only gl, so the track loads for software use
    // with its other settings unchanged.
    TerrainOptions options = *terrain_options();
    options.gl = false;
    terrain_set_options(&options);
    std::string dir = "@" + name;
    // The load's success is the result; a track that fails to load is reported by the caller.
    if (!terrain_load(dir.c_str(), TERRAIN_UPDATE_SOFTWARE)) return false;
    return true;
}

// Starting slot N of the track's timing gates; a track without them starts
// in the middle of the field facing -z, slots 3 ft apart across it.
static void slot_position(const std::string &track, int slot, float *x, float *z, float *heading) {
    // The gates are loaded for this one lookup and freed before returning, so g_gates is empty
    // afterwards.
    std::string name = "@" + track + "/timing_gates";
    timing_gates_load(name.c_str());
    // A slot the track has no entry for uses the fallback row. That row is centred on 19.5: slot
    // 19 lands 1.5 ft left of mid-field, and slot 0 and slot 39 land 58.5 ft either side.
    if (slot < g_gates.slot_count) {
        const StartSlot *s = &g_gates.slots[slot];
        *x = s->x, *z = s->z, *heading = s->heading;
    } else {
        *heading = 0;
        *x = g_terrain.world_size / 2 + (slot - 19.5f) * 3.0f;
        *z = g_terrain.world_size / 2;
    }
    timing_gates_free(&g_gates);
}

// Reads comma-separated numbers into v. It fails on an empty field ("1,,2" or "1,2,"), on any
// other separator, or on more than max_count values. *count is set only on success, and v may be
// partly overwritten when it fails.
static bool parse_floats(const char *text, float *v, int min_count, int max_count, int *count) {
    int n = 0;
    const char *p = text;
    for (;;) {
        char *end = nullptr;
        double d = strtod(p, &end);
        // The n == max_count test comes before the store, so a fourth value with max 3 fails
        // rather than writing past v.
        if (end == p || !std::isfinite(d) || n == max_count) return false;
        v[n++] = (float)d;
        if (*end == 0) break;
        if (*end != ',') return false;
        p = end + 1;
    }
    *count = n;
    return n >= min_count;
}

// The monotonic clock is not moved by changes to the system time, so benchmark intervals stay
// meaningful.
static double seconds_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static float shock_travel(const BikeState *bike) {
    // The swingarm hinge angle, negated and divided by its maximum, gives the fraction of travel.
    // For example, -0.1 rad with a maximum of 0.2 gives 0.5. It is clamped to 0..1 before the
    // linkage maps it to shock stroke.
    float u = -(float)dJointGetHingeAngle(bike->joints[JOINT_SWINGARM_PIVOT]) / bike->info.swingarm_max_angle;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    float stroke, slope;
    // Only the stroke is reported; the slope is discarded.
    shock_linkage(&bike->info, u, &stroke, &slope);
    return stroke;
}

// --- ride ----------------------------------------------------------------------------

const char *const k_ride_help =
    "usage: quorvin-tool ride [options]\n"
    "  Rides one bike headless and prints its state.\n"
    "  --track NAME        track to ride (default flat)\n"
    "  --bike MODEL        bike model (default: the setup's bike)\n"
    "  --at X,Z[,HEADING]  start position (ft) and heading (degrees, 0 faces -z)\n"
    "  --slot N            start in the track's starting slot N (0..39; default 19, or the\n"
    "                      course's start with --follow-course)\n"
    "  --setup FILE        bike setup file (default: a new player's setup)\n"
    "  --seconds S         how long to ride (default 10)\n"
    "  --controls TEXT     control script: \"TIME key=value ...\" entries separated by \";\"\n"
    "  --script FILE       the control script from a file (newlines or \";\")\n"
    "                      keys: steer throttle front_brake rear_brake clutch dab back_up lean shift\n"
    "                      The clutch starts disengaged (clutch=0, the lever pulled in): throttle\n"
    "                      alone revs the engine; clutch=1 lets it out and the bike drives.\n"
    "  --every N           print every N ticks (default 128 = 1 s)\n"
    "  --erode N           the bike wears the ground, 0-100 (default 0)\n"
    "  --other MODEL@X,Z[,HEADING]  a second bike standing there to ride into\n"
    "  --object SHAPE@X,Z[,HEADING] a static shape (e.g. @startgate.shp) to ride into\n"
    "  --follow-course     a test rider steers along the track's \"course\" centre line\n"
    "                      and reports each lap; the script's other controls still apply\n"
    "  --csv               CSV: t,x,y,z,speed_mph,rpm,gear,fork,shock,front_depth,rear_depth,\n"
    "                      lean,crashed,collisions\n";

// The defaults here are the ones the help text promises.
struct RideArgs {
    std::string track = "flat";
    std::string bike;
    std::string setup;
    std::string controls;
    bool at = false;
    // X and Z in ft, then the heading in degrees, which stays 0 when only two values are given.
    float at_values[3] = {0, 0, 0};
    int slot = 19;
    bool slot_given = false;   // --slot: the slot even when following the course
    double seconds = 10;
    // Print interval in ticks, used as `tick % every`; parsing keeps it at 1 or more.
    int every = 128;
    float erode = 0;
    bool csv = false;
    std::string other;              // model of the second bike, or empty
    float other_at[3] = {0, 0, 0};
    std::string object;             // shape file of the static object, or empty
    float object_at[3] = {0, 0, 0};
    bool follow = false;
};

// "NAME@X,Z[,HEADING]": a name and where it stands.
static bool parse_placed(const char *text, std::string *name, float at[3]) {
    // The last '@' is the split, so a name may itself contain '@'. For example,
    // "@startgate.shp@10,20" gives the name "@startgate.shp" at (10, 20). An empty name (the '@'
    // first) is rejected.
    const char *sep = strrchr(text, '@');
    if (!sep || sep == text) return false;
    int count = 0;
    // The heading is reset so a two-value position faces heading 0.
    at[2] = 0;
    if (!parse_floats(sep + 1, at, 2, 3, &count)) return false;
    name->assign(text, sep - text);
    return true;
}

static bool next_value(int argc, char **argv, int *i, const char **out) {
    // Consumes the following argument as the option's value and advances *i past it; fails when
    // the option is the last argument.
    if (*i + 1 >= argc) return false;
    *out = argv[++*i];
    return true;
}

// Returns 0 after printing help, 1 after a reported error, and -1 when the ride should go on. Only
// the two flags take no value. Any other word takes the next argument before its name is checked,
// so a lone trailing word is reported as needing a value or as an unknown argument.
static int parse_ride_args(int argc, char **argv, RideArgs *a) {
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        const char *v = nullptr;
        if (opt == "--help" || opt == "-h") {
            fputs(k_ride_help, stdout);
            return 0;
        } else if (opt == "--csv") {
            a->csv = true;
        } else if (opt == "--follow-course") {
            a->follow = true;
        } else if (!next_value(argc, argv, &i, &v)) {
            return fail("ride: " + opt + (opt.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument"));
        } else if (opt == "--track") {
            a->track = v;
        } else if (opt == "--bike") {
            a->bike = v;
        } else if (opt == "--setup") {
            a->setup = v;
        } else if (opt == "--controls") {
            // --controls and --script append to one text, each ended by a newline, so several may
            // be given. Their entries are merged by time when parsed.
            a->controls += std::string(v) + "\n";
        } else if (opt == "--script") {
            std::string text;
            FILE *f = fopen(v, "rb");
            if (!f) return fail(std::string("ride: can't read ") + v);
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
            a->controls += text + "\n";
        } else if (opt == "--at") {
            int count = 0;
            if (!parse_floats(v, a->at_values, 2, 3, &count)) return fail("ride: --at wants X,Z[,HEADING]");
            a->at = true;
        } else if (opt == "--other") {
            if (!parse_placed(v, &a->other, a->other_at)) return fail("ride: --other wants MODEL@X,Z[,HEADING]");
        } else if (opt == "--object") {
            if (!parse_placed(v, &a->object, a->object_at)) return fail("ride: --object wants SHAPE@X,Z[,HEADING]");
        } else if (opt == "--slot") {
            double d;
            // The slot must be a whole number from 0 to 39; slot_given lets an explicit slot win
            // over the course start.
            if (!parse_number(v, &d) || d < 0 || d > 39 || d != floor(d)) return fail("ride: --slot wants 0..39");
            a->slot = (int)d;
            a->slot_given = true;
        } else if (opt == "--seconds") {
            // Ride length must be above 0 and at most 3600 s.
            if (!parse_number(v, &a->seconds) || a->seconds <= 0 || a->seconds > 3600)
                return fail("ride: --seconds wants a time up to 3600");
        } else if (opt == "--erode") {
            double d;
            if (!parse_number(v, &d) || !(d >= 0 && d <= 100)) return fail("ride: --erode wants 0..100");
            a->erode = (float)d;
        } else if (opt == "--every") {
            double d;
            // A whole number of at least 1, which keeps `tick % every` from dividing by zero.
            if (!parse_number(v, &d) || d < 1 || d > 1e6 || d != floor(d)) return fail("ride: --every wants a tick count");
            a->every = (int)d;
        } else {
            return fail("ride: unknown option " + opt);
        }
    }
    // -1 tells tool_ride to carry on.
    return -1;
}

static void print_sample(const RideArgs *a, double t, BikeState *bike, int collisions) {
    // Prints the frame body's position and state. Speed is the full 3D magnitude, fork travel is
    // the negated slider position, and gears are shown counting from 1.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float fork = -(float)dJointGetSliderPosition(bike->joints[JOINT_FORK_SLIDE]);
    if (a->csv) {
        // The columns match the CSV header; speed is given only in mph here.
        printf("%.4f,%.3f,%.3f,%.3f,%.2f,%.0f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%d,%d\n", t, p[0], p[1], p[2],
               speed / k_mph, bike_engine_rpm(bike), bike_gear(bike) + 1, fork, shock_travel(bike),
               bike->wheels[0].contact_depth, bike->wheels[1].contact_depth, bike_lean_angle(bike),
               bike_is_crashed(bike) ? 1 : 0, collisions);
    } else {
        // The table shows speed in both ft/s and mph, and the rider's state as "down" or "  up".
        printf("%7.3f %9.2f %7.2f %9.2f %7.2f %6.1f %6.0f %4d %6.3f %6.3f %6.3f %6.3f %6.3f %s %4d\n", t, p[0], p[1],
               p[2], speed, speed / k_mph, bike_engine_rpm(bike), bike_gear(bike) + 1, fork, shock_travel(bike),
               bike->wheels[0].contact_depth, bike->wheels[1].contact_depth, bike_lean_angle(bike),
               bike_is_crashed(bike) ? "down" : "  up", collisions);
    }
}

// --- the course follower ------------------------------------------------------------

bool course_load(const std::string &track, CourseFollower *f) {
    // Reads "X Z HEADING WIDTH [SPEED]" lines; '#' lines are skipped. Headings are radians, as the
    // follower uses them with sinf and cosf.
    std::string name = "@" + track + "/course";
    VfsFile *file = vfs_open(name.c_str(), "rb");
    if (!file) return false;
    char line[256];
    while (vfs_gets(file, line, sizeof line)) {
        CoursePoint p;
        if (line[0] == '#') continue;
        // A missing fifth field leaves speed at 0, which the follower reads as "no asked speed
        // here".
        p.speed = 0;
        // Lines with fewer than four numbers, or a non-finite position or heading, are dropped.
        if (sscanf(line, "%f %f %f %f %f", &p.x, &p.z, &p.heading, &p.width, &p.speed) >= 4 && std::isfinite(p.x) &&
            std::isfinite(p.z) && std::isfinite(p.heading))
            f->points.push_back(p);
    }
    vfs_close(file);
    // A course needs at least 8 points. The points read so far stay in f even when this returns
    // false.
    return f->points.size() >= 8;
}

// Searches only reach points on either side of around, wrapping round the loop, and returns the
// one nearest by squared distance; ties keep the first found.
static int course_nearest(const CourseFollower *f, float x, float z, int around, int reach) {
    int n = (int)f->points.size(), best = around;
    float best_d = INFINITY;
    for (int k = -reach; k <= reach; k++) {
        // The double modulo keeps negative offsets in range: around 2, k -5 and n 100 give index
        // 97.
        int i = ((around + k) % n + n) % n;
        float dx = f->points[i].x - x, dz = f->points[i].z - z, d = dx * dx + dz * dz;
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

void course_attach(CourseFollower *f, float x, float z) {
    int n = (int)f->points.size();
    // A reach of half the point count from index 0 covers the whole loop, so the bike attaches to
    // the nearest point anywhere.
    f->index = course_nearest(f, x, z, 0, n / 2);
}

// Brings an angle into -π..π, so 3π/2 becomes -π/2.
static float wrap_angle(float a) {
    while (a > (float)M_PI) a -= 2 * (float)M_PI;
    while (a < -(float)M_PI) a += 2 * (float)M_PI;
    return a;
}

// Drives the bike one tick along the course: it steers at a point ahead, picks a target speed from
// the bends and asked speeds, and shifts, throttles or brakes. It returns true on the tick a lap
// completes. It runs after the held script values, so what it sets wins, while dab and back_up
// stay with the script.
bool course_follow(CourseFollower *f, BikeState *bike, double t) {
    int n = (int)f->points.size();
    dBodyID frame = bike_frame_body(bike);
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    // Horizontal speed only; a vertical component would distort the look-ahead and gear choice.
    float speed = (float)sqrt(v[0] * v[0] + v[2] * v[2]);
    // The nearest point is searched within 12 points of the last index, so the follower cannot
    // jump to a distant part of a course that passes close by.
    int i = course_nearest(f, (float)p[0], (float)p[2], f->index, 12);
    // The signed step is unwrapped across the loop's seam: moving from 99 to 1 with n 100 gives
    // -98, corrected to +2. Progress then counts points actually travelled.
    int step = i - f->index;
    if (step > n / 2) step -= n;
    if (step < -n / 2) step += n;
    f->progress += step;
    f->index = i;

    // Aim at a point further ahead the faster the bike goes.
    float look = fminf(60.0f, fmaxf(16.0f, 10.0f + 0.6f * speed));
    const CoursePoint &aim = f->points[(i + (int)(look / 8.0f)) % n];
    // Keep near the line the bike is on (a wide start pad narrows into the
    // course), drifting towards its own side, always inside the width.
    const CoursePoint &near = f->points[i];
    // The bike's signed sideways offset from the nearest point, measured across that point's
    // heading.
    float now_side = ((float)p[0] - near.x) * cosf(near.heading) - ((float)p[2] - near.z) * sinf(near.heading);
    float side = 0.8f * now_side + 0.2f * f->lateral;
    // The offset is clamped to 3 ft inside half the aim point's width: a 30 ft wide course allows
    // ±12 ft.
    side = fmaxf(-(aim.width * 0.5f - 3), fminf(aim.width * 0.5f - 3, side));
    float aim_x = aim.x + side * cosf(aim.heading), aim_z = aim.z - side * sinf(aim.heading);
    dVector3 fwd;
    // The frame's forward direction is its -z axis, matching heading 0 facing -z.
    dBodyVectorToWorld(frame, 0, 0, -1, fwd);
    float dx = aim_x - (float)p[0], dz = aim_z - (float)p[2];
    float cross = (float)(fwd[0] * dz - fwd[2] * dx), dot = (float)(fwd[0] * dx + fwd[2] * dz);
    // The signed horizontal angle from the forward direction to the aim point, from atan2 of the
    // cross and dot products.
    float error = atan2f(cross, dot);
    // Gentle bars while slow: a hard turn from standstill only lays it down.
    float most = fminf(1.0f, 0.25f + speed / 20.0f);
    bike_set_steer(bike, fmaxf(-most, fminf(most, error * 2.5f)));

    // The speed the bends of the next 150 ft allow, at about half a g, and
    // the speed a jump's run-up ahead asks for.
    float target = 75.0f;
    // Each of the 19 segments ahead gives a speed limit of sqrt(16 / curvature), which is √(a·r)
    // with a = 16 ft/s². The limit gains 0.8 ft/s per segment of distance. For example, a heading
    // change of 0.1 rad over 8 ft gives curvature 0.0125 and about 35.8 ft/s.
    for (int k = 0; k < 19; k++) {
        const CoursePoint &a = f->points[(i + k) % n], &b = f->points[(i + k + 1) % n];
        float curvature = fabsf(wrap_angle(b.heading - a.heading)) / 8.0f;
        if (curvature > 1e-4f) target = fminf(target, sqrtf(16.0f / curvature) + 0.4f * k * 8.0f * 0.25f);
    }
    // A positive pace scales the bend speed; a pace of 0 leaves it as is.
    if (f->pace > 0) target *= f->pace;
    // The first asked speed within the next 8 points replaces the target outright, even above 75
    // ft/s or the pace.
    for (int k = 0; k < 8; k++) {
        float asked = f->points[(i + k) % n].speed;
        if (asked > 0) {
            target = asked;
            break;
        }
    }
    // Close to a lip without the speed for the jump: roll it instead.
    const CoursePoint &here = f->points[i];
    // Rolling starts on an asked-speed point with at most 5 more asked points before the lip, when
    // the bike is more than 5 ft/s short. It lasts until the bike reaches a point with no asked
    // speed.
    if (here.speed > 0) {
        int left = 0;
        while (left < 16 && f->points[(i + left + 1) % n].speed > 0) left++;
        if (left <= 5 && speed < here.speed - 5) f->rolling = true;
    } else {
        f->rolling = false;
    }
    if (f->rolling) target = 18.0f;
    // Airborne means neither wheel has positive contact depth.
    bool airborne = bike->wheels[0].contact_depth <= 0 && bike->wheels[1].contact_depth <= 0;
    // Its own gear changes, a quarter of a second apart, at the model's
    // shift points (the automatic gearbox waits for grip).
    // The engine speed the road speed gives in this gear (a spinning rear
    // wheel must not shift it up).
    float ratio = bike_total_reduction(bike);
    float tyre = bike->info.rear_tire_ring_radius + bike->info.rear_tire_section_radius;
    // Engine speed from ground speed: speed / tyre radius gives wheel rad/s, times the reduction,
    // converted to rpm. For example, 30 ft/s, a 1 ft radius and a reduction of 10 give about 2865
    // rpm.
    float rpm = speed / tyre * ratio * 60.0f / (2.0f * (float)M_PI);
    int shift = 0;
    // Shifts happen only on the ground and at least 0.25 s apart. A downshift needs 1500 rpm below
    // the model's downshift point and a gear above the first (gear 0).
    if (!airborne && t - f->last_shift >= 0.25) {
        if (rpm > bike->info.upshift_rpm) shift = 1;
        else if (rpm < bike->info.downshift_rpm - 1500 && bike_gear(bike) > 0) shift = -1;
    }
    // Shift is sent as 0 every tick and as ±1 only when a change is due, so the follower, not the
    // script, decides shifting.
    bike_shift(bike, 0);
    if (shift) {
        bike_shift(bike, shift);
        f->last_shift = t;
    }
    bike_set_clutch(bike, 1);
    if (airborne) {
        bike_set_steer(bike, 0);
        bike_set_throttle(bike, 0.2f);
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
    } else if (speed > target + 3) {
        bike_set_throttle(bike, 0);
        bike_set_front_brake(bike, 0.7f);
        bike_set_rear_brake(bike, 0.7f);
    } else {
        // Throttle grows with the shortfall, from a minimum of 0.25 to full at 8 ft/s below
        // target; 4 ft/s short gives 0.5.
        float throttle = fminf(1.0f, fmaxf(0.25f, (target - speed) / 8.0f));
        // Keep the front wheel down: ease off while it lifts, and sit
        // forward while pulling hard from low speed.
        bool wheelie = bike->wheels[0].contact_depth <= 0 && bike->wheels[1].contact_depth > 0;
        if (wheelie) throttle *= 0.3f;
        // Below 30 ft/s with more than half throttle, the rider leans to -0.6; otherwise lean is
        // set to 0.
        bike_set_lean(bike, speed < 30 && throttle > 0.5f ? -0.6f : 0.0f);
        bike_set_throttle(bike, throttle);
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
    }
    // A lap is a full count of points. Leftover progress carries over, lap time runs from
    // lap_start (0 for a zeroed follower), and a best_lap of 0 means no lap yet.
    if (f->progress >= n) {
        f->progress -= n;
        f->laps++;
        double lap = t - f->lap_start;
        f->last_lap = lap;
        if (f->best_lap == 0 || lap < f->best_lap) f->best_lap = lap;
        f->lap_start = t;
        return true;
    }
    return false;
}

// Sets up the world, places the bike(s), runs the script tick by tick, and prints samples and a
// summary. After physics_init, every exit goes through finish_with so the world is torn down in
// one order.
int tool_ride(int argc, char **argv) {
    RideArgs a;
    int status = parse_ride_args(argc, argv, &a);
    // Help (0) or an argument error (1) ends the command here.
    if (status >= 0) return status;
    std::vector<RideControl> script;
    std::string error;
    if (!ride_parse_controls(a.controls, &script, &error)) return fail("ride: " + error);

    // The defaults come first so a setup file read next, and the default bike model, come from
    // g_settings.
    settings_init_defaults();
    if (!a.setup.empty()) {
        VfsFile *f = vfs_open(a.setup.c_str(), "rb");
        bool read = f && setup_read(f);
        if (f) vfs_close(f);
        if (!read) {
            settings_free();
            return fail("ride: can't read setup " + a.setup);
        }
    }
    // Without --bike, the model is the one the setup chooses.
    if (a.bike.empty()) a.bike = choice_name(&g_settings.setup.bike);
    // Both models are checked before any world is built; an empty --other is skipped.
    for (const std::string *model : {&a.bike, &a.other}) {
        if (!model->empty() && !bike_info_lookup(model->c_str())) {
            settings_free();
            return fail("ride: unknown bike model '" + *model + "'");
        }
    }
    if (!physics_init()) {
        settings_free();
        return fail("ride: the physics library is not built in double precision");
    }
    auto finish_with = [](int code) {
        objects_clear();
        terrain_free();
        shapes_free();
        physics_shutdown();
        settings_free();
        return code;
    };
    if (!load_track(a.track)) return finish_with(fail("ride: can't load track '" + a.track + "'"));
    CourseFollower follower = {};
    // The course is loaded only when following.
    if (a.follow && !course_load(a.track, &follower))
        return finish_with(fail("ride: track '" + a.track + "' has no course file to follow"));

    Shape *object = nullptr;
    if (!a.object.empty()) {
        object = shape_instance(a.object.c_str());
        if (!object) return finish_with(fail("ride: can't load shape '" + a.object + "'"));
        dMatrix3 r;
        // The heading in degrees becomes a rotation about y. ODE's dMatrix3 holds three rows of
        // four, so indices 0-2, 4-6 and 8-10 form the 3×3 rotation.
        dRFromAxisAndAngle(r, 0, 1, 0, a.object_at[2] * M_PI / 180);
        float rotation[9] = {(float)r[0], (float)r[1], (float)r[2], (float)r[4], (float)r[5],
                             (float)r[6], (float)r[8], (float)r[9], (float)r[10]};
        // The object stands on the ground height at its X, Z.
        float at[3] = {a.object_at[0], terrain_height(a.object_at[0], a.object_at[1]), a.object_at[1]};
        objects_add(object, at, rotation);
    }

    // The second slot stays null unless --other is given; the tick call then passes a count of 1.
    BikeState *bikes[2] = {bike_create(a.bike.c_str(), 0, "1", nullptr, nullptr, nullptr, nullptr), nullptr};
    BikeState *bike = bikes[0];
    float x, z, heading;
    // The start is --at first, then the course's first point when following without --slot, and
    // otherwise the starting slot.
    if (a.at) {
        x = a.at_values[0], z = a.at_values[1];
        heading = a.at_values[2] * (float)M_PI / 180.0f;
    } else if (a.follow && !a.slot_given) {
        const CoursePoint &start = follower.points[0];
        x = start.x, z = start.z, heading = start.heading;
    } else {
        slot_position(a.track, a.slot, &x, &z, &heading);
    }
    bike_place(bike, x, z, heading);
    bike_apply_setup(bike, &g_settings.setup, 0, true);
    if (!a.other.empty()) {
        bikes[1] = bike_create(a.other.c_str(), 1, "2", nullptr, nullptr, nullptr, nullptr);
        bike_place(bikes[1], a.other_at[0], a.other_at[1], a.other_at[2] * (float)M_PI / 180.0f);
        bike_apply_setup(bikes[1], &g_settings.setup, 0, true);
    }
    // The race state is set running from tick 0 before the first tick.
    g_bike_race.start_tick = 0;
    g_bike_race.running = true;

    if (a.csv) {
        printf("t,x,y,z,speed_mph,rpm,gear,fork,shock,front_depth,rear_depth,lean,crashed,collisions\n");
    } else {
        printf("# %s on %s at (%.1f, %.1f) heading %.1f deg\n", bike_name(bike), a.track.c_str(), x, z,
               heading * 180 / M_PI);
        printf("#     t         x       y         z    ft/s    mph    rpm gear   fork  shock  front   rear   lean "
               "rider hits\n");
    }
    PhysicsTickOptions options = {1000, a.erode, true};
    HeldControls held = {};
    size_t next = 0;
    // The length is rounded to whole ticks: 10 s gives 1280 ticks.
    int64_t ticks = (int64_t)llround(a.seconds * TICKS_PER_SECOND);
    double top_speed = 0, top_at = 0;
    float top_rpm = 0;
    int collisions = 0;
    // The loop runs ticks + 1 times, so the state at exactly the end time can be sampled. The last
    // pass only samples and does not step.
    for (int64_t tick = 0; tick <= ticks; tick++) {
        double t = tick * TICK;
        // Entries due by this tick, with a small tolerance for rounding, are applied in order. An
        // entry between ticks takes effect on the next tick.
        while (next < script.size() && script[next].t <= t + 1e-9) {
            for (const auto &kv : script[next].values) hold(&held, kv.first, kv.second);
            next++;
        }
        apply_held(bike, &held);
        if (a.follow && course_follow(&follower, bike, t) && !a.csv)
            printf("# lap %d in %.2f s, %d falls so far\n", follower.laps, follower.last_lap, bike->crash_count);
        // Sampling comes before the step, so tick 0 shows the starting state.
        if (tick % a.every == 0) print_sample(&a, t, bike, collisions);
        const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
        double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (speed > top_speed) top_speed = speed, top_at = t;
        top_rpm = std::max(top_rpm, bike_engine_rpm(bike));
        if (tick < ticks) {
            physics_tick(bikes, bikes[1] ? 2 : 1, tick, &options);
            // This counts ticks on which a collision happened, not separate contacts.
            if (bike->last_collision_tick == tick) collisions++;
        }
    }
    // The summary appears only in table mode, so the CSV output stays rows only.
    if (!a.csv) {
        printf("# top speed %.1f ft/s (%.1f mph) at %.2f s, highest %.0f rpm, %d crashes, %d collision ticks\n",
               top_speed, top_speed / k_mph, top_at, top_rpm, bike->crash_count, collisions);
        if (a.follow) {
            // Leftover progress is shown as a percentage of the course's points.
            printf("# %d laps, best %.2f s, %.0f%% of a lap beyond\n", follower.laps, follower.best_lap,
                   100.0 * follower.progress / follower.points.size());
        }
    }
    // Both slots are freed, including the null second one when there is no other bike.
    for (BikeState *b : bikes) bike_free(b);
    shape_instance_free(object);
    return finish_with(0);
}

// --- bench physics -------------------------------------------------------------------

const char *const k_bench_help =
    "usage: quorvin-tool bench physics [--bikes N] [--ticks T] [--track NAME]\n"
    "  N bikes (default 40) side by side on the flat practice track, full throttle and\n"
    "  braking in turn, for T ticks (default 1280 = 10 s of game time). Reports the\n"
    "  microseconds per bike-tick and, last, \"ticks/s: N\": ticks of the whole field\n"
    "  per second of wall time.\n"
    "usage: quorvin-tool bench render --track NAME [--riders N] [--preset NAME] [--size WxH] [--frames F]\n"
    "  F frames (default 300) drawn headless with N riders (default 1) on the starting gate,\n"
    "  from a camera circling the gate at rider height, once the ground textures have filled\n"
    "  in; presets compatibility, high-fps, normal, high-detail (default compatibility), size\n"
    "  default 800x600. With more than one rider each frame is also drawn with the first\n"
    "  rider alone and the frame times are compared (\"ratio\"). Reports the render\n"
    "  statistics per frame and, last, \"fps: N\".\n"
    "usage: quorvin-tool bench race [--track NAME] [--robots N] [--ticks T] [--lines FILE]\n"
    "  A race of N robots (default 40) from the reset; reports the auto pilot's share and,\n"
    "  last, \"ticks/s: N\".\n"
    "usage: quorvin-tool bench demo [--track NAME] [--robots N] [--minutes M] [--out FILE]\n"
    "  Records a race of N robots (default 40) for M minutes (default 10), then times reading\n"
    "  it through and seeking back 60 s from the end and to the start; last \"seek ms: ...\".\n"
    "usage: quorvin-tool bench server [--clients N] [--fake-lag S] [--fake-loss P]\n"
    "  N robots (default 40) race through quorvin-server on loopback, each its own network\n"
    "  client; reports the server's processor share, each client's traffic and the relay's\n"
    "  latency; last \"server cpu: N%\".\n"
    "usage: quorvin-tool bench sound [--voices N] [--seconds S]\n"
    "  N engines (default 40) synthesised for S seconds of audio (default 10); last\n"
    "  \"realtime: N\": seconds of audio of the whole field per second of wall time.\n";

int tool_bench(int argc, char **argv) {
    // With no arguments, help goes to stderr and the exit status is 1; an explicit --help goes to
    // stdout with status 0.
    if (argc < 1 || strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0) {
        fputs(k_bench_help, argc < 1 ? stderr : stdout);
        return argc < 1 ? 1 : 0;
    }
    // The other benchmarks get the arguments after their name; only "physics" is handled here.
    if (strcmp(argv[0], "render") == 0) return tool_bench_render(argc - 1, argv + 1);
    if (strcmp(argv[0], "race") == 0) return tool_bench_race(argc - 1, argv + 1);
    if (strcmp(argv[0], "demo") == 0) return tool_bench_demo(argc - 1, argv + 1);
    if (strcmp(argv[0], "sound") == 0) return tool_bench_sound(argc - 1, argv + 1);
    if (strcmp(argv[0], "server") == 0) return tool_bench_server(argc - 1, argv + 1);
    if (strcmp(argv[0], "physics") != 0) return fail(std::string("bench: unknown benchmark '") + argv[0] + "'");
    int count = 40;
    int64_t ticks = 1280;
    std::string track = "flat";
    // Options start after the benchmark name; every option except help takes a value.
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        const char *v = nullptr;
        double d;
        if (opt == "--help" || opt == "-h") {
            fputs(k_bench_help, stdout);
            return 0;
        }
        if (!next_value(argc, argv, &i, &v)) return fail("bench: " + opt + " needs a value");
        if (opt == "--bikes") {
            // From 1 to 160 bikes, a whole number.
            if (!parse_number(v, &d) || d < 1 || d > 160 || d != floor(d)) return fail("bench: --bikes wants 1..160");
            count = (int)d;
        } else if (opt == "--ticks") {
            if (!parse_number(v, &d) || d < 1 || d > 1e7 || d != floor(d)) return fail("bench: --ticks wants a count");
            ticks = (int64_t)d;
        } else if (opt == "--track") {
            track = v;
        } else {
            return fail("bench: unknown option " + opt);
        }
    }
    if (!physics_init()) return fail("bench: the physics library is not built in double precision");
    if (!load_track(track)) {
        physics_shutdown();
        return fail("bench: can't load track '" + track + "'");
    }
    settings_init_defaults();
    std::vector<BikeState *> bikes;
    float size = g_terrain.world_size;
    for (int i = 0; i < count; i++) {
        // The bike models repeat through the catalogue in order.
        const BikeModelInfo *info = &bike_catalogue()[i % BIKE_MODEL_COUNT];
        BikeState *b = bike_create(info->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        // Rows of 40 across the field, 8 ft apart, riding towards -z.
        bike_place(b, size / 2 + ((i % 40) - 19.5f) * 8.0f, size * 0.9f - (i / 40) * 12.0f, 0);
        bike_apply_setup(b, &g_settings.setup, 0, true);
        bikes.push_back(b);
    }
    PhysicsTickOptions options = {1000, false, true};
    // Only the tick loop is timed; setup and teardown are outside it.
    double start = seconds_now();
    for (int64_t tick = 0; tick < ticks; tick++) {
        // 3 s of throttle, 1 s of braking, over and over.
        bool braking = tick % 512 >= 384;
        for (BikeState *b : bikes) {
            bike_set_throttle(b, braking ? 0.0f : 1.0f);
            bike_set_clutch(b, braking ? 0.0f : 1.0f);
            bike_set_front_brake(b, braking ? 1.0f : 0.0f);
            bike_set_rear_brake(b, braking ? 1.0f : 0.0f);
        }
        physics_tick(bikes.data(), count, tick, &options);
    }
    double wall = seconds_now() - start;
    // Example: 1280 ticks in 2 s give 640 ticks/s, which is 5x real time.
    double ticks_per_second = ticks / wall;
    printf("bikes: %d\n", count);
    printf("ticks: %lld (%.1f s of game time)\n", (long long)ticks, ticks * TICK);
    printf("wall: %.3f s\n", wall);
    // Example: 2 s for 1280 ticks of 40 bikes gives about 39.06 µs per bike-tick.
    printf("us per bike-tick: %.2f\n", wall * 1e6 / ((double)ticks * count));
    printf("real time: %.2fx\n", ticks_per_second * TICK);
    // Printed last, as the help text promises.
    printf("ticks/s: %.0f\n", ticks_per_second);
    // The world is torn down after the report; no failure path exists past this point.
    for (BikeState *b : bikes) bike_free(b);
    terrain_free();
    physics_shutdown();
    settings_free();
    return 0;
}
