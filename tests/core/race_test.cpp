// Race control: the grid, the slot rules of the reset, the roster, the
// standings rules (timed races, cutting penalties) and a short race on a
// small generated track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/race_fixture.h"
#include "common/mt19937.h"
#include "core/playback.h"
#include "replay/demo.h"
#include "replay/series.h"
#include "core/race.h"
#include "core/settings.h"
#include "core/online.h"
#include "net/client.h"
#include "replay/history.h"
#include "track/content.h"
#include "track/gates.h"

namespace {

const int32_t S = 128;   // ticks a second

// F = 3 (gates 0 1 2), L = 4 (gates 3 4 5 6): laps end at positions 2, 6, 10...
void use_three_four() {
    timing_gates_free(&g_gates);
    for (int k = 0; k < 7; k++) g_gates.gates[k] = TimingGate{20.0f * k + 20.0f, 0, 100, 1, 0, 0, 4, 0};
    g_gates.gate_count = 7;
    int seq[] = {0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 7; i++) g_gates.sequence[i] = seq[i];
    g_gates.first_count = 3;
    g_gates.normal_count = 4;
}

// A rider whose log is the given passage ticks (-1 skipped); progress past the last.
struct Rider {
    GateProgress g = {};
    explicit Rider(const std::vector<int> &log) {
        g.log = (int32_t *)malloc(sizeof(int32_t) * (log.size() + 1));
        for (size_t i = 0; i < log.size(); i++) g.log[i] = log[i];
        g.log_count = g.log_capacity = (int)log.size();
        g.progress = (int)log.size();
    }
    ~Rider() { gate_progress_free(&g); }
};

// Passage ticks from the start at 0: each value is the seconds since the
// previous position (-1: skipped, no time).
std::vector<int> log_of(const std::vector<double> &seconds) {
    std::vector<int> out;
    double t = 0;
    for (double s : seconds) {
        if (s < 0) {
            out.push_back(-1);
            continue;
        }
        t += s;
        out.push_back((int)std::lround(t * S));
    }
    return out;
}

class RaceRules : public testing::Test {
protected:
    void SetUp() override { use_three_four(); }
    void TearDown() override { timing_gates_free(&g_gates); }
};

// A rider who skips positions gets the others' average for the stretch plus
// one second, less its own time, when its own is below that.
TEST_F(RaceRules, CuttingPenalty) {
    struct Row {
        const char *what;
        std::vector<double> own;
        std::vector<std::vector<double>> others;
        double penalty;   // seconds
    } rows[] = {
        // Positions 4 and 5 skipped: 3 -> 6 in 6 s against 10 s.
        {"two skipped, 4 s saved", {10, 5, 5, 5, -1, -1, 6}, {{10, 5, 5, 5, 3, 3, 4}}, 5},
        {"the average over riders", {10, 5, 5, 5, -1, -1, 6}, {{10, 5, 5, 5, 3, 3, 4}, {10, 5, 5, 5, 4, 4, 6}}, 7},
        {"the average over laps", {10, 5, 5, 5, -1, -1, 6}, {{10, 5, 5, 5, 3, 3, 4, 5, 4, 4, 6}}, 7},
        {"slower than the field", {10, 5, 5, 5, -1, -1, 12}, {{10, 5, 5, 5, 3, 3, 4}}, 0},
        {"nobody has the stretch", {10, 5, 5, 5, -1, -1, 6}, {{10, 5, 5, 5, 3, -1, 4}}, 55},
        {"one skipped", {10, 5, 5, 5, -1, 8}, {{10, 5, 5, 5, 4, 6}}, 3},
        {"nothing skipped", {10, 5, 5, 5, 1, 1}, {{10, 5, 5, 5, 4, 6}}, 0},
        {"a run not yet ended", {10, 5, 5, 5, -1}, {{10, 5, 5, 5, 4}}, 0},
    };
    for (const Row &row : rows) {
        std::vector<Rider *> riders{new Rider(log_of(row.own))};
        for (const auto &o : row.others) riders.push_back(new Rider(log_of(o)));
        std::vector<const GateProgress *> list;
        for (Rider *r : riders) list.push_back(&r->g);
        EXPECT_EQ(cutting_penalty(list.data(), (int)list.size(), 0, 0), (int32_t)std::lround(row.penalty * S))
            << row.what;
        for (Rider *r : riders) delete r;
    }
}

// A penalty longer than the best lap (when that is not the first) costs
// whole laps, never the first.
TEST_F(RaceRules, CuttingPenaltyTakesWholeLaps) {
    struct Row {
        std::vector<double> laps;   // seconds of each lap
        double penalty;
        int removed;
        double left;
    } rows[] = {
        {{40, 30, 35}, 70, 2, 10},
        {{40, 30, 35}, 25, 0, 25},
        {{20, 30, 35}, 70, 0, 70},    // the best lap is the first
        {{40, 30}, 100, 1, 70},       // never below the first lap line
    };
    for (const Row &row : rows) {
        std::vector<double> s;
        for (size_t n = 0; n < row.laps.size(); n++) {
            int positions = n == 0 ? 3 : 4;
            for (int p = 0; p < positions; p++) s.push_back(p + 1 < positions ? 1 : row.laps[n] - (positions - 1));
        }
        Rider r(log_of(s));
        int32_t penalty = (int32_t)(row.penalty * S);
        EXPECT_EQ(cutting_laps(&r.g, 0, &penalty), row.removed) << row.penalty;
        EXPECT_EQ(penalty, (int32_t)(row.left * S)) << row.penalty;
    }
}

// A timed race of 10 minutes and 2 laps: the finish is fixed two laps after
// the lap in which time ran out, from the first crossing of any rider.
TEST_F(RaceRules, TimedRaceFinishLaps) {
    const int32_t limit = 1700 + 600 * S;
    auto laps_at = [](const std::vector<int32_t> &lines) {
        // Lap-line ticks; the positions between are passed a tick before.
        std::vector<int> log;
        for (size_t n = 0; n < lines.size(); n++) {
            int positions = n == 0 ? 3 : 4;
            for (int p = 0; p < positions; p++) log.push_back(lines[n] - (positions - 1 - p));
        }
        return log;
    };
    struct Row {
        const char *what;
        std::vector<std::vector<int32_t>> riders;   // lap-line ticks of each
        int leader_laps;
        int finish;
        int laps = 2;
    } rows[] = {
        {"time still running", {{20000, 40000, 60000}}, 3, RACE_OPEN_LAPS},
        {"lap 5 before, lap 6 after", {{15000, 30000, 45000, 60000, 75000, 90000}}, 6, 8},
        {"another rider crossed lap 6 in time", {{15000, 30000, 45000, 60000, 75000, 90000},
                                                {15000, 30000, 45000, 60000, 75000, 78000}}, 6, RACE_OPEN_LAPS},
        {"crossed exactly at the limit", {{15000, 30000, 45000, 60000, limit}}, 5, 7},
        {"no laps after the time: the lap it ran out in", {{15000, 30000, 45000, 60000, 75000, 90000}}, 6, 6, 0},
    };
    for (const Row &row : rows) {
        std::vector<Rider *> riders;
        std::vector<const GateProgress *> list;
        for (const auto &r : row.riders) {
            riders.push_back(new Rider(laps_at(r)));
            list.push_back(&riders.back()->g);
        }
        EXPECT_EQ(timed_finish_laps(list.data(), (int)list.size(), row.leader_laps, RACE_OPEN_LAPS, row.laps, limit),
                  row.finish)
            << row.what;
        for (Rider *r : riders) delete r;
    }
}

TEST(RaceText, TimeText) {
    struct Row {
        int32_t ticks;
        const char *text;
    } rows[] = {{0, "0:00.000"}, {61 * 128 + 64, "1:01.500"}, {38400, "5:00.000"}, {1, "0:00.008"}};
    for (const Row &row : rows) {
        char text[32];
        race_time_text(row.ticks, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.ticks;
    }
}

TEST(RaceRoster, NumberGroupsAndTheShuffle) {
    std::set<std::string> numbers;
    for (int i = 0; i < ROSTER_SIZE; i++) numbers.insert(roster_fixed(i)->number);
    EXPECT_EQ(numbers.size(), 80u);
    EXPECT_STREQ(roster_fixed(0)->bike, "kx125");
    EXPECT_STREQ(roster_fixed(39)->bike, "yz250f_se(2006)");
    EXPECT_STREQ(roster_fixed(20)->personality, "bram");
    EXPECT_STREQ(roster_fixed(79)->personality, "dunn");
    EXPECT_STREQ(roster_fixed(61)->rider_texture, "@rider_body-alt2.png");
    EXPECT_STREQ(roster_fixed(61)->bike_texture, "@crf250-alt2.png");
    EXPECT_STREQ(roster_fixed(64)->wheel_texture, "@wheels-alt1.png");
    // Every robot has a name of its own, short enough for the running order.
    std::set<std::string> names;
    for (int i = 0; i < ROSTER_SIZE; i++) {
        std::string name = roster_fixed(i)->name;
        EXPECT_GE(name.size(), 4u) << name;
        EXPECT_LE(name.size(), 12u) << name;
        EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z') << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 80u);

    // The same seed gives the same order whatever came before; the order
    // is a permutation of the roster.
    roster_shuffle(1234);
    std::vector<std::string> first;
    for (int i = 0; i < ROSTER_SIZE; i++) first.push_back(g_roster[i].number);
    roster_shuffle(99);
    std::vector<std::string> other;
    for (int i = 0; i < ROSTER_SIZE; i++) other.push_back(g_roster[i].number);
    roster_shuffle(1234);
    for (int i = 0; i < ROSTER_SIZE; i++) EXPECT_EQ(first[i], g_roster[i].number);
    EXPECT_NE(first, other);
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), numbers);
}

// --- the reset on a small track ------------------------------------------------------

// The practice field with 20 starting slots in a line across the field,
// facing -z, and two gates ahead of them.
class RaceTest : public RaceField {
protected:
    bool reset(const std::map<int, int> &types, bool playback = false) {
        int t[RACE_SLOTS] = {};
        for (auto &kv : types) t[kv.first] = kv.second;
        RaceOptions o = {};
        o.playback = playback;
        o.laps = 3;
        o.track = "flat";
        return race_reset(t, &o);
    }
    std::vector<int> riders() {
        std::vector<int> out;
        for (int i = 0; i < RACE_SLOTS; i++)
            if (g_slots[i].bike) out.push_back(i);
        return out;
    }
};

TEST_F(RaceTest, GridRowsBehindTheStartingSlots) {
    std::map<int, int> types;
    for (int i = 0; i < 30; i++) types[i] = SLOT_ROBOT;
    ASSERT_TRUE(reset(types));
    ASSERT_EQ(g_gates.slot_count, 20);
    EXPECT_EQ(riders().size(), 30u);
    for (int slot : {0, 9, 19, 20, 25, 29}) {
        const BikeState *b = g_slots[slot].bike;
        ASSERT_NE(b, nullptr) << slot;
        const StartSlot &s = g_gates.slots[slot % 20];
        EXPECT_FLOAT_EQ(b->place_pos[0], s.x) << slot;
        EXPECT_FLOAT_EQ(b->place_pos[2], s.z + (slot / 20 + 0.0625f) * 10) << slot;
        EXPECT_FLOAT_EQ(b->place_heading, s.heading) << slot;
        EXPECT_EQ(g_slots[slot].kind, RIDER_ROBOT);
        EXPECT_STRNE(g_slots[slot].name, "Vorevader");
        EXPECT_STRNE(g_slots[slot].name, "");
    }
    for (int slot = 20; slot < 30; slot++)
        EXPECT_NEAR(g_slots[slot].bike->place_pos[2] - g_slots[slot - 20].bike->place_pos[2], 10, 1e-4);
    EXPECT_GE(g_race.start_tick, 13 * S);
    EXPECT_LE(g_race.start_tick, 15 * S);
}

// Which slots get riders, of what kind, and whom the camera follows.
TEST_F(RaceTest, SlotRules) {
    struct Row {
        const char *what;
        std::map<int, int> types;
        bool playback;
        std::map<int, int> kinds;   // slot -> kind of every slot with a bike
        int viewed;
    } rows[] = {
        {"three humans: the first rides", {{1, SLOT_HUMAN}, {4, SLOT_HUMAN}, {8, SLOT_HUMAN}, {6, SLOT_ROBOT}},
         false, {{1, RIDER_LOCAL}, {6, RIDER_ROBOT}}, 1},
        {"all empty: a robot in slot 0", {}, false, {{0, RIDER_ROBOT}}, 0},
        {"all empty, the demo does not open: a robot in slot 0", {}, true, {{0, RIDER_ROBOT}}, 0},
        {"a robot first in view", {{3, SLOT_ROBOT_125}, {5, SLOT_ROBOT_250}}, false,
         {{3, RIDER_ROBOT}, {5, RIDER_ROBOT}}, 3},
        {"an unknown type rides an rm125", {{2, 7}}, false, {{2, RIDER_REPLAYED}}, 2},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(reset(row.types, row.playback)) << row.what;
        std::map<int, int> kinds;
        for (int i : riders()) kinds[i] = g_slots[i].kind;
        EXPECT_EQ(kinds, row.kinds) << row.what;
        EXPECT_EQ(g_race.viewed, row.viewed) << row.what;
        EXPECT_EQ(g_race.standings_count, (int)row.kinds.size()) << row.what;
    }
    // The last row's robots: a 125 and a 250 from the roster.
    ASSERT_TRUE(reset({{3, SLOT_ROBOT_125}, {5, SLOT_ROBOT_250}, {7, SLOT_ROBOT_NUMBER + 42}}));
    EXPECT_NE(std::string(g_slots[3].bike_model).find("125"), std::string::npos);
    EXPECT_NE(std::string(g_slots[5].bike_model).find("250"), std::string::npos);
    EXPECT_STREQ(g_slots[7].number, "42");
    EXPECT_STREQ(g_slots[7].bike_model, "crf250(2008)");   // the legacy name mapped
    EXPECT_EQ(g_slots[2].bike, nullptr);
}

TEST(RaceSettings, GateChoicesBecomeSlotTypes) {
    settings_init_defaults();
    for (int i = 0; i < SETTINGS_GATES; i++) choice_set(&g_settings.slots[i], GATE_EMPTY);
    choice_set(&g_settings.slots[0], GATE_HUMAN);
    choice_set(&g_settings.slots[39], GATE_ROBOT_4_STROKE);
    int t[RACE_SLOTS];
    race_slot_types_from_settings(t);
    EXPECT_EQ(t[0], SLOT_HUMAN);
    EXPECT_EQ(t[39], SLOT_ROBOT_250);
    EXPECT_EQ(t[40], SLOT_EMPTY);
    settings_free();
}

// The roster order (and so who rides which slot) depends only on the tick
// of the reset.
TEST_F(RaceTest, RosterOrderDependsOnlyOnTheResetTick) {
    auto numbers = [&](int32_t tick) {
        g_race.tick = tick;
        EXPECT_TRUE(reset({{0, SLOT_ROBOT}, {1, SLOT_ROBOT}, {2, SLOT_ROBOT}}));
        std::vector<std::string> out;
        for (int i = 0; i < ROSTER_SIZE; i++) out.push_back(g_roster[i].number);
        for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], g_slots[i].number);
        return out;
    };
    std::vector<std::string> a = numbers(5000);
    for (int i = 0; i < 5; i++) race_step();
    mt_next(&g_random);
    std::vector<std::string> b = numbers(5000), c = numbers(5001);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// A short race: the bikes stand at their slots, the bars stay up until the
