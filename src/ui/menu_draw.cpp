// The drawing of the open menu: a panel over the darkened view, the title,
// the items top to bottom (scrolled to keep the selection in view when a
// menu is longer than the screen), what a screen shows below its items, and
// the version text at the bottom left. Everything is measured in text lines
// of a fixed share of the window height, so the same screens are right from
// 800 x 600 to 3840 x 2160; text that does not fit its column is cut.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/setting.h"
#include "common/tick.h"
#include "common/version.h"
#include "core/race.h"
#include "core/settings.h"
#include "core/tracklist.h"
#include "net/client.h"
#include "render/render_setup.h"
#include "render/series_draw.h"
#include "render/text.h"
#include "render/view.h"
#include "replay/series.h"
#include "ui/chat_line.h"
#include "ui/menu.h"
#include "ui/menu_screens.h"

// One overlay unit is one text line, and the window is 36 of them high. At 1920 x 1080 a line is
// 1080 / 36 = 30 pixels, and the screen is 36 * 1920 / 1080 = 64 lines wide.
static const float SCREEN_LINES = 36;        // the screen is this many text lines high
static const float VERSION_LINES = 16;       // the version text is 1/16 of the screen high
// The panel is at most 46 lines wide. A narrower screen gets its width minus 2, which leaves a
// line each side: at 1280 x 1024 the screen is 45 lines wide and the panel 43.
static const float PANEL_MAX_WIDTH = 46;
static const float TEXT_SIZE = 0.8f;
static const int FIRST_ROW = 4;              // the line of the first item
static const int LAST_ROW = 31;              // the last line items may take

// The chooser's title may be null, and the series event title falls back to "Points Series" unless
// g_race_series.selected indexes g_series. Menus without a case here get an empty title.
static const char *menu_title(const MenuState *m) {
    switch (m->menu) {
    case MENU_MAIN: return "Quorvin";
    case MENU_NEW_RACE: return "New Race";
    case MENU_CHOOSER: return m->chooser.title ? m->chooser.title : "";
    case MENU_PLAYBACK: return "Playback Race";
    case MENU_SERIES: return "Points Series";
    case MENU_SERIES_EVENT:
        return g_race_series.selected >= 0 && g_race_series.selected < g_series.count
                   ? g_series.series[g_race_series.selected].name
                   : "Points Series";
    case MENU_TIME_TRIAL: return "Time Trial";
    case MENU_BIKE_SETUP: return "Bike Setup";
    case MENU_SUSPENSION: return "Suspension and Gearing";
    case MENU_STABILITY: return "Advanced Stability Setup";
    case MENU_CONTROLS: return "Customize Controls";
    case MENU_GRAPHICS: return "Graphics/Sound Setup";
    case MENU_ADVANCED_GRAPHICS: return "Advanced Graphics Setup";
    case MENU_MULTIPLAYER: return "Multiplayer";
    default: return "";
    }
}

// The lines a screen keeps free below its items for what it shows there.
static int lines_below(int menu) {
    // menu_draw subtracts these from the 28 item rows. The multiplayer screen keeps 22 for its
    // rider table, so it shows 6 item rows and scrolls the rest.
    switch (menu) {
    case MENU_MAIN: return 3;
    case MENU_SERIES_EVENT: return 20;
    case MENU_GRAPHICS: return 4;
    case MENU_ADVANCED_GRAPHICS: return 5;
    case MENU_MULTIPLAYER: return 22;
    default: return 0;
    }
}

