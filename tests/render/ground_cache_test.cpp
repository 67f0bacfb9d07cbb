// The ground texture cache on a headless GL window: small track directories
// loaded with each texture update method, the cache's render counters, and
// the composed pictures read back from the textures.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "files/image.h"
#include "files/texture.h"
#include "platform/window_fixture.h"
#include "render/gl_ext.h"
#include "render/ground_cache.h"
#include "render/shaders.h"
#include "render/view.h"
#include "track/content.h"
#include "track/terrain.h"
#include "track/track_fixture.h"

namespace {

struct Rgb {
    int r, g, b;
};

// Tile pictures: 16 x 16, quadrants red (top-left), green (top-right),
// blue (bottom-left), white (bottom-right); "plain" is one grey.
std::vector<unsigned char> quadrant_picture() {
    std::vector<unsigned char> px(16 * 16 * 4);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            unsigned char *p = &px[(y * 16 + x) * 4];
            int q = (y >= 8) * 2 + (x >= 8);
            static const unsigned char k_colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            p[0] = k_colors[q][0], p[1] = k_colors[q][1], p[2] = k_colors[q][2], p[3] = 255;
        }
    }
    return px;
}

class GroundCache : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        use_data_dirs(dir / "xdg", dir / "data");
        console_clear();
        saved_flags = g_render_flags;
        g_render_flags.ground_finest_level = 0;
        g_render_flags.ground_mipmaps = false;
        g_render_flags.terrain_shaders = false;
        ASSERT_NE(nullptr, open(256, 256));
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        gl_detect();
        texture_set_options(0, 0, false);
        std::vector<unsigned char> quad = quadrant_picture();
        ASSERT_TRUE(png_write_rgba((dir / "data/quad.png").c_str(), quad.data(), 16, 16, 4, nullptr));
        std::vector<unsigned char> grey(16 * 16 * 4, 160);
        ASSERT_TRUE(png_write_rgba((dir / "data/plain.png").c_str(), grey.data(), 16, 16, 4, nullptr));
        // A decal: left half yellow, right half cyan, opaque.
        std::vector<unsigned char> decal(8 * 8 * 4);
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                unsigned char *p = &decal[(y * 8 + x) * 4];
                p[0] = x < 4 ? 255 : 0, p[1] = 255, p[2] = x < 4 ? 0 : 255, p[3] = 255;
            }
        }
        ASSERT_TRUE(png_write_rgba((dir / "data/decal.png").c_str(), decal.data(), 8, 8, 4, nullptr));
    }
    void TearDown() override {
        ground_cache_free();
        terrain_free();
        free(g_track.decals);
        g_track.decals = nullptr;
        g_track.decal_count = g_track.decal_capacity = 0;
        TerrainOptions options = {0.0025f, 128, false, false, 0, false};
        terrain_set_options(&options);
        shaders_delete();
        textures_free();
        g_render_flags = saved_flags;
        EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
        WindowFixture::TearDown();
    }

    void put(const std::string &track, const std::string &file, const std::string &bytes) {
        write_file(dir / ("data/" + track + "/" + file), bytes);
    }
    // A flat track of size k with shading 100 (a light factor of 200/255),
    // the tiles of the texture list and the tile map from a function of
    // the tile square.
    template <class F>
    void track(const std::string &name, int k, const std::string &texturelist, F tile_of) {
        int n = grid_points(k), r = 1 << k;
        put(name, "terrain.hf", std::to_string(k) + " 1.0 0 10\n");
        put(name, "shadingx2.ppm", ppm(n, n, 100));
        put(name, "texturelist", texturelist);
        std::string map((size_t)r * r, '\0');
        for (int v = 0; v < r; v++) {
            for (int u = 0; u < r; u++) map[(size_t)v * r + u] = (char)tile_of(u, v);
        }
        put(name, "tilemap", map);
    }
    void load(const std::string &name, int method, int size, bool shaders = false) {
        TerrainOptions options = {0.0025f, size, shaders, true, 0, g_gl.framebuffer_object};
        terrain_set_options(&options);
        ASSERT_TRUE(terrain_load(("@" + name).c_str(), method));
        ASSERT_EQ(method, g_terrain.update_method);
    }
    // One decal over world (6..14, 4..8): the picture's first coordinate
    // along +x.
    void add_decal() {
        Decal d;
        memset(&d, 0, sizeof d);
        d.x = 10, d.z = 6, d.angle = 0, d.size = 4, d.aspect = 2;
        if (g_terrain.update_method == TERRAIN_UPDATE_SOFTWARE) {
            CachedImage image;
            ASSERT_TRUE(image_load("@decal.png", &image));
            d.pixels = image.pixels, d.width = image.width, d.height = image.height;
        } else {
            d.texture = texture_load("@decal.png");
            ASSERT_NE(0u, d.texture);
        }
        free(g_track.decals);
        g_track.decals = (Decal *)malloc(sizeof d);
        g_track.decals[0] = d;
        g_track.decal_count = g_track.decal_capacity = 1;
    }
    // Runs updates until one renders nothing; the levels rendered, in order.
    std::vector<int> settle(const float camera[3], int limit = 400) {
        std::vector<int> levels;
        for (int i = 0; i < limit; i++) {
            int before = g_ground_stats.rendered;
            ground_cache_update(camera);
            ground_cache_next_frame();
            int rendered = g_ground_stats.rendered - before;
            if (rendered == 0) break;
            // Only a new cache's first frame renders its blocks besides one set.
            if (i > 0) {
                EXPECT_EQ(1, rendered) << "more than one texture set in a frame";
            }
            for (int b = 1; b < rendered; b++) levels.push_back(GROUND_BLOCK_LEVEL);
            levels.push_back(g_ground_stats.last_level);
        }
        return levels;
    }
    static std::vector<unsigned char> read_texture(TextureId id, int size) {
        std::vector<unsigned char> px((size_t)size * size * 3);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    static Rgb texel(const std::vector<unsigned char> &px, int size, int u, int v) {
        const unsigned char *p = &px[((size_t)v * size + u) * 3];
        return {p[0], p[1], p[2]};
    }

    RenderFlags saved_flags;
};

