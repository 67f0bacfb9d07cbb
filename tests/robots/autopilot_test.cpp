// The auto pilot's pieces: personalities and their modes, the start
// sequence's timing, the lean near a jump and within the tyres' grip, and a
// robot without lines stopping safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_fixture.h"
#include "common/mt19937.h"
#include "common/tick.h"
#include "core/settings.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "track/gates.h"
#include "track/shapes.h"

namespace {

// A straight path of count points 6 ft apart from (x, z) along (dx, dz),
// at speed, for the robot to ride.
void straight_path(BikeState *b, float x, float z, float dx, float dz, float speed, int count = 120) {
    b->path.capacity = b->path.count = count;
    b->path.points = (LinePoint *)malloc(sizeof(LinePoint) * count);
    for (int k = 0; k < count; k++) b->path.points[k] = LinePoint{x + 6 * k * dx, 10, z + 6 * k * dz, speed, 0};
}

TEST(Autopilot, PersonalitiesChooseTheirModeByTheLead) {
    struct Row {
        const char *name;
        float lead_seconds;
        int mode;
    } rows[] = {
        {"bram", 0.5f, 0}, {"bram", 2, 0}, {"corvo", 9, 2}, {"corvo", 11, 1}, {"dunn", 11, 0}, {"tester", 30, 3},
    };
    for (const Row &r : rows) {
        BikeState b = {};
        autopilot_set_personality(&b, r.name);
        EXPECT_EQ(r.mode, autopilot_mode(b.personality, (int32_t)(r.lead_seconds * 128))) << r.name << " " << r.lead_seconds;
    }
    BikeState b = {};
    autopilot_set_personality(&b, "nobody");
    EXPECT_EQ(1, b.personality);
}

TEST(Autopilot, AJumpAheadStandsTheBikeUpAndKeepsItsSpeed) {
    float lean = 0.8f, factor = 0.3f, target = 20, rate = 1;
    autopilot_jump_approach(1.0f, 40, 30, 45, &lean, &factor, &target, &rate);
    EXPECT_NEAR(0.19635f, lean, 1e-4);
    EXPECT_FLOAT_EQ(1.0f, factor);
    EXPECT_GE(target, 40.0f);
    lean = -0.8f, factor = 0.3f, target = 20;
    autopilot_jump_approach(3.5f, 40, 30, 45, &lean, &factor, &target, &rate);
    EXPECT_FLOAT_EQ(-0.8f, lean);
    EXPECT_FLOAT_EQ(0.3f, factor);
    EXPECT_FLOAT_EQ(20.0f, target);
    // Coming in much faster than the line took off: slowed to its take-off
    // speed + 2 while more than a second out; in the last one never braked,
    // and the throttle kept half open (the target half a foot a second up).
    target = 20;
    autopilot_jump_approach(1.5f, 55, 30, 40, &lean, &factor, &target, &rate);
    EXPECT_FLOAT_EQ(42.0f, target);
    target = 20;
    autopilot_jump_approach(0.5f, 55, 30, 40, &lean, &factor, &target, &rate);
    EXPECT_FLOAT_EQ(55.5f, target);
}

// Line profiles over a jump as robots learned them: heights above the lip
// and speeds (negative in the air), the run-up at 38 ft/s and the lip at 27.
// A step-up's landing climbs above the lip; a double's and a rhythm
// section's stay below it.
TEST(Autopilot, OnlyAStepUpIsRiddenAtItsRunUpsSpeed) {
    struct Row {
        const char *name;
        float y[10], speed[10];
        bool on_line;
        float expected;
    } rows[] = {
        {"step-up", {-3, -2.8f, 0, 1.9f, 1.9f, 0, 1.7f, 4.1f, 6.0f, 6.2f},
         {38, 37, 27, -24, -24, 20, 20, 20, -20, -20}, true, 38},
        {"step-up met off the line", {-3, -2.8f, 0, 1.9f, 1.9f, 0, 1.7f, 4.1f, 6.0f, 6.2f},
         {38, 37, 27, -24, -24, 20, 20, 20, -20, -20}, false, 24},
        {"double", {-3, -3.2f, 0, 4.3f, 6.5f, 6.8f, 5.1f, -3.7f, -2.9f, -2.8f},
         {38, 37, 30, -29, -29, -29, -29, 30, 31, 32}, true, 29},
        {"rhythm", {-2, -1.8f, 0, 1.9f, 1.8f, -0.3f, 1.3f, 3.2f, 3.1f, 1.0f},
         {38, 37, 30, -28, -28, 28, 29, -28, -28, -28}, true, 28},
    };
    for (const Row &r : rows) {
        LinePoint points[10];
        for (int k = 0; k < 10; k++) points[k] = {8.0f * k, r.y[k], 0, r.speed[k], 0};
        LinePoints path = {points, 10, 10};
        EXPECT_FLOAT_EQ(r.expected, autopilot_take_off_speed(&path, 0, 3, r.on_line)) << r.name;
    }
}

TEST(Autopilot, GripLimitsTheLeanAroundTheGroundsBank) {
    struct Row {
        float desired, lean, camber, mu0, expected;
        bool clamped;
    } rows[] = {
        {1.0f, 0, 0, 0.5f, 0.4636476f, true},
        {-1.0f, 0, 0, 0.5f, -0.4636476f, true},
        {0.3f, 0, 0, 0.5f, 0.3f, false},
        {1.0f, 0.2f, 0.1f, 0.5f, 0.1f + 0.4636476f, true},   // banked 0.1 rad
        {1.5f, 0, 0, 100, 1.1780972f, true},                  // at most 3 pi / 8 whatever the grip
    };
    for (const Row &r : rows) {
        float desired = r.desired;
        EXPECT_EQ(r.clamped, autopilot_grip_clamp(&desired, r.lean, r.camber, r.mu0));
        EXPECT_NEAR(r.expected, desired, 1e-5);
    }
}

// A lap of two 40-ft gates across x at the two z, in that order.
void two_gate_lap(float x, float z0, float z1) {
    g_gates = GateTable{};
    g_gates.gate_count = 2;
    g_gates.gates[0] = TimingGate{x, 10, z0, 0, 0, -1, 40, 0};
    g_gates.gates[1] = TimingGate{x, 10, z1, 0, 0, -1, 40, 0};
    int32_t sequence[] = {0, 1, 0, 1};
    memcpy(g_gates.sequence, sequence, sizeof sequence);
    g_gates.first_count = g_gates.normal_count = 2;
    g_gates.first_switch_count = g_gates.normal_switch_count = 2;
}

class AutopilotBike : public BikeFixture {
public:
    void SetUp() override {
        BikeFixture::SetUp();
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, bike);
        autopilot_set_personality(bike, "bram");
        mt_seed(&g_random, 7);
    }
    void TearDown() override {
        bike_free(bike);
        BikeFixture::TearDown();
    }
    // A fresh world for a table's row: the robot alone at (512, 700)
    // facing -z, riders added with make().
    void fresh_robot() {
        bike_free(bike);
        BikeFixture::TearDown();
        BikeFixture::SetUp();
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, bike);
        autopilot_set_personality(bike, "bram");
        bike_place(bike, 512, 700, 0);
    }
    // One tick of the robot riding its straight path north at speed ft/s,
    // on the ground, 200 ticks since it last reached a point, among field.
    void ride_tick(BikeState **field, int count, float speed = 30) {
        bike->path_target = 14;
        bike->path_next_segment = 1000;
        for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -speed);
        GateProgress gates = {};
        gates.progress = 1;
        bike->path_progress_tick = now - 200;
        bike->previous_throttle = 0;
        bike->grip_tick = -1000000;
        for (WheelState &w : bike->wheels) w.contact_depth = 0.05f;   // on the ground
        AutopilotRace race = {now, 10 * 128, &gates, 0, field, count};
        autopilot_step(bike, &race);
    }
    BikeState *bike = nullptr;
    int32_t now = 40 * 128;
};

