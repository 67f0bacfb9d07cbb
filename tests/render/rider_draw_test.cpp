#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_fixture.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "common/debug.h"
#include "files/model.h"
#include "files/texture.h"
#include "files/vfs.h"
#include "make_data.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/model_draw.h"
#include "render/rider_draw.h"
#include "render/shaders.h"
#include "render/view.h"
#include "track/content.h"

namespace {

float dist(const float a[3], const float b[3]) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool finite3(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void world_point(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++) out[i] = (float)w[i];
}

// Three unit columns at right angles making a right-handed frame.
void expect_rotation(const float *m, const char *what) {
    const float *c0 = m, *c1 = m + 3, *c2 = m + 6;
    EXPECT_NEAR(1, dot(c0, c0), 1e-4) << what;
    EXPECT_NEAR(1, dot(c1, c1), 1e-4) << what;
    EXPECT_NEAR(1, dot(c2, c2), 1e-4) << what;
    EXPECT_NEAR(0, dot(c0, c1), 1e-4) << what;
    EXPECT_NEAR(0, dot(c0, c2), 1e-4) << what;
    EXPECT_NEAR(0, dot(c1, c2), 1e-4) << what;
    float x[3] = {c0[1] * c1[2] - c0[2] * c1[1], c0[2] * c1[0] - c0[0] * c1[2], c0[0] * c1[1] - c0[1] * c1[0]};
    EXPECT_NEAR(1, dot(x, c2), 1e-4) << what;
}

// Everything the physics library keeps of a body's place, as bytes.
std::vector<unsigned char> body_bytes(const BikeState *b) {
    std::vector<unsigned char> out;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = b->bodies[i];
        auto add = [&](const dReal *p, int n) {
            out.insert(out.end(), (const unsigned char *)p, (const unsigned char *)(p + n));
        };
        add(dBodyGetPosition(body), 3);
        add(dBodyGetRotation(body), 12);
        add(dBodyGetQuaternion(body), 4);
        add(dBodyGetLinearVel(body), 3);
        add(dBodyGetAngularVel(body), 3);
    }
    return out;
}

TEST(RiderTwoSegment, ReachesBendsTowardTheHintAndNeverBreaks) {
    const float s[3] = {1, 2, 3};
    struct Row {
        float a, b, distance;    // target along +x at this distance from the root
        float hint[3];           // relative to the root
        bool bent_toward_hint;   // the joint lies off the line on the hint's side
    } rows[] = {
        {0.9f, 1.15f, 1.5f, {0.5f, 1, 0}, true},      // within reach
        {0.9f, 1.15f, 1.9f, {0, 0, -2}, true},        // nearly straight
        {0.9f, 1.15f, 5.0f, {0, -1, 0}, true},        // out of reach: hand short
        {1.328f, 1.701f, 2.0f, {3, 0, 1}, true},      // a leg, hint ahead and out
        {1.701f, 1.328f, 0.2f, {0, 1, 0}, false},     // nearer than |a - b|
        {1.0f, 1.0f, 0.0f, {0, 1, 0}, false},         // target on the root
        {0.9f, 1.15f, 1.5f, {3, 0, 0}, false},        // hint on the line of the limb
        {0.9f, 1.15f, 0.0f, {0, 0, 0}, false},        // everything on one point
    };
    for (const Row &r : rows) {
        float t[3] = {s[0] + r.distance, s[1], s[2]};
        float p[3] = {s[0] + r.hint[0], s[1] + r.hint[1], s[2] + r.hint[2]};
        float j[3];
        rider_two_segment(s, t, r.a, r.b, p, j);
        ASSERT_TRUE(finite3(j, 3)) << r.distance;
        EXPECT_NEAR(r.a, dist(j, s), 1e-4) << r.distance;   // the root segment keeps its length
        float limit = 0.95f * (r.a + r.b);
        if (r.distance <= limit && r.distance >= std::fabs(r.a - r.b)) {
            EXPECT_NEAR(r.b, dist(j, t), 1e-4) << r.distance;   // the far end reaches the target
        } else if (r.distance > limit) {
            EXPECT_GT(dist(j, t), r.b + 0.01f) << r.distance;   // never stretched: short of it
            float reach[3] = {s[0] + limit, s[1], s[2]};
            EXPECT_NEAR(r.b, dist(j, reach), 1e-4) << r.distance;
        }
        if (r.bent_toward_hint) {
            float off[3] = {0, j[1] - s[1], j[2] - s[2]};   // the joint's offset across the line
            float across[3] = {0, r.hint[1], r.hint[2]};
            EXPECT_GT(dot(off, across), 0.05f) << r.distance;
        }
    }
}

