// The HUD on screen at two sizes: the dial in the lower right with its red
// needle, the map in the upper right, the pitboard's white face with black
// writing in the lower left, all at the fractions of the screen height the
// HUD keeps at any resolution.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/texture.h"
#include "make_art.h"
#include "make_fonts.h"
#include "platform/window_fixture.h"
#include "render/hud_draw.h"
#include "render/text.h"
#include "render/view.h"

namespace {

class HudFrameTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        use_data_dirs(dir / "xdg", dir / "data");
        std::vector<ArchiveMember> members;
        std::string error;
        ASSERT_TRUE(make_fonts_build_atlases(k_font_dir, &members, &error)) << error;
        art_add_pictures(&members);
        for (const ArchiveMember &m : members) write_file(dir / ("data/" + m.name), m.bytes);
    }
    void TearDown() override {
        fonts_free();
        textures_free();
        WindowFixture::TearDown();
    }
    // The frame drawn over black, read back (rows bottom first).
    std::vector<unsigned char> draw(int w, int h, const HudFrame &f, float grey = 0) {
        EXPECT_NE(nullptr, open(w, h));
        ZolmViewport vp;
        EXPECT_TRUE(zolm_begin_frame(window, &vp));
        texture_set_options(0, 0, false);
        EXPECT_TRUE(fonts_load());
        hud_textures_load();
        view_set_projection(w, h, 90.0f);
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        HudFrame copy = f;
        copy.map = texture_load("!@colors/white.png");
        hud_draw_frame(&copy);
        std::vector<unsigned char> px((size_t)w * h * 3);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
        zolm_swap(window);
        zolm_close_gl_window(window);
        window = nullptr;
        fonts_free();
        textures_free();
        return px;
    }
};

struct Counts {
    int lit = 0, red = 0, white = 0, black = 0, all = 0;
};

// Pixels of a box given in screen heights from the lower left corner.
Counts count(const std::vector<unsigned char> &px, int w, int h, float x0, float y0, float x1, float y1) {
    Counts c;
    for (int y = (int)(y0 * h); y < (int)(y1 * h) && y < h; y++) {
        for (int x = (int)(x0 * h); x < (int)(x1 * h) && x < w; x++) {
            const unsigned char *p = &px[((size_t)y * w + x) * 3];
            c.all++;
            c.lit += p[0] + p[1] + p[2] > 60;
            c.red += p[0] > 150 && p[1] < 60 && p[2] < 60;
            c.white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            c.black += p[0] < 40 && p[1] < 40 && p[2] < 40;
        }
    }
    return c;
}

TEST_F(HudFrameTest, InstrumentsMapAndPitboardWhereThePartPutsThem) {
    static HudFrame f;
    f = HudFrame{};
    f.instruments = true;
    f.needle_degrees = -135;   // 0 rpm: the needle points to the lower left
    f.gear = 0;
    snprintf(f.pit[0], HUD_TEXT, "68");
    snprintf(f.pit[1], HUD_TEXT, "L2 P3");
    snprintf(f.pit[2], HUD_TEXT, "-1.5 ");
    f.pit_lines = 3;
    f.map_scale = 1;
    for (int size = 0; size < 2; size++) {
        int w = size ? 1920 : 800, h = size ? 1080 : 600;
        float aspect = (float)w / h, d = 0.2334f, p = 0.3114f;
        std::vector<unsigned char> px = draw(w, h, f);
        Counts dial = count(px, w, h, aspect - d, 0, aspect, d);
        EXPECT_GT(dial.lit, dial.all / 2) << w;
        // The needle in the dial's lower left quarter.
        Counts needle = count(px, w, h, aspect - d, 0, aspect - d / 2, d / 2);
        EXPECT_GT(needle.red, 10) << w;
        // Nothing drawn in the middle of the screen's left half.
        EXPECT_EQ(count(px, w, h, 0.1f, 0.4f, 0.6f, 0.9f).lit, 0) << w;
        // The map: a white square in the upper right.
        Counts map = count(px, w, h, aspect - d + 0.01f, 1 - d + 0.01f, aspect - 0.01f, 0.99f);
        EXPECT_GT(map.white, map.all * 8 / 10) << w;
        // The pitboard: a white face with black writing from 0.371 across.
        Counts face = count(px, w, h, 0.38f * p, 0.15f * p, 0.95f * p, 0.78f * p);
        EXPECT_GT(face.white, face.all / 2) << w;
        Counts writing = count(px, w, h, 0.371f * p, 0.68f * p - 3 * 0.105f * p, 0.371f * p + 0.3f * p, 0.68f * p);
        EXPECT_GT(writing.black, writing.all / 40) << w;
    }
}

