/*
 * Tests bitmap fonts from end to end: turning a marker grid in an atlas into glyph boxes,
 * measuring text, drawing glyphs and the series table in a real GL frame, rendering number plates
 * to pixels and textures, and building the atlases themselves. The `generated_atlases` cache is
 * built once and shared: `TextFrame` writes its members into the data directory before each test,
 * and the builder test compares a fresh build against it. Drawing tests call `start` first, so
 * that a window, a frame and loaded fonts exist. They then read the frame back bottom-up and check
 * pixels against the atlas or against colour classes.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/texture.h"
#include "make_fonts.h"
#include "platform/window_fixture.h"
#include "render/series_draw.h"
#include "render/text.h"
#include "render/view.h"
#include "replay/series.h"

// --- a hand-made atlas ---------------------------------------------------------

// A small RGBA atlas: background opaque grey, marker colour green.
struct TinyAtlas {
    // Every byte starts at 100, so the background is an opaque grey (100,100,100) once the loop
    // sets each alpha to 255. The constructor always marks the top-left pixel, the grid's origin
    // that every parse needs.
    int width, height;
    std::vector<unsigned char> px;
    TinyAtlas(int w, int h) : width(w), height(h), px((size_t)w * h * 4, 100) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        mark(0, 0);
    }
    // Paints one pixel pure opaque green, the marker colour. The parse tests look for these
    // markers and expect them to be made transparent.
    void mark(int x, int y) {
        unsigned char *p = &px[((size_t)y * width + x) * 4];
        p[0] = 0;
        p[1] = 255;
        p[2] = 0;
        p[3] = 255;
    }
    const unsigned char *at(int x, int y) const { return &px[((size_t)y * width + x) * 4]; }
};

// Grid row 0: cells x 1..3 and 5..6, y 1..4; grid row 1 (top line y = 5):
// one cell x 1..2, y 6..8.
static TinyAtlas tiny_atlas() {
    // The top-row markers at x 0, 4 and 7 bound cells of width 3 and 2. The left-column markers at
    // y 0, 5 and 9 bound rows of height 4 and 3. The marker at (3,5) on the second row's top line
    // closes a cell of width 2.
    TinyAtlas a(16, 10);
    a.mark(4, 0);
    a.mark(7, 0);
    a.mark(0, 5);
    a.mark(3, 5);
    a.mark(0, 9);
    return a;
}

TEST(FontAtlas, GridCellsBecomeGlyphBoxesInCharacterOrder) {
    TinyAtlas a = tiny_atlas();
    Font font;
    font_clear(&font);
    // "A-C" is three literal characters assigned to cells in reading order, not a range. So 'B'
    // gets no glyph.
    ASSERT_TRUE(font_atlas_parse(a.px.data(), a.width, a.height, "A-C", &font));
    struct Row {
        char c;
        float left, top, right, bottom, advance;
    } rows[] = {
        {'A', 1 / 16.f, 1 / 10.f, 4 / 16.f, 5 / 10.f, 3 / 4.f},
        {'-', 5 / 16.f, 1 / 10.f, 7 / 16.f, 5 / 10.f, 2 / 4.f},
        {'C', 1 / 16.f, 6 / 10.f, 3 / 16.f, 9 / 10.f, 2 / 3.f},
    };
    for (const Row &r : rows) {
        unsigned char c = (unsigned char)r.c;
        EXPECT_TRUE(font.has_glyph[c]) << r.c;
        EXPECT_FLOAT_EQ(r.left, font.left[c]) << r.c;
        EXPECT_FLOAT_EQ(r.top, font.top[c]) << r.c;
        EXPECT_FLOAT_EQ(r.right, font.right[c]) << r.c;
        EXPECT_FLOAT_EQ(r.bottom, font.bottom[c]) << r.c;
        EXPECT_FLOAT_EQ(r.advance, font.advance[c]) << r.c;
    }
    EXPECT_FALSE(font.has_glyph[(unsigned char)'B']);
    EXPECT_FLOAT_EQ(FONT_DEFAULT_ADVANCE, font.advance[(unsigned char)'B']);
    // The space has no cell of its own, yet it gets 0.5, the dash's 2/4 advance.
    EXPECT_FLOAT_EQ(0.5f, font.advance[(unsigned char)' ']);   // the blank takes the dash's advance

    // Every marker is transparent now; glyph pixels are as they were.
    const int markers[][2] = {{0, 0}, {4, 0}, {7, 0}, {0, 5}, {3, 5}, {0, 9}};
    for (const auto &m : markers) EXPECT_EQ(0, a.at(m[0], m[1])[3]) << m[0] << "," << m[1];
    // (2,2) lies inside 'A''s cell and keeps its grey value and full alpha, so only the marker
    // pixels were changed.
    EXPECT_EQ(100, a.at(2, 2)[1]);
    EXPECT_EQ(255, a.at(2, 2)[3]);
}

TEST(FontAtlas, BrokenGridsAreRefusedAndNothingChanges) {
    struct Row {
        const char *what;
        int width, height;
        // The top-left marker is always there from the constructor. These extra marks build each
        // broken layout.
        std::vector<std::pair<int, int>> marks;   // besides the top-left one
        const char *chars;
    } rows[] = {
        {"no markers at all", 16, 10, {}, "A"},
        {"more characters than cells", 16, 10, {{4, 0}, {0, 9}}, "AB"},
        {"no row end in the left column", 16, 10, {{4, 0}, {7, 0}}, "A"},
        {"a cell of no width", 16, 10, {{1, 0}, {0, 9}}, "A"},
        {"a grid row of no height", 16, 10, {{4, 0}, {0, 1}}, "A"},
        {"a picture of one row", 16, 1, {{4, 0}}, "A"},
        {"no characters", 16, 10, {{4, 0}, {0, 9}}, ""},
    };
    for (const Row &r : rows) {
        TinyAtlas a(r.width, r.height);
        for (const auto &m : r.marks) a.mark(m.first, m.second);
        std::vector<unsigned char> before = a.px;
        Font font;
        font_clear(&font);
        // A sentinel advance that a refused parse must leave untouched, proving the font is not
        // half-filled.
        font.advance[(unsigned char)'A'] = 0.125f;
        EXPECT_FALSE(font_atlas_parse(a.px.data(), a.width, a.height, r.chars, &font)) << r.what;
        EXPECT_EQ(before, a.px) << r.what;
        EXPECT_FLOAT_EQ(0.125f, font.advance[(unsigned char)'A']) << r.what;
    }
}

// --- measuring -------------------------------------------------------------------

TEST(Text, WidthCountsAdvancesTabsAndLinesButNotEscapes) {
    Font font;
    font_clear(&font);
    for (int c = 'a'; c <= 'z'; c++) {
        font.advance[c] = 0.5f;
        font.has_glyph[c] = true;
    }
    // With blanks of 0.25, eight blanks make the 2.0 tab stop the comments refer to.
    font.advance[(unsigned char)' '] = 0.25f;   // tab stops every 2.0
    struct Row {
        const char *text;
        float width;
    } rows[] = {
        {"", 0.0f},
        {"abc", 1.5f},
        {"abc\tx", 2.5f},                  // three of 0.5, then the tab stop at 8 blanks
        {"\tx", 2.5f},
        {"abcd\t", 4.0f},                  // on a stop already: to the next one
        {"\t\t", 4.0f},
        {"  a", 1.0f},
        {"\x1b[1;31mab\x1b[0m", 1.0f},
        {"a\x1bmb", 1.0f},                 // no "[", final byte at once
        {"a\x1b[38;5;208mb", 1.0f},
        {"ab\x1b[12;", 1.0f},              // cut short: the rest is the sequence
        {"ab\ncd e", 1.75f},
        {"abc\rx", 0.5f},
        {"a\x01", 0.5f + FONT_DEFAULT_ADVANCE},
    };
    for (const Row &r : rows) EXPECT_FLOAT_EQ(r.width, text_width_font(&font, r.text)) << ::testing::PrintToString(r.text);
    EXPECT_FLOAT_EQ(0.0f, text_width_font(&font, nullptr));
}

// --- with the generated fonts ---------------------------------------------------

// The three atlases as the data builder makes them, rendered once.
static const std::vector<ArchiveMember> &generated_atlases() {
    // Built on the first call only. If the build fails, the vector stays empty, so a later call
    // tries again rather than serving a broken cache.
    static std::vector<ArchiveMember> members;
    if (members.empty()) {
        std::string error;
        EXPECT_TRUE(make_fonts_build_atlases(k_font_dir, &members, &error)) << error;
    }
    return members;
}

class TextFrame : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        use_data_dirs(dir / "xdg", dir / "data");
        // Each generated member is written under its own name, so fonts_load finds the atlases in
        // the data directory.
        for (const ArchiveMember &m : generated_atlases()) write_file(dir / ("data/" + m.name), m.bytes);
    }
    void TearDown() override {
        // The fonts are freed before the textures and before the window fixture tears down its
        // context.
        fonts_free();
        textures_free();
        WindowFixture::TearDown();
    }
    // Opens a window, starts a frame and loads the fonts.
    void start(int width, int height) {
        // The window and frame come first, then the texture options that the font atlases load
        // under. The projection and a black clear then give every drawing test the same
        // background.
        ASSERT_NE(nullptr, open(width, height));
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        texture_set_options(0, 0, false);
        ASSERT_TRUE(fonts_load()) << log_text();
        view_set_projection(width, height, 90.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
    }
};

TEST_F(TextFrame, GlyphsAreBatchedTwoHundredFiftySixQuadsPerDrawCall) {
    start(64, 48);
    // The argument sets the overlay to 25 text lines, matching the later comment's two-line
    // overlay for an argument of 2.
    overlay_begin(25);
    struct Row {
        std::string text;
        int64_t calls;
    } rows[] = {
        {std::string(300, 'x'), 2},
        {std::string(256, 'x'), 1},
        {std::string(257, 'x'), 2},
        {"   " + std::string(256, 'x') + " \t\x1b[31m", 1},   // blanks, tabs and escapes make no quads
        {"    ", 0},
    };
    for (const Row &r : rows) {
        int64_t before = text_draw_calls();
        text_draw(1, 1, 1, 1, r.text.c_str(), TEXT_MODE_DEFAULT);
        EXPECT_EQ(r.calls, text_draw_calls() - before) << r.text.size();
    }
    overlay_end();
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    ASSERT_TRUE(zolm_swap(window));
}

// Two glyphs a line high in a two-line overlay, so the atlas (48 pixels a
// line) lands one texel per pixel: where the atlas is solid the screen shows
// the glyph's colour, where it is empty the black background.
TEST_F(TextFrame, GeneratedFontDrawsColouredGlyphsWhereTheAtlasHasThem) {
    const int W = 128, H = 96;
    start(W, H);
    overlay_begin(2);
    // Bold red from the escape, then back to the caller's blue.
    text_draw(0, 0, 1, 1, "\x1b[1;31mM\x1b[0mM", TEXT_MODE_DEFAULT);
    overlay_end();
    std::vector<unsigned char> screen((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, screen.data());

    const Font &f = g_fonts[FONT_MAIN];
    unsigned char m = 'M';
    float line = H / 2.0f, adv = f.advance[m] * line;
    auto alpha = [&](int tx, int ty) {
        // Clamps to the atlas, so the two-texel neighbourhood around an edge texel reads the
        // border instead of running out of the pixel buffer.
        tx = std::min(std::max(tx, 0), f.width - 1);
        ty = std::min(std::max(ty, 0), f.height - 1);
        return f.pixels[((size_t)ty * f.width + tx) * 4 + 3];
    };
    const unsigned char colors[2][3] = {{255, 0, 0}, {0, 0, 255}};
    int solid = 0, empty = 0;
    for (int glyph = 0; glyph < 2; glyph++) {
        float x0 = glyph * adv;
        for (int py = H / 2; py < H; py++) {
            for (int px = (int)x0; px < (int)(x0 + adv) && px < W; px++) {
                float u = f.left[m] + (px + 0.5f - x0) / adv * (f.right[m] - f.left[m]);
                // Rows come back bottom-up, so the screen row is flipped through H before it maps
                // into the glyph's top-to-bottom texture range.
                float v = f.top[m] + (H - (py + 0.5f)) / line * (f.bottom[m] - f.top[m]);
                int tx = (int)(u * f.width), ty = (int)(v * f.height);
                // Solid: the texel and its eight neighbours; empty: none
                // within two texels.
                int lo = 255, hi = 0;
                for (int dy = -2; dy <= 2; dy++)
                    for (int dx = -2; dx <= 2; dx++) {
                        // Only pixels well inside or well outside the glyph are judged: the 3x3
                        // minimum must be near-opaque, or the 5x5 maximum zero. Filtered edge
                        // pixels fall through both tests and are not checked.
                        if (std::abs(dx) <= 1 && std::abs(dy) <= 1) lo = std::min(lo, (int)alpha(tx + dx, ty + dy));
                        hi = std::max(hi, (int)alpha(tx + dx, ty + dy));
                    }
                const unsigned char *s = &screen[((size_t)py * W + px) * 3];
                if (lo >= 250) {
                    solid++;
                    for (int k = 0; k < 3; k++)
                        EXPECT_NEAR(colors[glyph][k], s[k], 8) << "glyph " << glyph << " at " << px << "," << py;
                } else if (hi == 0) {
                    empty++;
                    EXPECT_EQ(0, s[0] + s[1] + s[2]) << "glyph " << glyph << " at " << px << "," << py;
                }
            }
        }
    }
    EXPECT_GT(solid, 80);
    EXPECT_GT(empty, 200);
    // Below the first line and right of the text: background only.
    for (int py = 0; py < H; py++) {
        for (int px = 0; px < W; px++) {
            // Skips only the first line's two glyphs plus one pixel of slack. Every other pixel,
            // including the whole lower line, must stay black.
            if (py >= H / 2 && px < (int)std::ceil(2 * adv) + 1) continue;
            const unsigned char *s = &screen[((size_t)py * W + px) * 3];
            ASSERT_EQ(0, s[0] + s[1] + s[2]) << px << "," << py;
        }
    }
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    ASSERT_TRUE(zolm_swap(window));
}

TEST_F(TextFrame, LeadingBlanksAndPositionedTextStartAtTheirPlace) {
    const int W = 128, H = 96;
    start(W, H);
    overlay_begin(2);
    text_draw(1, 1, 1, 1, "   I", TEXT_MODE_DEFAULT);
    // Right-aligned against the right edge of the screen, on the second line.
    float right = W / (H / 2.0f);
    text_draw_at(right, -1.0f, 1.0f, TEXT_ALIGN_RIGHT, 1, 1, 1, 1, "I", TEXT_MODE_DEFAULT);
    overlay_end();
    std::vector<unsigned char> screen((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, screen.data());
    float adv = g_fonts[FONT_MAIN].advance[(unsigned char)'I'] * (H / 2.0f);
    auto lit = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += screen[((size_t)y * W + x) * 3] > 128;
        return n;
    };
    // Each "I" must have lit pixels within one advance of its edge. The two checks that follow
    // require the rest of its line to stay dark, with one pixel of slack.
    EXPECT_GT(lit(0, (int)std::ceil(adv), H / 2, H), 50);            // "I" from the left edge
    EXPECT_EQ(0, lit((int)std::ceil(adv) + 1, W, H / 2, H));
    EXPECT_GT(lit(W - (int)std::ceil(adv), W, 0, H / 2), 50);        // and against the right one
    EXPECT_EQ(0, lit(0, W - (int)std::ceil(adv) - 1, 0, H / 2));
    ASSERT_TRUE(zolm_swap(window));
}

// The series screen's table: the heading in white at the top, a faint band
// behind every second row, the player's number in light blue.
TEST_F(TextFrame, SeriesScreenDrawsItsTable) {
    const int W = 320, H = 240;
    start(W, H);
    static SeriesBlock block;
    // The block is reset to all zeros each run, so no row beyond row_count holds stale data.
    block = SeriesBlock{};
    block.first_round = 1;
    block.rounds = 2;
    block.row_count = 3;
    const char *numbers[3] = {"20", "31", "777"};
    for (int r = 0; r < 3; r++) {
        SeriesRow *row = &block.rows[r];
        row->competitor = r;
        row->total = 50 - 10 * r;
        snprintf(row->number, sizeof row->number, "%s", numbers[r]);
        snprintf(row->cells[0], sizeof row->cells[0], "%d (%d-%d)", 50 - 10 * r, r + 1, r + 1);
        snprintf(row->cells[1], sizeof row->cells[1], "-");
    }
    SeriesTable table = {};
    snprintf(table.heading, sizeof table.heading, "Next Event: Round 2");
    table.block_count = 1;
    table.blocks = &block;
    int64_t before = text_draw_calls();
    series_screen_draw(&table, 0, 0, 12);
    // The lower bound is one call for the heading plus four calls each for a header line and for
    // the three rows, each of which carries four values.
    EXPECT_GE(text_draw_calls() - before, 1 + 4 + 3 * 4);
    std::vector<unsigned char> screen((size_t)W * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, screen.data());
    int heading = 0, band = 0, blue = 0, white = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const unsigned char *p = &screen[((size_t)y * W + x) * 3];
            // With rows read bottom-up, the heading's band is the last H/12 rows. Red above 200
            // there counts as heading text.
            if (y >= H - H / 12 && p[0] > 200) heading++;
            // A mid grey with equal red and blue is the faint band behind a row.
            if (p[0] > 50 && p[0] < 80 && p[0] == p[2]) band++;
            // Blue clearly above red, with red and green equal, is the light-blue player number.
            if (p[2] > 120 && p[2] > p[0] + 25 && p[0] == p[1]) blue++;
            if (y < H - H / 12 && p[0] > 150 && p[0] == p[2]) white++;
        }
    }
    EXPECT_GT(heading, 50);
    EXPECT_GT(band, 500);    // one row of the three, the width of the table
    EXPECT_GT(blue, 10);     // "777", the player
    EXPECT_GT(white, 50);
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    ASSERT_TRUE(zolm_swap(window));
}

// --- number plates ----------------------------------------------------------------

class NumberPlate : public TextFrame {};

TEST_F(NumberPlate, DigitsInColourAOutlinedInBInsideATransparentRing) {
    // No window is opened here. The plates are rendered from the two digit atlases alone, after
    // font_load puts them in their font slots.
    ASSERT_TRUE(font_load("@numbers.png", "0123456789", false, &g_fonts[FONT_NUMBERS]));
    ASSERT_TRUE(font_load("@numbers-condensed.png", "0123456789", false, &g_fonts[FONT_NUMBERS_CONDENSED]));
    const float a[3] = {1, 1, 0}, b[3] = {0, 0, 1};
    for (const char *text : {"7", "42", "1234567"}) {
        const int W = 128, H = 64;
        unsigned char *px = nullptr;
        ASSERT_TRUE(number_plate_pixels(W, H, text, a, b, &px)) << text;
        int fill = 0, outline = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const unsigned char *p = px + ((size_t)y * W + x) * 4;
                // The outermost pixel ring of the plate must have zero alpha.
                if (x == 0 || y == 0 || x == W - 1 || y == H - 1) {
                    ASSERT_EQ(0, p[3]) << text << " ring " << x << "," << y;
                    continue;
                }
                // Only fully opaque pixels are sorted into fill (colour a, yellow) or outline
                // (colour b, blue), with tolerances for blending.
                if (p[3] < 255) continue;
                fill += p[0] > 240 && p[1] > 240 && p[2] < 15;
                outline += p[0] < 40 && p[1] < 40 && p[2] > 215;
            }
        }
        EXPECT_GT(fill, 100) << text;
        EXPECT_GT(outline, 20) << text;
        // The ring of the next level is transparent too.
        const unsigned char *level1 = px + (size_t)W * H * 4;
        for (int x = 0; x < W / 2; x++) EXPECT_EQ(0, level1[x * 4 + 3]) << text;
        // The pixels belong to the caller, who frees them with free().
        free(px);
    }
    unsigned char *px = nullptr;
    // A zero width is refused, and the output pointer stays null.
    EXPECT_FALSE(number_plate_pixels(0, 64, "1", a, b, &px));
    EXPECT_EQ(nullptr, px);
}

TEST_F(NumberPlate, TextureNeedsPowerOfTwoSizes) {
    start(64, 48);
    const float a[3] = {1, 1, 1}, b[3] = {0, 0, 0};
    TextureId id = number_plate_texture(64, 32, "12", a, b);
    EXPECT_NE(0u, id);
    // A width of 60 is not a power of two, so no texture is made and the id is 0.
    EXPECT_EQ(0u, number_plate_texture(60, 32, "12", a, b));
    GLuint name = id;
    glDeleteTextures(1, &name);
    ASSERT_TRUE(zolm_swap(window));
}

TEST_F(TextFrame, AMissingAtlasIsLoggedAndNothingIsDrawn) {
    // The main atlas is removed before anything loads, so only that font fails while the digit
    // fonts still load.
    unlink((dir / "data/font.png").c_str());
    ASSERT_NE(nullptr, open(64, 48));
    ZolmViewport vp;
    ASSERT_TRUE(zolm_begin_frame(window, &vp));
    EXPECT_FALSE(fonts_load());
    EXPECT_NE(std::string::npos, log_text().find("Can't open font '@font.png'")) << log_text();
    EXPECT_TRUE(g_fonts[FONT_NUMBERS].loaded);
    int64_t before = text_draw_calls();
    text_draw(1, 1, 1, 1, "abc", TEXT_MODE_DEFAULT);
    EXPECT_EQ(before, text_draw_calls());
    // With no main font, each character measures FONT_DEFAULT_ADVANCE, so "abc" is three of them.
    EXPECT_FLOAT_EQ(3 * FONT_DEFAULT_ADVANCE, text_width("abc"));
    ASSERT_TRUE(zolm_swap(window));
}

// --- the data builder -------------------------------------------------------------

TEST(MakeFonts, AtlasesAreTheSameBytesEveryTimeAndReadBack) {
    std::vector<ArchiveMember> again;
    std::string error;
    ASSERT_TRUE(make_fonts_build_atlases(k_font_dir, &again, &error)) << error;
    const std::vector<ArchiveMember> &first = generated_atlases();
    ASSERT_EQ(3u, again.size());
    ASSERT_EQ(first.size(), again.size());
    const char *names[] = {"font.png", "numbers.png", "numbers-condensed.png"};
    for (size_t i = 0; i < again.size(); i++) {
        EXPECT_EQ(names[i], again[i].name);
        // The bytes are compared with == so that a mismatch reports the member's name rather than
        // dumping the whole buffer.
        EXPECT_TRUE(first[i].bytes == again[i].bytes) << again[i].name;
    }
}

TEST(MakeFonts, AMissingFontFileSaysWhichAndWhere) {
    std::vector<ArchiveMember> members;
    std::string error;
    EXPECT_FALSE(make_fonts_build_atlases("/nonexistent/fonts", &members, &error));
    EXPECT_TRUE(members.empty());
    // The error names both the full path of the missing file and the package that provides it.
    EXPECT_NE(std::string::npos, error.find("/nonexistent/fonts/DejaVuSans.ttf")) << error;
    EXPECT_NE(std::string::npos, error.find("fonts-dejavu-core")) << error;
}