// The pose geometry on a headless bike standing on the flat field.
class RiderPose : public BikeFixture {};

TEST_F(RiderPose, LeanBackFollowsTheShoulderDistanceAndLeavesTheBodyAlone) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    const RiderPosePoints *pose = &b->info.pose;
    dBodyID rider = b->bodies[BODY_RIDER];
    const dReal *p0 = dBodyGetPosition(rider);
    const double home[3] = {p0[0], p0[1], p0[2]};
    struct Row {
        float distance;   // from the middle of the shoulders to the middle of the grips
        float weight;     // the expected tilt weight
    } rows[] = {{2.0f, 0}, {1.3f, 0}, {1.26f, 0}, {0.75f, 0.5f}, {0.25f, 1}, {0.1f, 1}};
    for (const Row &r : rows) {
        // Slide the rider body along the shoulder-grip line to the distance.
        dBodySetPosition(rider, home[0], home[1], home[2]);
        float a[3], g[3];
        float mid_hand[3] = {0, pose->left_hand[1], pose->left_hand[2]};
        float mid_grip[3] = {0, pose->left_grip[1], pose->left_grip[2]};
        world_point(rider, mid_hand, a);
        world_point(b->bodies[BODY_FORK_UPPER], mid_grip, g);
        float now = dist(a, g);
        ASSERT_GT(now, 0.01f);
        double k = r.distance / now - 1;
        dBodySetPosition(rider, home[0] + (a[0] - g[0]) * k, home[1] + (a[1] - g[1]) * k, home[2] + (a[2] - g[2]) * k);

        std::vector<unsigned char> before = body_bytes(b);
        RiderBody drawn;
        bool tipped = rider_lean_back(b, &drawn);
        RiderBones bones;
        rider_pose_bones(b, &bones);
        float head[3], head_rotation[9];
        rider_head_placement(b, head, head_rotation);
        EXPECT_TRUE(before == body_bytes(b)) << "the physics body was changed at " << r.distance;
        EXPECT_EQ(r.weight > 0, tipped) << r.distance;

        // The tilt turns the up axis toward the back by atan(0.375 w) about
        // the body's own x axis, and the hips stay where they were.
        const dReal *R = dBodyGetRotation(rider);
        float y[3] = {(float)R[1], (float)R[5], (float)R[9]}, x[3] = {(float)R[0], (float)R[4], (float)R[8]};
        float angle = std::acos(std::fmin(1.0f, dot(y, drawn.rotation + 3)));
        EXPECT_NEAR(std::atan(0.375f * r.weight), angle, 2e-3) << r.distance;
        EXPECT_NEAR(1, dot(x, drawn.rotation), 1e-5) << r.distance;
        expect_rotation(drawn.rotation, "drawn body");
        float hip_true[3];
        world_point(rider, pose->left_hip, hip_true);
        float hip_drawn[3];
        for (int i = 0; i < 3; i++)
            hip_drawn[i] = drawn.position[i] + drawn.rotation[i] * pose->left_hip[0] +
                           drawn.rotation[3 + i] * pose->left_hip[1] + drawn.rotation[6 + i] * pose->left_hip[2];
        EXPECT_LT(dist(hip_true, hip_drawn), 1e-4) << r.distance;
    }
}

