/*
 * Holds the chat screen's state in the single global g_chat_line: the typed line, earlier entered
 * lines (newest first), a copy of the line being edited while history is walked, and the
 * scroll-back depth. chat_line_key sends each key to one action. Enter gives the line to
 * console_line. Up and down walk the history, page up and down change the scroll, and any other
 * key goes to menu_text_edit, which shares g_menu.text_cursor with the menu. chat_line_draw reads
 * the same state to paint console_recent_line output, the "> " prompt and the cursor. A zero
 * max_length marks state that was never reset, and both chat_line_key and menu_open reset it on
 * first use.
 */
#include "ui/chat_line.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "core/console_commands.h"
#include "render/text.h"
#include "render/view.h"
#include "ui/menu.h"

ChatLine g_chat_line;

void chat_line_reset() {
    memset(&g_chat_line, 0, sizeof g_chat_line);
    text_init(&g_chat_line.line, "", CHAT_LINE_CHARS, "");
    // -1 means the editable line is shown rather than a history entry.
    g_chat_line.history_at = -1;
}

static void show(const char *text) {
    text_set(&g_chat_line.line, text);
    // Leaves the cursor after the last character.
    g_menu.text_cursor = (int)strlen(g_chat_line.line.text);
}

// The history one step older (+1) or newer (-1).
static void walk(int delta) {
    ChatLine *c = &g_chat_line;
    int at = c->history_at + delta;
    // Stops at both ends: with 3 entries, at 2 plus 1 gives 3 and nothing happens, and at -1 minus
    // 1 gives -2.
    if (at < -1 || at >= c->history_count) return;
    // Only leaving the edited line saves it, so returning to -1 restores what was typed.
    if (c->history_at == -1) snprintf(c->edited, sizeof c->edited, "%s", c->line.text);
    c->history_at = at;
    show(at == -1 ? c->edited : c->history[at]);
}

static void enter(double game_clock) {
    ChatLine *c = &g_chat_line;
    // A line the console refuses stays typed and is not recorded.
    if (!console_line(c->line.text, game_clock)) return;
    if (c->line.text[0]) {
        // Shifts entries 0..98 down one slot, dropping the oldest, so index 0 is always the
        // newest.
        memmove(c->history[1], c->history[0], sizeof c->history[0] * (CHAT_HISTORY - 1));
        snprintf(c->history[0], sizeof c->history[0], "%s", c->line.text);
        if (c->history_count < CHAT_HISTORY) c->history_count++;
    }
    c->history_at = -1;
    c->edited[0] = 0;
    show("");
}

void chat_line_key(uint32_t code, double game_clock) {
    const MenuKeys *k = &g_menu_keys;
    ChatLine *c = &g_chat_line;
    // A zeroed global has max_length 0, so the first key initialises it.
    if (c->line.max_length <= 0) chat_line_reset();
    // Keys that did not resolve are negative and never match.
    auto is = [](uint32_t code, int key) { return key >= 0 && code == (uint32_t)key; };
    if (is(code, k->enter) || is(code, k->keypad_enter)) {
        enter(game_clock);
    } else if (is(code, k->up)) {
        walk(1);
    } else if (is(code, k->down)) {
        walk(-1);
    } else if (is(code, k->page_up)) {
        if (c->scroll < CHAT_SCROLL_MAX) c->scroll++;
    } else if (is(code, k->page_down)) {
        if (c->scroll > 0) c->scroll--;
    } else {
        menu_text_edit(code, &c->line);
    }
}

void chat_line_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const float lines = CHAT_SHOWN + 4;
    // Keeps the overlay's aspect: 1920x1080 pixels with 54 lines gives 96 units wide.
    float screen_width = lines * (float)width / (float)height;
    overlay_begin(lines);
    overlay_rect(0, 1 - lines, screen_width, 1, 0, 0, 0, 0.75f);
    const ChatLine *c = &g_chat_line;
    for (int i = 0; i < CHAT_SHOWN; i++) {
        // The bottom row (i 49) shows the newest line when scroll is 0; each scroll step moves
        // every row one line older.
        int back = CHAT_SHOWN - 1 - i + c->scroll;
        // While scrolled back, the bottom row is replaced by a marker.
        const char *text = c->scroll > 0 && i == CHAT_SHOWN - 1 ? "^    ^    ^    ^    ^" : console_recent_line(back);
        if (text && text[0]) text_draw_at(0.5f, -(float)(i + 1), 1, TEXT_ALIGN_LEFT, 0.75f, 0.75f, 0.75f, 1, text);
    }
    char shown[SETTINGS_TEXT_MAX + 8];
    snprintf(shown, sizeof shown, "> %.*s", CHAT_LINE_CHARS, c->line.text);
    float y = -(float)(CHAT_SHOWN + 2);
    text_draw_at(0.5f, y, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, shown);
    // The cursor: a bar before the character it stands on.
    char before[SETTINGS_TEXT_MAX + 8];
    // Clamped to 0..120 so the prefix below never runs past the shown text.
    int cursor = g_menu.text_cursor < 0 ? 0 : g_menu.text_cursor > CHAT_LINE_CHARS ? CHAT_LINE_CHARS : g_menu.text_cursor;
    snprintf(before, sizeof before, "> %.*s", cursor, c->line.text);
    // The bar's x is the drawn width of the prompt plus the characters before the cursor.
    float x = 0.5f + text_width(before);
    overlay_rect(x, y, x + 0.08f, y + 0.9f, 1, 1, 1, 0.8f);
    overlay_end();
}