// start tick and are down 1/8 s later, turned back onto the statue's own
// orientation; the standings hold every rider.
TEST_F(RaceTest, ResetPlacesBikesAndTheGateDropsAfterTheStart) {
    ASSERT_TRUE(reset({{0, SLOT_ROBOT}, {5, SLOT_ROBOT}, {21, SLOT_ROBOT}}));
    EXPECT_STREQ(g_track.name, "flat");
    EXPECT_EQ(g_race.tick, 0);
    EXPECT_EQ(g_race.finish_laps, 3);
    EXPECT_EQ(g_race.halfway_laps, 2);
    EXPECT_EQ(g_race.standings_count, 3);
    EXPECT_EQ(g_bike_race.start_tick, g_race.start_tick);
    const int statue = g_gates.slots[5].statue;
    ASSERT_GE(statue, 0);
    float base[9];
    const Statue &st = g_track.statues[statue];
    statue_orientation(st.x, st.z, st.angle, base);

    std::map<int, std::vector<double>> placed;
    for (int slot : {0, 5, 21}) {
        const dReal *p = dBodyGetPosition(g_slots[slot].bike->bodies[BODY_FRAME]);
        placed[slot] = {p[0], p[2]};
    }
    while (g_race.tick < g_race.start_tick) race_step();
    EXPECT_FLOAT_EQ(g_race.gate_drop[5], 1.0f);
    EXPECT_NEAR(st.orientation[4], cosf(0.5890486f) * base[4], 1e-5);   // bars up: turned 3 pi / 16
    for (int i = 0; i < 8; i++) race_step();
    EXPECT_NEAR(g_race.gate_drop[5], 0.5f, 1e-5);
    for (int i = 0; i < 8; i++) race_step();
    EXPECT_FLOAT_EQ(g_race.gate_drop[5], 0.0f);
    EXPECT_FLOAT_EQ(g_race.gate_drop[19], 0.0f);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(st.orientation[k], base[k], 1e-5) << k;

    for (int slot : {0, 5, 21}) {
        const BikeState *b = g_slots[slot].bike;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        // Robots without their auto pilot may tip over, but stay in their slot.
        EXPECT_LT(std::hypot(p[0] - placed[slot][0], p[2] - placed[slot][1]), 3.0) << slot;
        EXPECT_NEAR(placed[slot][0], b->place_pos[0], 0.5) << slot;
        EXPECT_FALSE(bike_blown_up(b)) << slot;
    }
    EXPECT_TRUE(g_bike_race.running);
    EXPECT_FALSE(g_race.over);
}