TEST_F(RiderPose, UprightBikePutsHandsOnTheGripsAndFeetOnThePegs) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    const RiderPosePoints *pose = &b->info.pose;
    RiderBones bones;
    rider_pose_bones(b, &bones);
    ASSERT_TRUE(finite3(&bones.positions[0][0], 3 * RIDER_BONES));
    ASSERT_TRUE(finite3(&bones.rotations[0][0], 9 * RIDER_BONES));
    for (int i = 0; i < RIDER_BONES; i++) expect_rotation(bones.rotations[i], ("bone " + std::to_string(i)).c_str());

    RiderBody drawn;
    rider_lean_back(b, &drawn);
    float arm = pose->upper_arm + pose->forearm;
    for (int side = 0; side < 2; side++) {
        // The hand is a forearm's length from the elbow along the forearm bone.
        const float *elbow = bones.positions[side], *c0 = bones.rotations[side];
        float sign = side == 0 ? -1.0f : 1.0f;
        float hand[3], grip[3], shoulder[3];
        for (int i = 0; i < 3; i++) hand[i] = elbow[i] + sign * pose->forearm * c0[i];
        world_point(b->bodies[BODY_FORK_UPPER], side == 0 ? pose->left_grip : pose->right_grip, grip);
        memcpy(shoulder, bones.positions[2 + side], sizeof shoulder);
        EXPECT_NEAR(pose->upper_arm, dist(elbow, shoulder), 1e-4);
        float shortfall = std::fmax(0.0f, dist(shoulder, grip) - 0.95f * arm);
        EXPECT_NEAR(shortfall, dist(hand, grip), 0.02f) << "side " << side;
        EXPECT_LT(dist(hand, grip), 0.3f) << "side " << side;
        // The elbow sits below the shoulder and out from it.
        EXPECT_LT(elbow[1], shoulder[1] - 0.2f) << "side " << side;
        EXPECT_GT(sign * (elbow[0] - shoulder[0]), 0.2f) << "side " << side;

        // The foot is a shin's length below the knee, on its peg.
        const float *knee = bones.positions[4 + side], *c1 = bones.rotations[4 + side] + 3;
        float foot[3], peg[3];
        for (int i = 0; i < 3; i++) foot[i] = knee[i] - pose->shin * c1[i];
        world_point(b->bodies[BODY_FRAME], side == 0 ? pose->left_peg : pose->right_peg, peg);
        EXPECT_LT(dist(foot, peg), 0.02f) << "side " << side;
        EXPECT_NEAR(pose->thigh, dist(knee, bones.positions[6 + side]), 1e-4);
        // Knees forward of the hips (the bike faces -z).
        EXPECT_LT(knee[2], bones.positions[6 + side][2]) << "side " << side;
    }
    // The torso rises from the middle of the hips.
    EXPECT_NEAR(0, dist(bones.positions[8], bones.positions[6]) - dist(bones.positions[8], bones.positions[7]), 1e-4);
    EXPECT_GT(bones.rotations[8][4], 0.5f);   // c1 points up

    // Opening the throttle drops the right elbow and leaves the left alone.
    b->controls.throttle = 1;
    RiderBones open;
    rider_pose_bones(b, &open);
    EXPECT_LT(open.positions[1][1], bones.positions[1][1]);
    EXPECT_LT(dist(open.positions[0], bones.positions[0]), 1e-5);
}

TEST_F(RiderPose, HeadLooksAlongTheTravel) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    float at[3], still[9];
    rider_head_placement(b, at, still);
    ASSERT_TRUE(finite3(at, 3) && finite3(still, 9));
    expect_rotation(still, "standing");
    // On the drawn body (tipped back when the shoulders are near the bars).
    RiderBody drawn;
    rider_lean_back(b, &drawn);
    const float *hp = b->info.pose.head_point;
    float head_point[3];
    for (int i = 0; i < 3; i++)
        head_point[i] = drawn.position[i] + drawn.rotation[i] * hp[0] + drawn.rotation[3 + i] * hp[1] +
                        drawn.rotation[6 + i] * hp[2];
    EXPECT_LT(dist(head_point, at), 1e-4);
    EXPECT_GT(still[4], 0.5f);               // standing still the head is upright
    EXPECT_GT(still[8], 0.3f);               // and faces forward (-z), its back to +z

    // Riding to the right at 40 ft/s: the face turns right, the back of the
    // head toward -x.
    dBodySetLinearVel(b->bodies[BODY_RIDER], 40, 0, 0);
    float moving[9];
    rider_head_placement(b, at, moving);
    expect_rotation(moving, "moving");
    EXPECT_LT(moving[6], still[6] - 0.2f);
}

