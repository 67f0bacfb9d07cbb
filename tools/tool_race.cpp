// A headless race: the race reset on the named track with its rider slots,
// then race ticks at full speed until every rider is done or the time cap
// is reached. Test riders are steered along the track's "course" line by the
// test rider of "ride --follow-course" (held at the gate until it drops,
// spread across the track so the field does not ride in one file; a track
// without one is ridden from gate to gate) and leave their lines in the
// store; robots ride with the auto pilot. Laps are printed as riders
// complete them, the standings at the end, and for the robots their laps,
// falls and recovery episodes.
#include "tool_race.h"

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_setup.h"
#include "bike/collide.h"
#include "bike/drivetrain.h"
#include "bike/physics.h"
#include "common/mt19937.h"
#include "common/ripemd160.h"
#include "common/tick.h"
#include "core/race.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "core/playback.h"
#include "platform/clock.h"
#include "replay/demo.h"
#include "replay/series.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "tool_ride.h"
#include "tool_series.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/roost.h"
#include "track/terrain.h"

const char *const k_race_help =
    "usage: quorvin-tool race --track NAME [options]\n"
    "  A race headless: test riders (the course-following rider of ride --follow-course)\n"
    "  and robots (the auto pilot riding the track's lines of the skill).\n"
    "  --riders N       test riders in gates 1..N (default 10, or 0 with --robots)\n"
    "  --robots N       robots in the gates after them (default 0; at most 40 in all)\n"
    "  --skill S        novice, amateur or expert: the robots' lines (default amateur)\n"
    "  --lines FILE     the robots ride the lines of FILE instead of the track's\n"
    "  --save-lines F   write the line store to F at the end (what the riders taught it)\n"
    "  --laps L         laps (default 3)\n"
    "  --minutes M      a timed race: M minutes, then L more laps (default 0: a lap race)\n"
    "  --max-minutes X  stop after X minutes of race time whatever happens (default 30)\n"
    "  --record FILE    record the race as a demo into FILE\n"
    "  --demo FILE      play the demo FILE back instead (its track, riders and laps)\n"
    "  --series NAME    race the next event of the points series NAME (the player's slot\n"
    "                   ridden by the test rider) and store its result as the game does\n"
    "  --erode N        the bikes wear the ground, 0-100 (default 0); the end reports how\n"
    "                   much the heights changed and a digest of them\n"
    "  --roost N        roost particles a wheel may throw a tick, in hundredths (default 1000)\n"
    "  --seed S         another start: the robots' gate timing and the test riders' places\n"
    "                   (default 0: the game's)\n"
    "  Prints each completed lap and the final standings, times as m:ss.mmm, and for\n"
    "  robots their laps, recoveries (one back in recovery within a second counts once),\n"
    "  the longest any went without getting further along the course and the longest\n"
    "  two riders stayed tangled.\n";

static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