// The raised bars hold a bike at full throttle until they drop; then it
// rides away.
TEST_F(RaceTest, TheRaisedGateHoldsTheBikeUntilItDrops) {
    ASSERT_TRUE(reset({{3, SLOT_HUMAN}}));
    ASSERT_NE(nullptr, g_track.statues[g_gates.slots[3].statue].shape);
    BikeState *b = g_slots[3].bike;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const double z0 = p[2];
    auto ride = [&](int32_t until) {
        while (g_race.tick < until) {
            bike_set_throttle(b, 1);
            bike_set_clutch(b, 1);
            race_step();
        }
    };
    ride(g_race.start_tick);
    // Up against the bars, never past them.
    const Statue &gate = g_track.statues[g_gates.slots[3].statue];
    EXPECT_GT(p[2], gate.z - 1.0);
    EXPECT_GT(p[2], z0 - 8.0) << "rode through the raised gate";
    ride(g_race.start_tick + 3 * 128);
    EXPECT_LT(p[2], z0 - 20.0) << "held after the drop";
}

// A time trial rides rider 0 alone from the gate before the lap line, on
// the 300 s clock.
TEST_F(RaceTest, TimeTrialStartsBeforeTheLapLine) {
    RaceOptions o = {};
    o.track = "flat";
    ASSERT_TRUE(race_reset(nullptr, &o));
    EXPECT_TRUE(g_race.time_trial);
    EXPECT_EQ(g_race.tick, RACE_TIME_TRIAL_TICK);
    EXPECT_EQ(riders(), std::vector<int>{0});
    EXPECT_EQ(g_slots[0].kind, RIDER_LOCAL);
    EXPECT_FLOAT_EQ(g_slots[0].bike->place_pos[0], 480);
    EXPECT_FLOAT_EQ(g_slots[0].bike->place_pos[2], 400);
    EXPECT_EQ(g_slots[0].gates.progress, 0);
}

}  // namespace