// A robot alone: throttle bursts of 0.25 to 0.75 s in the gate until 5 s,
// full throttle against the clutch from 5.1 to 5.5 s on, and the clutch out
// within the reaction time after the drop.
TEST_F(AutopilotBike, TheStartSequenceBlipsHoldsAndLaunches) {
    const double start = 14.0, dt = 1.0 / 128;
    double burst_begin = -1, held_from = -1, launch = -1;
    std::vector<double> bursts;
    for (int tick = 0; tick < 20 * 128; tick++) {
        double now = tick * dt;
        if (!autopilot_start(bike, now, start)) break;
        bool open = bike->controls.throttle > 0.5f;
        if (now < 5.0) {
            EXPECT_FLOAT_EQ(0.0f, bike->controls.clutch);
            EXPECT_FLOAT_EQ(1.0f, bike->controls.front_brake);
            if (open && burst_begin < 0) burst_begin = now;
            if (!open && burst_begin >= 0) bursts.push_back(now - burst_begin), burst_begin = -1;
        } else if (now < start) {
            if (open && held_from < 0) held_from = now;
            if (held_from >= 0) {
                EXPECT_TRUE(open) << "the throttle closed again at " << now;
            }
        } else if (launch < 0 && bike->controls.clutch > 0) {
            launch = now;
        }
    }
    ASSERT_FALSE(bursts.empty());
    for (double b : bursts) {
        EXPECT_GE(b, 0.25 - 1e-9);
        EXPECT_LE(b, 0.75 + 2.0 / 128);
    }
    EXPECT_GE(held_from, 5.125);
    EXPECT_LE(held_from, 5.5 + 1.0 / 128);
    EXPECT_GE(launch, start + 0.2);
    EXPECT_LE(launch, start + 0.4 + 1.0 / 128);
}

// Without lines the path stays empty: brakes on, a foot down, no throttle.
TEST_F(AutopilotBike, WithoutLinesARobotStopsSafely) {
    bike_set_throttle(bike, 1);
    AutopilotRace race = {20 * 128, 14 * 128, nullptr, 0, &bike, 1};
    autopilot_step(bike, &race);
    EXPECT_FLOAT_EQ(0.0f, bike->controls.throttle);
    EXPECT_FLOAT_EQ(1.0f, bike->controls.front_brake);
    EXPECT_FLOAT_EQ(1.0f, bike->controls.rear_brake);
    EXPECT_FLOAT_EQ(1.0f, bike->controls.dab);
}