static bool parse_count(const char *text, double lo, double hi, double *out) {
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

struct RaceArgs {
    std::string track;
    int riders = -1;           // test riders; -1: 10 without robots, else 0
    int robots = 0;
    int skill = LINE_SKILL_AMATEUR;
    std::string lines, save_lines;
    int laps = 3;
    double minutes = 0;
    double max_minutes = 30;
    uint32_t seed = 0;         // the test riders' paces and places across the track
    uint32_t race_seed = 0;    // the race's random numbers; 0 as the game seeds them
    bool quiet = false;        // no lap lines and standings (learning rounds)
    bool skill_pace = false;   // the test riders ride at the skill's pace (learning)
    bool fresh_lines = false;  // start from an empty store, not the track's lines
    std::string series;        // the points series whose next event is raced
    std::string record;        // demo to record into
    std::string demo;          // demo to play back
    float erode = 0;           // erosion amount 0-100
    int roost = 1000;          // roost frequency
    bool reload = true;        // load the track afresh (the spread bench keeps it)
    int gate_stride = 1;       // rider k starts in gate (gate_offset + k * gate_stride) mod 40
    int gate_offset = 0;
    std::vector<int> types;    // the slot types when given (the spread bench's lone robot)
};

// What erosion did to the ground: points dug and heaped, the deepest and
// highest change, and a digest of every height (runs compare by it).
static void print_ground_change(const std::vector<float> &before) {
    const Terrain *t = &g_terrain;
    int lower = 0, higher = 0;
    size_t at = 0;
    float deepest = 0, highest = 0;
    for (size_t i = 0; i < before.size(); i++) {
        float d = t->heights[i] - before[i];
        if (d < -1e-4f) lower++;
        if (d > 1e-4f) higher++;
        if (d < deepest) at = i;
        deepest = std::min(deepest, d);
        highest = std::max(highest, d);
    }
    Ripemd160 r;
    ripemd160_start(&r);
    ripemd160_add(&r, t->heights, before.size() * sizeof(float));
    uint8_t digest[RIPEMD160_BYTES];
    ripemd160_finish(&r, digest);
    char hex[41];
    ripemd160_to_hex(digest, hex);
    printf("# ground: %d points dug (deepest %.3f ft), %d heaped (highest %.3f ft); heights %s\n", lower, deepest,
           higher, highest, hex);
    printf("# deepest at x %.0f z %.0f\n", (at % t->n) * t->spacing, (at / t->n) * t->spacing);
}

static bool parse_skill(const std::string &name, int *out) {
    static const char *const k_names[LINE_SKILLS] = {"novice", "amateur", "expert"};
    for (int i = 0; i < LINE_SKILLS; i++) {
        if (name == k_names[i]) {
            *out = i;
            return true;
        }
    }
    return false;
}

static int parse_race_args(int argc, char **argv, RaceArgs *a) {
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            fputs(k_race_help, stdout);
            return 0;
        }
        if (i + 1 >= argc) return fail("race: " + opt + (opt.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument"));
        const char *v = argv[++i];
        double d;
        if (opt == "--track") {
            a->track = v;
        } else if (opt == "--riders") {
            if (!parse_count(v, 0, 40, &d) || d != floor(d)) return fail("race: --riders wants 0..40");
            a->riders = (int)d;
        } else if (opt == "--robots") {
            if (!parse_count(v, 0, 40, &d) || d != floor(d)) return fail("race: --robots wants 0..40");
            a->robots = (int)d;
        } else if (opt == "--skill") {
            if (!parse_skill(v, &a->skill)) return fail("race: --skill wants novice, amateur or expert");
        } else if (opt == "--lines") {
            a->lines = v;
        } else if (opt == "--save-lines") {
            a->save_lines = v;
        } else if (opt == "--laps") {
            if (!parse_count(v, 0, 100, &d) || d != floor(d)) return fail("race: --laps wants 0..100");
            a->laps = (int)d;
        } else if (opt == "--minutes") {
            if (!parse_count(v, 0, 120, &a->minutes)) return fail("race: --minutes wants 0..120");
        } else if (opt == "--max-minutes") {
            if (!parse_count(v, 0.1, 600, &a->max_minutes)) return fail("race: --max-minutes wants 0.1..600");
        } else if (opt == "--record") {
            a->record = v;
        } else if (opt == "--demo") {
            a->demo = v;
        } else if (opt == "--series") {
            a->series = v;
        } else if (opt == "--erode") {
            if (!parse_count(v, 0, 100, &d)) return fail("race: --erode wants 0..100");
            a->erode = (float)d;
        } else if (opt == "--roost") {
            if (!parse_count(v, 0, 1000, &d) || d != floor(d)) return fail("race: --roost wants 0..1000");
            a->roost = (int)d;
        } else if (opt == "--seed") {
            if (!parse_count(v, 0, 4294967295.0, &d) || d != floor(d)) return fail("race: --seed wants 0..4294967295");
            a->seed = a->race_seed = (uint32_t)d;
        } else {
            return fail("race: unknown option " + opt);
        }
    }
    if (!a->demo.empty() || !a->series.empty()) {
        a->riders = a->robots = 0;
        return -1;
    }
    if (a->track.empty()) return fail("race: --track NAME is required");
    if (a->riders < 0) a->riders = a->robots > 0 ? 0 : 10;
    if (a->riders + a->robots < 1 || a->riders + a->robots > 40) return fail("race: 1..40 riders and robots in all");
    if (a->laps == 0 && a->minutes == 0) return fail("race: a race needs laps or minutes");
    return -1;
}

// Without a "course" file the riders follow the gates of a normal lap:
// straight lines between their centres, every 8 ft.
static void course_from_gates(CourseFollower *f) {
    int first = g_gates.first_count, count = g_gates.normal_count;
    for (int k = 0; k < count; k++) {
        const TimingGate &a = g_gates.gates[gate_at(first + k)];
        const TimingGate &b = g_gates.gates[gate_at(first + (k + 1) % count)];
        float dx = b.x - a.x, dz = b.z - a.z, length = sqrtf(dx * dx + dz * dz);
        int steps = length > 8 ? (int)(length / 8) : 1;
        for (int i = 0; i < steps; i++) {
            float u = (float)i / steps;
            CoursePoint p = {a.x + dx * u, a.z + dz * u, atan2f(-dx, -dz), fmaxf(8.0f, a.radius), 0};
            f->points.push_back(p);
        }
    }
}

// The test riders' pace for each skill: careful, brisk, on the limit.
static const float k_skill_pace[LINE_SKILLS] = {0.8f, 0.9f, 1.0f};

static std::string time_text(int32_t ticks) {
    char text[32];
    race_time_text(ticks, text, sizeof text);
    return text;
}

// What one race showed of its robots.
struct RoundResult {
    int robot_laps = 0;
    int32_t robot_best = 0;     // ticks, 0 none
    int32_t robot_worst = 0;    // ticks, 0 none
    double robot_total = 0;     // ticks over robot_laps
    int robot_falls = 0;
    int robots_finished = 0;
    int recoveries = 0;
    int test_laps = 0;
    int32_t test_best = 0;
    // The field in traffic: the longest a robot rode without reaching a
    // point of its path, the worst robot's mean lap against its best, and
    // how far behind the leader the last robot passed the third gate.
    double longest_stall = 0;   // seconds
    std::string longest_stall_rider;
    double worst_mean_over_best = 0;   // mean / best - 1
    std::string worst_mean_rider;
    // The same over the laps after the first (the start's queue left out).
    double worst_later_over_best = 0;
    std::string worst_later_rider;
    int third_gate_riders = 0;
    double third_gate_spread = 0;      // seconds
    // The longest two riders still racing stayed tangled: their frames
    // within a bike's width of each other.
    double longest_tangle = 0;         // seconds
    std::string tangled_riders;
};

static const double k_tangle_width = 2.0;   // ft between frames, across the ground

// A rider's place along the course's centre line, followed from tick to
// tick: the nearest point, the points passed (less those ridden back) and
// the most ever passed, and when that last grew.
struct CoursePlace {
    int index = -1;
    int passed = 0, most = 0;
    int32_t best_tick = 0;
};

// Follows the place to (x, z); true when the rider is further along the
// course than it has ever been.
static bool course_progress(const CourseFollower *course, CoursePlace *place, float x, float z) {
    int n = (int)course->points.size();
    if (n == 0) return true;
    int from = 0, span = n;
    if (place->index >= 0) from = place->index - 12, span = 25;
    int nearest = place->index;
    float best = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (int k = 0; k < span; k++) {
            int j = ((from + k) % n + n) % n;
            float dx = course->points[j].x - x, dz = course->points[j].z - z, d2 = dx * dx + dz * dz;
            if (k == 0 || d2 < best) best = d2, nearest = j;
        }
        // Far from every point near its last place (it left the course
        // and came back on elsewhere): the nearest of the whole lap.
        if (best < 40 * 40 || span == n) break;
        from = 0, span = n;
    }
    if (place->index >= 0) {
        int step = nearest - place->index;
        if (step > n / 2) step -= n;
        if (step < -n / 2) step += n;
        place->passed += step;
    }
    place->index = nearest;
    if (place->passed <= place->most) return false;
    place->most = place->passed;
    return true;
}