// --- demos in the race -----------------------------------------------------------------

// A robot's race recorded, then played back: the reset takes the demo's
// track, numbers and rider; the bike follows the recording; a seek back
// forgets the later crossings (and the positions skipped just before them)
// and the bike is where it was at that tick.
TEST_F(RaceTest, ARecordedRacePlaysBackAndSeeks) {
    std::string path = dir / "race.qvdemo";
    int t[RACE_SLOTS] = {};
    t[2] = SLOT_ROBOT;
    RaceOptions o = {};
    o.laps = 3;
    o.track = "flat";
    o.record = true;
    o.record_path = path.c_str();
    ASSERT_TRUE(race_reset(t, &o));
    int32_t start = g_race.start_tick;
    std::map<int32_t, std::vector<double>> at;
    while (g_race.tick < 4000) {
        race_step();
        if (g_race.tick % 200 == 0) {
            const dReal *p = dBodyGetPosition(g_slots[2].bike->bodies[BODY_FRAME]);
            at[g_race.tick] = {p[0], p[1], p[2]};
        }
    }
    race_free();

    int empty[RACE_SLOTS] = {};
    RaceOptions play = {};
    play.playback = true;
    play.demo = path.c_str();
    play.laps = 10;
    ASSERT_TRUE(race_reset(empty, &play));
    EXPECT_EQ(riders(), std::vector<int>{0});
    EXPECT_EQ(g_slots[0].kind, RIDER_REPLAYED);
    EXPECT_EQ(g_slots[0].bike->roll_damping, 100.0f);   // steered from elsewhere
    EXPECT_EQ(g_race.start_tick, start);
    EXPECT_EQ(g_race.laps, 3);
    EXPECT_STREQ(g_track.name, "flat");
    EXPECT_TRUE(playback_seekable());
    auto expect_at = [&](int32_t tick) {
        const dReal *p = dBodyGetPosition(g_slots[0].bike->bodies[BODY_FRAME]);
        // Height within the tyre's sinking into the ground, which the replay lifts out.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], at[tick][k], k == 1 ? 0.15 : 0.01) << "tick " << tick << " axis " << k;
    };
    // Without roost (which used to find the replayed wheels' ground for
    // it) the rider standing in the gate still records points on the
    // ground, not airborne ones.
    int roost = g_race_tick_options.roost_frequency;
    g_race_tick_options.roost_frequency = 0;
    while (g_race.tick < start - 64) race_step();
    g_race_tick_options.roost_frequency = roost;
    const LinePoints *buffer = &g_slots[0].bike->line_buffers[0];
    ASSERT_GT(buffer->count, 10);
    for (int k = 0; k < buffer->count; k++) EXPECT_FALSE(std::signbit(buffer->points[k].speed)) << "point " << k;
    while (g_race.tick < 2000) race_step();
    expect_at(2000);

    // Passed position 0 at 1100, skipped 1, passed 2 at 1300: back to 1199
    // leaves position 0 only. Seeking back also drops what the riders
    // recorded for their lines and the penalties of a race that was over.
    GateProgress *gates = &g_slots[0].gates;
    gate_progress_free(gates);
    gates->log = (int32_t *)malloc(sizeof(int32_t) * 8);
    const int32_t log[] = {1100, -1, 1300};
    memcpy(gates->log, log, sizeof log);
    gates->log_count = gates->progress = 3;
    gates->log_capacity = 8;
    g_slots[0].cut_penalty = 500;
    g_slots[0].laps_removed = 1;
    g_race.over = true;
    ASSERT_GT(g_slots[0].bike->line_buffers[0].count + g_slots[0].bike->line_buffers[1].count, 0);
    g_race.tick = 1328;
    playback_seek(-1, false);   // c = 1328 - 128 - 1
    EXPECT_EQ(gates->progress, 1);
    EXPECT_EQ(g_slots[0].bike->line_buffers[0].count + g_slots[0].bike->line_buffers[1].count, 0);
    EXPECT_EQ(g_slots[0].cut_penalty, 0);
    EXPECT_EQ(g_slots[0].laps_removed, 0);
    EXPECT_FALSE(g_race.over);
    EXPECT_EQ(g_race.tick, 1200);   // c, then one race tick
    while (g_race.tick < 1400) race_step();
    expect_at(1400);
    playback_seek(5, false);
    EXPECT_EQ(g_race.tick, 1400 + 5 * 128);
    while (g_race.tick < 3800) race_step();
    expect_at(3800);
}

