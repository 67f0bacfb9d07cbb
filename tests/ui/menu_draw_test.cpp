// Every menu drawn at 800 x 600 and at 3840 x 2160: the items' rectangles
// lie inside the window, one row each, never over each other, their height
// the same share of the screen at both sizes; text too long for its column
// is cut inside the panel.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "net/client.h"
#include "files/texture.h"
#include "make_fonts.h"
#include "platform/window_fixture.h"
#include "render/text.h"
#include "render/view.h"
#include "common/console.h"
#include "ui/chat_line.h"
#include "ui/menu.h"

namespace {

class MenuDrawing : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        use_data_dirs(dir / "xdg", dir / "data");
        std::vector<ArchiveMember> members;
        std::string error;
        ASSERT_TRUE(make_fonts_build_atlases(k_font_dir, &members, &error)) << error;
        for (const ArchiveMember &m : members) write_file(dir / ("data/" + m.name), m.bytes);
        settings_init_defaults();
        menu_reset();
    }
    void TearDown() override {
        menu_reset();
        settings_free();
        fonts_free();
        textures_free();
        WindowFixture::TearDown();
    }
    void begin(int w, int h) {
        ASSERT_NE(nullptr, open(w, h));
        ZolmViewport vp;
        ASSERT_TRUE(zolm_begin_frame(window, &vp));
        texture_set_options(0, 0, false);
        ASSERT_TRUE(fonts_load());
    }
    // The menu drawn over black, read back (rows bottom first).
    std::vector<unsigned char> draw(int menu, int selected, int w, int h) {
        menu_open(menu);
        g_menu.selected = selected;
        view_set_projection(w, h, 90.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        menu_draw(w, h);
        std::vector<unsigned char> px((size_t)w * h * 3);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
        return px;
    }
    // Rows y0..y1 (top-down) of a frame read back that hold a bright pixel.
    static int lit(const std::vector<unsigned char> &px, int w, int h, int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; y++) {
            const unsigned char *row = &px[(size_t)(h - 1 - y) * w * 3];
            bool any = false;
            for (int x = 0; x < w && !any; x++) any = row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2] > 300;
            rows += any;
        }
        return rows;
    }
    void end() {
        zolm_swap(window);
        zolm_close_gl_window(window);
        window = nullptr;
        fonts_free();
        textures_free();
    }
};

TEST_F(MenuDrawing, RowsStayInsideTheWindowAndApartAtEverySize) {
    const int menus[] = {MENU_MAIN, MENU_NEW_RACE, MENU_PLAYBACK, MENU_SERIES, MENU_SERIES_EVENT,
                         MENU_TIME_TRIAL, MENU_BIKE_SETUP, MENU_SUSPENSION, MENU_STABILITY, MENU_CONTROLS,
                         MENU_GRAPHICS, MENU_ADVANCED_GRAPHICS};
    const int sizes[][2] = {{800, 600}, {3840, 2160}};
    for (const auto &size : sizes) {
        int w = size[0], h = size[1];
        begin(w, h);
        for (int menu : menus) {
            // The last item selected, so long menus scroll to their end.
            static MenuItem items[MENU_ITEMS_MAX];
            menu_open(menu);
            int count = menu_screen_items(&g_menu, items);
            draw(menu, count - 1, w, h);
            int shown = 0;
            for (int i = 0; i < count; i++) {
                const MenuRect &r = g_menu.rects[i];
                if (r.x1 <= r.x0) continue;
                shown++;
                EXPECT_TRUE(r.x0 >= 0 && r.x1 <= w && r.y0 >= 0 && r.y1 <= h)
                    << "menu " << menu << " item " << i << " at " << w << "x" << h;
                EXPECT_NEAR(r.y1 - r.y0, h / 36.0, 1.0) << "menu " << menu << " item " << i;
                for (int j = 0; j < i; j++) {
                    const MenuRect &o = g_menu.rects[j];
                    if (o.x1 <= o.x0) continue;
                    EXPECT_TRUE(r.y0 >= o.y1 || r.y1 <= o.y0) << "menu " << menu << " items " << j << ", " << i;
                }
            }
            EXPECT_GT(shown, 0) << "menu " << menu;
            // The selected (last) item is on screen.
            EXPECT_GT(g_menu.rects[count - 1].x1, g_menu.rects[count - 1].x0) << "menu " << menu;
        }
        end();
    }
}

