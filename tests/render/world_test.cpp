#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/physics.h"
#include "core/camera.h"
#include "core/race.h"
#include "core/scene.h"
#include "core/settings.h"
#include "files/model.h"
#include "files/texture.h"
#include "platform/window_fixture.h"
#include "render/gl_ext.h"
#include "render/model_draw.h"
#include "render/ground_cache.h"
#include "render/render_setup.h"
#include "render/rider_draw.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/view.h"
#include "render/world.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// --- the pieces without GL ------------------------------------------------------------

TEST(World, GhostsFadeOverTheSecondHalfOfTheFadeDistance) {
    struct Row {
        float distance, fade, alpha;
    } rows[] = {
        {3, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {25, 10, 1}, {0, 0, 1},
    };
    for (const Row &r : rows) EXPECT_FLOAT_EQ(r.alpha, ghost_alpha(r.distance, r.fade)) << r.distance;
}

TEST(World, DepthFractionRunsFromTheNearToTheFarPlane) {
    EXPECT_NEAR(0.0f, depth_fraction(0.0f, 0.25f, 5000.0f), 1e-6);
    EXPECT_NEAR(1.0f, depth_fraction(1.0f, 0.25f, 5000.0f), 1e-5);
    // A point 2000 ft away: the depth value a perspective projection stores
    // for it turns back into its fraction of the way to the far plane.
    float n = 0.25f, f = 5000.0f, d = 2000.0f;
    float z = (f / (f - n)) * (1.0f - n / d);
    EXPECT_NEAR((d - n) / (f - n), depth_fraction(z, n, f), 1e-3);
}

TEST(World, FlaresFadeAtTheEdgesOfTheView) {
    float hx = 1.0f, hy = 0.75f, margin = 0.75f / 32;
    EXPECT_FLOAT_EQ(1.0f, flare_edge_intensity(0, 0, hx, hy));
    EXPECT_NEAR(0.5f, flare_edge_intensity(hx - margin / 2, 0, hx, hy), 1e-4);
    EXPECT_NEAR(0.25f, flare_edge_intensity(0.1f, -(hy - margin / 4), hx, hy), 1e-4);
    EXPECT_FLOAT_EQ(0.0f, flare_edge_intensity(hx, 0, hx, hy));
}

static Billboard board(float x, float z, TextureId texture, float height = 2, float aspect = 1) {
    Billboard b = {};
    b.x = x, b.z = z, b.height = height, b.aspect = aspect, b.texture = texture;
    b.color[3] = 255;
    return b;
}

// A camera at the origin looking north (-z): its back axis is +z.
TEST(World, BillboardsInFrontAreSortedFarthestFirstAndStably) {
    std::vector<Billboard> b = {
        board(0, -10, 1), board(1, -50, 2), board(0, 5, 3),    // behind the camera
        board(-1, -50, 4),                                      // as far as #1: keeps its place after it
        board(0, 0, 5),                                         // in the camera plane: not drawn
        board(2, -3000, 6),
    };
    float camera[3] = {0, 0, 0}, back[3] = {0, 0, 1};
    std::vector<int32_t> order(b.size()), scratch(b.size());
    int n = billboard_sort(b.data(), (int)b.size(), 0, camera, back, order.data(), scratch.data());
    ASSERT_EQ(4, n);
    EXPECT_EQ((std::vector<int32_t>{5, 1, 3, 0}), std::vector<int32_t>(order.begin(), order.begin() + n));
    // A roost particle (among the first `roost`) is keyed by its top: a
    // large one right beside the camera plane counts as behind it.
    std::vector<Billboard> r = {board(0, -1, 1, 4, 1), board(0, -20, 2)};
    n = billboard_sort(r.data(), 2, 1, camera, back, order.data(), scratch.data());
    ASSERT_EQ(1, n);
    EXPECT_EQ(1, order[0]);
}

TEST(World, LookAheadBatchesSameTexturesUnlessSomethingBetweenOverlapsThem) {
    float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0};
    // Far to near; textures 1 and 2 alternate across the view.
    std::vector<Billboard> b = {board(-40, -100, 1), board(40, -90, 2), board(-40, -80, 1), board(40, -70, 2)};
    struct Row {
        int window;
        std::vector<int32_t> want;
    } rows[] = {
        {1, {0, 1, 2, 3}},   // look-ahead 1: the sorted order drawn unchanged
        {2, {0, 1, 2, 3}},   // no same texture within one place
        {8, {0, 2, 1, 3}},   // #2 moves beside #0: #1 lies elsewhere in the view
    };
    for (const Row &row : rows) {
        std::vector<int32_t> order = {0, 1, 2, 3};
        billboard_batch(b.data(), order.data(), 4, row.window, camera, right);
        EXPECT_EQ(row.want, order) << "look-ahead " << row.window;
    }
    // A billboard between them that covers the same direction keeps the order.
    std::vector<Billboard> c = {board(0, -100, 1), board(0, -90, 2, 8, 1), board(0, -80, 1)};
    std::vector<int32_t> order = {0, 1, 2};
    billboard_batch(c.data(), order.data(), 3, 8, camera, right);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), order);
}

