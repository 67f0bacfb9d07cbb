#include <gtest/gtest.h>

#include <cmath>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/physics.h"
#include "core/camera.h"
#include "core/game_view.h"
#include "core/loop.h"
#include "core/race.h"
#include "core/settings.h"
#include "test_util.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// A headless race on a default track: the slot types given, a second of
// ticks on the gate.
class Views : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(use_default_data(dir.path));
        settings_init_defaults();
        ASSERT_TRUE(physics_init());
        loop_init(&loop, 0.0);
    }
    void TearDown() override {
        race_free();
        shapes_free();
        physics_shutdown();
        settings_free();
    }
    void race(const char *track, const int *types, int count) {
        int all[RACE_SLOTS] = {};
        for (int i = 0; i < count; i++) all[i] = types[i];
        RaceOptions options = {};
        options.laps = 1;
        options.track = track;
        options.reload = true;
        options.update_method = TERRAIN_UPDATE_SOFTWARE;
        ASSERT_TRUE(race_reset(all, &options));
        camera_reset(g_race.free_camera);
        for (int i = 0; i < 128; i++) race_step();
    }
    static float dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    ScratchDir dir;
    LoopState loop;
};

// Tab goes rider view, orbit, free camera, rider view; with the player's
// own rider in view the free camera falls back to the rider view at once.
TEST_F(Views, TabNeverLeavesTheRiderViewForTheFreeCameraWhileThePlayerIsInView) {
    int player[] = {SLOT_HUMAN, SLOT_ROBOT};
    race("flat", player, 2);
    ASSERT_TRUE(game_view_local_in_view());
    loop.view_mode = VIEW_TITLE;
    game_view_choose_mode(&loop);
    EXPECT_EQ(VIEW_RIDER, loop.view_mode);
    int seen[6];
    for (int &mode : seen) {
        game_view_cycle(&loop, false);
        game_view_choose_mode(&loop);
        mode = loop.view_mode;
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(i % 2 == 0 ? VIEW_ORBIT : VIEW_RIDER, seen[i]) << i;

    // Watching a robot, the free camera stays.
    race_free();
    int robots[] = {SLOT_ROBOT, SLOT_ROBOT};
    race("flat", robots, 2);
    loop.view_mode = VIEW_ORBIT;
    game_view_cycle(&loop, false);
    game_view_choose_mode(&loop);
    EXPECT_EQ(VIEW_FREE, loop.view_mode);
    game_view_cycle(&loop, true);
    EXPECT_EQ(VIEW_RIDER, loop.view_mode);
    game_view_cycle(&loop, true);
    game_view_cycle(&loop, true);
    EXPECT_EQ(VIEW_EDITOR, loop.view_mode);
}

// The player's channels reach the bike only in the rider view and the chase
// camera; in the free camera they fly the camera.
TEST_F(Views, TheChannelsDriveTheBikeOrTheCamera) {
    int robots[] = {SLOT_ROBOT};
    race("flat", robots, 1);
    float channels[CHANNEL_COUNT] = {};
    loop.view_mode = VIEW_RIDER;
    EXPECT_TRUE(game_view_tick(&loop, channels));
    loop.view_mode = VIEW_ORBIT;
    float yaw = loop.orbit_yaw;
    channels[CHANNEL_STEER] = 1;
    EXPECT_FALSE(game_view_tick(&loop, channels));   // somebody else's bike: the orbit turns
    EXPECT_NEAR(yaw + 0.0061359f, loop.orbit_yaw, 1e-6);
    loop.view_mode = VIEW_FREE;
    EXPECT_FALSE(game_view_tick(&loop, channels));
}

TEST_F(Views, TheOrbitCameraChasesTheOwnBikeAndStaysAboveTheGround) {
    int robots[] = {SLOT_ROBOT};
    race("vovezuzize", robots, 1);
    BikeState *bike = g_slots[0].bike;
    float center[3] = {0.0f, 2.52f, 0.52f};
    dVector3 t;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], center[0], center[1], center[2], t);
    const dReal *r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    float back[3] = {(float)r[2], 0.0f, (float)r[10]};
    Camera cam;
    camera_orbit(bike, center, true, true, 10, 5, 0, 10, 5, 75, &cam);
    float d[3] = {cam.position[0] - (float)t[0], cam.position[1] - (float)t[1], cam.position[2] - (float)t[2]};
    EXPECT_GT(dot(d, back), 9.0f);                  // behind the bike
    EXPECT_NEAR(5.0f, d[1], 0.01f);                // 5 ft above what it looks at
    float ahead[3] = {(float)t[0] - cam.position[0], (float)t[1] - cam.position[1], (float)t[2] - cam.position[2]};
    EXPECT_LT(dot(ahead, cam.rotation + 6), 0.0f);  // and looks at it

    // Moving fast to the side, the camera swings behind the motion.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 40 * r[0], 0, 40 * r[8]);
    camera_orbit(bike, center, true, false, 10, 5, 0, 10, 5, 75, &cam);
    float side[3] = {(float)r[0], 0, (float)r[8]};
    float e[3] = {cam.position[0] - (float)t[0], 0, cam.position[2] - (float)t[2]};
    EXPECT_LT(dot(e, side), -9.0f);

    // Orbiting somebody else far below the ground: lifted to 5 ft above it.
    camera_orbit(bike, center, false, false, 10, 5, 1.0f, 20, -50, 75, &cam);
    float ground = camera_smoothed_ground(cam.position[0], cam.position[2], 10);
    EXPECT_NEAR(ground + 5.0f, cam.position[1], 1e-3);
    EXPECT_NEAR(20.0f, std::hypot(cam.position[0] - (float)t[0], cam.position[2] - (float)t[2]), 1e-3);
}

