#include <gtest/gtest.h>

#include <ode/ode.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/physics.h"
#include "core/playback.h"
#include "core/race.h"
#include "core/settings.h"
#include "replay/demo.h"
#include "robots/lines.h"
#include "test_util.h"
#include "track/shapes.h"
#include "track/terrain.h"

namespace {

// Robots on the default track, riding the lines the data set ships, with the
// game's own race control.
class RobotsRace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(use_default_data(dir.path));
        ASSERT_TRUE(physics_init());
        settings_init_defaults();
    }
    void TearDown() override {
        race_free();
        shapes_free();
        physics_shutdown();
        settings_free();
    }
    // A lap race of robots in the first gates; true when it reset.
    bool start(int robots, int laps, int skill, const char *record = nullptr) {
        // The roster and the start tick follow the tick the reset leaves:
        // from 0, every test races the same field whatever ran before.
        g_race.tick = 0;
        int types[RACE_SLOTS] = {};
        for (int i = 0; i < robots; i++) types[i] = SLOT_ROBOT;
        RaceOptions options = {};
        options.laps = laps;
        options.skill = skill;
        options.track = "vovezuzize";
        options.reload = true;
        options.update_method = TERRAIN_UPDATE_SOFTWARE;
        options.record = record != nullptr;
        options.record_path = record;
        return race_reset(types, &options);
    }
    // Ticks until the race is over or the cap (seconds after the drop).
    void run(double cap_seconds) {
        int32_t cap = g_race.start_tick + (int32_t)(cap_seconds * 128);
        while (!g_race.over && g_race.tick < cap) race_step();
    }
    ScratchDir dir;
};

TEST_F(RobotsRace, TenExpertsAllFinishThreeLaps) {
    ASSERT_TRUE(start(10, 3, LINE_SKILL_EXPERT));
    ASSERT_GT(lines_segment_count(), 0) << "the data set ships no expert lines";
    run(12 * 60);
    int falls = 0;
    for (int i = 0; i < 10; i++) {
        ASSERT_NE(nullptr, g_slots[i].bike);
        EXPECT_TRUE(g_slots[i].gates.finished) << "robot in gate " << i + 1 << " did not finish";
        falls += g_slots[i].bike->crash_count;
    }
    EXPECT_LE(falls, 10) << "more than a fall a lap in three";
}

// A full gate of forty funnels into the first corners and strings out: no
// robot is taken for stuck at the start, and the field is through the
// third gate within 20 s of the first. (A robot or two tangled in the first
// corner may still take longer; the jam this replaced had 30 of 40 short of
// their first gate 30 s after the drop.)
TEST_F(RobotsRace, AFullGateLeavesCleanly) {
    ASSERT_TRUE(start(40, 3, LINE_SKILL_EXPERT));
    int32_t end = g_race.start_tick + 35 * 128;
    while (g_race.tick < end) {
        race_step();
        if (g_race.tick > g_race.start_tick + 8 * 128) continue;
        for (int i = 0; i < 40; i++) ASSERT_EQ(0, g_slots[i].bike->recovery) << "gate " << i + 1 << " at " << g_race.tick;
    }
    int32_t first = -1;
    for (int i = 0; i < 40; i++) {
        const GateProgress *g = &g_slots[i].gates;
        if (g->progress >= 3 && (first < 0 || g->log[2] < first)) first = g->log[2];
    }
    ASSERT_GE(first, 0);
    int through = 0;
    for (int i = 0; i < 40; i++) {
        const GateProgress *g = &g_slots[i].gates;
        if (g->progress >= 3 && g->log[2] >= 0 && g->log[2] - first <= 20 * 128) through++;
    }
    EXPECT_GE(through, 38);
}

// Thrown sideways off its line in the middle of a lap, a robot finds its
// way back and finishes.
TEST_F(RobotsRace, ARobotKnockedOffItsLineRecovers) {
    ASSERT_TRUE(start(1, 1, LINE_SKILL_EXPERT));
    run(30);
    ASSERT_FALSE(g_race.over);
    BikeState *bike = g_slots[0].bike;
    ASSERT_NE(nullptr, bike);
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    double speed = sqrt(v[0] * v[0] + v[2] * v[2]);
    ASSERT_GT(speed, 5.0);
    // 30 ft/s across its way of travel, on every body.
    double push[3] = {-v[2] / speed * 30, 4, v[0] / speed * 30};
    for (dBodyID body : bike->bodies) {
        const dReal *w = dBodyGetLinearVel(body);
        dBodySetLinearVel(body, w[0] + push[0], w[1] + push[1], w[2] + push[2]);
    }
    run(6 * 60);
    EXPECT_TRUE(g_slots[0].gates.finished);
}