TEST_F(GroundCache, NothingWithoutATerrain) {
    float camera[3] = {0, 0, 0};
    ground_cache_update(camera);
    GroundTexture out = {};
    EXPECT_FALSE(ground_texture_for(0, 0, 2, &out));
}

// Blocks in the first frame, then one level texture a frame, coarse levels
// first, until every slot of every window over the field is ready.
TEST_F(GroundCache, BlocksFirstThenOneLevelTextureAFrameCoarseFirst) {
    for (int method : {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT}) {
        SCOPED_TRACE(method);
        track("t", 7, "plain.png\n", [](int, int) { return 0; });   // 2 x 2 blocks
        load("t", method, 32);
        float camera[3] = {100.5f, 5, 120.5f};
        int before = g_ground_stats.rendered;
        ground_cache_update(camera);
        ground_cache_next_frame();
        // Four blocks and the first texture of level 5.
        EXPECT_EQ(before + 5, g_ground_stats.rendered);
        EXPECT_EQ(5, g_ground_stats.last_level);
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(100, 120, 2, &out));
        EXPECT_EQ(GROUND_BLOCK_LEVEL, out.level);
        EXPECT_EQ(128, out.cells);

        std::vector<int> levels = settle(camera);
        // A 256-cell field holds a full window at every level: 96 textures, one done.
        EXPECT_EQ(16u * 6 - 1, levels.size());
        for (size_t i = 1; i < levels.size(); i++) EXPECT_LE(levels[i], levels[i - 1]) << i;
        ASSERT_TRUE(ground_texture_for(100, 120, 2, &out));
        EXPECT_EQ(0, out.level);
        EXPECT_EQ(2, out.cells);
        ASSERT_TRUE(ground_texture_for(96, 112, 16, &out));
        EXPECT_EQ(3, out.level);
        // Outside every level-0 window: a coarser level.
        ASSERT_TRUE(ground_texture_for(0, 0, 2, &out));
        EXPECT_NE(0, out.level);
        ground_cache_free();
        terrain_free();
    }
}