// "Race Against" cannot record into the file it plays.
TEST_F(RaceTest, RecordingTheDemoPlayedIsRefused) {
    int t[RACE_SLOTS] = {};
    t[0] = SLOT_ROBOT;
    RaceOptions o = {};
    o.laps = 3;
    o.track = "flat";
    o.record = true;
    ASSERT_TRUE(race_reset(t, &o));
    for (int i = 0; i < 300; i++) race_step();
    race_free();
    int against[RACE_SLOTS] = {};
    against[0] = SLOT_HUMAN;
    RaceOptions play = o;
    play.playback = true;
    play.demo = "@demos/default.qvdemo";
    ASSERT_TRUE(race_reset(against, &play));
    EXPECT_FALSE(demo_recording());
    bool refused = false;
    for (int i = 0; i < 4; i++)
        refused = refused || strstr(console_recent_line(i), "Can't record and play from same file - recording disabled");
    EXPECT_TRUE(refused);
    EXPECT_EQ(g_slots[0].kind, RIDER_LOCAL);
    EXPECT_EQ(g_slots[1].kind, RIDER_REPLAYED);
    ASSERT_NE(g_slots[1].bike, nullptr);
}

// The time trial on a straight of four gates (z 400, 300, 200 and the lap
// line at 100): the first crossing starts recording "lastlap.qvdemo"; a
// whole lap with no fastest lap yet becomes "fastlap.qvdemo" and its ghost
// rides from then on; a slower lap than the ghost's is not kept, a faster
// one is.
TEST_F(RaceTest, TimeTrialKeepsTheFastestLapAsTheGhost) {
    put("flat", "timing_gates",
        "startinggate:\n[480 0 600] 0\ncheckpoints:\n30 [480 0 400] [0 0 -1]\n30 [480 0 300] [0 0 -1]\n"
        "30 [480 0 200] [0 0 -1]\n30 [480 0 100] [0 0 -1]\nfirstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n");
    RaceOptions o = {};
    o.track = "flat";
    o.laps = 1000;
    o.reload = true;
    ASSERT_TRUE(race_reset(nullptr, &o));
    BikeState *bike = g_slots[0].bike;
    ASSERT_NE(bike, nullptr);
    auto put = [&](float x, float z, int ticks) {
        for (int i = 0; i < ticks; i++) {
            bike_place(bike, x, z, 0);
            race_step();
        }
    };
    // Down the track through both gates at `step` ft a tick, then back to
    // the top around the gates.
    auto lap = [&](float step) {
        for (float z = 410; z > 85; z -= step) put(480, z, 1);
        put(700, 85, 8);
        put(700, 420, 8);
        put(480, 420, 8);
    };
    std::string fast = dir / "xdg/Quorvin/flat/fastlap.qvdemo", last = dir / "xdg/Quorvin/flat/lastlap.qvdemo";
    EXPECT_FALSE(demo_recording());
    lap(2);
    EXPECT_TRUE(demo_recording());
    EXPECT_EQ(g_race.last_lap, 0);
    EXPECT_FALSE(file_exists(fast));
    EXPECT_EQ(g_slots[1].bike, nullptr);

    lap(2);   // the first whole lap: kept, and ridden by the ghost
    EXPECT_GT(g_race.last_lap, 0);
    std::string kept;
    ASSERT_TRUE(read_file(fast, &kept));
    ASSERT_NE(g_slots[1].bike, nullptr);
    EXPECT_EQ(g_slots[1].kind, RIDER_REPLAYED);
    EXPECT_TRUE(demo_playing());
    EXPECT_TRUE(file_exists(last));
    for (int i = 0; i < 40; i++) race_step();
    EXPECT_TRUE(history_covers(1, g_race.tick));
    const dReal *ghost = dBodyGetPosition(g_slots[1].bike->bodies[BODY_FRAME]);
    EXPECT_NEAR(ghost[2], 410 - 2 * 40, 12);   // down the track as the lap went

    lap(1);   // slower than the ghost: the ghost stays
    std::string now;
    ASSERT_TRUE(read_file(fast, &now));
    EXPECT_EQ(now, kept);
    int32_t best = g_race.best_lap;
    lap(4);   // faster: kept
    ASSERT_TRUE(read_file(fast, &now));
    EXPECT_NE(now, kept);
    EXPECT_LT(g_race.best_lap, best);

    // Giving the attempt up drops the ghost and the recording.
    time_trial_restart();
    EXPECT_FALSE(demo_recording());
    EXPECT_FALSE(demo_playing());
    EXPECT_EQ(g_slots[1].bike, nullptr);
}