TEST(World, TrackCameraAnglesLookWhereTheyPoint) {
    float p[3] = {10, 20, 30};
    Camera cam;
    camera_from_angles(p, 0, 0, 90, &cam);
    EXPECT_NEAR(1.0f, cam.rotation[6 + 2], 1e-6);   // looking north: back axis +z
    camera_from_angles(p, (float)M_PI / 2, 0, 90, &cam);
    EXPECT_NEAR(1.0f, cam.rotation[6 + 0], 1e-6);   // turned left to the west: back axis +x
    camera_from_angles(p, 0, (float)M_PI / 4, 90, &cam);
    EXPECT_NEAR(-std::sqrt(0.5f), cam.rotation[6 + 1], 1e-6);   // looking up
    float up = cam.rotation[3 + 1];
    EXPECT_GT(up, 0.0f);
}

// --- frames of the default track ----------------------------------------------------------

class WorldFrames : public WindowFixture {
protected:
    enum { W = 160, H = 120 };
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(use_default_data(dir.path));
        settings_init_defaults();
        ASSERT_NE(nullptr, open(W, H));
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        gl_detect();
        RenderParams params;
        settings_derive_render(&params);
        render_setup(&params, false, 0);
        glEnable(GL_CULL_FACE);
        ASSERT_TRUE(physics_init());
        BikeOptions graphics = {true};
        bike_set_options(&graphics);
    }
    void TearDown() override {
        race_free();
        shapes_free();
        physics_shutdown();
        ground_cache_free();
        models_free();
        shaders_delete();
        g_render_flags = RenderFlags();
        textures_free();
        BikeOptions headless = {false};
        bike_set_options(&headless);
        TerrainOptions terrain = {0.0025f, 128, false, false, 0, false};
        terrain_set_options(&terrain);
        ContentOptions content = {false, false, 0};
        content_set_options(&content);
        model_set_options(nullptr);
        settings_free();
        WindowFixture::TearDown();
    }
    // The race of the New Race menu on the track with riders in the first gates.
    void race(const char *track, int riders) {
        int types[RACE_SLOTS] = {};
        for (int i = 0; i < riders; i++) types[i] = SLOT_ROBOT;
        RaceOptions options = {};
        options.laps = 1;
        options.track = track;
        options.reload = true;
        options.update_method = render_update_method();
        ASSERT_TRUE(race_reset(types, &options));
        camera_reset(g_race.free_camera);
        for (int i = 0; i < 64; i++) race_step();
    }
    // Draws frames until the ground textures are complete; the last one is read.
    std::vector<unsigned char> frame(const Camera &cam, int followed = -1, int mode = RIDER_VIEW_OUTSIDE) {
        std::vector<unsigned char> pixels((size_t)W * H * 3);
        for (int i = 0, quiet = 0; i < 300 && quiet < 3; i++) {
            int before = g_ground_stats.rendered;
            draw(cam, followed, mode, nullptr);
            quiet = g_ground_stats.rendered == before ? quiet + 1 : 0;
        }
        draw(cam, followed, mode, &pixels);
        return pixels;
    }
    void draw(const Camera &cam, int followed, int mode, std::vector<unsigned char> *pixels) {
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        view_set_projection(W, H, cam.fov);
        glClearColor(1, 0, 1, 1);   // magenta: nothing drawn there
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        static WorldScene scene;
        scene_build(&scene);
        world_draw(&scene, &cam, followed, mode);
        if (pixels) glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels->data());
        zolm_swap(window);
    }
    static const unsigned char *at(const std::vector<unsigned char> &p, int x, int y) {
        return &p[((size_t)y * W + x) * 3];   // y from the bottom
    }
    static bool sky_like(const unsigned char *c) { return c[2] > c[0] + 20 && c[2] > 120; }
    static bool magenta(const unsigned char *c) { return c[0] > 240 && c[1] < 16 && c[2] > 240; }
};

