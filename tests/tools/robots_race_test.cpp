#include <gtest/gtest.h>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/physics.h"
#include "core/race.h"
#include "core/settings.h"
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
    bool start(int robots, int laps, int skill) {
        int types[RACE_SLOTS] = {};
        for (int i = 0; i < robots; i++) types[i] = SLOT_ROBOT;
        RaceOptions options = {};
        options.laps = laps;
        options.skill = skill;
        options.track = "vovezuzize";
        options.reload = true;
        options.update_method = TERRAIN_UPDATE_SOFTWARE;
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

}  // namespace