// Riders in the way, by where they stand against the robot's path: one
// standing on it ahead, near or in its braking distance, makes it brake;
// one alongside, far ahead or behind does not. Queueing close behind a
// rider, its stall clock waits. (The straight rectangles of the Part missed
// a rider standing right ahead on the same heading.)
TEST_F(AutopilotBike, ARiderStandingInThePathAheadIsBrakedForAndOneAlongsideIsNot) {
    struct Row {
        const char *what;
        float side, ahead;   // ft right of the path, ft ahead of the robot's frame
        bool brakes;
    } rows[] = {
        {"standing on the path 20 ft ahead", 0, 20, true},
        {"standing on the path 60 ft ahead", 0.5f, 60, true},
        {"alongside", 3.5f, 2, false},
        {"beside the path ahead", 4.5f, 30, false},
        {"far ahead", 0, 300, false},
        {"behind", 0, -15, false},
    };
    for (const Row &r : rows) {
        fresh_robot();
        ASSERT_NE(nullptr, bike);
        BikeState *other = make("crf450(2013)", 512 + r.side, 700 - r.ahead);
        ASSERT_NE(nullptr, other);
        // A straight path north at 40 ft/s, the robot riding it at 30.
        straight_path(bike, 512, 720, 0, -1, 40);
        BikeState *field[2] = {bike, other};
        ride_tick(field, 2);
        bool braking = bike->controls.front_brake > 0 || bike->controls.throttle < 0.5f;
        EXPECT_EQ(r.brakes, braking) << r.what << ": throttle " << bike->controls.throttle << " brake "
                                     << bike->controls.front_brake;
        EXPECT_EQ(r.brakes && r.ahead < 25, bike->path_progress_tick == now) << r.what;
    }
}

// Two bikes touching without a break, the one behind pushing the other
// along at a crawl (a wheel caught in the other bike): after two seconds
// of it the one behind drops back; a brief touch at the same pace is only
// following.
TEST_F(AutopilotBike, LockedToTheBikeAheadAtACrawlItDropsBack) {
    for (double touching_for : {0.5, 3.0}) {
        fresh_robot();
        ASSERT_NE(nullptr, bike);
        BikeState *other = make("crf450(2013)", 512, 700 - 3.7f);
        ASSERT_NE(nullptr, other);
        straight_path(bike, 512, 720, 0, -1, 40);
        for (dBodyID body : other->bodies) dBodySetLinearVel(body, 0, 0, -3.5f);
        bike->collision_slot = other->slot, other->collision_slot = bike->slot;
        bike->last_collision_tick = other->last_collision_tick = now - 1;
        bike->touch_since_tick = other->touch_since_tick = now - (int32_t)(touching_for * TICKS_PER_SECOND);
        BikeState *field[2] = {bike, other};
        ride_tick(field, 2, 3.5f);
        bool drops_back = bike->controls.front_brake > 0.5f;
        EXPECT_EQ(touching_for > 2, drops_back) << touching_for << " s: brake " << bike->controls.front_brake
                                                << " throttle " << bike->controls.throttle;
    }
}

// In the gate and while it lets the clutch out the robot's stall clock
// stands still: the first riding tick does not find it stuck.
TEST_F(AutopilotBike, TheStallClockStartsWhenTheRobotRides) {
    straight_path(bike, 512, 512, 0, -1, 40);
    bike->path_next_segment = 1000;
    GateProgress gates = {};
    int32_t start = 14 * 128;
    for (int32_t tick = 0; tick < start + 3 * 128; tick++) {
        AutopilotRace race = {tick, start, &gates, 0, &bike, 1};
        autopilot_step(bike, &race);
        ASSERT_EQ(0, bike->recovery) << "at tick " << tick;
    }
    EXPECT_GE(bike->path_progress_tick, start);
}