TEST_F(GroundCache, MovingOneLevelZeroTextureRendersOnlyTheFourEntering) {
    track("t", 6, "plain.png\n", [](int, int) { return 0; });
    load("t", TERRAIN_UPDATE_SOFTWARE, 32);
    float camera[3] = {46.5f, 0, 46.5f};
    settle(camera);
    // From cell 46 to 48 only the level-0 window moves (checked here).
    for (int l = 1; l < GROUND_LEVELS; l++) EXPECT_EQ(ground_window_origin(46, l, 6), ground_window_origin(48, l, 6));
    ASSERT_EQ(ground_window_origin(46, 0, 6) + 1, ground_window_origin(48, 0, 6));
    camera[0] = 48.5f;
    std::vector<int> levels = settle(camera);
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0}), levels);
    GroundTexture out;
    ASSERT_TRUE(ground_texture_for(48, 46, 2, &out));
    EXPECT_EQ(0, out.level);
    // Back again: the column that left must be rendered again, nothing else.
    camera[0] = 46.5f;
    EXPECT_EQ(4u, settle(camera).size());
    // An invalidated cache renders every level texture again.
    ground_cache_invalidate();
    EXPECT_EQ(5u * 16 + 4, settle(camera).size());   // levels 0-4 full, level 5 has 2 x 2 over the field
}

// Method 1: marked textures go stale with the frame stamp and are rendered
// again oldest first; method 3: the mark dirties a low-detail piece, whose
// refresh stamps the textures.
TEST_F(GroundCache, StaleTexturesAreRenderedAgainOldestFirst) {
    track("t", 6, "plain.png\n", [](int, int) { return 0; });
    load("t", TERRAIN_UPDATE_SOFTWARE, 32);
    float camera[3] = {46.5f, 0, 46.5f};
    settle(camera);
    EXPECT_TRUE(settle(camera).empty());
    // First the far corner (the block and coarse levels), a frame later
    // a point under the camera (the fine levels there).
    ground_mark_stale(2, 2, 3, 3);
    ground_cache_next_frame();
    g_terrain.stale = true;   // as terrain_relight leaves it
    g_terrain.stale_i0 = g_terrain.stale_i1 = 47;
    g_terrain.stale_j0 = g_terrain.stale_j1 = 47;
    int before = g_ground_stats.rendered;
    ground_cache_update(camera);
    EXPECT_FALSE(g_terrain.stale);
    ASSERT_EQ(before + 1, g_ground_stats.rendered);
    // The first ones rendered lie over the far corner.
    EXPECT_LE(g_ground_stats.last_cell_x, 3);
    EXPECT_LE(g_ground_stats.last_cell_z, 3);
    // Then the rest over the corner (level 4 and the block), then levels
    // 4 down to 0 over (47, 47), the finest last.
    std::vector<int> levels = settle(camera);
    EXPECT_EQ(std::vector<int>({4, GROUND_BLOCK_LEVEL, 4, 3, 2, 1, 0}), levels);
    EXPECT_EQ(46, g_ground_stats.last_cell_x);
    EXPECT_EQ(46, g_ground_stats.last_cell_z);
}

TEST_F(GroundCache, LowDetailRefreshStampsTheTexturesOverTheChange) {
    track("t", 6, "plain.png\n", [](int, int) { return 0; });
    load("t", TERRAIN_UPDATE_DIRECT, 32);
    float camera[3] = {46.5f, 0, 46.5f};
    settle(camera);
    ground_mark_stale(47, 47, 47, 47);
    EXPECT_TRUE(settle(camera).empty());   // only the piece is dirty
    int refreshed = g_ground_stats.low_detail_refreshed;
    low_detail_refresh(1);
    EXPECT_EQ(refreshed + 1, g_ground_stats.low_detail_refreshed);
    low_detail_refresh(1);   // nothing dirty any more
    EXPECT_EQ(refreshed + 1, g_ground_stats.low_detail_refreshed);
    std::vector<int> levels = settle(camera);
    // One texture of each level 0..5 holds (47, 47), and the block.
    EXPECT_EQ(7u, levels.size());
}