// A demo of a track that is not installed does not play: the reset says so
// and races on the track asked for.
TEST_F(RaceTest, ADemoOfAMissingTrackFallsBackToTheChosenTrack) {
    std::string path = dir / "elsewhere.qvdemo";
    write_file(path, "QV06 1 0 3 1792\nnosuchtrack\nrm125||||\n7\nA\n\n");
    int empty[RACE_SLOTS] = {};
    RaceOptions play = {};
    play.playback = true;
    play.demo = path.c_str();
    play.track = "flat";
    play.laps = 10;
    ASSERT_TRUE(race_reset(empty, &play));
    EXPECT_FALSE(demo_playing());
    EXPECT_STREQ(g_track.name, "flat");
    bool said = false;
    for (int i = 0; i < 4; i++) said = said || strstr(console_recent_line(i), "\"nosuchtrack\" is not installed");
    EXPECT_TRUE(said);
}

// A timed race with no laps after the time: the leader's first lap line
// after the time is its finish, though the finish lap count was fixed only
// by that very passage; the others finish at the same line.
TEST_F(RaceTest, TimedRaceWithNoExtraLapsEndsAtTheFirstLineAfterTime) {
    int t[RACE_SLOTS] = {};
    t[0] = t[1] = SLOT_ROBOT;
    RaceOptions o = {};
    o.track = "flat";
    o.race_ticks = 60 * S;
    o.laps = 0;
    ASSERT_TRUE(race_reset(t, &o));
    int32_t start = g_race.start_tick;
    // Gate 0 (z 400) and the lap line, gate 1 (z 200): each lap passes both.
    auto pass = gate_pass;
    for (int slot = 0; slot < 2; slot++) {
        pass(slot, start + 10 * S + slot, 0);
        pass(slot, start + 20 * S + slot, 1);   // lap 1 in time
        pass(slot, start + 40 * S + slot, 0);
    }
    pass(0, start + 65 * S, 1);   // lap 2 of the leader, after the time
    EXPECT_EQ(g_race.finish_laps, 2);
    EXPECT_TRUE(g_slots[0].gates.finished);
    EXPECT_FALSE(g_race.over);
    pass(1, start + 66 * S, 1);
    EXPECT_TRUE(g_slots[1].gates.finished);
    EXPECT_TRUE(g_race.over);
}