// text cut to width (in lines at size), with "..." when it was cut.
static const char *fit(const char *text, float width, float size, char *out, int room) {
    // A null text gives "". Text that fits is returned as it is, without copying. Otherwise the
    // copy in out is shortened one character at a time until it plus "..." fits. If even "..."
    // alone is too wide, the result is "". Widths are in lines: text_width times size.
    if (!text) return "";
    if (text_width(text) * size <= width) return text;
    int n = (int)strlen(text);
    // The copy is limited to room - 1 characters so out always ends with its terminator. A text
    // longer than the buffer therefore starts out already shortened.
    if (n >= room) n = room - 1;
    memcpy(out, text, (size_t)n);
    out[n] = 0;
    while (n > 0) {
        out[--n] = 0;
        char trial[520];
        snprintf(trial, sizeof trial, "%s...", out);
        if (text_width(trial) * size <= width) {
            size_t length = strlen(trial);
            // The three dots can make the trial longer than room, so it is limited again before it
            // is copied back into out.
            if (length >= (size_t)room) length = (size_t)room - 1;
            memcpy(out, trial, length);
            out[length] = 0;
            return out;
        }
    }
    return "";
}

// Every field except unit is in overlay lines measured from the screen's left edge.
struct Layout {
    float unit;                  // pixels per overlay unit
    float left, right;           // the panel
    float value_x;               // where values start
};

static MenuRect pixel_rect(const Layout *lay, float x0, float x1, int line) {
    MenuRect r;
    r.x0 = (int)lroundf(x0 * lay->unit);
    r.x1 = (int)lroundf(x1 * lay->unit);
    r.y0 = (int)lroundf((float)line * lay->unit);
    r.y1 = (int)lroundf((float)(line + 1) * lay->unit);
    return r;
}

// A selected value is drawn yellow (blue 0.5) and the others light grey. Each value is cut to its
// column with fit.
static void draw_value_text(float x, float y, float width, bool selected, const char *text) {
    char cut[256];
    float c = selected ? 1.0f : 0.85f;
    text_draw_at(x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, selected ? 0.5f : c, 1, fit(text, width, TEXT_SIZE, cut, sizeof cut));
}