// A robot that ran past its lap's end outside the gate turns back through
// it at once (the line would not count again for a whole lap); one still
// short of the gate, or turned back already, rides on.
TEST_F(AutopilotBike, PastTheLapEndOutsideTheGateItTurnsBackThroughIt) {
    GateTable saved = g_gates;
    g_gates = GateTable{};
    g_gates.gate_count = 3;
    g_gates.gates[0] = TimingGate{512, 10, 900, 0, 0, -1, 20, 0};
    g_gates.gates[1] = TimingGate{512, 10, 800, 0, 0, -1, 20, 0};
    g_gates.gates[2] = TimingGate{512, 10, 700, 0, 0, -1, 20, 0};   // the line, heading north
    int32_t sequence[] = {0, 1, 2, 0, 1, 2};
    memcpy(g_gates.sequence, sequence, sizeof sequence);
    g_gates.first_count = g_gates.normal_count = 3;
    g_gates.first_switch_count = g_gates.normal_switch_count = 3;
    lines_reset_store();
    ASSERT_TRUE(gate_is_lap_end(2));
    struct Row {
        const char *what;
        float x, z;
        bool turns;
    } rows[] = {
        {"40 ft past it, 30 ft wide of it", 542, 660, true},
        {"still short of it", 542, 740, false},
        {"past it but far away", 800, 600, false},
    };
    for (const Row &r : rows) {
        bike_place(bike, r.x, r.z, 0);
        bike->detour_position = -1;
        bike->recovery = 0;
        bike->path.capacity = bike->path.count = 120;
        bike->path.points = (LinePoint *)realloc(bike->path.points, sizeof(LinePoint) * 120);
        for (int k = 0; k < 120; k++) bike->path.points[k] = LinePoint{r.x, 10, r.z - 6 * k, 40, 0};
        bike->path_target = 14;
        bike->path_next_segment = line_segment_number(2) + 2;   // its lines went on past the lap's end
        GateProgress gates = {};
        gates.progress = 2;
        int32_t now = 60 * 128;
        bike->path_progress_tick = now;
        AutopilotRace race = {now, 10 * 128, &gates, 0, &bike, 1};
        autopilot_step(bike, &race);
        EXPECT_EQ(r.turns, bike->detour_position == 2) << r.what;
        if (!r.turns) continue;
        EXPECT_NEAR(bike->path.points[0].x, 512, 1e-3) << r.what;
        EXPECT_NEAR(bike->path.points[0].z, 735, 1e-3) << r.what;   // 35 ft before the gate
        EXPECT_EQ(bike->path_next_segment, line_segment_number(3)) << r.what;
        // Turned back once: the next step leaves its detour alone.
        bike->path.points[0].x = 0;
        race.tick++;
        autopilot_step(bike, &race);
        EXPECT_EQ(bike->path.points[0].x, 0) << r.what;
    }
    lines_free();
    g_gates = saved;
}

// From a gate off to the side of where its line was learned, the first
// target lies ahead of the gate: the line's first points (beside and behind
// the bike) are not headed for, or the robot would stop to turn round.
TEST_F(AutopilotBike, FromAGateBesideTheLinesStartItHeadsForAPointAhead) {
    GateTable saved = g_gates;
    two_gate_lap(500, 300, 100);
    lines_reset_store();
    // The line: learned from a gate 50 ft west and 40 ft further south,
    // north from there.
    RidingLine *line = &g_lines.slots[line_store_index(0) * LINE_SLOTS];
    line->point_count = 80;
    line->points = (LinePoint *)malloc(sizeof(LinePoint) * 80);
    for (int k = 0; k < 80; k++) line->points[k] = LinePoint{500, 10, 552.0f - 5 * k, 40, 0};
    line->id = 1;
    bike_place(bike, 550, 512, 0);   // facing north
    GateProgress gates = {};
    int32_t start = 14 * 128;
    AutopilotRace race = {start + 6 * 128, start, &gates, 0, &bike, 1};
    autopilot_step(bike, &race);
    ASSERT_GT(bike->path.count, 0);
    const LinePoint *t = &bike->path.points[bike->path_target];
    EXPECT_LE(t->z, 512 - 20) << "the first target (" << t->x << ", " << t->z << ") is not ahead of the gate";
    lines_free();
    g_gates = saved;
}

// A full gate funnels: one line, learned from the middle gate, speeds up
// north along x = 512 for 300 ft and brakes for a corner. Robots in gates
// 42 ft to either side keep their lanes off the gate, close on the line
// together (never crossing it or each other) and are on it well before
// the braking point. Straight onto the line from the gate, the outside
// riders would cut across the field within the first hundred feet.
TEST_F(AutopilotBike, FromAFullGateEachRobotKeepsItsLaneAndClosesOnTheLineByTheCorner) {
    GateTable saved = g_gates;
    two_gate_lap(512, 100, 600);
    const int count = 80;   // 5 ft apart from z = 512 north
    const float gate_x[] = {470, 512, 554};
    std::vector<std::vector<LinePoint>> paths;
    for (float x0 : gate_x) {
        lines_reset_store();
        RidingLine *line = &g_lines.slots[line_store_index(0) * LINE_SLOTS];
        line->point_count = count;
        line->points = (LinePoint *)malloc(sizeof(LinePoint) * count);
        for (int k = 0; k < count; k++) {
            float speed = k <= 60 ? 10.0f + 0.8f * k : 25.0f;   // the fastest 300 ft out
            line->points[k] = LinePoint{512, 10, 512.0f - 5 * k, speed, 0};
        }
        line->id = 1;
        fresh_robot();
        bike_place(bike, x0, 512, 0);   // facing north
        GateProgress gates = {};
        int32_t start = 14 * 128;
        AutopilotRace race = {start + 6 * 128, start, &gates, 0, &bike, 1};
        autopilot_step(bike, &race);
        ASSERT_GT(bike->path.count, count);
        paths.emplace_back(bike->path.points, bike->path.points + bike->path.count);
        lines_free();
    }
    g_gates = saved;
    // Where each robot's path crosses a line of latitude 'along' ft north.
    auto x_at = [](const std::vector<LinePoint> &path, double along) {
        double z = 512 - along;
        for (size_t k = 1; k < path.size(); k++) {
            const LinePoint &a = path[k - 1], &b = path[k];
            if ((a.z - z) * (b.z - z) <= 0 && a.z != b.z) return (float)(a.x + (b.x - a.x) * (a.z - z) / (a.z - b.z));
        }
        return -1.0f;
    };
    for (double along = 25; along <= 320; along += 5) {
        float west = x_at(paths[0], along), middle = x_at(paths[1], along), east = x_at(paths[2], along);
        EXPECT_NEAR(512, middle, 0.5) << along << " ft out";
        EXPECT_LE(west, 512.01f) << along << " ft out";
        EXPECT_GE(east, 511.99f) << along << " ft out";
        if (along <= 60) {
            EXPECT_LT(west, 490) << "the west robot left its lane by " << along << " ft";
            EXPECT_GT(east, 534) << "the east robot left its lane by " << along << " ft";
        }
        if (along >= 240) {
            EXPECT_NEAR(512, west, 0.5) << "the west robot is off the line at " << along << " ft";
            EXPECT_NEAR(512, east, 0.5) << "the east robot is off the line at " << along << " ft";
        }
    }
}

