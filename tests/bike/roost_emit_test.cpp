// What the wheels throw and wear: roost counts, the slip threshold, the
// spread of a spinning and a skidding tyre, the splash of a wheel at rest,
// an empty first roost type, absurd "roost" values; and erosion digging at
// the contact and heaping against the force, deferred until the bike has
// moved on, and nothing at all on a locked terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bike/bike_fixture.h"
#include "bike/roost_emit.h"
#include "bike/tire.h"
#include "track/content.h"
#include "track/roost.h"

namespace {

class RoostEmit : public BikeFixture {
protected:
    void SetUp() override {
        BikeFixture::SetUp();
        g_track.billboards = (Billboard *)calloc(TRACK_ROOST_BILLBOARDS, sizeof(Billboard));
        g_track.billboard_count = TRACK_ROOST_BILLBOARDS;
        roost_particles_clear();
        roost_random_seed(1);
        bike = make();
        ASSERT_NE(nullptr, bike);
        run(64);   // settled on the ground
        type = &g_terrain.tiles[0].roost[0];
        g_terrain.tiles[0].roost[1].kind = ROOST_NONE;
    }
    void TearDown() override {
        roost_particles_clear();
        free(g_track.billboards);
        g_track.billboards = nullptr;
        g_track.billboard_count = 0;
        BikeFixture::TearDown();
    }
    // The rear wheel as the contact pass left it, its surface sliding at
    // speed against the ground along -z.
    WheelState *rear(float slide) {
        WheelState *w = &bike->wheels[1];
        w->contact_vel[0] = 0, w->contact_vel[1] = 0, w->contact_vel[2] = slide;
        w->contact_depth = 0.05f;
        return w;
    }
    // Particles one emission makes.
    int emitted(WheelState *w, int n, float spread = 2 * (float)M_PI) {
        roost_particles_clear();
        roost_emit(w, true, n, spread, 0);
        return g_roost.active_count;
    }
    BikeState *bike;
    RoostType *type;
};

TEST_F(RoostEmit, CountsAndTheSlipThreshold) {
    type->kind = ROOST_ROOST;
    type->slip_threshold = 4;
    type->count = 2.5f;
    EXPECT_EQ(0, emitted(rear(3), 10));   // sliding at 3 ft/s under 4: nothing
    int twos = 0, threes = 0;
    for (int i = 0; i < 400; i++) {
        int c = emitted(rear(5), 10);
        twos += c == 2;
        threes += c == 3;
    }
    EXPECT_EQ(400, twos + threes);
    EXPECT_NEAR(0.5, twos / 400.0, 0.08);
    for (int i = 0; i < 20; i++) EXPECT_EQ(1, emitted(rear(5), 1));   // a budget of one
    // A tile whose first type is empty throws nothing, whatever follows.
    g_terrain.tiles[0].roost[1] = *type;
    type->kind = ROOST_NONE;
    EXPECT_EQ(0, emitted(rear(20), 10));
    // Off the ground: nothing.
    type->kind = ROOST_ROOST;
    WheelState *w = rear(20);
    w->contact_depth = 0;
    EXPECT_EQ(0, emitted(w, 10));
}

TEST_F(RoostEmit, ASpinningTyreThrowsWithinItsSpreadAndASkidWithinPiOver64) {
    RoostType t = *type;
    t.slow_angle = (float)M_PI / 2, t.fast_angle = (float)M_PI / 16, t.slow_speed = 0, t.fast_speed = 64;
    EXPECT_FLOAT_EQ((float)M_PI / 16, roost_spread(&t, 2 * (float)M_PI, 64, true));
    EXPECT_FLOAT_EQ((float)M_PI / 8, roost_spread(&t, (float)M_PI / 8, 0, true));   // the front wheel's limit
    EXPECT_FLOAT_EQ((float)M_PI / 64, roost_spread(&t, 2 * (float)M_PI, 64, false));
    t.slow_speed = t.fast_speed = 10;   // equal speeds: a step, not a division by zero
    EXPECT_FLOAT_EQ(t.fast_angle, roost_spread(&t, 7, 11, true));
    EXPECT_FLOAT_EQ(t.slow_angle, roost_spread(&t, 7, 9, true));

    // One particle at a time leaves from the tyre's surface behind the
    // contact, never further round than the spread.
    *type = t;
    type->slow_angle = type->fast_angle = (float)M_PI / 16;
    type->count = 1;
    type->slip_threshold = 0;
    const dReal *c = dBodyGetPosition(bike->wheels[1].body);
    for (int i = 0; i < 50; i++) {
        WheelState *w = rear(-30);   // the surface runs backwards as the wheel drives forwards
        dBodySetLinearVel(w->body, 0, 0, -10);
        ASSERT_EQ(1, emitted(w, 1));
        const RoostParticle &p = g_roost.particles[g_roost.active];
        double a[3] = {p.position[0] - c[0], p.position[1] - c[1], p.position[2] - c[2]};
        double b[3] = {w->contact_pos[0] - c[0], w->contact_pos[1] - c[1], w->contact_pos[2] - c[2]};
        double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
                        sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
        EXPECT_GE(cosine, cos(M_PI / 16) - 1e-4);
    }
}

TEST_F(RoostEmit, SplashesSprayToBothSidesAndAWheelAtRestThrowsUp) {
    type->kind = ROOST_SPLASH;
    type->count = 4;
    type->randomize = 0;
    type->vscale = 1;
    WheelState *w = rear(0);
    w->contact_normal[0] = 0, w->contact_normal[1] = 1, w->contact_normal[2] = 0;
    dBodySetLinearVel(w->body, 0, 0, -20);
    ASSERT_EQ(4, emitted(w, 10));
    int left = 0, right = 0;
    for (int i = g_roost.active; i >= 0; i = g_roost.particles[i].next) {
        const float *v = g_roost.particles[i].velocity;
        EXPECT_GE(v[1], 0);                                   // up
        EXPECT_NEAR(fabs(v[0]), v[1], 1e-3);                  // at 45 degrees to the side
        left += v[0] < 0;
        right += v[0] > 0;
    }
    EXPECT_EQ(2, left);
    EXPECT_EQ(2, right);
    // At rest along the ground: the type's randomness straight from the
    // contact, nothing thrown sideways by a direction that does not exist.
    dBodySetLinearVel(w->body, 0, 0, 0);
    type->randomize = 2;
    ASSERT_EQ(4, emitted(w, 10));
    for (int i = g_roost.active; i >= 0; i = g_roost.particles[i].next) {
        const RoostParticle &p = g_roost.particles[i];
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(w->contact_pos[k], p.position[k]);
            EXPECT_LE(fabs(p.velocity[k]), 1.0f);
        }
    }
}