// The drawing in a headless window: a bike from the default data set on
// the flat field, seen from its right side over a magenta background.
class RiderDrawing : public BikeFixture, public testing::WithParamInterface<bool> {
protected:
    enum { W = 160, H = 120 };
    void SetUp() override {
        BikeFixture::SetUp();
        if (HasFatalFailure()) return;
        // The default models and pictures next to the field: the build's own
        // archives when they are there, else made here.
        std::string built = built_data_dir();
        if (!built.empty()) {
            for (const char *name : {"base.saf", "bikes.saf", "zzzz.saf"}) {
                std::string bytes;
                ASSERT_TRUE(read_file(built + "/" + name, &bytes));
                write_file(dir / (std::string("data/") + name), bytes);
            }
        } else {
            for (const DataArchive &a : make_data_set()) {
                if (a.file == "tracks.saf") continue;
                std::string error;
                ASSERT_TRUE(archive_write(a.members, dir / ("data/" + a.file), &error)) << error;
            }
        }
        use_data_dirs(dir / "xdg", dir / "data");
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        window = zolm_open_gl_window("Quorvin", W, H, 16, 0, 16, 0, 0);
        ASSERT_NE(nullptr, window);
        gl_detect();
        texture_set_options(0, TEXTURE_COMPRESS_NO, false);
        ModelOptions options = model_default_options();
        if (GetParam()) {
            ASSERT_TRUE(shaders_build());
            options.shaders = true;
        }
        model_set_options(&options);
        g_render_flags.shaders = GetParam();
        BikeOptions graphics = {true};
        bike_set_options(&graphics);
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
    }
    void TearDown() override {
        g_track.lighting.sky[SKY_ENV] = 0;
        for (BikeState *b : bikes) bike_free(b);
        bikes.clear();
        BikeOptions headless = {false};
        bike_set_options(&headless);
        models_free();
        textures_free();
        if (GetParam()) shaders_delete();
        g_render_flags.shaders = false;
        ModelOptions options = model_default_options();
        model_set_options(&options);
        if (window) zolm_close_gl_window(window);
        window = nullptr;
        BikeFixture::TearDown();
    }

    // Looks at the bike from 7 ft off its right side, level with the seat.
    void set_camera(const BikeState *b) {
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        camera[0] = (float)p[0] + 7, camera[1] = (float)p[1] + 0.5f, camera[2] = (float)p[2];
        view_set_projection(W, H, 90.0f);
        glRotatef(-90, 0, 1, 0);
        glTranslatef(-camera[0], -camera[1], -camera[2]);
        const float sun[4] = {0.3f, 1, 0.5f, 0}, grey[4] = {0.4f, 0.4f, 0.4f, 1}, white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glFogf(GL_FOG_DENSITY, 0);   // the programs always fog
        model_set_camera(camera);
    }
    // Draws the bike over the background; the mask of covered pixels.
    std::vector<bool> draw(BikeState *b, int mode) {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rider_draw(b, mode, camera, 1.0f);
        std::vector<unsigned char> rgb(W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<bool> mask(W * H);
        for (int i = 0; i < W * H; i++) {
            const unsigned char *c = &rgb[3 * i];
            mask[i] = !(c[0] > 250 && c[1] < 5 && c[2] > 250);
        }
        return mask;
    }
    static int count(const std::vector<bool> &mask) {
        int n = 0;
        for (bool m : mask) n += m;
        return n;
    }
    // Where a world point lands in the window (pixels, origin bottom left).
    void project(const float p[3], int *x, int *y) {
        float mv[16], pr[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        glGetFloatv(GL_PROJECTION_MATRIX, pr);
        float e[4], c[4];
        for (int r = 0; r < 4; r++) e[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r];
        for (int r = 0; r < 4; r++) c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
        *x = (int)((c[0] / c[3] + 1) * 0.5f * W);
        *y = (int)((c[1] / c[3] + 1) * 0.5f * H);
    }
    // Covered pixels within r pixels of where a world point lands.
    int covered_near(const std::vector<bool> &mask, const float p[3], int r) {
        int px, py, n = 0;
        project(p, &px, &py);
        for (int y = py - r; y <= py + r; y++)
            for (int x = px - r; x <= px + r; x++)
                if (x >= 0 && y >= 0 && x < W && y < H) n += mask[y * W + x];
        return n;
    }

    ZolmWindow *window = nullptr;
    float camera[3];
};

TEST_P(RiderDrawing, CoversTheBikeAndHidesTheRiderInFirstPerson) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < BIKE_MODELS; i++) ASSERT_NE(b->models[i], nullptr) << "model " << i;
    // A plain white sky picture for the reflection pass.
    std::vector<unsigned char> white(16 * 16 * 3, 255);
    g_track.lighting.sky[SKY_ENV] = texture_upload(white.data(), 16, 16, 3, 0);
    set_camera(b);