// One item on its line; stores its rectangle (and a slider's track).
static void draw_item(const Layout *lay, const MenuItem *item, int index, int line, bool selected) {
    // Overlay y runs downward as negative numbers, so line L sits at -L, and text starts 0.1 above
    // the row's bottom.
    float y = -(float)line + 0.1f;
    if (selected) overlay_rect(lay->left + 0.25f, -(float)line, lay->right - 0.25f, -(float)line + 1, 1, 1, 1, 0.18f);
    // The rectangle spans the whole panel width. The menu framework uses it to find the item under
    // the mouse cursor.
    g_menu.rects[index] = pixel_rect(lay, lay->left, lay->right, line);
    // Only a number item sets a track again below, so every other kind keeps an empty track, and
    // an empty rectangle holds no point.
    g_menu.tracks[index] = MenuRect{};
    float label_x = lay->left + 1;
    // The label column stops half a line short of the value column, and values stop one line short
    // of the panel's right edge.
    float label_width = lay->value_x - label_x - 0.5f;
    float value_width = lay->right - 1 - lay->value_x;
    // Selected labels are yellow, disabled ones dim grey at 0.45, and the rest near white.
    // Disabled wins only when the item is not selected.
    float c = selected ? 1.0f : item->disabled ? 0.45f : 0.9f;
    float b = selected ? 0.4f : item->disabled ? 0.45f : 0.9f;
    char cut[256], text[256];
    switch (item->kind) {
    // Buttons and entries have no value, so their label may use the full panel width.
    case ITEM_BUTTON:
    case ITEM_ENTRY:
        text_draw_at(label_x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, b, 1,
                     fit(item->label, lay->right - 1 - label_x, TEXT_SIZE, cut, sizeof cut));
        return;
    case ITEM_CHOICE:
        text_draw_at(label_x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, b, 1,
                     fit(item->choice->label, label_width, TEXT_SIZE, cut, sizeof cut));
        snprintf(text, sizeof text, "%s", choice_name(item->choice));
        draw_value_text(lay->value_x, y, value_width, selected, text);
        return;
    case ITEM_NUMBER: {
        const NumberSetting *n = item->number;
        text_draw_at(label_x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, b, 1,
                     fit(n->label, label_width, TEXT_SIZE, cut, sizeof cut));
        // The slider track fills 42 % of the value column. The number and its note follow 0.75
        // line after the track.
        float track0 = lay->value_x, track1 = lay->value_x + value_width * 0.42f;
        float mid = -(float)line + 0.5f;
        overlay_rect(track0, mid - 0.06f, track1, mid + 0.06f, 0.7f, 0.7f, 0.7f, 0.9f);
        double span = n->maximum - n->minimum;
        // A zero span puts the knob at the track's start and avoids dividing by zero.
        float f = span > 0 ? (float)((n->value - n->minimum) / span) : 0;
        float knob = track0 + (track1 - track0) * f;
        overlay_rect(knob - 0.15f, mid - 0.3f, knob + 0.15f, mid + 0.3f, 1, 1, selected ? 0.4f : 1, 1);
        MenuRect t = pixel_rect(lay, track0, track1, line);
        // The track's pixel x0 and x1 are what menu_slider_value maps a click or drag onto.
        g_menu.tracks[index] = t;
        // Whole steps show no decimals; finer ones as many as the step has
        // (0.03125 needs five), without trailing zeros: 0, 0.5, 0.03125.
        int decimals = 0;
        // The step is multiplied by 10 until it is whole within 1e-6, counting decimals up to 6.
        // Step 0.25 becomes 2.5 and then 25, which gives 2 decimals; step 1 gives 0.
        for (double step = n->step; decimals < 6 && fabs(step - nearbyint(step)) > 1e-6; step *= 10) decimals++;
        char number[48];
        snprintf(number, sizeof number, "%.*f", decimals, n->value);
        // Trailing zeros and a bare point are stripped: with 2 decimals, 0.5 prints "0.50" and
        // then "0.5", and 2 prints "2.00" and then "2". A tiny negative value that printed "-0"
        // shows as "0".
        if (decimals > 0) {
            size_t len = strlen(number);
            while (len > 0 && number[len - 1] == '0') number[--len] = 0;
            if (len > 0 && number[len - 1] == '.') number[--len] = 0;
            if (strcmp(number, "-0") == 0) snprintf(number, sizeof number, "0");
        }
        if (item->note[0]) snprintf(text, sizeof text, "%s  %s", number, item->note);
        else snprintf(text, sizeof text, "%s", number);
        draw_value_text(track1 + 0.75f, y, lay->right - 1 - (track1 + 0.75f), selected, text);
        return;
    }
    case ITEM_TEXT: {
        const TextSetting *t = item->text;
        text_draw_at(label_x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, b, 1,
                     fit(t->label, label_width, TEXT_SIZE, cut, sizeof cut));
        draw_value_text(lay->value_x, y, value_width, selected, t->text);
        // The cursor is drawn only on the selected item, and only when the framework holds the
        // cursor for this item's index.
        if (selected && g_menu.text_item == index) {
            // The cursor: a bar before the character it stands on, a block
            // in overwrite mode.
            snprintf(text, sizeof text, "%.*s", g_menu.text_cursor, t->text);
            float x = lay->value_x + text_width(text) * TEXT_SIZE;
            // A cursor beyond the value column's end is not drawn, since the value is cut there.
            if (x < lay->right - 1) {
                float w = g_menu.text_overwrite ? 0.45f : 0.08f;
                overlay_rect(x, -(float)line + 0.1f, x + w, -(float)line + 0.9f, 1, 1, 1, 0.8f);
            }
        }
        return;
    }
    case ITEM_BINDING:
        text_draw_at(label_x, y, TEXT_SIZE, TEXT_ALIGN_LEFT, c, c, b, 1,
                     fit(item->binding->label, label_width, TEXT_SIZE, cut, sizeof cut));
        // While this binding is being captured the text is "<<PRESS A KEY>>" rather than the bound
        // name.
        menu_binding_text(item->binding, text, sizeof text);
        draw_value_text(lay->value_x, y, value_width, selected, text);
        return;
    }
}

// Centred on the panel and cut to its width minus one line. line counts downward, like the item
// lines.
static void centred(const Layout *lay, float line, float size, float grey, const char *text) {
    char cut[512];
    float mid = (lay->left + lay->right) / 2;
    text_draw_at(mid, -line, size, TEXT_ALIGN_CENTER, grey, grey, grey, 1,
                 fit(text, lay->right - lay->left - 1, size, cut, sizeof cut));
}