// Counts, for every pair of riders still racing, the ticks they have been
// tangled in a row, and keeps the longest.
static void watch_tangles(std::vector<int> *ticks, RoundResult *result) {
    for (int i = 0; i < RACE_SLOTS; i++) {
        BikeState *a = g_slots[i].bike;
        if (!a) continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(a));
        for (int k = i + 1; k < RACE_SLOTS; k++) {
            BikeState *b = g_slots[k].bike;
            if (!b) continue;
            int &run = (*ticks)[i * RACE_SLOTS + k];
            const dReal *q = dBodyGetPosition(bike_frame_body(b));
            bool racing = !g_slots[i].gates.finished && !g_slots[k].gates.finished;
            if (!racing || hypot(p[0] - q[0], p[2] - q[2]) >= k_tangle_width || fabs(p[1] - q[1]) >= 3) {
                run = 0;
                continue;
            }
            run++;
            if (run * TICK > result->longest_tangle) {
                result->longest_tangle = run * TICK;
                result->tangled_riders = std::string("#") + g_slots[i].number + " and #" + g_slots[k].number;
            }
        }
    }
}

static bool lines_from_file(const std::string &path) {
    VfsFile *f = vfs_open(path.c_str(), "rb");
    if (!f) return false;
    bool ok = lines_read(f);
    vfs_close(f);
    lines_prune();
    lines_plan();
    return ok;
}

static bool lines_to_file(const std::string &path) {
    VfsFile *f = vfs_open(path.c_str(), "wb");
    if (!f) return false;
    bool ok = lines_write(f);
    vfs_close(f);
    return ok;
}

// The gate rider k starts from: the test riders first, then the robots.
static int rider_gate(const RaceArgs &a, int k) {
    int stride = a.gate_stride > 0 ? a.gate_stride : 1;
    int gates = a.riders + a.robots > 40 ? a.riders + a.robots : 40;
    int g = (a.gate_offset + k * stride) % gates;
    // A stride that does not divide the gates comes round to a gate taken:
    // the next free one.
    for (int j = 0; j < k; j++) {
        if ((a.gate_offset + j * stride) % gates == g) return -1;
    }
    return g;
}

static void rider_gates(const RaceArgs &a, std::vector<int> *out) {
    std::vector<bool> taken(RACE_SLOTS, false);
    out->clear();
    for (int k = 0; k < a.riders + a.robots; k++) {
        int g = rider_gate(a, k);
        if (g < 0 || taken[g]) {
            g = 0;
            while (g < RACE_SLOTS - 1 && taken[g]) g++;
        }
        taken[g] = true;
        out->push_back(g);
    }
}

// Who rides a slot, for the lap lines and the standings.
static const char *kind_label(int slot, const std::vector<bool> &tested) {
    if (g_slots[slot].kind == RIDER_REPLAYED) return "replay";
    if (g_slots[slot].kind == RIDER_LOCAL) return "player";
    return tested[slot] ? "test" : "robot";
}

// The slots the test rider of the course steers: the first riders' gates,
// and the player's slot of a series event.
static std::vector<int> test_slots_of(const RaceArgs &a) {
    std::vector<int> gates, out;
    rider_gates(a, &gates);
    std::vector<bool> test(RACE_SLOTS, false);
    for (int k = 0; k < a.riders && k < (int)gates.size(); k++) test[gates[k]] = true;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (g_slots[i].bike && (test[i] || g_slots[i].kind == RIDER_LOCAL)) out.push_back(i);
    }
    return out;
}