// Recovering at walking pace, a target the robot has come level with (20 ft
// to its side) counts as reached even while the bike faces the other way
// (turning round): it heads on along the path instead of circling round
// the point.
TEST_F(AutopilotBike, ARecoveryTargetComeLevelWithCountsAsReached) {
    bike_place(bike, 512, 700, (float)M_PI);
    straight_path(bike, 532, 760, 0, -1, 40);
    bike->path_target = 10;   // (532, 700): level with the bike, 20 ft east
    bike->path_next_segment = 1000;
    bike->recovery = 3;
    GateProgress gates = {};
    gates.progress = 1;
    int32_t now = 60 * 128;
    bike->path_progress_tick = now - 64;
    AutopilotRace race = {now, 10 * 128, &gates, 0, &bike, 1};
    autopilot_step(bike, &race);
    EXPECT_GT(bike->path_target, 10);
    EXPECT_EQ(bike->path_progress_tick, now);
}

// Recovering, a robot stuck again after backing out once (against a row of
// bales between it and its path, say) looks for its way back further on:
// its target moves about 30 ft along the path.
TEST_F(AutopilotBike, StuckAgainOnTheWayBackItsTargetMovesOn) {
    bike_place(bike, 512, 700, 0);
    straight_path(bike, 512, 640, 0, -1, 40);
    bike->path_target = 0;   // 60 ft ahead
    bike->path_next_segment = 1000;
    bike->recovery = 3;
    bike->back_ups = 1;
    GateProgress gates = {};
    gates.progress = 1;
    int32_t now = 60 * 128;
    bike->path_progress_tick = now;
    // The bike wants to ride but stays where it is (nothing steps the world).
    for (WheelState &w : bike->wheels) w.contact_depth = 0.05f;   // on the ground
    for (int t = 0; t < 400 && bike->back_ups < 2; t++) {
        AutopilotRace race = {now + t, 10 * 128, &gates, 0, &bike, 1};
        autopilot_step(bike, &race);
    }
    EXPECT_EQ(bike->back_ups, 2);
    EXPECT_EQ(bike->path_target, 5);   // five 6-ft steps on
}


// Finding its way back from beside a hairpin, a robot heads for its own
// leg of the path, not for the leg coming back past it hundreds of feet on:
// that cuts the course and misses its gates.
TEST_F(AutopilotBike, ItsWayBackNeverSkipsFarAlongThePath) {
    bike_place(bike, 600, 640, 0);
    bike->path.capacity = bike->path.count = 130;
    bike->path.points = (LinePoint *)malloc(sizeof(LinePoint) * 130);
    // North from (512, 700) for 360 ft, across 88 ft and back south.
    for (int k = 0; k < 60; k++) bike->path.points[k] = LinePoint{512, 10, 700.0f - 6 * k, 40, 0};
    for (int k = 60; k < 130; k++) bike->path.points[k] = LinePoint{600, 10, 340.0f + 6 * (k - 60), 40, 0};
    bike->path_target = 10;   // (512, 640): 88 ft west of the bike
    bike->path_next_segment = 1000;
    GateProgress gates = {};
    gates.progress = 1;
    int32_t now = 60 * 128;
    bike->path_progress_tick = now - 4 * 128;   // no progress for 4 s
    AutopilotRace race = {now, 10 * 128, &gates, 0, &bike, 1};
    autopilot_step(bike, &race);
    EXPECT_EQ(3, bike->recovery);
    EXPECT_LE(bike->path_target, 10 + 80 / 6 + 2) << "it heads for the leg coming back, " << bike->path_target;
}