// Starts one line in from the panel's left edge and is cut to end one line before the right edge.
static void left_text(const Layout *lay, float line, float size, float grey, const char *text) {
    char cut[512];
    text_draw_at(lay->left + 1, -line, size, TEXT_ALIGN_LEFT, grey, grey, grey, 1,
                 fit(text, lay->right - lay->left - 2, size, cut, sizeof cut));
}

// The connection in a line, then the server's riders in columns, as many
// as the screen holds.
static void multiplayer_riders(const Layout *lay, float line) {
    // The table is indexed by g_net.state. An empty string shows no state words before the
    // address.
    static const char *const k_states[] = {"Contacting", "", "", "Welcomed", "", "Checking the track", "",
                                           "Getting the riders", "", "Joining", "", "Racing", "", "",
                                           "Restarting", "Leaving"};
    char text[600];
    if (!net_connected()) {
        left_text(lay, line, 0.75f, 0.75f, "Not connected");
        return;
    }
    // A state outside 0 through NET_LEAVING shows no words rather than reading past the table.
    const char *state = g_net.state >= 0 && g_net.state <= NET_LEAVING ? k_states[g_net.state] : "";
    // The precision limits bound the address and track so the whole line fits in text.
    if (g_net.track[0])
        snprintf(text, sizeof text, "%s: %.200s on %.100s", state, g_net.address, g_net.track);
    else
        snprintf(text, sizeof text, "%s: %.200s", state, g_net.address);
    left_text(lay, line, 0.75f, 0.75f, text);
    static const char *const k_heads[] = {"Slot", "Ping", "No.", "Bike", "Name"};
    // The column starts are in lines from one line inside the panel. The last column, Name, runs
    // to the panel's inner right edge.
    static const float k_column[] = {0, 3, 6, 9, 17};
    // The headings sit 1.4 lines below the connection line. Rows may go down to 0.75 line above
    // LAST_ROW.
    float row = line + 1.4f, last = (float)LAST_ROW - 0.75f;   // text hangs below its line
    char cut[512];
    for (int c = 0; c < 5; c++)
        text_draw_at(lay->left + 1 + k_column[c], -row, 0.75f, TEXT_ALIGN_LEFT, 1, 1, 0.75f, 1, k_heads[c]);
    // Known riders are counted first so the overflow line can say how many remain.
    int known = 0, shown = 0;
    for (int i = 0; i < NET_SLOTS; i++) known += g_net.riders[i].known;
    // The loop ends as soon as every known rider is shown, without scanning the remaining slots.
    for (int i = 0; i < NET_SLOTS && known > shown; i++) {
        const NetRider *r = &g_net.riders[i];
        if (!r->known) continue;
        row += 0.9f;
        // When the next row would pass the limit and more than one rider remains, an "and N more"
        // line takes its place. With 10 known and 7 shown it reads "and 3 more". A single
        // remaining rider is drawn instead, because the summary would use the same row.
        if (row > last - 0.9f && known - shown > 1) {
            snprintf(text, sizeof text, "and %d more", known - shown);
            left_text(lay, row, 0.75f, 0.75f, text);
            break;
        }
        shown++;
        bool mine = i == (int)g_net.slot;
        // Pings are kept in ticks and shown in milliseconds. This client's own slot uses its
        // measured ping rather than the server's rider record.
        int ping = (mine ? g_net.ping : r->ping) * 1000 / TICKS_PER_SECOND;
        char cells[5][64];
        snprintf(cells[0], sizeof cells[0], "%d", i);
        snprintf(cells[1], sizeof cells[1], "%d", ping);
        snprintf(cells[2], sizeof cells[2], "%.20s", r->info.number);
        snprintf(cells[3], sizeof cells[3], "%.40s", r->info.bike);
        snprintf(cells[4], sizeof cells[4], "%.60s", r->info.name);
        float grey = mine ? 1.0f : 0.8f;
        for (int c = 0; c < 5; c++) {
            // Each column is as wide as the gap to the next column, less 0.3 line. The Name column
            // reaches the panel's inner right edge.
            float width = (c < 4 ? k_column[c + 1] - k_column[c] : lay->right - lay->left - 2 - k_column[c]) - 0.3f;
            text_draw_at(lay->left + 1 + k_column[c], -row, 0.75f, TEXT_ALIGN_LEFT, grey, grey, grey, 1,
                         fit(cells[c], width, 0.75f, cut, sizeof cut));
        }
    }
}