// One race: the reset, the test riders put on the course, ticks until
// every rider is done or the cap. False when the track does not load.
static bool race_round(const RaceArgs &a, RoundResult *result, std::string *error) {
    int types[RACE_SLOTS] = {};
    std::vector<int> gates;
    rider_gates(a, &gates);
    for (int g : gates) types[g] = SLOT_ROBOT;
    if (!a.types.empty()) {
        for (int i = 0; i < RACE_SLOTS; i++) types[i] = i < (int)a.types.size() ? a.types[i] : SLOT_EMPTY;
    }
    RaceOptions options = {};
    options.race_ticks = (int32_t)llround(a.minutes * 60 * TICKS_PER_SECOND);
    options.laps = a.laps;
    options.skill = a.skill;
    options.track = a.track.empty() ? nullptr : a.track.c_str();
    options.reload = a.reload;
    options.update_method = TERRAIN_UPDATE_SOFTWARE;
    options.record = !a.record.empty();
    options.record_path = a.record.c_str();
    options.playback = !a.demo.empty();
    options.demo = a.demo.c_str();
    g_race_tick_options.erosion = a.erode;
    g_race_tick_options.roost_frequency = a.roost;
    if (!a.series.empty()) {
        int index = series_find(a.series.c_str());
        if (index < 0) {
            *error = "race: no points series \"" + a.series + "\" (series list names them)";
            return false;
        }
        const Series *series = &g_series.series[index];
        if (series->completed >= series->event_count) {
            *error = "race: every event of \"" + a.series + "\" is done";
            return false;
        }
        if (!race_series_start(index, &options)) {
            *error = "race: can't load track '" + std::string(series->events[series->completed].track) + "'";
            return false;
        }
        if (!a.quiet) printf("# %s: %s\n", series->name, series->events[g_race_series.event].name);
    } else if (!race_reset(types, &options)) {
        *error = "race: can't load track '" + a.track + "'";
        return false;
    }
    if (options.playback && !demo_playing()) {
        *error = "race: can't play the demo '" + a.demo + "'";
        return false;
    }
    if (options.record && !demo_recording()) {
        *error = "race: can't record into '" + a.record + "'";
        return false;
    }
    if (!gates_timed()) {
        *error = "race: track '" + std::string(g_track.name) + "' has no timing gates";
        return false;
    }
    // Another seed, another start: the robots' timing in the gate and all
    // that follows from it.
    if (a.race_seed) mt_seed(&g_random, a.race_seed);
    // The ground as the race found it, to measure what erosion did.
    std::vector<float> ground_before;
    if (a.erode > 0 && g_terrain.heights)
        ground_before.assign(g_terrain.heights, g_terrain.heights + (size_t)g_terrain.n * g_terrain.n);
    // A lines file replaces the track's lines; it is not read on top of them.
    if (a.fresh_lines || !a.lines.empty()) lines_clear();
    if (!a.lines.empty() && !lines_from_file(a.lines)) {
        *error = "race: can't read the lines of '" + a.lines + "'";
        return false;
    }

    std::vector<CourseFollower> riders(RACE_SLOTS);
    CourseFollower course = {};
    if (!course_load(g_track.name, &course)) course_from_gates(&course);
    uint32_t mix = a.seed * 2654435761u + 12345u;
    int field = 0;
    std::vector<int> test_slots = test_slots_of(a);
    std::vector<bool> tested(RACE_SLOTS, false);
    for (int k = 0; k < (int)test_slots.size(); k++) {
        int i = test_slots[k];
        tested[i] = true;
        // The test riders ride with a new player's setup (its aids) and no
        // auto pilot; like players, they leave their lines in the store.
        bike_apply_setup(g_slots[i].bike, &g_settings.setup, 0, true);
        g_slots[i].bike->personality = 0;
        riders[i] = course;
        const dReal *p = dBodyGetPosition(bike_frame_body(g_slots[i].bike));
        course_attach(&riders[i], (float)p[0], (float)p[2]);
        // Riders keep to their side of the track: 3 ft apart across it,
        // as they stood on the gate; the seed moves the field across it.
        mix = mix * 1664525u + 1013904223u;
        float shift = a.seed ? ((float)(mix >> 8) / 16777216.0f - 0.5f) * 6.0f : 0.0f;
        riders[i].lateral = ((float)k - ((int)test_slots.size() - 1) * 0.5f) * 3.0f + shift;
        // Slightly different paces string the field out.
        mix = mix * 1664525u + 1013904223u;
        float jitter = a.seed ? ((float)(mix >> 8) / 16777216.0f) * 0.05f : 0.0f;
        riders[i].pace = (1.0f - 0.025f * (float)(k % 5) - jitter) * (a.skill_pace ? k_skill_pace[a.skill] : 1.0f);
        field++;
    }
    if (!a.quiet && options.playback) {
        int riders = 0;
        for (int i = 0; i < RACE_SLOTS; i++) riders += g_slots[i].bike != nullptr;
        printf("# demo %s: %d riders on %s, %d laps; the gate drops at %s\n", a.demo.c_str(), riders, g_track.name,
               g_race.laps, time_text(g_race.start_tick - g_race.tick).c_str());
    } else if (!a.quiet) {
        int robots = 0;
        for (int i = 0; i < RACE_SLOTS; i++) robots += g_slots[i].bike && g_slots[i].kind == RIDER_ROBOT && !tested[i];
        printf("# %d test riders and %d robots on %s, %s; the gate drops at %s\n", field, robots, g_track.name,
               a.minutes > 0 ? (std::to_string(a.minutes) + " minutes + " + std::to_string(a.laps) + " laps").c_str()
                             : (std::to_string(a.laps) + " laps").c_str(),
               time_text(g_race.start_tick - g_race.tick).c_str());
    }

    std::vector<int> laps_seen(RACE_SLOTS, 0);
    std::vector<int32_t> recovered(RACE_SLOTS, INT32_MIN / 2);   // the last tick each was in recovery
    std::vector<double> stall(RACE_SLOTS, 0);
    std::vector<int> tangles(RACE_SLOTS * RACE_SLOTS, 0);
    std::vector<CoursePlace> places(RACE_SLOTS);
    int32_t cap = g_race.start_tick + (int32_t)llround(a.max_minutes * 60 * TICKS_PER_SECOND);
    while (!g_race.over && g_race.tick < cap) {
        for (int i : test_slots) {
            BikeState *bike = g_slots[i].bike;
            if (!bike || g_slots[i].gates.finished) continue;
            // On the gate: a foot down and the brakes on, as a rider waits.
            bool waiting = g_race.tick < g_race.start_tick;
            bike_set_dab(bike, waiting ? 1.0f : 0.0f);
            if (waiting) {
                bike_set_throttle(bike, 0);
                bike_set_front_brake(bike, 1);
                bike_set_rear_brake(bike, 1);
                continue;
            }
            course_follow(&riders[i], bike, (g_race.tick - g_race.start_tick) * TICK);
        }
        race_step();
        watch_tangles(&tangles, result);
        for (int i = 0; i < RACE_SLOTS; i++) {
            BikeState *bike = g_slots[i].bike;
            if (!bike) continue;
            bool robot = !tested[i] && g_slots[i].kind == RIDER_ROBOT;
            // One episode until the robot has ridden a second out of
            // recovery: beside a row of bales it goes back in as soon as
            // it has reached its first points.
            if (robot && bike->recovery > 0 && g_race.tick - recovered[i] > TICKS_PER_SECOND &&
                !g_slots[i].gates.finished) {
                result->recoveries++;
                if (!a.quiet)
                    printf("recovery  #%-3s at %s\n", g_slots[i].number,
                           time_text(g_race.tick - g_race.start_tick).c_str());
            }
            if (bike->recovery > 0) recovered[i] = g_race.tick;
            // Riding (past the launch) and not finished: how long since the
            // robot last got further along the course than it had been.
            if (robot && !g_slots[i].gates.finished) {
                const dReal *p = dBodyGetPosition(bike_frame_body(bike));
                if (course_progress(&course, &places[i], (float)p[0], (float)p[2]) ||
                    g_race.tick < g_race.start_tick + 5 * TICKS_PER_SECOND)
                    places[i].best_tick = g_race.tick;
                stall[i] = std::max(stall[i], (g_race.tick - places[i].best_tick) * TICK);
            }
            int laps = rider_lap(&g_slots[i].gates);
            while (laps_seen[i] < laps) {
                laps_seen[i]++;
                float seconds = rider_lap_time(&g_slots[i].gates, laps_seen[i], g_race.start_tick);
                int32_t t = (int32_t)lroundf(seconds * TICKS_PER_SECOND);
                if (t > 0 && robot) {
                    result->robot_laps++;
                    result->robot_total += t;
                    if (result->robot_best == 0 || t < result->robot_best) result->robot_best = t;
                    if (t > result->robot_worst) result->robot_worst = t;
                } else if (t > 0) {
                    result->test_laps++;
                    if (result->test_best == 0 || t < result->test_best) result->test_best = t;
                }
                if (!a.quiet)
                    printf("lap %d  #%-3s %-9s %s%s\n", laps_seen[i], g_slots[i].number, kind_label(i, tested),
                           seconds > 0 ? time_text(t).c_str() : "(cut)", g_slots[i].gates.finished ? "  finished" : "");
            }
        }
    }
    standings_update();
    // Leaving the race: a series event's result as the game stores it.
    race_series_store();
    int64_t third_first = -1, third_last = -1;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!g_slots[i].bike || tested[i] || g_slots[i].kind != RIDER_ROBOT) continue;
        const GateProgress *g = &g_slots[i].gates;
        result->robot_falls += g_slots[i].bike->crash_count;
        result->robots_finished += g->finished;
        if (stall[i] > result->longest_stall) {
            result->longest_stall = stall[i];
            result->longest_stall_rider = g_slots[i].number;
        }
        int32_t best = 0;
        double sum = 0, later = 0;
        int laps = rider_lap(g), later_laps = 0;
        for (int n = 1; n <= laps; n++) {
            int32_t t = (int32_t)lroundf(rider_lap_time(g, n, g_race.start_tick) * TICKS_PER_SECOND);
            if (t <= 0) continue;
            sum += t;
            if (n > 1) later += t, later_laps++;
            if (best == 0 || t < best) best = t;
        }
        if (laps > 0 && best > 0 && sum / laps / best - 1 > result->worst_mean_over_best) {
            result->worst_mean_over_best = sum / laps / best - 1;
            result->worst_mean_rider = g_slots[i].number;
        }
        if (later_laps > 0 && later / later_laps / best - 1 > result->worst_later_over_best) {
            result->worst_later_over_best = later / later_laps / best - 1;
            result->worst_later_rider = g_slots[i].number;
        }
        // The third gate of the first lap (position 2).
        if (g->progress > 2 && g->log_count > 2 && g->log[2] >= 0) {
            result->third_gate_riders++;
            if (third_first < 0 || g->log[2] < third_first) third_first = g->log[2];
            if (g->log[2] > third_last) third_last = g->log[2];
        }
    }
    if (third_first >= 0) result->third_gate_spread = (third_last - third_first) * TICK;
    if (!a.save_lines.empty() && !lines_to_file(a.save_lines)) {
        *error = "race: can't write '" + a.save_lines + "'";
        return false;
    }
    if (a.quiet) return true;

    printf("# %s after %s of racing\n", g_race.over ? "results" : "standings (time cap reached)",
           time_text(g_race.tick - g_race.start_tick).c_str());
    printf("# pos  no. rider  laps  time        best lap   crashes\n");
    for (int k = 0; k < g_race.standings_count; k++) {
        int slot = g_race.standings[k].slot;
        const RiderSlot *s = &g_slots[slot];
        if (!s->bike) continue;
        int laps = rider_lap(&s->gates) - s->laps_removed;
        int32_t best = 0;
        for (int n = 1; n <= rider_lap(&s->gates); n++) {
            int32_t t = (int32_t)lroundf(rider_lap_time(&s->gates, n, g_race.start_tick) * TICKS_PER_SECOND);
            if (t > 0 && (best == 0 || t < best)) best = t;
        }
        int32_t total = g_race.standings[k].last_tick - g_race.start_tick;
        printf("%5d  %3s %-6s %4d  %-10s  %-9s  %d\n", k + 1, s->number, kind_label(slot, tested), laps,
               total > 0 ? time_text(total).c_str() : "-", best > 0 ? time_text(best).c_str() : "-",
               s->bike->crash_count);
        char penalty[128];
        if (race_penalty_text(slot, penalty, sizeof penalty)) printf("       %s\n", penalty);
    }
    if (a.robots > 0) {
        printf("# robots: %d laps, best %s, mean %s, worst %s, %d falls, %d recoveries, %d of %d finished\n",
               result->robot_laps, result->robot_best ? time_text(result->robot_best).c_str() : "-",
               result->robot_laps ? time_text((int32_t)(result->robot_total / result->robot_laps)).c_str() : "-",
               result->robot_worst ? time_text(result->robot_worst).c_str() : "-",
               result->robot_falls, result->recoveries, result->robots_finished, a.robots);
        printf("# traffic: longest without progress %.1f s (#%s), worst mean lap %.1f%% over its best (#%s), "
               "%d of %d through the third gate within %.1f s of the first\n",
               result->longest_stall, result->longest_stall_rider.empty() ? "-" : result->longest_stall_rider.c_str(),
               100 * result->worst_mean_over_best,
               result->worst_mean_rider.empty() ? "-" : result->worst_mean_rider.c_str(), result->third_gate_riders,
               a.robots, result->third_gate_spread);
        printf("# after the first lap: worst mean lap %.1f%% over its best (#%s)\n",
               100 * result->worst_later_over_best,
               result->worst_later_rider.empty() ? "-" : result->worst_later_rider.c_str());
        printf("# contact: longest two riders stayed tangled %.1f s (%s)\n", result->longest_tangle,
               result->tangled_riders.empty() ? "none" : result->tangled_riders.c_str());
    }
    if (!ground_before.empty()) print_ground_change(ground_before);
    if (!a.series.empty()) {
        int index = series_find(a.series.c_str());
        if (index >= 0) {
            printf("# series table\n");
            series_print_table(stdout, &g_series.series[index], g_settings.setup.number.text);
        }
    }
    return true;
}