// The shading change reaches the picture: a darker point makes the texture
// over it darker after the refresh and the re-render.
TEST_F(GroundCache, RelitGroundShowsInTheTextures) {
    for (int method : {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_DIRECT}) {
        SCOPED_TRACE(method);
        track("t", 4, "plain.png\n", [](int, int) { return 0; });
        load("t", method, 32);
        g_render_flags.ground_finest_level = 6;
        float camera[3] = {8, 0, 8};
        settle(camera);
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(0, 0, 32, &out));
        Rgb lit = texel(read_texture(out.color, 32), 32, 16, 16);
        EXPECT_NEAR(160 * 200 / 255, lit.g, 3);
        for (int j = 0; j < g_terrain.n; j++) {
            for (int i = 0; i < g_terrain.n; i++) memset(&g_terrain.shading[(j * g_terrain.n + i) * 3], 32, 3);
        }
        ground_mark_stale(0, 0, g_terrain.n - 1, g_terrain.n - 1);
        low_detail_refresh(1);
        EXPECT_EQ(1u, settle(camera).size());
        Rgb dark = texel(read_texture(out.color, 32), 32, 16, 16);
        EXPECT_NEAR(160 * 64 / 255, dark.g, 3);
        ground_cache_free();
        terrain_free();
        g_render_flags.ground_finest_level = 0;
    }
}

// The same block composed on the CPU and on the GPU (copy and framebuffer
// object) shows the same picture: tile quadrants the right way round, the
// decal where it lies, the shading applied.
TEST_F(GroundCache, SoftwareAndGpuMethodsComposeTheSamePicture) {
    const int size = 64;
    g_render_flags.ground_finest_level = 6;
    track("t", 3, "quad.png\nplain.png\n", [](int u, int v) { return (u + v) % 3 == 2 ? 1 : 0; });
    std::vector<unsigned char> pictures[3];
    int methods[3] = {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT};
    for (int m = 0; m < 3; m++) {
        load("t", methods[m], size);
        add_decal();
        float camera[3] = {1, 0, 1};
        ground_cache_update(camera);
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(0, 0, 16, &out));
        ASSERT_EQ(GROUND_BLOCK_LEVEL, out.level);
        ASSERT_EQ(16, out.cells);
        pictures[m] = read_texture(out.color, size);
        ground_cache_free();
        terrain_free();
    }
    // What a person sees, on the CPU picture: 16 cells over 64 texels, a tile
    // is 8 x 8 texels. Tile (0, 0) shows its quadrants with picture row 0 at
    // the smallest z; the light factor is 200/255.
    const std::vector<unsigned char> &cpu = pictures[0];
    Rgb red = texel(cpu, size, 1, 1), green = texel(cpu, size, 6, 1), blue = texel(cpu, size, 1, 6);
    EXPECT_NEAR(200, red.r, 3);
    EXPECT_LT(red.g + red.b, 10);
    EXPECT_NEAR(200, green.g, 3);
    EXPECT_NEAR(200, blue.b, 3);
    // Tile (2, 0) is the plain grey one.
    EXPECT_NEAR(160 * 200 / 255, texel(cpu, size, 20, 2).g, 3);
    // The decal: x 6..14 ft, z 4..8 ft (4 texels a foot): yellow on its -x half, cyan on its +x half.
    Rgb left = texel(cpu, size, 7 * 4, 6 * 4), right = texel(cpu, size, 13 * 4, 6 * 4);
    EXPECT_NEAR(200, left.r, 3);
    EXPECT_LT(left.b, 10);
    EXPECT_NEAR(200, right.b, 3);
    EXPECT_LT(right.r, 10);
    for (int m = 1; m < 3; m++) {
        SCOPED_TRACE(methods[m]);
        double total = 0;
        int far_off = 0;
        for (size_t i = 0; i < cpu.size(); i++) {
            int d = std::abs((int)cpu[i] - (int)pictures[m][i]);
            total += d;
            far_off += d > 64;
        }
        EXPECT_LT(total / cpu.size(), 6.0);
        EXPECT_LT(far_off, (int)cpu.size() / 50);   // only along edges
    }
}