    std::vector<unsigned char> before = body_bytes(b);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    std::vector<bool> outside = draw(b, RIDER_VIEW_OUTSIDE);
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
    EXPECT_TRUE(before == body_bytes(b)) << "drawing changed the simulation";
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));   // put back as it was
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(SHADER_FIXED, shader_current());
    std::vector<bool> hidden = draw(b, RIDER_VIEW_HIDDEN);
    std::vector<bool> first = draw(b, RIDER_VIEW_FIRST_PERSON);
    b->crash_countdown = 200;
    std::vector<bool> crashed = draw(b, RIDER_VIEW_HIDDEN);
    b->crash_countdown = 0;
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());

    // The bike and rider fill a good part of the window where they stand,
    // and the top corners stay background.
    int n_outside = count(outside), n_hidden = count(hidden), n_first = count(first), n_crashed = count(crashed);
    EXPECT_GT(n_outside, W * H / 12);
    EXPECT_FALSE(outside[(H - 1) * W] || outside[H * W - 1]);
    float frame[3], head[3], rear[3], front[3];
    for (int i = 0; i < 3; i++) {
        frame[i] = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[i];
        rear[i] = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[i];
        front[i] = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[i];
    }
    world_point(b->bodies[BODY_RIDER], b->info.pose.head_point, head);
    head[1] += 0.6f;   // the middle of the helmet, above the collar
    EXPECT_GT(covered_near(outside, frame, 3), 0);
    EXPECT_GT(covered_near(outside, head, 3), 0);
    EXPECT_GT(covered_near(outside, rear, 3), 0);

    // Hidden: no rider, no swingarm or rear wheel, but the front of the bike.
    EXPECT_LT(n_hidden, n_outside * 3 / 4);
    EXPECT_EQ(0, covered_near(hidden, head, 3));
    EXPECT_EQ(0, covered_near(hidden, rear, 3));
    EXPECT_GT(covered_near(hidden, front, 3), 0);
    // First person: the body, but no head; still no rear wheel.
    EXPECT_GT(n_first, n_hidden);
    EXPECT_LT(n_first, n_outside);
    EXPECT_EQ(0, covered_near(first, head, 2));
    EXPECT_EQ(0, covered_near(first, rear, 3));
    // Crashed: the whole bike again (the rider stays hidden).
    EXPECT_GT(covered_near(crashed, rear, 3), 0);
    EXPECT_EQ(0, covered_near(crashed, head, 3));
    EXPECT_GT(n_crashed, n_hidden);

    // How long one rider takes on this machine (reported, not judged).
    const int rounds = 20;
    glFinish();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) rider_draw(b, RIDER_VIEW_OUTSIDE, camera, 1.0f);
    glFinish();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    std::printf("[ rider_draw ] %s: %.2f ms per rider\n", GetParam() ? "shader programs" : "fixed function", ms);
    RecordProperty("ms_per_rider", std::to_string(ms));
}

TEST_P(RiderDrawing, GhostFadesAndMissingPartsDrawTheRest) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    set_camera(b);
    std::vector<bool> whole = draw(b, RIDER_VIEW_OUTSIDE);
    std::vector<unsigned char> solid(W * H * 3), faded(W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, solid.data());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rider_draw(b, RIDER_VIEW_OUTSIDE, camera, 0.25f);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, faded.data());
    // A ghost lets the magenta background through where the bike stands.
    auto pink = [](const unsigned char *c) { return std::min(c[0], c[2]) - c[1]; };
    long solid_pink = 0, faded_pink = 0, covered = 0;
    for (int i = 0; i < W * H; i++)
        if (whole[i]) solid_pink += pink(&solid[3 * i]), faded_pink += pink(&faded[3 * i]), covered++;
    EXPECT_GT(faded_pink, solid_pink + 30 * covered);
    // Three quarters of the background come through, with or without the
    // shader programs (pure magenta counts 255).
    EXPECT_GT(faded_pink, 150 * covered);

    // Without plates, or without the first-person body, the rest is drawn.
    Model *plates[3] = {b->models[BIKE_MODEL_SIDE_PLATES], b->models[BIKE_MODEL_FRONT_PLATE],
                        b->models[BIKE_MODEL_RIDER_BODY_FP]};
    b->models[BIKE_MODEL_SIDE_PLATES] = b->models[BIKE_MODEL_FRONT_PLATE] = nullptr;
    b->models[BIKE_MODEL_RIDER_BODY_FP] = nullptr;
    std::vector<bool> bare = draw(b, RIDER_VIEW_OUTSIDE);
    std::vector<bool> fallback = draw(b, RIDER_VIEW_FIRST_PERSON);
    b->models[BIKE_MODEL_SIDE_PLATES] = plates[0];
    b->models[BIKE_MODEL_FRONT_PLATE] = plates[1];
    b->models[BIKE_MODEL_RIDER_BODY_FP] = plates[2];
    std::vector<bool> hidden = draw(b, RIDER_VIEW_HIDDEN);
    EXPECT_GT(count(bare), count(whole) / 2);
    EXPECT_LE(count(bare), count(whole));
    EXPECT_GT(count(fallback), count(hidden));   // the normal body stands in
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
}