static void race_done() {
    race_free();
    series_free();
    shapes_free();
    physics_shutdown();
    settings_free();
}

int tool_race(int argc, char **argv) {
    RaceArgs a;
    int status = parse_race_args(argc, argv, &a);
    if (status >= 0) return status;
    if (!physics_init()) return fail("race: the physics library is not built in double precision");
    settings_init_defaults();
    if (!a.series.empty()) series_load_all(race_track_installed, false);
    RoundResult result;
    std::string error;
    bool ok = race_round(a, &result, &error);
    race_done();
    return ok ? 0 : fail(error);
}

// --- bench race ---------------------------------------------------------------------

const char *const k_bench_race_help =
    "usage: quorvin-tool bench race [--track NAME] [--robots N] [--ticks T] [--lines FILE]\n"
    "                               [--roost N] [--erode N] [--spread]\n"
    "  A race of N robots (default 40) on the track (default vovezuzize) from the reset,\n"
    "  T ticks (default 3840 = 30 s of game time, the gate drop included), on the track's\n"
    "  lines or those of FILE, with roost N (default 1000, full) and erosion N (default 0).\n"
    "  Reports the share of the tick in the solver, the ground and object contacts, the\n"
    "  rider-to-rider tests, the auto pilot, the bikes' forces and the rest and, last,\n"
    "  \"ticks/s: N\": race ticks per second of the processor time the ticks took.\n"
    "  --spread       also races the same robots spread out, each alone from its own gate\n"
    "                 on the same track for the same ticks, and reports what the pack\n"
    "                 costs against them (\"pack/spread\").\n";