// Readable at the sizes players use: the results panel's lines are at
// least 16 pixels high on a dark backing, and the map at least 160 pixels
// on a side (at 800 x 600 the Part's proportions alone gave 12 and 140).
TEST_F(HudFrameTest, ResultsAndMapKeepAReadableSizeOnADarkBacking) {
    static HudFrame f;
    f = HudFrame{};
    f.instruments = true;
    f.map_scale = 1;
    f.results = true;
    f.row_count = 3;
    for (int i = 0; i < 3; i++) {
        snprintf(f.rows[i].pos, sizeof f.rows[i].pos, "%d", i + 1);
        snprintf(f.rows[i].number, sizeof f.rows[i].number, "%3d", 20 + i);
        snprintf(f.rows[i].laps, sizeof f.rows[i].laps, "L3");
        snprintf(f.rows[i].gap, sizeof f.rows[i].gap, "%7.3f", 1.5 * i);
    }
    const struct {
        int w, h;
    } sizes[] = {{800, 600}, {1920, 1080}};
    for (const auto &size : sizes) {
        int w = size.w, h = size.h;
        std::vector<unsigned char> px = draw(w, h, f, 0.5f);
        // The backing darkens the grey down the panel's left edge.
        int dark = 0;
        for (int y = 0; y < h; y++) {
            const unsigned char *p = &px[((size_t)y * w + 2) * 3];
            dark += p[0] < 90 && p[1] < 90 && p[2] < 90;
        }
        // Title, headings (0.7), three rows and the band's quarter line.
        float lines = 1 + 0.7f + 3 + 0.25f;
        EXPECT_GE(dark / lines, 15.5f) << w << "x" << h << ": " << dark << " dark rows";
        // The map: white in the upper right corner, as wide as the minimum.
        int white = 0;
        const unsigned char *row = &px[((size_t)(h - 40) * w) * 3];
        for (int x = 0; x < w; x++) white += row[3 * x] > 200 && row[3 * x + 1] > 200 && row[3 * x + 2] > 200;
        EXPECT_GE(white, 160) << w << "x" << h;
    }
}

}  // namespace

namespace {

// The running order: white number and name fields along the top, the lap
// box in green under the band at the right edge.
TEST_F(HudFrameTest, RunningOrderAlongTheTop) {
    static HudFrame f;
    f = HudFrame{};
    f.ticker = true;
    const char *names[3] = {"Vorevader", "Ann", "Bob"};
    for (int i = 0; i < 3; i++) {
        snprintf(f.entries[i].pos, sizeof f.entries[i].pos, "%d", i + 1);
        snprintf(f.entries[i].number, sizeof f.entries[i].number, "%3d", 20 + i);
        snprintf(f.entries[i].name, sizeof f.entries[i].name, "%s", names[i]);
        if (i > 0) snprintf(f.entries[i].gap, sizeof f.entries[i].gap, "%7.3f", 1.5 * i);
    }
    f.entry_count = 3;
    snprintf(f.lap_box, sizeof f.lap_box, "Lap 2");
    const int w = 800, h = 600;
    std::vector<unsigned char> px = draw(w, h, f);
    float aspect = (float)w / h, line = 1.0f / 40;
    Counts band = count(px, w, h, 0, 1 - line, aspect, 1);
    EXPECT_GT(band.white, band.all / 4);
    Counts below = count(px, w, h, 0, 0, aspect, 1 - 4 * line);
    EXPECT_EQ(below.lit, 0);
    // The lap box: green under the band at the right edge.
    int green = 0;
    for (int y = (int)((1 - 3 * line) * h); y < (int)((1 - 2 * line) * h); y++) {
        for (int x = w - (int)(4 * line * h); x < w; x++) {
            const unsigned char *p = &px[((size_t)y * w + x) * 3];
            green += p[1] > 200 && p[0] < 60 && p[2] < 60;
        }
    }
    EXPECT_GT(green, 20);
}

}  // namespace