TEST_F(Views, SmoothedGroundAveragesTheHeightsAround) {
    int robots[] = {SLOT_ROBOT};
    race("vovezuzize", robots, 1);
    float x = 600, z = 700;
    double sum = 0;
    int n = 0;
    for (int j = -4; j <= 4; j++) {
        for (int i = -4; i <= 4; i++) {
            if (i * i + j * j > 25) continue;
            sum += terrain_height(x + 2 * i, z + 2 * j);
            n++;
        }
    }
    // Within a grid step of the plain average of the points inside.
    EXPECT_NEAR(sum / n, camera_smoothed_ground(x, z, 10), 0.5);
}

// Tracking, the free camera turns onto the bike; the sit/dab channel turns
// tracking off, and then the throttle flies it along its view.
TEST_F(Views, TheFreeCameraTracksTheBikeOrFlies) {
    int robots[] = {SLOT_ROBOT};
    race("vovezuzize", robots, 1);
    BikeState *bike = g_slots[0].bike;
    float channels[CHANNEL_COUNT] = {};
    for (int i = 0; i < 256; i++) camera_free_tick(channels, bike, 0, 0);
    Camera cam;
    camera_free_view(&cam);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float d[3] = {(float)p[0] - cam.position[0], (float)p[1] - cam.position[1], (float)p[2] - cam.position[2]};
    float len = std::sqrt(dot(d, d));
    EXPECT_LT(dot(d, cam.rotation + 6) / len, -0.99f);   // looking straight at it

    channels[CHANNEL_DAB] = 1;
    camera_free_tick(channels, bike, 0, 0);
    EXPECT_FALSE(g_cameras.tracking);
    channels[CHANNEL_DAB] = 0;
    channels[CHANNEL_THROTTLE] = 1;
    CameraRig *rig = &g_cameras.free_rig;
    rig->pitch = rig->pitch_rate = rig->yaw_rate = 0;
    rig->y += 20;
    float before[3] = {rig->x, rig->y, rig->z};
    for (int i = 0; i < 256; i++) camera_free_tick(channels, bike, 0, 0);
    EXPECT_NEAR(40.0f, rig->speed, 0.01f);   // 80 ft/s^2 less the 60 it slows by, for 2 s
    float moved = std::hypot(rig->x - before[0], rig->z - before[2]);
    EXPECT_NEAR(40.0f, moved, 1.0f);
    EXPECT_GE(g_cameras.free_rig.y, camera_smoothed_ground(g_cameras.free_rig.x, g_cameras.free_rig.z, 10) + 2 - 1e-3);
}

// A gate that names a track camera makes it current when the watched rider
// passes it; the digits choose one directly, at most the track's count.
TEST_F(Views, TrackCamerasFollowTheGatesAndTheDigits) {
    int robots[] = {SLOT_ROBOT};
    race("vovezuzize", robots, 1);
    ASSERT_GT(g_track.camera_count, 1);
    int gate = gate_at(0);
    ASSERT_GE(gate, 0);
    int camera = g_track.gate_cameras[gate];
    ASSERT_GE(camera, 0);
    float channels[CHANNEL_COUNT] = {};
    camera_select(0);
    camera_free_tick(channels, g_slots[0].bike, 0, 0);
    EXPECT_EQ(0, g_cameras.current);
    camera_free_tick(channels, g_slots[0].bike, 1, 0);   // position 0 passed
    EXPECT_EQ(camera + 1, g_cameras.current);
    camera_select(99);
    EXPECT_EQ(g_track.camera_count, g_cameras.current);
    camera_select(0);
    EXPECT_EQ(0, g_cameras.current);
}

// Previous and next bike walk the standings, but not while the player's own
// rider is in view offline.
TEST_F(Views, PreviousAndNextBikeWalkTheStandings) {
    int robots[] = {SLOT_ROBOT, SLOT_ROBOT, SLOT_ROBOT};
    race("flat", robots, 3);
    standings_update();
    g_settings.bindings[BIND_PREV].code = 1001;
    g_settings.bindings[BIND_NEXT].code = 1002;
    loop.view_mode = VIEW_ORBIT;
    g_race.viewed = g_race.standings[0].slot;
    EXPECT_TRUE(game_view_key(&loop, 1002, false));
    EXPECT_EQ(g_race.standings[1].slot, g_race.viewed);
    game_view_key(&loop, 1002, false);
    game_view_key(&loop, 1002, false);
    EXPECT_EQ(g_race.standings[2].slot, g_race.viewed);   // clamped at the end
    game_view_key(&loop, 1001, false);
    EXPECT_EQ(g_race.standings[1].slot, g_race.viewed);

    race_free();
    int player[] = {SLOT_HUMAN, SLOT_ROBOT};
    race("flat", player, 2);
    standings_update();
    int viewed = g_race.viewed;
    ASSERT_TRUE(game_view_local_in_view());
    game_view_key(&loop, 1002, false);
    EXPECT_EQ(viewed, g_race.viewed);
}