TEST_F(RoostEmit, AbsurdRoostValuesAreHeldToTheirRanges) {
    RoostType t;
    TileLoad how = {TERRAIN_UPDATE_COPY, false};
    roost_set_defaults(&t, &how);
    roost_parse("count=1e9 size=-5 slow_speed=nan drag=1e30 fast_angle=inf fade_a=nan", &t, &how);
    EXPECT_EQ(1000, t.count);
    EXPECT_EQ(0, t.size);
    EXPECT_EQ(0, t.slow_speed);   // kept
    EXPECT_EQ(128, t.drag);
    EXPECT_FLOAT_EQ(0.19634955f, t.fast_angle);
    EXPECT_EQ(254, t.fade_a);
    // Even so, one tick of a full budget fills no more than the pool.
    *type = t;
    type->slip_threshold = 0;
    for (int i = 0; i < 3; i++) roost_emit(rear(50), true, 10, 7, i);
    EXPECT_LE(g_roost.active_count, ROOST_PARTICLES);
}

TEST_F(RoostEmit, ErosionDigsAtTheContactAndHeapsAgainstTheForceOnceTheBikeHasGone) {
    // A 2 ft grid with the default erosion values, the bike parked far
    // from the sample (its own wheels' samples wait behind it in the queue).
    std::string header = "7 2 0 10\n";
    put("flat2", "terrain.hf", header);
    put("flat2", "shading.ppm", ppm(grid_points(7), grid_points(7), 100));
    put("flat2", "tileinfo", "texture @dirt.png\naddtile\n");
    put("flat2", "tilemap", std::string(128 * 128, '\0'));
    for (BikeState *b : bikes) bike_free(b);
    bikes.clear();
    ASSERT_TRUE(terrain_load("@flat2", TERRAIN_UPDATE_COPY));
    const float *e = g_terrain.tiles[0].erosion;
    ASSERT_EQ(1.0f, e[ERODE_DEPTH]);
    ASSERT_EQ(2.0f, e[ERODE_DISPLACEMENT]);
    ASSERT_EQ(4.0f, e[ERODE_RADIUS]);
    bike = make("crf450(2013)", 300, 300);
    Terrain *t = &g_terrain;
    auto h = [&](int i, int j) { return t->heights[(size_t)j * t->n + i]; };
    float before_dig = h(50, 50), before_heap = h(50, 51);
    // Full force (above erode_upper) along -z at (100, 100): soil moves to +z.
    ErosionQueue *q = &bike->erosion;
    q->samples[q->write] = ErosionSample{100, 100, 0, -200};
    q->write = (q->write + 1) % EROSION_QUEUE_SLOTS;
    erosion_step(bike, 100);
    float a = 100.0f / 2048;
    // The dig's bump is half as high 2 ft away (radius 4 ft), and so the heap's.
    EXPECT_NEAR(-a * 0.5f, h(50, 50) - before_dig, 1e-5);
    EXPECT_NEAR(a * 0.5f, h(50, 51) - before_heap, 1e-5);
    // One step the other way the dig is half and the heap (4 ft off) none.
    EXPECT_NEAR(-a * 0.5f, h(50, 49) - before_dig, 1e-5);

    // A sample within 10 ft of the bike waits.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    q->read = q->write = 0;
    q->samples[q->write] = ErosionSample{(float)p[0] + 3, (float)p[2], 0, -200};
    q->write = 1;
    int32_t version = t->version;
    erosion_step(bike, 100);
    EXPECT_EQ(0, q->read);
    EXPECT_EQ(version, t->version);

    // Locked: the samples go, the heights stay.
    q->read = q->write = 0;
    q->samples[0] = ErosionSample{120, 120, 0, -200};
    q->write = 1;
    t->locked = true;
    float kept = h(60, 60);
    erosion_step(bike, 100);
    EXPECT_EQ(1, q->read);
    EXPECT_EQ(kept, h(60, 60));
    t->locked = false;
}

}  // namespace