// A robot standing across its path (braked for traffic at full lock) sees
// every point behind it as ahead of its nose. Its place along the path
// stays beside it: the search once ran back to the gate's first points and
// the robot took their standing speed, 0.25 ft/s, for the way on, and
// stood there for good.
TEST_F(AutopilotBike, StandingAcrossItsPathItsPlaceStaysBesideIt) {
    for (float heading : {1.5708f, -1.5708f}) {
        bike_place(bike, 522, 900 - 6 * 70, heading);
        dVector3 fwd;
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
        if (fwd[0] < -0.9) break;   // facing west, the path on its left and ahead
    }
    straight_path(bike, 512, 900, 0, -1, 40);
    for (int k = 0; k < 10; k++) bike->path.points[k].speed = 0.25f;   // the gate
    bike->path_target = 75;
    double f = path_position(bike);
    EXPECT_GE(f, 66) << "the place ran back along the path";
    EXPECT_LE(f, 75);
}

// Held up by a slower rider ahead, a robot picks a free lane beside its
// line; boxed in, or with whoops or a corner ahead, it keeps its line.
TEST_F(AutopilotBike, HeldUpItMovesOverOnlyWhereALaneIsFreeAndTheWayIsPlain) {
    struct Row {
        const char *what;
        std::vector<float> sides;   // riders 12 ft ahead at 10 ft/s, ft right of the path
        bool whoops, corner;
        bool moves;
    } rows[] = {
        {"free either side", {0}, false, false, true},
        {"boxed in", {0, -3.5f, 3.5f, -7, 7}, false, false, false},
        {"whoops ahead", {0}, true, false, false},
        {"a corner ahead", {0}, false, true, false},
    };
    for (const Row &r : rows) {
        fresh_robot();
        ASSERT_NE(nullptr, bike);
        std::vector<BikeState *> field = {bike};
        for (float side : r.sides) {
            BikeState *other = make("crf450(2013)", 512 + side, side == 0 ? 688 : 696);
            ASSERT_NE(nullptr, other);
            for (dBodyID body : other->bodies) dBodySetLinearVel(body, 0, 0, -10);
            field.push_back(other);
        }
        straight_path(bike, 512, 720, 0, -1, 40);
        for (int k = 0; k < bike->path.count; k++) {
            LinePoint *p = &bike->path.points[k];
            if (r.whoops) p->y = 10 + 1.5f * sinf(2 * 3.14159f * 6 * k / 16);
            // A right turn of 90 degrees 30 ft past the robot.
            if (r.corner && k > 8) p->x = 512 + 6.0f * (k - 8), p->z = 720 - 6.0f * 8;
        }
        ride_tick(field.data(), (int)field.size());
        EXPECT_EQ(r.moves, bike->lane_target != 0) << r.what << ": lane " << bike->lane_target;
        EXPECT_LE(fabs(bike->lane_target), 7) << r.what;
    }
}

// At walking pace an arcade robot steers for where it is going, whatever
// its roll is doing: the lean controller's output (many times full lock as
// the bike rolls) no longer outweighs the bars' command and turns it the
// other way. Pointing square across its way it turns round on the bars at
// the pace it slows to for that too: at 8 to 10 ft/s it once steered only
// half and rode on away from its way for seconds (robots out of the outer
// gates met the first corner that way).
TEST_F(AutopilotBike, AtWalkingPaceTheBarsTurnTowardsTheAimWhateverTheRoll) {
    bike_place(bike, 512, 700, 0);   // facing -z
    bike->arcade = 1;
    straight_path(bike, 512, 700, 1, 0, 20);   // east
    bike->path_target = 5;
    bike->path_next_segment = 1000;
    GateProgress gates = {};
    int32_t now = 60 * 128;
    bike->path_progress_tick = now;
    for (WheelState &w : bike->wheels) w.contact_depth = 0.05f;
    for (double speed : {6.0, 9.0, 11.0}) {
        for (double roll : {-3.0, 3.0}) {
            for (dBodyID body : bike->bodies) {
                dBodySetLinearVel(body, 0, 0, -speed);
                dBodySetAngularVel(body, 0, 0, roll);
            }
            AutopilotRace race = {now, 10 * 128, &gates, 0, &bike, 1};
            autopilot_step(bike, &race);
            EXPECT_GT(bike->controls.steer, 0.9f) << speed << " ft/s, rolling at " << roll;   // to the right, east
        }
    }
}

// In the air an arcade robot asks for the bike level, whatever its bars
// and the front tyre's slip are doing (arcade physics reads the steer as a
// lean): it once set the bars for the sliding front tyre in flight, which
// rolled the bike over 30 degrees off the double's face; it crashed on the
// landing and the riders behind landed on it.
TEST_F(AutopilotBike, InTheAirAnArcadeRobotLevelsTheBike) {
    bike->arcade = 1;
    straight_path(bike, 512, 720, 0, -1, 30);
    for (int k = 4; k < 10; k++) bike->path.points[k].speed = -30;   // the flight
    bike->path_target = 3;
    bike->path_next_segment = 1000;
    GateProgress gates = {};
    gates.progress = 1;
    bike->path_progress_tick = now;
    for (WheelState &w : bike->wheels) w.contact_depth = 0;
    for (double slide : {-6.0, 6.0}) {
        for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 4, -30);
        dBodySetLinearVel(bike->bodies[BODY_FRONT_WHEEL], slide, 4, -30);   // the front tyre slipping sideways
        AutopilotRace race = {now, 10 * 128, &gates, 0, &bike, 1};
        autopilot_step(bike, &race);
        EXPECT_NEAR(0.0f, bike->controls.steer, 0.05f) << "sliding at " << slide;
    }
}

