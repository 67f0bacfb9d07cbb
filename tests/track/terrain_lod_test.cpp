// The level-of-detail errors computed in slices: a small budget gives the
// same arrays as the computation at load, the old errors stay in use until
// a slice run finishes, and a change of heights during a run is followed by
// another run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "track/terrain.h"
#include "track/track_fixture.h"

namespace {

// A hand-made field of size k on g_terrain (terrain_free releases it):
// heights from a fixed pseudo-random generator.
void make_field(int k, float spacing, float amplitude, unsigned seed) {
    unsigned state = seed;
    terrain_make_field(k, spacing, [&](int, int) {
        state = state * 1103515245u + 12345u;
        return amplitude * (float)((state >> 16) & 1023) / 1023.0f;
    });
}

std::vector<float> errors() {
    return std::vector<float>(g_terrain.lod_error, g_terrain.lod_error + terrain_lod_node_count(g_terrain.k));
}

class TerrainLodUpdate : public testing::Test {
protected:
    void TearDown() override { terrain_free(); }
};

TEST_F(TerrainLodUpdate, SlicesEndWithTheSameArraysAsTheFullComputation) {
    struct Row {
        int k;
        int budget;
    } rows[] = {{1, 1}, {2, 7}, {3, 1}, {4, 37}, {5, 500}, {6, 8000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "k " << row.k << " budget " << row.budget);
        make_field(row.k, 1.5f, 6.0f, 7u + row.k);
        ASSERT_EQ(g_terrain.lod_version, g_terrain.version);
        std::vector<float> before = errors();
        // The heights change (a deformation): redo in slices. Until the
        // last slice the errors in use stay those of the old heights.
        size_t points = (size_t)g_terrain.n * g_terrain.n;
        for (size_t p = 0; p < points; p += 3) g_terrain.heights[p] += 2.5f;
        g_terrain.max_height += 2.5f;
        g_terrain.version++;
        int calls = 0;
        bool done = false;
        while (!done && calls < 10000000) {
            done = terrain_lod_update(&g_terrain, row.budget);
            calls++;
            if (!done) {
                ASSERT_EQ(g_terrain.lod_version, -g_terrain.version);
                ASSERT_EQ(0, memcmp(before.data(), g_terrain.lod_error, before.size() * sizeof(float)));
            }
        }
        ASSERT_TRUE(done);
        EXPECT_GT(calls, 1);
        EXPECT_EQ(g_terrain.lod_version, g_terrain.version);
        std::vector<float> sliced = errors();
        EXPECT_NE(0, memcmp(before.data(), sliced.data(), before.size() * sizeof(float)));
        // Nothing left to do: the arrays stay.
        EXPECT_TRUE(terrain_lod_update(&g_terrain, 1));
        EXPECT_EQ(0, memcmp(sliced.data(), g_terrain.lod_error, sliced.size() * sizeof(float)));
        // The computation at load gives exactly the same values.
        terrain_lod_compute(&g_terrain);
        EXPECT_EQ(0, memcmp(sliced.data(), g_terrain.lod_error, sliced.size() * sizeof(float)));
    }
}

TEST_F(TerrainLodUpdate, BudgetBoundsTheWorkOfOneCall) {
    // k = 4: N = 33. Level 0 alone tests 33 * 33 points; with a budget of
    // 100 no call may test much more than 100 plus one row and one node.
    make_field(4, 1.0f, 3.0f, 3);
    g_terrain.version++;
    int calls = 0;
    while (!terrain_lod_update(&g_terrain, 100)) {
        ASSERT_LE(g_terrain.lod_budget, 0);
        ASSERT_GE(g_terrain.lod_budget, -(33 + 10));
        calls++;
    }
    // Work: every node's (W + 1)^2 points, plus 10 a node.
    int64_t work = 10 * terrain_lod_node_count(4);
    for (int d = 0; d <= 4; d++) work += ((int64_t)1 << (2 * d)) * ((32 >> d) + 1) * ((32 >> d) + 1);
    EXPECT_GE(calls, work / (100 + 33 + 10) - 1);
    EXPECT_LE(calls, work / 100 + 1);
}

TEST_F(TerrainLodUpdate, ChangeDuringARunIsFollowedByAnotherRun) {
    make_field(3, 1.0f, 0.0f, 0);   // flat
    std::vector<float> flat = errors();
    g_terrain.version++;
    ASSERT_FALSE(terrain_lod_update(&g_terrain, 20));
    int running = g_terrain.lod_version;
    // A grid point rises in the middle of the run (deformation).
    g_terrain.heights[5 * g_terrain.n + 5] = 4.0f;
    g_terrain.max_height = 4.0f;
    g_terrain.version++;
    // The run goes on for the version it started with and finishes on the
    // old heights of the levels it had measured.
    bool done = false;
    int calls = 0;
    while (g_terrain.lod_version == running && calls++ < 100000) done = terrain_lod_update(&g_terrain, 20);
    EXPECT_FALSE(done);
    EXPECT_EQ(g_terrain.lod_version, g_terrain.version - 1);
    // Then a new run starts and its result covers the raised point.
    while (!terrain_lod_update(&g_terrain, 20) && calls++ < 200000) {
    }
    EXPECT_EQ(g_terrain.lod_version, g_terrain.version);
    std::vector<float> after = errors();
    terrain_lod_compute(&g_terrain);
    EXPECT_EQ(0, memcmp(after.data(), g_terrain.lod_error, after.size() * sizeof(float)));
    EXPECT_GT(after[terrain_lod_level_start(3) + 2 + 2 * 8], flat[terrain_lod_level_start(3) + 2 + 2 * 8]);
}

TEST_F(TerrainLodUpdate, EmptyRecordIsDone) {
    terrain_free();
    EXPECT_TRUE(terrain_lod_update(&g_terrain, 8000));
    terrain_lod_compute(&g_terrain);
}

}  // namespace