// Brought to a stop among the whoops, a robot climbs out of the trough and
// rides on through them. Robots once feathered the throttle right down as
// the rear wheel spun up the face, the engine died against the clutch, and
// they stood in the trough until recovery walked them out.
TEST_F(RobotsRace, StoppedInTheWhoopsARobotClimbsOut) {
    ASSERT_TRUE(start(1, 3, LINE_SKILL_EXPERT));
    BikeState *bike = g_slots[0].bike;
    ASSERT_NE(nullptr, bike);
    const double first = 1090, last = 1185, row_z = 1227;   // the whoops, along x
    auto x = [&] { return dBodyGetPosition(bike->bodies[BODY_FRAME])[0]; };
    auto z = [&] { return dBodyGetPosition(bike->bodies[BODY_FRAME])[2]; };
    // Rides on to the whoops past stop_at and stops the bike dead there.
    auto stop_past = [&](double stop_at) {
        int32_t cap = g_race.tick + 150 * 128;
        while (!(x() > stop_at && x() < last && fabs(z() - row_z) < 20) && g_race.tick < cap) race_step();
        for (dBodyID body : bike->bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        return g_race.tick < cap;
    };
    for (double stop_at : {1110.0, 1140.0}) {
        ASSERT_TRUE(stop_past(stop_at)) << "never reached the whoops";
        int32_t stopped = g_race.tick, cap = g_race.tick + 20 * 128;
        while (x() < last + 10 && g_race.tick < cap) race_step();
        EXPECT_LT((g_race.tick - stopped) / 128.0, 8.0) << "stopped at " << stop_at << ", still at " << x() << " " << z();
        EXPECT_GT(x(), first) << "it went back";
    }
    // Stopped part way up a face, in one pass: the clutch slips while the
    // wheel spins, and the bike is over the next crest within a few seconds.
    // (With the clutch let out on a revving engine the wheel spun in place
    // for up to ten seconds there.)
    for (double stop_at : {1105.5, 1123.0, 1154.5, 1172.0}) {
        ASSERT_TRUE(stop_past(stop_at)) << "never reached the whoops";
        double from = x();
        int32_t stopped = g_race.tick;
        while (x() < from + 16 && g_race.tick < stopped + 10 * 128) race_step();
        double took = (g_race.tick - stopped) / 128.0;
        EXPECT_LT(took, 4.0) << "stopped at " << from << ", " << x() << " after " << took << " s";
    }
}

// What a race left of one rider: number, lap times, standing, where it stood.
struct Outcome {
    std::string number;
    std::vector<float> laps;
    int place;
    double x, y, z;
};

std::vector<Outcome> outcomes() {
    std::vector<Outcome> out;
    for (int i = 0; i < RACE_SLOTS; i++) {
        const RiderSlot *s = &g_slots[i];
        if (!s->bike) continue;
        Outcome o = {s->number, {}, standings_place(i), 0, 0, 0};
        for (int n = 1; n <= rider_lap(&s->gates); n++) o.laps.push_back(rider_lap_time(&s->gates, n, g_race.start_tick));
        const dReal *p = dBodyGetPosition(s->bike->bodies[BODY_FRAME]);
        o.x = p[0], o.y = p[1], o.z = p[2];
        out.push_back(o);
    }
    return out;
}

// A race of ten robots recorded and played back: the same standings, lap
// times and final places; back 30 s and forward again, every bike where it was.
TEST_F(RobotsRace, ARecordedRacePlaysBackTheSame) {
    std::string path = dir.path + "/race.qvdemo";
    ASSERT_TRUE(start(10, 1, LINE_SKILL_EXPERT, path.c_str()));
    ASSERT_TRUE(demo_recording());
    // A robot that loses its way can take several minutes to come back.
    run(10 * 60);
    ASSERT_TRUE(g_race.over);
    int32_t end = g_race.tick;
    std::vector<Outcome> raced = outcomes();
    race_free();

    int empty[RACE_SLOTS] = {};
    RaceOptions play = {};
    play.playback = true;
    play.demo = path.c_str();
    play.laps = 10;
    play.update_method = TERRAIN_UPDATE_SOFTWARE;
    ASSERT_TRUE(race_reset(empty, &play));
    ASSERT_TRUE(demo_playing());
    while (g_race.tick < end) race_step();
    EXPECT_TRUE(g_race.over);
    std::vector<Outcome> played = outcomes();
    ASSERT_EQ(played.size(), raced.size());
    for (size_t i = 0; i < raced.size(); i++) {
        EXPECT_EQ(played[i].number, raced[i].number);
        EXPECT_EQ(played[i].place, raced[i].place) << "#" << raced[i].number;
        EXPECT_EQ(played[i].laps, raced[i].laps) << "#" << raced[i].number;
        EXPECT_NEAR(played[i].x, raced[i].x, 0.01) << "#" << raced[i].number;
        EXPECT_NEAR(played[i].y, raced[i].y, 0.15) << "#" << raced[i].number;   // lifted out of the ground
        EXPECT_NEAR(played[i].z, raced[i].z, 0.01) << "#" << raced[i].number;
    }

    playback_seek(-30, false);
    EXPECT_EQ(g_race.tick, end - 30 * 128);
    while (g_race.tick < end) race_step();
    std::vector<Outcome> again = outcomes();
    for (size_t i = 0; i < raced.size(); i++) {
        EXPECT_EQ(again[i].place, played[i].place) << "#" << raced[i].number;
        EXPECT_EQ(again[i].laps, played[i].laps) << "#" << raced[i].number;
        EXPECT_NEAR(again[i].x, played[i].x, 1e-6) << "#" << raced[i].number;
        EXPECT_NEAR(again[i].y, played[i].y, 1e-6) << "#" << raced[i].number;
        EXPECT_NEAR(again[i].z, played[i].z, 1e-6) << "#" << raced[i].number;
    }
}

}  // namespace