// The processor time this thread has spent: what the ticks cost, whatever
// else the machine is doing meanwhile.
static double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// One timed race for the benchmark: the reset, then the ticks. The race is
// left set up for the caller's report.
static bool bench_race_run(const RaceArgs &a, int64_t ticks, double *seconds, std::string *error) {
    RoundResult result;
    if (!race_round(a, &result, error)) return false;
    g_race_timing = RaceTiming{};
    g_race_timing.on = true;
    double begin = thread_seconds();
    for (int64_t t = 0; t < ticks; t++) race_step();
    *seconds = thread_seconds() - begin;
    g_race_timing.on = false;
    return true;
}

static void print_shares(const char *label, const RaceTiming &t) {
    double all = t.total > 0 ? t.total : 1;
    double rest = t.total - t.solver - t.ground - t.riders - t.autopilot - t.bikes;
    printf("%s: solver %.1f%%, ground %.1f%%, riders %.1f%%, auto pilot %.1f%%, bikes %.1f%%, rest %.1f%%\n", label,
           100 * t.solver / all, 100 * t.ground / all, 100 * t.riders / all, 100 * t.autopilot / all,
           100 * t.bikes / all, 100 * rest / all);
}

// The same robots spread out: each races alone from the gate it had in the
// pack, the track kept loaded; the sum of their processor times and parts.
static bool bench_race_spread(const RaceArgs &pack, const std::vector<int> &numbers, int64_t ticks, double *seconds,
                              RaceTiming *sum, std::string *error) {
    *seconds = 0;
    *sum = RaceTiming{};
    for (int k = 0; k < (int)numbers.size(); k++) {
        RaceArgs a = pack;
        a.reload = false;
        a.types.assign(k + 1, SLOT_EMPTY);
        a.types[k] = SLOT_ROBOT_NUMBER + numbers[k];
        double t = 0;
        if (!bench_race_run(a, ticks, &t, error)) return false;
        *seconds += t;
        sum->total += g_race_timing.total, sum->solver += g_race_timing.solver;
        sum->ground += g_race_timing.ground, sum->riders += g_race_timing.riders;
        sum->autopilot += g_race_timing.autopilot, sum->bikes += g_race_timing.bikes;
    }
    return true;
}