// From a rider's height on the start straight, looking level along it: the
// sky above the horizon, the ground below, nothing left undrawn.
TEST_F(WorldFrames, SkyAboveTheHorizonAndGroundBelow) {
    race("vovezuzize", 1);
    const StartSlot &s = g_gates.slots[19];
    float eye[3] = {s.x, terrain_height(s.x, s.z) + 5.0f, s.z};
    Camera cam;
    camera_from_angles(eye, s.heading, 0.0f, 90.0f, &cam);
    std::vector<unsigned char> p = frame(cam);
    int sky = 0, ground = 0, undrawn = 0;
    for (int x = 0; x < W; x++) {
        for (int y = 0; y < H; y++) undrawn += magenta(at(p, x, y));
        sky += sky_like(at(p, x, H - 2));
        ground += !sky_like(at(p, x, 2));
    }
    EXPECT_EQ(0, undrawn);
    EXPECT_GT(sky, W * 9 / 10);
    EXPECT_GT(ground, W * 9 / 10);
    EXPECT_GT(g_world_stats.billboards, 0);
    EXPECT_GT(g_world_stats.statues, 0);
}

// The chase camera behind the rider in gate 1: where the bike stands the
// picture differs from the same frame drawn without it; the corners do not.
TEST_F(WorldFrames, TheBikeIsDrawnWhereItStands) {
    race("vovezuzize", 1);
    Camera cam;
    float center[3] = {0.0f, 2.52f, 0.52f};
    camera_orbit(g_slots[0].bike, center, true, true, 10, 5, 0, 10, 5, 75, &cam);
    std::vector<unsigned char> with = frame(cam);
    EXPECT_EQ(1, g_world_stats.riders);
    BikeState *bike = g_slots[0].bike;
    g_slots[0].bike = nullptr;
    std::vector<unsigned char> without = frame(cam);
    g_slots[0].bike = bike;

    // The frame body's place on the screen.
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float d[3] = {(float)pos[0] - cam.position[0], (float)pos[1] - cam.position[1], (float)pos[2] - cam.position[2]};
    const float *R = cam.rotation;
    float ex = R[0] * d[0] + R[1] * d[1] + R[2] * d[2], ey = R[3] * d[0] + R[4] * d[1] + R[5] * d[2];
    float ez = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
    ASSERT_LT(ez, 0.0f);
    int px = (int)((ex / -ez / g_view.hx + 1) * 0.5f * W), py = (int)((ey / -ez / g_view.hy + 1) * 0.5f * H);
    ASSERT_TRUE(px > 8 && px < W - 8 && py > 8 && py < H - 8) << px << "," << py;
    int changed = 0;
    for (int y = py - 8; y <= py + 8; y++) {
        for (int x = px - 8; x <= px + 8; x++) {
            const unsigned char *a = at(with, x, y), *b = at(without, x, y);
            changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
        }
    }
    EXPECT_GT(changed, 17 * 17 / 4);
    for (int corner = 0; corner < 4; corner++) {
        int x = corner & 1 ? W - 3 : 2, y = corner & 2 ? H - 3 : 2;
        EXPECT_EQ(0, memcmp(at(with, x, y), at(without, x, y), 3)) << "corner " << corner;
    }
}