// Offline the race ends once the leader has finished and a rider still out
// has passed no gate for a minute (a robot stopped for good, a player who
// stopped riding), or when the race is left; the riders passed over close
// the results, by distance, as "DNF".
TEST_F(RaceTest, ARaceEndsWhenTheRidersStillOutStop) {
    struct Row {
        const char *what;
        bool leave;                 // left at once instead of waiting
        int32_t last_gate;          // seconds after the start the slower rider last passed a gate
        int32_t checked_at;         // seconds after the start the standings are looked at
        bool over;
    } rows[] = {
        {"stopped 59 s ago", false, 30, 89, false},
        {"stopped a minute ago", false, 30, 90, true},
        {"passed a gate 10 s ago", false, 85, 90, false},
        {"the race left", true, 85, 86, true},
    };
    for (const Row &r : rows) {
        int t[RACE_SLOTS] = {};
        t[0] = t[1] = t[2] = SLOT_ROBOT;
        RaceOptions o = {};
        o.track = "flat";
        o.laps = 1;
        ASSERT_TRUE(race_reset(t, &o)) << r.what;
        int32_t start = g_race.start_tick;
        gate_pass(0, start + 10 * S, 0);
        gate_pass(0, start + 20 * S, 1);   // the leader finishes
        gate_pass(1, start + 25 * S, 0);
        gate_pass(1, start + 28 * S, 1);   // so does the second
        gate_pass(2, start + r.last_gate * S, 0);   // the third passes gate 0 and stops there
        ASSERT_FALSE(g_race.over) << r.what;
        g_race.tick = start + r.checked_at * S;
        if (r.leave) race_leave();
        else standings_update();
        EXPECT_EQ(g_race.over, r.over) << r.what;
        EXPECT_EQ(g_race.results_written, r.over) << r.what;
        if (!r.over) continue;
        std::string bytes;
        ASSERT_TRUE(read_file(dir / "xdg/Quorvin/results.txt", &bytes)) << r.what;
        // Each rider's results line ends " | DNF" only for the one passed over.
        size_t at[3];
        for (int k = 0; k < 3; k++) {
            at[k] = bytes.find(std::string(" ") + g_slots[k].number + " | ");
            ASSERT_NE(at[k], std::string::npos) << r.what << "\n" << bytes;
            size_t end = bytes.find("\r\n", at[k]);
            EXPECT_EQ(bytes.compare(end - 6, 6, " | DNF") == 0, k == 2) << r.what << " rider " << k;
        }
        EXPECT_LT(at[0], at[1]) << r.what;
        EXPECT_LT(at[1], at[2]) << r.what;
    }
    // Nobody finished: leaving writes nothing, the race is simply left.
    int t[RACE_SLOTS] = {};
    t[0] = t[1] = SLOT_ROBOT;
    RaceOptions o = {};
    o.track = "flat";
    o.laps = 1;
    ASSERT_TRUE(race_reset(t, &o));
    gate_pass(0, g_race.start_tick + 10 * S, 0);
    race_leave();
    EXPECT_FALSE(g_race.over);
}

// A series event on the small track: two roster robots and the player. Left
// before the results are final, a player who finished with a cut keeps
// place P + 1; raced to the end, the places follow the final standings and
// "@results.txt" lists the finished riders.
TEST_F(RaceTest, SeriesEventsStoreTheirPlaces) {
    std::string points;
    for (int i = 0; i < 40; i++) points += i < 3 ? std::to_string(25 - 3 * i) + " " : "0 ";
    std::string event = " flat 0 1\n" + points + "\n" + points + "\n";
    put("series", "cup.series", "\"Cup\" 2 Novice 20 21 2 \"One\"" + event + "\"Two\"" + event);
    vfs_reset();   // the file index again, with the series
    ASSERT_EQ(series_load_all(race_track_installed, false), 1);
    RaceOptions o = {};
    auto pass = gate_pass;
    std::string standings = dir / "xdg/Quorvin/series/cup.series_standings";
    std::string bytes;

    ASSERT_TRUE(race_series_start(0, &o));
    EXPECT_EQ(g_race_series.running, 0);
    EXPECT_STREQ(g_slots[0].number, "20");
    EXPECT_STREQ(g_slots[1].number, "21");
    EXPECT_EQ(g_slots[2].kind, RIDER_LOCAL);
    int32_t start = g_race.start_tick;
    pass(0, start + 10 * S, 0);
    pass(0, start + 20 * S, 1);   // robot 20 finishes
    pass(2, start + 12 * S, 1);   // the player, straight to the line past gate 0
    EXPECT_TRUE(g_slots[2].gates.finished);
    race_series_store();          // leaving: robot 21 has not finished
    ASSERT_TRUE(read_file(standings, &bytes));
    EXPECT_EQ(bytes, "1 2 3 \n");
    EXPECT_EQ(g_race_series.running, -1);

    ASSERT_TRUE(race_series_start(0, &o));
    start = g_race.start_tick;
    // From the last place of the first event: the player in gate 6, robot
    // 21 in gate 8, robot 20 in gate 10.
    EXPECT_EQ(g_slots[6].kind, RIDER_LOCAL);
    EXPECT_STREQ(g_slots[8].number, "21");
    EXPECT_STREQ(g_slots[10].number, "20");
    for (int slot : {10, 8, 6}) {
        pass(slot, start + 10 * S + slot, 0);
        pass(slot, start + 20 * S + slot, 1);
    }
    EXPECT_TRUE(g_race.over);
    ASSERT_TRUE(read_file(standings, &bytes));
    EXPECT_EQ(bytes, "1 2 3 \n3 2 1 \n");
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/results.txt", &bytes));
    EXPECT_EQ(bytes.find("Time=0.00|Laps=1|Track=flat|Date="), 0u);
    EXPECT_NE(bytes.find("\r\n 999 | "), std::string::npos);
    EXPECT_NE(bytes.find("\r\n  21 | "), std::string::npos);
    EXPECT_FALSE(race_series_start(0, &o));   // every event done
    series_free();
}