// With ground mipmaps the smaller levels follow the composed picture (the
// block placeholder is black).
TEST_F(GroundCache, MipmapsFollowTheComposedPicture) {
    g_render_flags.ground_mipmaps = true;
    g_render_flags.ground_finest_level = 6;
    std::vector<int> methods = {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_DIRECT};
    if (g_gl.generate_mipmap) methods.push_back(TERRAIN_UPDATE_COPY);
    for (int method : methods) {
        SCOPED_TRACE(method);
        track("t", 3, "plain.png\n", [](int, int) { return 0; });
        load("t", method, 32);
        float camera[3] = {1, 0, 1};
        settle(camera);
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(0, 0, 16, &out));
        glBindTexture(GL_TEXTURE_2D, out.color);
        GLint min_filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, min_filter);
        for (int level : {1, 3, 5}) {
            int side = 32 >> level;
            std::vector<unsigned char> px((size_t)side * side * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            EXPECT_NEAR(160 * 200 / 255, px[px.size() / 2 + 1], 3) << level;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        ground_cache_free();
        terrain_free();
    }
}

TEST_F(GroundCache, FourGroundTextureLevelsOrFewerUseOnlyBlocks) {
    track("t", 6, "plain.png\n", [](int, int) { return 0; });
    g_render_flags.ground_finest_level = 10 - 4;
    load("t", TERRAIN_UPDATE_SOFTWARE, 32);
    float camera[3] = {46.5f, 0, 46.5f};
    int before = g_ground_stats.rendered;
    ground_cache_update(camera);
    EXPECT_EQ(before + 1, g_ground_stats.rendered);
    EXPECT_TRUE(settle(camera).empty());
    GroundTexture out;
    for (int cells : {2, 8, 64}) {
        ASSERT_TRUE(ground_texture_for(46 & ~(cells - 1), 46 & ~(cells - 1), cells, &out));
        EXPECT_EQ(GROUND_BLOCK_LEVEL, out.level);
    }
}

// Small fields: one block over the whole field; levels whose windows do not
// fit keep their origin at 0 and never reach past the field.
TEST_F(GroundCache, SmallFieldsStayInside) {
    for (int k : {1, 2, 3}) {
        SCOPED_TRACE(k);
        track("t", k, "plain.png\n", [](int, int) { return 0; });
        load("t", TERRAIN_UPDATE_SOFTWARE, 32);
        float camera[3] = {1000, 0, -1000};
        std::vector<int> levels = settle(camera);
        size_t expected = 1;   // the block
        for (int l = 0; l <= k && l < GROUND_LEVELS; l++) {
            int span = 1 << (k - l);
            expected += (size_t)std::min(span, 4) * std::min(span, 4);
        }
        EXPECT_EQ(expected, levels.size());
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(0, 0, 2 << k, &out));
        EXPECT_EQ(2 << k, out.cells);
        ground_cache_free();
        terrain_free();
    }
}

// A tile whose picture is missing draws nothing (black), on every path.
TEST_F(GroundCache, MissingTilePicturesDrawBlack) {
    for (int method : {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT}) {
        SCOPED_TRACE(method);
        track("t", 3, "missing.png\nplain.png\n", [](int u, int) { return u < 4 ? 0 : 1; });
        load("t", method, 32);
        float camera[3] = {1, 0, 1};
        settle(camera);
        GroundTexture out;
        ASSERT_TRUE(ground_texture_for(0, 0, 16, &out));
        std::vector<unsigned char> px = read_texture(out.color, 32);
        Rgb missing = texel(px, 32, 4, 16), plain = texel(px, 32, 28, 16);
        EXPECT_LT(missing.r + missing.g + missing.b, 6);
        EXPECT_GT(plain.g, 100);
        ground_cache_free();
        terrain_free();
    }
}

// A new terrain load builds a new cache: every block renders again.
TEST_F(GroundCache, ANewTerrainBuildsANewCache) {
    track("t", 7, "plain.png\n", [](int, int) { return 0; });
    g_render_flags.ground_finest_level = 6;
    load("t", TERRAIN_UPDATE_COPY, 32);
    float camera[3] = {0, 0, 0};
    int before = g_ground_stats.rendered;
    ground_cache_update(camera);
    EXPECT_EQ(before + 4, g_ground_stats.rendered);
    ground_cache_update(camera);
    EXPECT_EQ(before + 4, g_ground_stats.rendered);
    load("t", TERRAIN_UPDATE_COPY, 32);
    ground_cache_update(camera);
    EXPECT_EQ(before + 8, g_ground_stats.rendered);
    terrain_free();
    ground_cache_update(camera);
    GroundTexture out;
    EXPECT_FALSE(ground_texture_for(0, 0, 2, &out));
}

