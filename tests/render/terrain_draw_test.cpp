// The terrain mesh: which quadtree nodes split for a camera (checked on the
// split flags, without GL), and what a headless render shows: no sky through
// the ground, nothing drawn behind the camera.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "files/image.h"
#include "files/texture.h"
#include "platform/window_fixture.h"
#include "render/gl_ext.h"
#include "render/ground_cache.h"
#include "render/terrain_draw.h"
#include "render/view.h"
#include "track/terrain.h"
#include "track/track_fixture.h"

namespace {


float flat(int, int) { return 0.0f; }

// Hills and a pseudo-random roughness, never below 0.
float bumpy(int i, int j) {
    unsigned h = ((unsigned)i * 73856093u) ^ ((unsigned)j * 19349663u);
    h = h * 2654435761u;
    float noise = (float)((h >> 20) & 255) / 255.0f;
    return 3.0f + 2.0f * sinf(i * 0.37f) * cosf(j * 0.23f) + 1.5f * noise;
}

// What the flags make of the field: the pieces drawn (an unsplit child of a
// split node, drawn by its parent's fan, or a split node of the finest
// level) and the split nodes reached from the root.
struct Mesh {
    struct Node {
        int d, a, b;
    };
    std::vector<Node> split;    // reached from the root with their flag set
    std::vector<Node> pieces;
};

void walk(const Terrain *t, int d, int a, int b, Mesh *mesh) {
    mesh->split.push_back({d, a, b});
    if (d == t->k) {
        mesh->pieces.push_back({d, a, b});
        return;
    }
    for (int c = 0; c < 4; c++) {
        int ca = 2 * a + (c & 1), cb = 2 * b + (c >> 1);
        if (terrain_node_split(t, d + 1, ca, cb)) walk(t, d + 1, ca, cb, mesh);
        else mesh->pieces.push_back({d + 1, ca, cb});
    }
}

Mesh mesh_for(const float camera[3]) {
    terrain_subdivide(&g_terrain, camera);
    Mesh mesh;
    EXPECT_TRUE(terrain_node_split(&g_terrain, 0, 0, 0));
    walk(&g_terrain, 0, 0, 0, &mesh);
    return mesh;
}

// Node side and horizontal distance from the camera to its centre, in feet.
float node_side(int d) { return g_terrain.world_size / (float)(1 << d); }
float node_distance(const Mesh::Node &node, const float camera[3]) {
    float side = node_side(node.d);
    float dx = (node.a + 0.5f) * side - camera[0], dz = (node.b + 0.5f) * side - camera[2];
    return sqrtf(dx * dx + dz * dz);
}

class TerrainMesh : public testing::Test {
protected:
    void TearDown() override { terrain_free(); }
};

TEST_F(TerrainMesh, FlatFieldSplitsOnlyNearTheCamera) {
    // k = 8, 2 ft spacing: a 1024 ft field.
    float camera[3] = {300.0f, 6.0f, 700.0f};
    terrain_make_field(8, 2.0f, flat);
    Mesh flat_mesh = mesh_for(camera);
    // Full detail under the camera: the finest node there is split (the
    // forced texture window), and so are its neighbours.
    int cx = (int)(camera[0] / 4.0f), cz = (int)(camera[2] / 4.0f);
    for (int dz = -1; dz <= 1; dz++) {
        for (int dx = -1; dx <= 1; dx++) EXPECT_TRUE(terrain_node_split(&g_terrain, 8, cx + dx, cz + dz));
    }
    // The far field is a few large fans.
    size_t far_pieces = 0;
    for (const Mesh::Node &p : flat_mesh.pieces) {
        float distance = node_distance(p, camera);
        if (distance > 256.0f) {
            far_pieces++;
            EXPECT_GE(node_side(p.d), 64.0f) << p.d << ":" << p.a << "," << p.b;
        }
        // A piece is never much smaller than its distance asks for.
        EXPECT_GE(node_side(p.d) * 16.0f, distance) << p.d << ":" << p.a << "," << p.b;
    }
    EXPECT_LT(far_pieces, 120u);
    EXPECT_LT(flat_mesh.pieces.size(), 700u);

    // The same field made rough splits much further out.
    terrain_make_field(8, 2.0f, bumpy);
    Mesh rough = mesh_for(camera);
    EXPECT_GT(rough.pieces.size(), 3 * flat_mesh.pieces.size());
}

// Every split node's neighbours of the same level are drawn (their parents
// split), so leaves differ by at most one level; and the midpoints at the
// ends of a run of unsplit quadrants are emitted.
void check_no_t_junctions(const Mesh &mesh) {
    const Terrain *t = &g_terrain;
    static const int edges[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (const Mesh::Node &x : mesh.split) {
        if (x.d == 0) continue;
        for (const auto &e : edges) {
            int na = x.a + e[0], nb = x.b + e[1], side = 1 << x.d;
            if (na < 0 || nb < 0 || na >= side || nb >= side) continue;
            ASSERT_TRUE(terrain_node_split(t, x.d - 1, na / 2, nb / 2))
                << "level " << x.d << " node " << x.a << "," << x.b << " beside " << na << "," << nb;
        }
        // Its parent draws fans over its unsplit siblings: the parent's
        // edge midpoints next to this child must be there.
        int pa = x.a / 2, pb = x.b / 2, pside = 1 << (x.d - 1);
        int across_x = pa + ((x.a & 1) ? 1 : -1), across_z = pb + ((x.b & 1) ? 1 : -1);
        if (across_x >= 0 && across_x < pside) {
            EXPECT_TRUE(terrain_node_split(t, x.d - 1, across_x, pb));
        }
        if (across_z >= 0 && across_z < pside) {
            EXPECT_TRUE(terrain_node_split(t, x.d - 1, pa, across_z));
        }
    }
}

TEST_F(TerrainMesh, NeighbouringLeavesDifferByAtMostOneLevel) {
    struct Row {
        int k;
        float spacing;
        float detail;
    } fields[] = {{2, 1.0f, 0.0025f}, {3, 1.0f, 0.0025f}, {5, 1.0f, 0.01f}, {6, 2.0f, 0.0025f}, {8, 2.0f, 0.0025f},
                  {9, 2.0f, 0.0025f}, {9, 2.0f, 0.05f}};
    for (const Row &f : fields) {
        terrain_make_field(f.k, f.spacing, bumpy, f.detail);
        float w = g_terrain.world_size;
        float cameras[][3] = {{w / 2, 10, w / 2}, {0, 5, 0}, {w, 5, w}, {w * 0.3f, 40, w * 0.8f},
                              {-60, 10, -30}, {w + 100, 3, w * 0.5f}, {w * 0.51f, 500, w * 0.49f}};
        for (const auto &camera : cameras) {
            SCOPED_TRACE(testing::Message() << "k " << f.k << " detail " << f.detail << " camera " << camera[0]
                                            << "," << camera[2]);
            Mesh mesh = mesh_for(camera);
            check_no_t_junctions(mesh);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(TerrainMesh, ForcedWindowsNestAtEveryCameraCell) {
    // On a flat field the forced texture windows make most of the mesh;
    // walk the camera over every few cells of a k = 6 field and past its edges.
    terrain_make_field(6, 1.0f, flat);
    for (int cz = -5; cz < 135; cz += 3) {
        for (int cx = -5; cx < 135; cx += 2) {
            float camera[3] = {cx + 0.5f, 2.0f, cz + 0.5f};
            SCOPED_TRACE(testing::Message() << "cell " << cx << "," << cz);
            Mesh mesh = mesh_for(camera);
            check_no_t_junctions(mesh);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(TerrainMesh, RaisedPointChangesTheMeshOnlyAfterTheRunFinished) {
    terrain_make_field(6, 2.0f, flat);   // 256 ft
    float camera[3] = {20.0f, 5.0f, 20.0f};
    terrain_subdivide(&g_terrain, camera);
    size_t bytes = ((size_t)terrain_lod_node_count(6) + 7) / 8;
    std::vector<uint8_t> before(g_terrain.node_flags, g_terrain.node_flags + bytes);
    // A spike far from the camera, where the flat field has large nodes.
    int spike = 107 * g_terrain.n + 105;
    ASSERT_FALSE(terrain_node_split(&g_terrain, 6, 52, 53));
    g_terrain.heights[spike] = 40.0f;
    g_terrain.max_height = 40.0f;
    g_terrain.version++;
    int slices = 0;
    while (!terrain_lod_update(&g_terrain, 2000)) {
        slices++;
        terrain_subdivide(&g_terrain, camera);
        ASSERT_EQ(0, memcmp(before.data(), g_terrain.node_flags, bytes)) << "slice " << slices;
    }
    EXPECT_GT(slices, 5);
    terrain_subdivide(&g_terrain, camera);
    EXPECT_NE(0, memcmp(before.data(), g_terrain.node_flags, bytes));
    // Down to the finest level at the spike.
    EXPECT_TRUE(terrain_node_split(&g_terrain, 6, 52, 53));
}

TEST_F(TerrainMesh, SmallFieldsStayInRange) {
    for (int k = 0; k <= 6; k++) {
        SCOPED_TRACE(k);
        terrain_make_field(k, 1.0f, bumpy);
        float w = g_terrain.world_size;
        float cameras[][3] = {{w / 2, 10, w / 2}, {-100, 10, -100}, {w + 100, 10, w + 100}};
        for (const auto &camera : cameras) {
            Mesh mesh = mesh_for(camera);
            EXPECT_FALSE(mesh.pieces.empty());
            // Only node indices of the field: no flag past the last node.
            int nodes = terrain_lod_node_count(k);
            for (int bit = nodes; bit < (nodes + 7) / 8 * 8; bit++) {
                EXPECT_EQ(0, g_terrain.node_flags[bit / 8] & (1 << bit % 8));
            }
        }
    }
}

// --- drawing ------------------------------------------------------------------------

// Rows of the camera's axes in world coordinates (right, up, back).
struct View {
    float rotation[9];
};
const View k_down = {{1, 0, 0, 0, 0, -1, 0, 1, 0}};
const View k_up = {{1, 0, 0, 0, 0, 1, 0, -1, 0}};
const View k_east = {{0, 0, 1, 0, 1, 0, -1, 0, 0}};    // looking along +x
const View k_west = {{0, 0, -1, 0, 1, 0, 1, 0, 0}};    // looking along -x

class TerrainDraw : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_NE(nullptr, open(SIZE, SIZE, 32));
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        gl_detect();
        ground_cache_free();
        saved_flags = g_render_flags;
        g_render_flags.terrain_shaders = false;
    }
    void TearDown() override {
        EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
        g_render_flags = saved_flags;
        ground_cache_free();
        terrain_free();
        textures_free();
        TerrainOptions options = {0.0025f, 128, false, false, 0, false};
        terrain_set_options(&options);
        WindowFixture::TearDown();
    }
    // A 90 degree view from the camera, cleared to the sky colour, then the terrain.
    void render(const float camera[3], const View &view) {
        glViewport(0, 0, SIZE, SIZE);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 5000.0);
        glMatrixMode(GL_MODELVIEW);
        const float *r = view.rotation;
        float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
        glLoadMatrixf(m);
        glTranslatef(-camera[0], -camera[1], -camera[2]);
        terrain_draw(camera, view.rotation);
        pixels.assign((size_t)SIZE * SIZE * 3, 0);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }
    bool sky_at(int x, int y) const {
        const uint8_t *p = &pixels[((size_t)y * SIZE + x) * 3];
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
    static const int SIZE = 256;
    std::vector<uint8_t> pixels;
    RenderFlags saved_flags;
};

TEST_F(TerrainDraw, NoSkyShowsThroughABumpyFieldFromAbove) {
    struct Row {
        int k;
        float detail;
        float camera[3];
        bool immediate;
    } rows[] = {
        {5, 0.0025f, {32, 80, 32}, false},
        {5, 0.0025f, {32, 80, 32}, true},
        {5, 0.03f, {20, 40, 25}, false},
        {6, 0.01f, {70, 100, 50}, false},
        {7, 0.05f, {128, 200, 128}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "k " << row.k << " camera " << row.camera[0] << "," << row.camera[1]
                                        << "," << row.camera[2] << (row.immediate ? " immediate" : " arrays"));
        terrain_make_field(row.k, 1.0f, bumpy, row.detail);
        g_render_flags.immediate_mode = row.immediate;
        render(row.camera, k_down);
        EXPECT_GT(g_terrain_stats.triangles, 0);
        EXPECT_EQ(0, g_terrain_stats.texture_changes);
        // The field's square on the ground plane (heights are above 0, so
        // every ray through it crosses the surface), looking straight down
        // with up on the screen toward -z.
        float w = g_terrain.world_size, cy = row.camera[1];
        auto sx = [&](float x) { return SIZE / 2.0f + (x - row.camera[0]) / cy * (SIZE / 2.0f); };
        auto sy = [&](float z) { return SIZE / 2.0f + (row.camera[2] - z) / cy * (SIZE / 2.0f); };
        int x0 = (int)ceilf(fmaxf(sx(0), 0)) + 1, x1 = (int)floorf(fminf(sx(w), SIZE - 1)) - 1;
        int y0 = (int)ceilf(fmaxf(sy(w), 0)) + 1, y1 = (int)floorf(fminf(sy(0), SIZE - 1)) - 1;
        ASSERT_LT(x0 + 20, x1);
        ASSERT_LT(y0 + 20, y1);
        int holes = 0;
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) holes += sky_at(x, y);
        }
        EXPECT_EQ(0, holes);
        // Without ground textures the baked light shows on a mid grey.
        const uint8_t *mid = &pixels[((size_t)(y0 + y1) / 2 * SIZE + (x0 + x1) / 2) * 3];
        EXPECT_NEAR(60, mid[0], 2);
        EXPECT_NEAR(60, mid[2], 2);
        // Past the field's edge the sky stays.
        if (sx(w) < SIZE - 4) {
            EXPECT_TRUE(sky_at(SIZE - 2, SIZE / 2));
        }
    }
}

TEST_F(TerrainDraw, NodesBehindTheCameraAreNotDrawn) {
    terrain_make_field(6, 2.0f, bumpy);   // heights 0.5 .. 6.5, 256 ft
    float middle[3] = {128, 20, 128};
    uint32_t stamp = ground_cache_frame_stamp();
    render(middle, k_down);
    EXPECT_EQ(stamp + 1, ground_cache_frame_stamp());
    int all = g_terrain_stats.triangles;
    ASSERT_GT(all, 100);
    // Looking straight down from above the field everything lies ahead; the
    // same count with vertex arrays or glBegin.
    g_render_flags.immediate_mode = true;
    render(middle, k_down);
    EXPECT_EQ(all, g_terrain_stats.triangles);
    g_render_flags.immediate_mode = false;
    // Looking straight up from above the highest point nothing does.
    render(middle, k_up);
    EXPECT_EQ(0, g_terrain_stats.triangles);
    EXPECT_EQ(0, g_terrain_stats.fans);
    // Looking east or west from the middle: each half, overlapping at the
    // nodes that straddle the camera's plane.
    render(middle, k_east);
    int east = g_terrain_stats.triangles;
    render(middle, k_west);
    int west = g_terrain_stats.triangles;
    EXPECT_GT(east, 0);
    EXPECT_GT(west, 0);
    EXPECT_LT(east, all);
    EXPECT_LT(west, all);
    EXPECT_GE(east + west, all);
    // From beyond the west edge looking east the whole field is ahead.
    float outside[3] = {-30, 20, 128};
    render(outside, k_down);
    int all_outside = g_terrain_stats.triangles;
    render(outside, k_east);
    EXPECT_EQ(all_outside, g_terrain_stats.triangles);
    render(outside, k_west);
    EXPECT_EQ(0, g_terrain_stats.triangles);
}

TEST_F(TerrainDraw, GroundTexturesFollowTheTileMap) {
    // A k = 6 field (128 ft) whose tiles make a checkerboard of 8 ft squares,
    // red and blue, lit at a factor of about 1.
    use_data_dirs(dir / "xdg", dir / "data");
    texture_set_options(0, 0, false);
    for (int c = 0; c < 2; c++) {
        std::vector<unsigned char> px(16 * 16 * 4, 255);
        for (size_t p = 0; p < px.size(); p += 4) px[p] = c == 0 ? 255 : 0, px[p + 1] = 0, px[p + 2] = c == 0 ? 0 : 255;
        ASSERT_TRUE(png_write_rgba((dir / (c == 0 ? "data/red.png" : "data/blue.png")).c_str(), px.data(), 16, 16, 4,
                                   nullptr));
    }
    int k = 6, n = grid_points(k), r = 1 << k;
    auto square = [](int u, int v) { return ((u / 4) + (v / 4)) & 1; };   // tile square -> tile
    std::string map((size_t)r * r, '\0');
    for (int v = 0; v < r; v++) {
        for (int u = 0; u < r; u++) map[(size_t)v * r + u] = (char)square(u, v);
    }
    write_file(dir / "data/chk/terrain.hf", "6 1.0 0 10\n");
    write_file(dir / "data/chk/shadingx2.ppm", ppm(n, n, 128));
    write_file(dir / "data/chk/texturelist", "red.png\nblue.png\n");
    write_file(dir / "data/chk/tilemap", map);
    TerrainOptions options = {0.0025f, 128, false, true, 0, g_gl.framebuffer_object};
    terrain_set_options(&options);
    ASSERT_TRUE(terrain_load("@chk", TERRAIN_UPDATE_SOFTWARE));
    g_render_flags.ground_finest_level = 0;
    g_render_flags.ground_mipmaps = false;
    float camera[3] = {40, 70, 50};
    for (int frame = 0; frame < 120; frame++) ground_cache_update(camera);
    render(camera, k_down);
    EXPECT_GT(g_terrain_stats.texture_changes, 0);
    EXPECT_LE(g_terrain_stats.texture_changes, g_terrain_stats.fans);
    // The middle of every checker square on screen shows its colour.
    int checked = 0;
    for (int q = 0; q < 16; q++) {
        for (int p = 0; p < 16; p++) {
            float x = p * 8 + 4, z = q * 8 + 4;
            int sx = (int)(SIZE / 2.0f + (x - camera[0]) / camera[1] * (SIZE / 2.0f));
            int sy = (int)(SIZE / 2.0f + (camera[2] - z) / camera[1] * (SIZE / 2.0f));
            if (sx < 0 || sy < 0 || sx >= SIZE || sy >= SIZE) continue;
            const uint8_t *px = &pixels[((size_t)sy * SIZE + sx) * 3];
            bool red = square(4 * p + 2, 4 * q + 2) == 0;
            EXPECT_GT(red ? px[0] : px[2], 180) << "square " << p << "," << q;
            EXPECT_LT(red ? px[2] : px[0], 70) << "square " << p << "," << q;
            checked++;
        }
    }
    EXPECT_GT(checked, 60);
}

}  // namespace