// What a screen shows below its items, from line `line` on.
static void draw_below(const Layout *lay, int menu, float line) {
    char text[600];
    switch (menu) {
    case MENU_MAIN:
        centred(lay, line + 1, 0.6f, 0.75f, "Although this software depicts real objects and places, it is not");
        centred(lay, line + 1.7f, 0.6f, 0.75f, "endorsed by or affiliated with any of the subjects depicted.");
        break;
    case MENU_SERIES_EVENT: {
        // Nothing is drawn unless the selected series exists and its table can be built. The
        // rider's number text is passed to series_table.
        int index = g_race_series.selected;
        if (index < 0 || index >= g_series.count) break;
        SeriesTable table;
        if (!series_table(&g_series.series[index], g_settings.setup.number.text, &table)) break;
        // The overlay is closed around series_screen_draw and reopened at 36 lines, so the rest of
        // menu_draw keeps its scale. The table is freed only after it has been drawn.
        overlay_end();
        series_screen_draw(&table, lay->left + 1, line + 1, SCREEN_LINES);
        overlay_begin(SCREEN_LINES);
        series_table_free(&table);
        break;
    }
    case MENU_GRAPHICS: {
        RenderDriverInfo info = render_driver_info();
        left_text(lay, line + 0.5f, 0.7f, 1, menu_current_settings_text());
        left_text(lay, line + 1.3f, 0.6f, 0.75f, "Some settings will not take effect until next restart");
        snprintf(text, sizeof text, "Driver info: %s, %s", info.vendor, info.renderer);
        left_text(lay, line + 2.1f, 0.6f, 0.75f, text);
        break;
    }
    case MENU_ADVANCED_GRAPHICS: {
        RenderDriverInfo info = render_driver_info();
        const struct {
            const char *name;
            bool available;
        } rows[] = {
            {"Hardware Mipmap Generation", info.mipmap_generation},
            {"Render To Texture", info.render_to_texture},
            {"Multitexture", info.multitexture},
            {"Shaders", info.shaders},
        };
        // The four rows are 0.8 line apart, starting half a line below the items.
        for (int i = 0; i < 4; i++) {
            snprintf(text, sizeof text, "%s: %s", rows[i].name, rows[i].available ? "Available" : "Not Available");
            left_text(lay, line + 0.5f + 0.8f * i, 0.6f, 0.75f, text);
        }
        break;
    }
    case MENU_MULTIPLAYER:
        multiplayer_riders(lay, line + 0.5f);
        break;
    default:
        break;
    }
}