// A server race: the remote rider's bike sleeps (set from its states) until
// the local bike touches it; the hit wakes it for simulation, and it falls
// asleep again three quarters of a second after the bikes part. A robot
// follows the server's rule on arcade physics.
TEST_F(RaceTest, ARemoteBikeTheLocalOneTouchesWakesAndSleepsAgain) {
    g_net.riders[1] = NetRider();
    g_net.riders[1].known = true;
    strcpy(g_net.riders[1].info.bike, "crf450(2013)");
    strcpy(g_net.riders[1].info.name, "Far");
    int t[RACE_SLOTS] = {};
    t[0] = SLOT_HUMAN;
    t[1] = SLOT_REMOTE;
    t[2] = SLOT_ROBOT;
    RaceOptions o = {};
    o.server = true;
    o.laps = 3;
    o.track = "flat";
    history_clear();
    // The server turned arcade physics off: robots ride without it too.
    online_install();
    g_net_hooks.no_arcade();
    // The demo of a server race: without a place the riders from elsewhere
    // and the robots; with one, everyone.
    std::string path = dir / "online.qvdemo";
    o.record = true;
    o.record_path = path.c_str();
    for (int place : {(int)RACE_NONE, 0}) {
        g_race.own_slot = 0;
        g_race.own_place = place;
        ASSERT_TRUE(race_reset(t, &o));
        EXPECT_EQ(g_slots[0].demo_index, place == 0 ? 0 : -1);
        EXPECT_EQ(g_slots[1].demo_index, place == 0 ? 1 : 0);
        EXPECT_EQ(g_slots[2].demo_index, place == 0 ? 2 : 1);
    }
    EXPECT_EQ(g_slots[2].bike->arcade, 0);
    g_net_hooks.disconnected();
    g_net_hooks = NetHooks();
    g_race.own_slot = 0;
    g_race.own_place = 0;
    BikeState *local = g_slots[0].bike, *remote = g_slots[1].bike;
    ASSERT_TRUE(local && remote);
    EXPECT_EQ(g_slots[1].kind, RIDER_REPLAYED);
    EXPECT_EQ(remote->activity, 0.0f);
    EXPECT_EQ(remote->roll_damping, 100.0f);
    EXPECT_EQ(local->roll_damping, g_settings.setup.roll_damping.value);

    // Its states put it a little ahead of the local bike, then into it.
    const dReal *p = dBodyGetPosition(local->bodies[BODY_FRAME]);
    float home[3] = {(float)p[0], (float)p[1], (float)p[2]};
    auto state_at = [&](float dz) {
        bike_translate(local, 0, 0, dz);
        uint8_t record[STATE_RECORD_BYTES];
        state_encode(local, g_terrain.world_size, g_terrain.loaded_min_height, record);
        bike_translate(local, 0, 0, -dz);
        add_state_to_history(1, record, g_race.tick);
        add_state_to_history(1, record, g_race.tick + 1);
    };
    for (int i = 0; i < 16; i++) {
        state_at(-30);
        race_step();
        EXPECT_FALSE(bike_is_active(remote)) << "tick " << i;
    }
    int woke = -1;
    for (int i = 0; i < 64 && woke < 0; i++) {
        state_at(-30 + 2.0f * i);
        race_step();
        if (bike_is_active(remote)) woke = i;
    }
    ASSERT_GE(woke, 0) << "never woken";
    EXPECT_FALSE(bike_is_crashed(remote));
    // Apart again (the local bike moved far off): asleep within a second.
    const dReal *q = dBodyGetPosition(local->bodies[BODY_FRAME]);
    bike_translate(local, 200 - (float)q[0] + home[0], 0, 0);
    int ticks = 0;
    while (bike_is_active(remote) && ticks < 400) {
        race_step();
        ticks++;
    }
    EXPECT_LE(ticks, 97);
    EXPECT_FALSE(bike_is_active(remote));
    g_net.riders[1] = NetRider();
}