// A rider far off is drawn plainly, in a call per picture, and still where
// he stands; near, part by part; behind the camera, not at all.
TEST_F(WorldFrames, FarRidersTakeFewCallsAndRidersOutOfViewNone) {
    race("vovezuzize", 1);
    BikeState *bike = g_slots[0].bike;
    float center[3] = {0.0f, 2.52f, 0.52f};
    struct Case {
        float distance;
        int most_calls, least_calls;
    };
    for (const Case &c : {Case{10, 40, 10}, Case{45, 5, 3}}) {
        Camera cam;
        camera_orbit(bike, center, true, true, c.distance, 5, 0, c.distance, 5, 75, &cam);
        std::vector<unsigned char> with = frame(cam);
        g_model_stats = ModelDrawStats{};
        draw(cam, -1, RIDER_VIEW_OUTSIDE, nullptr);
        int calls = (int)g_model_stats.calls;   // the statues' and the rider's
        g_slots[0].bike = nullptr;
        std::vector<unsigned char> without = frame(cam);
        g_model_stats = ModelDrawStats{};
        draw(cam, -1, RIDER_VIEW_OUTSIDE, nullptr);
        calls -= (int)g_model_stats.calls;
        g_slots[0].bike = bike;
        int changed = 0;
        for (size_t i = 0; i < with.size(); i += 3)
            changed += std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                           std::abs(with[i + 2] - without[i + 2]) > 60;
        EXPECT_GT(changed, c.distance < 20 ? 400 : 20) << c.distance << " ft";
        EXPECT_LE(calls, c.most_calls) << c.distance << " ft";
        EXPECT_GE(calls, c.least_calls) << c.distance << " ft";
    }

    // The camera turned away: culled, nothing of the rider drawn.
    Camera cam;
    camera_orbit(bike, center, true, true, 10, 5, 0, 10, 5, 75, &cam);
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float eye[3] = {cam.position[0], cam.position[1], cam.position[2]};
    float away[3] = {2 * eye[0] - (float)pos[0], eye[1], 2 * eye[2] - (float)pos[2]};
    camera_look_at(eye, away, 75, &cam);
    frame(cam);
    EXPECT_EQ(0, g_world_stats.riders);
    EXPECT_EQ(1, g_world_stats.riders_culled);
}

TEST(World, SpheresOutsideTheFrustumAreNotVisible) {
    Camera cam = {};
    float eye[3] = {0, 0, 0}, ahead[3] = {0, 0, -10};
    camera_look_at(eye, ahead, 90, &cam);   // looking down -z
    struct Case {
        float x, y, z, radius;
        bool visible;
    };
    // Half-extents 1 and 0.75 at distance 1, near plane 0.25.
    static const Case k_cases[] = {
        {0, 0, -20, 1, true},      // straight ahead
        {0, 0, 20, 1, false},      // behind
        {0, 0, 0.5f, 1, true},     // around the eye
        {25, 0, -20, 1, false},    // beyond the right side
        {20.9f, 0, -20, 1, true},  // just touching it
        {0, 17, -20, 1, false},    // above
        {0, 15.5f, -20, 1, true},  // at the top edge
        {-40, 0, -20, 8, false},   // far left, even with a big radius
    };
    for (const Case &c : k_cases) {
        float at[3] = {c.x, c.y, c.z};
        EXPECT_EQ(c.visible, world_sphere_visible(&cam, at, c.radius, 1.0f, 0.75f, 0.25f))
            << c.x << "," << c.y << "," << c.z;
    }
}

// Looking into the sun shows its flare; looking away, or with the flares
// turned off, nothing.
TEST_F(WorldFrames, TheSunFlaresOnlyWhenItIsInView) {
    race("vovezuzize", 0);
    const float *sun = g_track.lighting.sun;
    ASSERT_GT(g_track.lighting.flare_count, 0);
    float eye[3] = {g_terrain.world_size / 2, 0, g_terrain.world_size / 2};
    eye[1] = terrain_height(eye[0], eye[2]) + 40.0f;
    float toward[3] = {eye[0] + sun[0], eye[1] + sun[1], eye[2] + sun[2]};
    float away[3] = {eye[0] - sun[0], eye[1] + sun[1], eye[2] - sun[2]};
    Camera cam;
    camera_look_at(eye, toward, 60.0f, &cam);
    frame(cam);
    EXPECT_EQ(1, g_world_stats.flares);
    camera_look_at(eye, away, 60.0f, &cam);
    frame(cam);
    EXPECT_EQ(0, g_world_stats.flares);
    choice_set(&g_settings.lens_flare, 0);
    camera_look_at(eye, toward, 60.0f, &cam);
    frame(cam);
    EXPECT_EQ(0, g_world_stats.flares);
}