// Queued behind a rider who stands still (fallen, stuck), a robot waits a
// while and then finds its way past: its stall clock waits 6 s, no longer
// (one once waited 90 s behind a rider who never moved).
TEST_F(AutopilotBike, BehindARiderStandingStillItWaitsAWhileThenGoesRound) {
    bike_place(bike, 512, 700, 0);
    BikeState *other = make("crf450(2013)", 512, 690);   // 10 ft ahead, standing
    ASSERT_NE(nullptr, other);
    straight_path(bike, 512, 720, 0, -1, 40);
    bike->path_target = 14;
    bike->path_next_segment = 1000;
    for (WheelState &w : bike->wheels) w.contact_depth = 0.05f;
    GateProgress gates = {};
    gates.progress = 1;
    int32_t start = 60 * 128, entered = -1;
    bike->path_progress_tick = start;
    BikeState *field[2] = {bike, other};
    for (int32_t t = 0; t < 12 * 128 && entered < 0; t++) {   // nothing steps the world: it stays put
        AutopilotRace race = {start + t, 10 * 128, &gates, 0, field, 2};
        autopilot_step(bike, &race);
        if (bike->recovery > 0) entered = t;
    }
    ASSERT_GE(entered, 0) << "it waited for good";
    EXPECT_GE(entered * TICK, 6.0);
    EXPECT_LE(entered * TICK, 10.0);
}

// Robots riding on the practice field: the auto pilot and the physics in
// turn, as the race steps them, on the setup robots race with.
class AutopilotRide : public BikeFixture {
public:
    BikeState *robot(float x, float z, float heading) {
        BikeState *b = make("crf450(2013)", x, z);
        if (!b) return nullptr;
        static BikeSetup setup;
        setup_values_defaults(&setup);
        bike_apply_setup(b, &setup, 0, true);
        autopilot_set_personality(b, "bram");
        bike_place(b, x, z, heading);
        b->path_next_segment = 1000;
        return b;
    }
    void ride(int ticks, const std::function<void()> &each = nullptr) {
        GateProgress gates = {};
        gates.progress = 1;
        for (int t = 0; t < ticks; t++) {
            AutopilotRace race = {(int32_t)(now + tick), 10 * 128, &gates, 0, bikes.data(), (int)bikes.size()};
            for (BikeState *b : bikes) autopilot_step(b, &race);
            run(1);
            if (each) each();
        }
    }
    int32_t now = 60 * 128;
};

// Turned round at walking pace with its way back behind it, a robot swings
// the bike round and rides back onto its path within seconds: it never
// circles wide round the point it heads for (robots once circled 40 ft
// round their target for minutes, the lean controller's output outweighing
// the bars at walking pace).
TEST_F(AutopilotRide, AtWalkingPaceItTurnsRoundOntoAPathBehindIt) {
    BikeState *b = robot(512, 600, 0);   // facing -z
    ASSERT_NE(nullptr, b);
    straight_path(b, 512, 630, 0, 1, 30, 200);   // from 30 ft behind it, on away from it
    b->path_target = 0;
    b->recovery = 3;
    b->path_progress_tick = now;
    double wide = 0, back = -1;   // ft from the path's line until back on it; s until then
    int t = 0;
    ride(12 * 128, [&] {
        t++;
        if (back >= 0) return;
        wide = std::max(wide, fabs(pos(b)[0] - 512));
        if (b->recovery == 0) back = t * TICK;
    });
    EXPECT_GE(back, 0) << "it never found its way back";
    EXPECT_LT(back, 8);
    EXPECT_LT(wide, 20) << "it circled wide";
}