TEST_F(MenuDrawing, LongTextIsCutInsideThePanel) {
    const int w = 800, h = 600;
    begin(w, h);
    std::string wide(60, 'W');
    text_set(&g_settings.setup.name, wide.c_str());
    std::vector<unsigned char> px = draw(MENU_BIKE_SETUP, 4, w, h);
    const MenuRect r = g_menu.rects[4];
    ASSERT_GT(r.x1, r.x0);
    int inside = 0, beyond = 0;
    for (int y = r.y0 + 2; y < r.y1 - 2; y++) {
        const unsigned char *row = &px[(size_t)(h - 1 - y) * w * 3];
        for (int x = r.x0 + w / 2; x < w; x++) {
            bool lit = row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2] > 300;
            if (x < r.x1 - 4) inside += lit;
            else beyond += lit;
        }
    }
    EXPECT_GT(inside, 50);   // the name is there...
    EXPECT_EQ(0, beyond);    // ...and stops at the panel's edge
    end();
}

// The Multiplayer screen lists the server's riders under the items; a full
// server's list stops at the panel's bottom.
TEST_F(MenuDrawing, TheMultiplayerScreenListsTheServersRiders) {
    const int w = 800, h = 600;
    begin(w, h);
    auto lit_rows = [&](const std::vector<unsigned char> &px, int y0, int y1) { return lit(px, w, h, y0, y1); };
    int below_items = h * 9 / 36, panel_bottom = (int)(h * 31.6 / 36);
    std::vector<unsigned char> alone = draw(MENU_MULTIPLAYER, 0, w, h);
    int not_connected = lit_rows(alone, below_items, h);
    int beyond_alone = lit_rows(alone, panel_bottom, h);

    g_net.socket = 1000;   // connected as far as the screen can tell
    g_net.state = NET_RACING;
    snprintf(g_net.address, sizeof g_net.address, "127.0.0.1:19800");
    for (int i = 0; i < 3; i++) {
        g_net.riders[i].known = true;
        snprintf(g_net.riders[i].info.name, sizeof g_net.riders[i].info.name, "Rider %d", i);
        snprintf(g_net.riders[i].info.bike, sizeof g_net.riders[i].info.bike, "kx250");
    }
    int three = lit_rows(draw(MENU_MULTIPLAYER, 0, w, h), below_items, h);
    EXPECT_GT(three, not_connected + 20);   // a header and three rows
    for (int i = 0; i < NET_SLOTS; i++) {
        g_net.riders[i].known = true;
        snprintf(g_net.riders[i].info.name, sizeof g_net.riders[i].info.name, "%s", std::string(60, 'W').c_str());
    }
    std::vector<unsigned char> full = draw(MENU_MULTIPLAYER, 0, w, h);
    EXPECT_GT(lit_rows(full, below_items, panel_bottom), three);
    EXPECT_EQ(lit_rows(full, panel_bottom, h), beyond_alone);
    g_net = NetClient();
    g_net.socket = -1;
    end();
}

// The chat line over the frame: the newest console lines above, the
// prompt at the bottom, and the scroll-back marker while scrolled back.
TEST_F(MenuDrawing, TheChatLineShowsTheConsoleAndThePrompt) {
    const int w = 800, h = 600;
    begin(w, h);
    chat_line_reset();
    console_clear();
    auto lit_rows = [&](const std::vector<unsigned char> &px, int y0, int y1) { return lit(px, w, h, y0, y1); };
    int prompt_top = h * 51 / 54, newest_top = h * 49 / 54;
    std::vector<unsigned char> empty = draw(MENU_CHAT, 0, w, h);
    EXPECT_GT(lit_rows(empty, prompt_top, h), 3);          // "> " and the cursor
    EXPECT_EQ(lit_rows(empty, 0, newest_top), 0);          // no messages yet
    for (int i = 0; i < 60; i++) console_message("line %d of the console", i);
    std::vector<unsigned char> full = draw(MENU_CHAT, 0, w, h);
    EXPECT_GT(lit_rows(full, 0, h / 2), h / 8);            // the upper lines are filled
    g_chat_line.scroll = 5;
    std::vector<unsigned char> back = draw(MENU_CHAT, 0, w, h);
    EXPECT_NE(full, back);
    chat_line_reset();
    console_clear();
    end();
}

}  // namespace