// Straight down over the middle of the track, the ground composed on the
// CPU, by copying, into framebuffer objects and with the terrain shaders
// looks the same within a tolerance: the same tiles, the same light.
TEST_F(WorldFrames, EveryGroundMethodDrawsTheSamePicture) {
    struct Row {
        int method, shader, update;
    } rows[] = {
        {RENDER_METHOD_SOFTWARE, 0, TERRAIN_UPDATE_SOFTWARE},
        {RENDER_METHOD_HARDWARE_COPY, 0, TERRAIN_UPDATE_COPY},
        {RENDER_METHOD_HARDWARE_DIRECT, 0, TERRAIN_UPDATE_DIRECT},
        {RENDER_METHOD_SHADERS_DIRECT, 1, TERRAIN_UPDATE_DIRECT},
    };
    std::vector<unsigned char> first;
    for (const Row &r : rows) {
        choice_set(&g_settings.render_texture, r.method);
        choice_set(&g_settings.use_shader, r.shader);
        RenderParams params;
        settings_derive_render(&params);
        render_setup(&params, false, 0);
        race("vovezuzize", 0);
        ASSERT_EQ(r.update, g_terrain.update_method);
        ASSERT_EQ(r.shader == 1, g_terrain.terrain_shaders);
        float eye[3] = {g_terrain.world_size / 2, 0, g_terrain.world_size / 2};
        eye[1] = terrain_height(eye[0], eye[2]) + 150.0f;
        Camera cam;
        camera_from_angles(eye, 0.0f, -(float)M_PI / 2, 60.0f, &cam);
        std::vector<unsigned char> p = frame(cam);
        if (first.empty()) {
            first = p;
            continue;
        }
        double diff = 0;
        for (size_t i = 0; i < p.size(); i++) diff += std::abs((int)p[i] - (int)first[i]);
        diff /= (double)p.size();
        EXPECT_LT(diff, 20.0) << "method " << r.method << " shaders " << r.shader;
    }
}

// A bare track: a bumpy field whose one tile picture is missing, sky
// pictures that are not there, no statues, billboards, decals or gates. It
// still draws: the ground where it lies, the clear colour where the sky
// would be, the rider on it.
TEST_F(WorldFrames, ABareTrackWithoutSkyOrPicturesStillDraws) {
    int k = 6, n = (2 << k) + 1, r = 1 << k;
    std::string heights = "6 2 0 8\n:";
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            int u = (int)(32767.5 + 32767.5 * std::sin(i * 0.2) * std::cos(j * 0.15));
            heights += (char)(u & 255);
            heights += (char)(u >> 8);
        }
    }
    std::string home = dir / "xdg/Quorvin/bare/";
    write_file(home + "terrain.hf", heights);
    write_file(home + "shading.ppm", "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n" +
                                         std::string((size_t)n * n * 3, (char)128));
    write_file(home + "texturelist", "nosuchtile.png\n");
    write_file(home + "tilemap", std::string((size_t)r * r, '\0'));
    write_file(home + "lighting", "sky_n @nosky.ppm\nsky_e @nosky.ppm\nsky_s @nosky.ppm\nsky_w @nosky.ppm\n"
                                  "sky_u @nosky.ppm\nsky_env @nosky.ppm\n");
    race("bare", 1);
    ASSERT_NE(nullptr, g_slots[0].bike);
    float eye[3] = {128, 40, 240}, target[3] = {128, 0, 100};
    Camera cam;
    camera_look_at(eye, target, 75.0f, &cam);
    std::vector<unsigned char> p = frame(cam);
    int undrawn_low = 0, undrawn_high = 0;
    for (int x = 0; x < W; x++) {
        undrawn_low += magenta(at(p, x, 4));
        undrawn_high += magenta(at(p, x, H - 2));
    }
    EXPECT_EQ(0, undrawn_low);          // the ground, black without its tile picture
    EXPECT_EQ((int)W, undrawn_high);    // no sky box: the clear colour
    EXPECT_EQ(0, g_world_stats.statues);
    EXPECT_EQ(1, g_world_stats.riders);
}