// A part with a reflection layer shines with the sky picture added on top;
// without a sky picture the layer is left out.
TEST_P(RiderDrawing, ReflectionLayerAddsTheSky) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    // A dark square on the camera's side of the frame, and its mirror layer.
    std::string quad = "4 2\n"
                       "0.8 -1 -1.5 1 0 0 0 0\n0.8 -1 1.5 1 0 0 1 0\n0.8 1.5 1.5 1 0 0 1 1\n0.8 1.5 -1.5 1 0 0 0 1\n"
                       "0 1 2 0 2 3\n";
    std::string path = dir / "mirror.vx";
    write_file(path, "VX1\n8 1 0.1 0.1 0.1 " + quad + "-1 0.5 1 1 1 " + quad);
    VfsFile *f = vfs_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Model *mirror = model_read(f, "mirror");
    vfs_close(f);
    ASSERT_NE(mirror, nullptr);
    ASSERT_TRUE(model_has_reflection(mirror));
    Model *frame = b->models[BIKE_MODEL_FRAME];
    b->models[BIKE_MODEL_FRAME] = mirror;
    set_camera(b);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (GetParam()) shader_set_envmat(identity);

    auto brightness = [&]() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rider_draw(b, RIDER_VIEW_HIDDEN, camera, 1.0f);
        std::vector<unsigned char> rgb(W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        long sum = 0;
        for (unsigned char c : rgb) sum += c;
        return sum;
    };
    long dull = brightness();
    std::vector<unsigned char> white(16 * 16 * 3, 255);
    g_track.lighting.sky[SKY_ENV] = texture_upload(white.data(), 16, 16, 3, 0);
    long shiny = brightness();
    b->models[BIKE_MODEL_FRAME] = frame;
    model_free(mirror);
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
    // The square covers some 5% of the window; the layer adds half of white there.
    EXPECT_GT(shiny, dull + (long)W * H * 3 * 4);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

RiderPathPoint g_test_path[2];

// At the highest debug level the robot path shows as markers: white for the
// point aimed at, light blue for an airborne one.
TEST_P(RiderDrawing, SuperDebugMarksTheRobotPath) {
    BikeState *b = make();
    ASSERT_NE(b, nullptr);
    set_camera(b);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    g_test_path[0] = RiderPathPoint{{(float)p[0] + 2, 0.5f, (float)p[2] - 2.5f}, 20};
    g_test_path[1] = RiderPathPoint{{(float)p[0] + 2, 0.5f, (float)p[2] + 2.5f}, -1};
    auto colours = [&](int level, int *whites, int *blues) {
        g_debug_level = level;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        RiderPath path = {g_test_path, 2, 0};
        rider_draw(b, RIDER_VIEW_HIDDEN, camera, 1.0f, &path);
        g_debug_level = 0;
        std::vector<unsigned char> rgb(W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        *whites = *blues = 0;
        for (int i = 0; i < W * H; i++) {
            const unsigned char *c = &rgb[3 * i];
            *whites += c[0] > 250 && c[1] > 250 && c[2] > 250;
            *blues += std::abs(c[0] - 128) < 3 && std::abs(c[1] - 128) < 3 && c[2] > 250;
        }
    };
    int whites, blues;
    colours(2, &whites, &blues);
    EXPECT_GT(whites, 20);
    EXPECT_GT(blues, 20);
    colours(1, &whites, &blues);
    EXPECT_EQ(0, blues);
    EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
}

INSTANTIATE_TEST_SUITE_P(Paths, RiderDrawing, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Shaders" : "Fixed"; });

}  // namespace