// The GPU paths leave the caller's frame state as they found it.
TEST_F(GroundCache, GpuRenderingRestoresTheFrameState) {
    for (int method : {TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT}) {
        SCOPED_TRACE(method);
        track("t", 3, "quad.png\n", [](int, int) { return 0; });
        load("t", method, 32);
        glViewport(3, 4, 200, 150);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        float camera[3] = {1, 0, 1};
        settle(camera);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(3, viewport[0]);
        EXPECT_EQ(200, viewport[2]);
        GLboolean mask;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_FLOAT_EQ(2, m[13]);
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_FLOAT_EQ(1, m[0]);
        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(GL_MODELVIEW, mode);
        GLint fbo = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fbo);
        EXPECT_EQ(0, fbo);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        ground_cache_free();
        terrain_free();
    }
}

// With terrain shaders each texture has a normal companion (the flat lit
// normal of the low-detail map) and a specular one (no shine).
TEST_F(GroundCache, TerrainShadersMakeNormalAndSpecularTextures) {
    ASSERT_TRUE(shaders_build());
    track("t", 3, "plain.png\n", [](int, int) { return 0; });
    load("t", TERRAIN_UPDATE_DIRECT, 32, true);
    ASSERT_TRUE(g_terrain.terrain_shaders);
    // A decal with normal and specular pictures over x 6..14, z 4..8.
    add_decal();
    g_track.decals[0].normal_map = texture_load("@plain.png");
    g_track.decals[0].specular_map = texture_load("@decal.png");
    float camera[3] = {1, 0, 1};
    settle(camera);
    GroundTexture out;
    ASSERT_TRUE(ground_texture_for(0, 0, 2, &out));
    EXPECT_EQ(0, out.level);
    ASSERT_NE(0u, out.normal);
    ASSERT_NE(0u, out.specular);
    Rgb n = texel(read_texture(out.normal, 32), 32, 10, 10);
    EXPECT_NEAR(128, n.r, 2);
    EXPECT_NEAR(255, n.g, 2);
    EXPECT_NEAR(128, n.b, 2);
    Rgb s = texel(read_texture(out.specular, 32), 32, 10, 10);
    EXPECT_EQ(0, s.r);
    EXPECT_EQ(255, s.g);
    // Without the lighting pass the colour is the tile itself.
    EXPECT_NEAR(160, texel(read_texture(out.color, 32), 32, 10, 10).g, 2);
    // The texture over the whole field (2 texels a cell): the decal's
    // specular picture, yellow on its -x half.
    ASSERT_TRUE(ground_texture_for(0, 0, 16, &out));
    ASSERT_EQ(16, out.cells);
    Rgb shine = texel(read_texture(out.specular, 32), 32, 7 * 2, 6 * 2);
    EXPECT_EQ(255, shine.r);
    EXPECT_EQ(0, shine.b);
    Rgb bent = texel(read_texture(out.normal, 32), 32, 7 * 2, 6 * 2);
    EXPECT_NEAR(255, bent.g, 2);   // the light value stays the base's
    EXPECT_EQ(0, shader_current());
}

// A framebuffer that cannot be completed leaves the texture as it was and
// says so on the console.
TEST_F(GroundCache, IncompleteFramebufferIsReportedNotFatal) {
    track("t", 3, "plain.png\n", [](int, int) { return 0; });
    g_render_flags.ground_finest_level = 6;
    load("t", TERRAIN_UPDATE_DIRECT, 32);
    float camera[3] = {1, 0, 1};
    settle(camera);
    GroundTexture out;
    ASSERT_TRUE(ground_texture_for(0, 0, 16, &out));
    // An empty image can not be rendered into.
    glBindTexture(GL_TEXTURE_2D, out.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    console_clear();
    ground_mark_stale(0, 0, 3, 3);
    low_detail_refresh(1);
    EXPECT_EQ(1u, settle(camera).size());
    bool reported = false;
    for (int i = 0; i < g_console.write_index; i++) reported |= strncmp(g_console.lines[i], "Framebuffer error ", 18) == 0;
    EXPECT_TRUE(reported);
}

}  // namespace