// Two robots tangled frame by frame (pushed into each other in traffic)
// come apart along their way within a second or two: the one behind drops
// back, rather than both riding on locked together.
TEST_F(AutopilotRide, TangledRobotsComeApart) {
    BikeState *a = robot(512, 700, 0), *b = robot(513.5f, 700.5f, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    for (BikeState *r : {a, b}) {
        straight_path(r, 512, 760, 0, -1, 30, 200);
        r->path_target = 12;
        r->path_progress_tick = now;
        for (dBodyID body : r->bodies) dBodySetLinearVel(body, 0, 0, -25);
    }
    double apart_at = -1;
    int t = 0;
    ride(4 * 128, [&] {
        t++;
        double d = hypot(pos(a)[0] - pos(b)[0], pos(a)[2] - pos(b)[2]);
        if (apart_at < 0 && d > 4) apart_at = t * TICK;
    });
    EXPECT_GE(apart_at, 0) << "still tangled after 4 s";
    EXPECT_LT(apart_at, 3.0);
    EXPECT_EQ(0, a->crash_count + b->crash_count);
}

// Held up on a straight by a slower rider, a robot moves over a lane and
// rides past, and back onto its line once clear. Robots once followed a
// slower one nose to tail for the whole straight, and a full gate met the
// first corner in one file.
TEST_F(AutopilotRide, HeldUpBehindASlowerRobotItPassesIt) {
    BikeState *slow = robot(512, 680, 0), *fast = robot(512, 705, 0);
    ASSERT_NE(nullptr, slow);
    ASSERT_NE(nullptr, fast);
    straight_path(slow, 512, 700, 0, -1, 15, 200);
    straight_path(fast, 512, 720, 0, -1, 40, 200);
    slow->path_target = 8, fast->path_target = 8;
    for (BikeState *r : {slow, fast}) r->path_progress_tick = now;
    for (dBodyID body : slow->bodies) dBodySetLinearVel(body, 0, 0, -15);
    for (dBodyID body : fast->bodies) dBodySetLinearVel(body, 0, 0, -25);
    double passed_at = -1, widest = 0;
    int t = 0;
    ride(12 * 128, [&] {
        t++;
        widest = std::max(widest, fabs(pos(fast)[0] - 512));
        if (passed_at < 0 && pos(fast)[2] < pos(slow)[2] - 10) passed_at = t * TICK;
    });
    EXPECT_GE(passed_at, 0) << "still behind after 12 s";
    EXPECT_LT(widest, 10) << "it left its line by more than two lanes";
    EXPECT_LT(fabs(pos(fast)[0] - 512), 2) << "not back on its line";
    EXPECT_EQ(0, slow->crash_count + fast->crash_count);
}


// Pushed wide past the start of a row of bales, a robot riding on outside
// the row turns back round its end at once: robots once rode on beside
// their line outside a corner's bales, or into them, for a minute or more.
TEST_F(AutopilotRide, RidingOutsideARowOfBalesItComesBackRoundTheEnd) {
    write_file(dir / "data/bale.shp", "1\n0 3 0 3 0.5 20000 800\n");
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<Shape *> bales;
    for (float z = 590; z <= 700; z += 5) {
        Shape *bale = shape_instance("@bale.shp");
        ASSERT_NE(nullptr, bale);
        bales.push_back(bale);
        const float at[3] = {500, 0, z};
        ASSERT_TRUE(objects_add(bale, at, identity));
    }
    BikeState *b = robot(488, 650, 0);   // facing -z, 24 ft off its line, the row between
    ASSERT_NE(nullptr, b);
    straight_path(b, 512, 720, 0, -1, 30, 200);
    b->path_target = 14;
    b->path_progress_tick = now;
    for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0, 0, -25);
    double back = -1, nearest = 1e9;   // s until on its line past the row; ft to a bale's centre
    int t = 0;
    ride(15 * 128, [&] {
        t++;
        if (pos(b)[2] > 590) nearest = std::min(nearest, std::fabs(pos(b)[0] - 500));
        if (back < 0 && pos(b)[2] < 590 && fabs(pos(b)[0] - 512) < 4) back = t * TICK;
    });
    EXPECT_GE(back, 0) << "not back on its line after 15 s: at " << pos(b)[0] << ", " << pos(b)[2];
    EXPECT_LT(back, 8);
    EXPECT_GT(nearest, 3) << "it rode into the row";
    EXPECT_EQ(0, b->crash_count);
    objects_clear();
    for (Shape *bale : bales) shape_instance_free(bale);
}

// Pushed behind a row of bales, a robot finds its way back round the end
// of the row: no point of its path is in sight through it, so it heads for
// a point beside the end first (it once backed out and ran into the row
// again for minutes). Behind a long row (a corner's bales) the end is 50 ft
// off; it rides there rather than walk the bike all the way.
TEST_F(AutopilotRide, BehindARowOfBalesItRidesRoundTheEnd) {
    struct Row {
        float from, to;   // the row's ends across the field
        double within;    // s to get past it
    } rows[] = {{490, 560, 10}, {460, 590, 25}};
    for (const Row &r : rows) {
        write_file(dir / "data/bale.shp", "1\n0 3 0 3 0.5 20000 800\n");   // a ball 6 ft high
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::vector<Shape *> bales;
        for (float x = r.from; x <= r.to; x += 5) {
            Shape *bale = shape_instance("@bale.shp");
            ASSERT_NE(nullptr, bale);
            bales.push_back(bale);
            const float at[3] = {x, 0, 588};
            ASSERT_TRUE(objects_add(bale, at, identity));
        }
        for (BikeState *other : bikes) bike_free(other);
        bikes.clear();
        BikeState *b = robot(512, 600, 0);   // facing -z, the row 12 ft ahead
        ASSERT_NE(nullptr, b);
        straight_path(b, 512, 570, 0, -1, 30, 200);   // on beyond the row
        b->path_target = 0;
        b->recovery = 3;
        b->path_progress_tick = now;
        double past = -1;
        int t = 0;
        ride(30 * 128, [&] {
            t++;
            if (past < 0 && pos(b)[2] < 575) past = t * TICK;
        });
        EXPECT_GE(past, 0) << r.from << ".." << r.to << ": still behind the row at " << pos(b)[0] << ", "
                           << pos(b)[2];
        EXPECT_LT(past, r.within) << r.from << ".." << r.to;
        objects_clear();
        for (Shape *bale : bales) shape_instance_free(bale);
    }
}

}  // namespace
