// The roost particle pool and the terrain's deformation: spawning into the
// fixed pool, flight, fade and landing; the smooth bump on the grid, its
// edges, the locked terrain, and what a deformation tells the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "track/content.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track_fixture.h"

namespace {

// The track's first 2000 billboards, as a loaded track has them.
struct RoostBillboards {
    RoostBillboards() {
        g_track.billboards = (Billboard *)calloc(TRACK_ROOST_BILLBOARDS, sizeof(Billboard));
        g_track.billboard_count = TRACK_ROOST_BILLBOARDS;
        roost_particles_clear();
    }
    ~RoostBillboards() {
        free(g_track.billboards);
        g_track.billboards = nullptr;
        g_track.billboard_count = 0;
        roost_particles_clear();
        terrain_free();
    }
};

RoostType dirt_type() {
    RoostType t = {};
    t.kind = ROOST_ROOST;
    t.texture = 7;
    t.size = 0.25f;
    t.grow = 4;
    t.drag = 0.5f;
    t.r = 150, t.g = 108, t.b = 70, t.a = 255;
    t.fade_a = 254;   // -2 a tick, the default
    return t;
}

TEST(Roost, ParticlesFlyFadeAndLandInAFixedPool) {
    terrain_make_field(4, 2, [](int, int) { return 0.0f; });
    RoostBillboards billboards;
    RoostType type = dirt_type();
    // High up and still: it falls, grows and fades for a second.
    float high[3] = {16, 100, 16}, still[3] = {0, 0, 0};
    ASSERT_TRUE(particle_spawn(high, still, &type));
    const Billboard *b = &g_track.billboards[g_roost.active];
    EXPECT_EQ(7u, b->texture);
    EXPECT_EQ(255, b->color[3]);
    for (int i = 0; i < 127; i++) roost_particles_update();
    EXPECT_EQ(1, b->color[3]);
    roost_particles_update();
    EXPECT_EQ(0, b->color[3]);   // fully transparent after 128 ticks, whatever its height
    EXPECT_NEAR(0.25f + 4, b->height, 1e-3);
    EXPECT_LT(b->y, 100 - 12);   // 16 ft of fall in a second, less the drag
    EXPECT_EQ(1, g_roost.active_count);

    // Just above the ground and falling: it lands, is freed, its billboard hidden.
    float low[3] = {8, 0.02f, 8}, down[3] = {0, -5, 0};
    ASSERT_TRUE(particle_spawn(low, down, &type));
    int index = g_roost.active;
    roost_particles_update();
    EXPECT_EQ(1, g_roost.active_count);
    EXPECT_EQ(0u, g_track.billboards[g_roost.particles[index].billboard].texture);

    // The pool never grows: with all 2000 flying the next spawn fails.
    for (int i = g_roost.active_count; i < ROOST_PARTICLES; i++) ASSERT_TRUE(particle_spawn(high, still, &type));
    EXPECT_FALSE(particle_spawn(high, still, &type));
    roost_particles_clear();
    EXPECT_EQ(0, g_roost.active_count);
    for (int i = 0; i < TRACK_ROOST_BILLBOARDS; i++) ASSERT_EQ(0u, g_track.billboards[i].texture);
    // A particle whose numbers are not finite never stays in the air.
    float lost[3] = {NAN, NAN, NAN};
    ASSERT_TRUE(particle_spawn(lost, lost, &type));
    roost_particles_update();
    EXPECT_EQ(0, g_roost.active_count);
}

TEST(Roost, DeformationIsASmoothBumpInsideTheGrid) {
    terrain_make_field(4, 2, [](int, int) { return 5.0f; });
    Terrain *t = &g_terrain;
    int32_t version = t->version;
    // Radius 4 on a 2 ft grid at grid point (10, 12): the 4 x 4 points from
    // (9, 11) take part, those nearer than the radius change, the centre by
    // the full amount.
    terrain_deform(20, 24, 4, 1);
    int changed = 0;
    for (int j = 0; j < t->n; j++) {
        for (int i = 0; i < t->n; i++) {
            float d = t->heights[(size_t)j * t->n + i] - 5;
            if (d == 0) continue;
            changed++;
            EXPECT_TRUE(i >= 9 && i <= 12 && j >= 11 && j <= 14) << i << "," << j;
            double s = sqrt((i - 10.0) * (i - 10.0) + (j - 12.0) * (j - 12.0)) / 2;
            EXPECT_NEAR(d, 2 * s * s * s - 3 * s * s + 1, 1e-5) << i << "," << j;
        }
    }
    EXPECT_EQ(9, changed);
    EXPECT_FLOAT_EQ(6, t->heights[12 * t->n + 10]);
    EXPECT_FLOAT_EQ(6, t->max_height);
    EXPECT_TRUE(t->edited);
    EXPECT_EQ(version + 1, t->version);
    EXPECT_TRUE(t->stale);
    EXPECT_TRUE(t->stale_i0 <= 8 && t->stale_i1 >= 13 && t->stale_j0 <= 10 && t->stale_j1 >= 15);
    terrain_deform(20, 24, 4, -2);
    EXPECT_FLOAT_EQ(4, t->heights[12 * t->n + 10]);
    EXPECT_FLOAT_EQ(4, t->min_height);

    // At and past the edge only points inside change; far away, nothing.
    terrain_deform(0, 0, 6, 1);
    EXPECT_FLOAT_EQ(6, t->heights[0]);
    terrain_deform(-1000, 5, 6, 1);
    terrain_deform(NAN, 5, 6, 1);
    terrain_deform(5, 5, 1e30f, 1);   // every point, once
    // Locked: nothing is written.
    float before = t->heights[40];
    version = t->version;
    t->locked = true;
    terrain_deform(4, 4, 6, 3);
    EXPECT_EQ(before, t->heights[40]);
    EXPECT_EQ(version, t->version);
    terrain_free();
}

}  // namespace