int tool_bench_race(int argc, char **argv) {
    RaceArgs a;
    a.track = "vovezuzize";
    a.robots = 40;
    a.riders = 0;
    a.laps = 100;
    a.quiet = true;
    int64_t ticks = 3840;
    bool spread = false;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            fputs(k_bench_race_help, stdout);
            return 0;
        }
        if (opt == "--spread") {
            spread = true;
            continue;
        }
        if (i + 1 >= argc) return fail("bench: " + opt + " needs a value");
        const char *v = argv[++i];
        double d;
        if (opt == "--track") {
            a.track = v;
        } else if (opt == "--robots") {
            if (!parse_count(v, 1, 40, &d) || d != floor(d)) return fail("bench: --robots wants 1..40");
            a.robots = (int)d;
        } else if (opt == "--ticks") {
            if (!parse_count(v, 1, 1e7, &d) || d != floor(d)) return fail("bench: --ticks wants 1..10000000");
            ticks = (int64_t)d;
        } else if (opt == "--lines") {
            a.lines = v;
        } else if (opt == "--roost") {
            if (!parse_count(v, 0, 1000, &d) || d != floor(d)) return fail("bench: --roost wants 0..1000");
            a.roost = (int)d;
        } else if (opt == "--erode") {
            if (!parse_count(v, 0, 100, &d)) return fail("bench: --erode wants 0..100");
            a.erode = (float)d;
        } else {
            return fail("bench: unknown option " + opt);
        }
    }
    if (!physics_init()) return fail("bench: the physics library is not built in double precision");
    settings_init_defaults();
    // The race is set up without its ticks: a round with a cap of nothing.
    a.max_minutes = 0;
    double seconds = 0;
    std::string error;
    if (!bench_race_run(a, ticks, &seconds, &error)) {
        race_done();
        return fail(error);
    }
    RaceTiming pack = g_race_timing;
    int moving = 0;
    std::vector<int> numbers;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!g_slots[i].bike) continue;
        moving += g_slots[i].gates.progress > 0;
        numbers.push_back(atoi(g_slots[i].number));
    }
    printf("%d robots on %s, roost %d, erosion %g: %lld ticks (%.1f s of game time) in %.2f s\n", a.robots,
           a.track.c_str(), a.roost, a.erode, (long long)ticks, ticks * TICK, seconds);
    printf("robots past their first gate: %d; roost particles flying at the end: %d\n", moving, g_roost.active_count);
    print_shares("pack", pack);
    if (spread) {
        double alone = 0;
        RaceTiming sum;
        if (!bench_race_spread(a, numbers, ticks, &alone, &sum, &error)) {
            race_done();
            return fail(error);
        }
        printf("spread: %d robots each alone in %.2f s\n", (int)numbers.size(), alone);
        print_shares("spread", sum);
        printf("pack/spread: %.2fx\n", alone > 0 ? seconds / alone : 0);
    }
    printf("real time: %.2fx\n", seconds > 0 ? ticks * TICK / seconds : 0);
    printf("ticks/s: %.0f\n", seconds > 0 ? ticks / seconds : 0);
    race_done();
    return 0;
}

// --- learn --------------------------------------------------------------------------

const char *const k_learn_help =
    "usage: quorvin-tool learn --track NAME --skill SKILL [options]\n"
    "  A learning campaign for the robots' lines of a skill: rounds of test riders (at the\n"
    "  skill's pace, from gates spread over the whole gate and across the track differently\n"
    "  each round) whose clean segments fill the store, taking turns with rounds of robots\n"
    "  riding it, whose credit and blame sort the lines. Prints per round the robots' laps,\n"
    "  mean and best lap and falls, and writes the store. The same seed gives the same file.\n"
    "  --skill S      novice, amateur or expert\n"
    "  --laps N       laps a round of robots (default 2; test riders ride one more)\n"
    "  --riders N     riders a round (default 8)\n"
    "  --rounds R     rounds in all, test riders first (default 6)\n"
    "  --gates G      the riders start spread over the first G gates (default 40: a robot\n"
    "                 in any gate finds a line starting by it; 8: gates 1 to 8 only)\n"
    "  --seed S       the campaign's seed (default 1)\n"
    "  --out FILE     where the lines go (default lines_<skill> in the current directory)\n"
    "  --from-demo FILE...  instead of rounds, play the demos back (all on one track): their\n"
    "                 riders' clean segments join the track's lines of the skill\n";

// The lines of the segments the store holds.
static int lines_held() {
    int held = 0;
    for (int e = 0; e < lines_segment_count(); e++) {
        for (int i = 0; i < LINE_SLOTS; i++) held += line_segment(e)[i].point_count > 0;
    }
    return held;
}