void menu_draw(int width, int height) {
    MenuState *m = &g_menu;
    // A closed menu or a window with no area draws nothing, which also keeps the divisions by
    // height below safe from zero.
    if (m->menu == MENU_CLOSED || width <= 0 || height <= 0) return;
    // The chat line draws itself and gets no darkening, panel or version text.
    if (m->menu == MENU_CHAT) {
        chat_line_draw(width, height);
        return;
    }
    // At 1920 x 1080 the screen is 64 lines wide, so the panel is 46, left is 9, right is 55, and
    // values start at 9 + 46 * 0.52 = 32.92.
    float screen_width = SCREEN_LINES * (float)width / (float)height;
    Layout lay;
    lay.unit = (float)height / SCREEN_LINES;
    float panel = screen_width - 2 < PANEL_MAX_WIDTH ? screen_width - 2 : PANEL_MAX_WIDTH;
    lay.left = (screen_width - panel) / 2;
    lay.right = lay.left + panel;
    lay.value_x = lay.left + panel * 0.52f;

    overlay_begin(SCREEN_LINES);
    // The view darkened, then the panel.
    overlay_rect(0, 1 - SCREEN_LINES, screen_width, 1, 0, 0, 0, 0.45f);
    overlay_rect(lay.left, -(float)LAST_ROW - 0.5f, lay.right, -0.5f, 0.05f, 0.08f, 0.12f, 0.8f);

    // The exit screen shows only its prompt lines: no title, no items and no scrolling.
    if (m->menu == MENU_EXIT) {
        // Below the title picture's name and subtitle (to 51 % of its height).
        centred(&lay, 26, 1, 1, "Press any key to exit or ESC to keep playing");
        if (g_settings_file.unwritable)
            centred(&lay, 28, 0.8f, 1, "Your settings can't be saved here: the changes of this game are lost");
    } else {
        centred(&lay, 2.2f, 1.4f, 1, menu_title(m));
        // The items are rebuilt each frame from the menu state and the settings, so labels, notes
        // and page entries always follow the current values.
        static MenuItem items[MENU_ITEMS_MAX];
        int count = menu_screen_items(m, items);
        // On the main menu this is 28 - 3 = 25 rows, on the series event screen 8, and never fewer
        // than one.
        int rows = LAST_ROW - FIRST_ROW + 1 - lines_below(m->menu);
        if (rows < 1) rows = 1;
        // Keep the selection in view.
        if (m->selected < m->first_shown) m->first_shown = m->selected;
        if (m->selected >= m->first_shown + rows) m->first_shown = m->selected - rows + 1;
        if (m->first_shown > count - rows) m->first_shown = count - rows;
        if (m->first_shown < 0) m->first_shown = 0;
        // Every item's rectangles are cleared first. Items scrolled out of view then keep empty
        // rectangles, which the mouse can never hit.
        for (int i = 0; i < count; i++) {
            m->rects[i] = MenuRect{};
            m->tracks[i] = MenuRect{};
        }
        int line = FIRST_ROW;
        for (int i = m->first_shown; i < count && i < m->first_shown + rows; i++, line++) {
            // An empty entry still uses its line, because the loop's step advances line too.
            // Entries therefore keep their places and "Next Page" stays where it was on a short
            // last page.
            if (items[i].kind == ITEM_ENTRY && !items[i].label) continue;   // past the list's end
            draw_item(&lay, &items[i], i, line, i == m->selected);
        }
        // More above or below: a small arrow at the panel's edge.
        if (m->first_shown > 0) centred(&lay, FIRST_ROW - 0.9f, 0.6f, 0.75f, "^");
        if (m->first_shown + rows < count) centred(&lay, (float)line - 0.2f, 0.6f, 0.75f, "v");
        // The page of a paged list.
        int listed = m->menu == MENU_CHOOSER ? (m->chooser.target ? m->chooser.target->count : 0)
                     : m->menu == MENU_PLAYBACK ? g_demos.count
                     : m->menu == MENU_SERIES   ? g_series.count
                                                : -1;
        if (listed >= 0) {
            char text[64];
            // The page is shown counting from 1, and a list with no entries still reports "Page 1
            // of 1".
            snprintf(text, sizeof text, "Page %d of %d", m->page[m->menu] + 1, menu_page_count(listed));
            text_draw_at(lay.right - 1, -2.8f, 0.6f, TEXT_ALIGN_RIGHT, 0.75f, 0.75f, 0.75f, 1, text);
        }
        // The screen's extra content starts right after the rows reserved for items, however many
        // of those rows are in use.
        draw_below(&lay, m->menu, (float)(FIRST_ROW + rows));
    }
    overlay_end();

    // The version text at the bottom left, 1/16 of the screen high.
    overlay_begin(VERSION_LINES);
    text_draw_at(0.2f, 1 - VERSION_LINES + 0.1f, 1, TEXT_ALIGN_LEFT, 0.75f, 0.75f, 0.75f, 1, QV_VERSION_TEXT);
    overlay_end();
}