// "learn --from-demo": each demo played back to its end in turn; its
// replayed riders offer their clean segments as any rider without the auto
// pilot does, and the store goes from one demo to the next.
static int learn_from_demos(const RaceArgs &base, const std::vector<std::string> &demos, const std::string &out) {
    if (!physics_init()) return fail("learn: the physics library is not built in double precision");
    settings_init_defaults();
    std::string track;
    for (size_t k = 0; k < demos.size(); k++) {
        RaceArgs a = base;
        a.demo = demos[k];
        a.lines = k == 0 ? "" : out;
        a.save_lines = out;
        a.max_minutes = 600;
        RoundResult result;
        std::string error;
        if (!race_round(a, &result, &error)) {
            race_done();
            return fail("learn: " + error);
        }
        if (k == 0) track = g_track.name;
        if (track != g_track.name) {
            race_done();
            return fail("learn: " + demos[k] + " is on " + g_track.name + ", not on " + track);
        }
        int laps = 0, riders = 0;
        for (int i = 0; i < RACE_SLOTS; i++) {
            if (!g_slots[i].bike) continue;
            riders++;
            laps += rider_lap(&g_slots[i].gates);
        }
        printf("demo %s: %d riders, %d laps on %s; %d lines\n", demos[k].c_str(), riders, laps, track.c_str(),
               lines_held());
        fflush(stdout);
    }
    race_done();
    printf("# wrote %s\n", out.c_str());
    return 0;
}

int tool_learn(int argc, char **argv) {
    RaceArgs a;
    a.quiet = true;
    a.skill_pace = true;
    a.laps = 2;
    a.seed = 1;
    int riders = 8, rounds = 6, gates = 40;
    bool skill_given = false;
    std::string out;
    std::vector<std::string> demos;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            fputs(k_learn_help, stdout);
            return 0;
        }
        if (opt == "--from-demo") {
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) demos.push_back(argv[++i]);
            if (demos.empty()) return fail("learn: --from-demo needs at least one demo file");
            continue;
        }
        if (i + 1 >= argc) return fail("learn: " + opt + " needs a value");
        const char *v = argv[++i];
        double d;
        if (opt == "--track") {
            a.track = v;
        } else if (opt == "--skill") {
            if (!parse_skill(v, &a.skill)) return fail("learn: --skill wants novice, amateur or expert");
            skill_given = true;
        } else if (opt == "--laps") {
            if (!parse_count(v, 1, 20, &d) || d != floor(d)) return fail("learn: --laps wants 1..20");
            a.laps = (int)d;
        } else if (opt == "--riders") {
            if (!parse_count(v, 1, 40, &d) || d != floor(d)) return fail("learn: --riders wants 1..40");
            riders = (int)d;
        } else if (opt == "--gates") {
            if (!parse_count(v, 1, 40, &d) || d != floor(d)) return fail("learn: --gates wants 1..40");
            gates = (int)d;
        } else if (opt == "--rounds") {
            if (!parse_count(v, 1, 1000, &d) || d != floor(d)) return fail("learn: --rounds wants 1..1000");
            rounds = (int)d;
        } else if (opt == "--seed") {
            if (!parse_count(v, 0, 4294967295.0, &d) || d != floor(d)) return fail("learn: --seed wants 0..4294967295");
            a.seed = (uint32_t)d;
        } else if (opt == "--out") {
            out = v;
        } else {
            return fail("learn: unknown option " + opt);
        }
    }
    if (!demos.empty()) {
        if (!skill_given) return fail("learn: --skill SKILL is required");
        if (out.empty()) out = line_skill_file(a.skill);
        return learn_from_demos(a, demos, out);
    }
    if (a.track.empty() || !skill_given) return fail("learn: --track NAME and --skill SKILL are required");
    if (out.empty()) out = line_skill_file(a.skill);
    if (!physics_init()) return fail("learn: the physics library is not built in double precision");
    settings_init_defaults();
    mt_seed(&g_random, a.seed);
    g_race.tick = 0;
    printf("# learning %s lines on %s: %d rounds of %d riders, %d laps\n", line_skill_file(a.skill), a.track.c_str(),
           rounds, riders, a.laps);
    uint32_t seed = a.seed;
    int laps = a.laps;
    for (int r = 0; r < rounds; r++) {
        bool robots = r % 2 == 1;
        a.riders = robots ? 0 : riders;
        a.robots = robots ? riders : 0;
        // The riders stand spread over the whole gate, on other gates each
        // round, so that a robot in any gate finds a line starting by it.
        a.gate_stride = riders < gates ? gates / riders : 1;
        a.gate_offset = a.gate_stride > 1 ? (r / 2 * 2 + (robots ? 1 : 0)) % a.gate_stride : 0;
        // A lap's last segment is offered on crossing the line into the next
        // lap: test riders ride one more so every segment of a race is taught.
        a.laps = robots ? laps : laps + 1;
        a.seed = seed + (uint32_t)r;
        a.fresh_lines = r == 0;
        a.lines = r == 0 ? "" : out;
        a.save_lines = out;
        a.max_minutes = 4.0 * (laps + 1);
        RoundResult result;
        std::string error;
        if (!race_round(a, &result, &error)) {
            race_done();
            return fail("learn: " + error);
        }
        int held = lines_held();
        if (robots) {
            printf("round %d robots: %d laps, mean %s, best %s, %d falls, %d recoveries, %d finished; %d lines\n", r + 1,
                   result.robot_laps,
                   result.robot_laps ? time_text((int32_t)(result.robot_total / result.robot_laps)).c_str() : "-",
                   result.robot_best ? time_text(result.robot_best).c_str() : "-", result.robot_falls,
                   result.recoveries, result.robots_finished, held);
        } else {
            printf("round %d test riders: %d laps, best %s; %d lines\n", r + 1, result.test_laps,
                   result.test_best ? time_text(result.test_best).c_str() : "-", held);
        }
        fflush(stdout);
    }
    race_done();
    printf("# wrote %s\n", out.c_str());
    return 0;
}
