// The menu framework: navigation, the item kinds' key and mouse rules,
// paged lists, the chooser and the binding capture. See menu.h.
#include "ui/menu.h"
#include "ui/chat_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/debug.h"
#include "common/setting.h"
#include "core/settings.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"

MenuState g_menu;
MenuKeys g_menu_keys;

static ZolmWindow *s_window;   // where captures open their axes; none in tests

void menu_set_window(ZolmWindow *w) { s_window = w; }
ZolmWindow *menu_window() { return s_window; }

// Raw axis readings are scaled by 32768 below, so this is half travel, the same as the 0.5 capture
// threshold.
static const float AXIS_HALF_TRAVEL = 16384.0f;
static const float CAPTURE_LOW = 0.0625f, CAPTURE_HIGH = 0.9375f;

// Closes any open capture axes before the memset wipes the pointers to them.
void menu_reset() {
    menu_capture_end();
    memset(&g_menu, 0, sizeof g_menu);
    g_menu.menu = MENU_CLOSED;
    g_menu.text_item = -1;
    g_menu.history_entry = -1;
}

static int key_code(ZolmWindow *w, const char *name) { return zolm_button_code(w, name); }

// Each code is negative when the window knows no such button, and such codes never match in is().
void menu_resolve_keys(ZolmWindow *w) {
    MenuKeys *k = &g_menu_keys;
    k->up = key_code(w, "up");
    k->down = key_code(w, "down");
    k->left = key_code(w, "left");
    k->right = key_code(w, "right");
    k->enter = key_code(w, "enter");
    k->keypad_enter = key_code(w, "keypad enter");
    k->esc = key_code(w, "esc");
    k->space = key_code(w, "space");
    k->page_up = key_code(w, "page up");
    k->page_down = key_code(w, "page down");
    k->insert = key_code(w, "insert");
    k->del = key_code(w, "delete");
    k->mouse_left = key_code(w, "cursor-left");
    // The alias comes with a window; the button's own name works without.
    if (k->mouse_left < 0) k->mouse_left = key_code(w, "Mouse Left");
    k->pad_up = k->pad_down = k->pad_left = k->pad_right = k->pad_enter = k->pad_esc = -1;
    menu_resolve_pad(w);
}

void menu_resolve_pad(ZolmWindow *w) {
    int codes[ZOLM_PAD_CODES];
    zolm_pad_codes(w, codes);
    MenuKeys *k = &g_menu_keys;
    k->pad_up = codes[ZOLM_PAD_UP];
    k->pad_down = codes[ZOLM_PAD_DOWN];
    k->pad_left = codes[ZOLM_PAD_LEFT];
    k->pad_right = codes[ZOLM_PAD_RIGHT];
    k->pad_enter = codes[ZOLM_PAD_ACCEPT];
    k->pad_esc = codes[ZOLM_PAD_BACK];
}

// Whether code is the key k or its pad stand-in p (both -1 never match).
static bool is(uint32_t code, int k, int p = -1) { return (k >= 0 && (int)code == k) || (p >= 0 && (int)code == p); }

// Unknown menu ids close the menu instead.
void menu_open(int menu) {
    if (menu < MENU_CLOSED || menu >= MENU_COUNT) menu = MENU_CLOSED;
    g_menu.menu = menu;
    g_menu.selected = 0;
    g_menu.first_shown = 0;
    g_menu.text_item = -1;
    g_menu.history_entry = -1;
    // menu_key ignores further keys this tick, so the key that opened a screen does not also act
    // on it.
    g_menu.changed_this_tick = true;
    // Clears hit areas from the previous screen; a zero rect matches no point because inside() is
    // strict.
    memset(g_menu.rects, 0, sizeof g_menu.rects);
    memset(g_menu.tracks, 0, sizeof g_menu.tracks);
    if (menu == MENU_CHAT) {
        // The chat line opens at the end of its text in insert mode.
        if (g_chat_line.line.max_length <= 0) chat_line_reset();
        g_menu.text_cursor = (int)strlen(g_chat_line.line.text);
        g_menu.text_overwrite = false;
    }
}

// Toggles: from any open screen it closes, and when closed it opens the main menu.
void menu_escape() { menu_open(g_menu.menu == MENU_CLOSED ? MENU_MAIN : MENU_CLOSED); }

// Call once per tick before handling keys so that menu changes block input only until the next
// tick.
void menu_tick_begin() { g_menu.changed_this_tick = false; }

// Rounds up to pages of 20 with at least one: 0 gives 1, 20 gives 1 and 41 gives 3.
int menu_page_count(int count) { return count + 19 >= 20 ? (count + 19) / 20 : 1; }

void open_chooser(const char *title, ChoiceSetting *target, int done, int back) {
    g_menu.chooser.title = title;
    g_menu.chooser.target = target;
    g_menu.chooser.done = done;
    g_menu.chooser.back = back;
    // back_selected remembers the row to return to.
    g_menu.chooser.back_selected = g_menu.selected;
    // The chooser opens at the page of the current value.
    g_menu.page[MENU_CHOOSER] = target ? target->index / MENU_PAGE_ENTRIES : 0;
    menu_open(MENU_CHOOSER);
}

// Maps x along the track to a fraction, rounds it to whole steps and clamps it: min 0, max 10,
// step 0.5, track 100..300, x 151 gives fraction 0.255 and 5.1 steps, rounded to 5, so 2.5. Points
// beyond either end clamp to min or max, and a flat track or a step of 0 or less keeps the value.
double menu_slider_value(const NumberSetting *n, int x, int x0, int x1) {
    if (x1 <= x0 || n->step <= 0) return n->value;
    float f = (float)(x - x0) / (float)(x1 - x0);
    float steps = nearbyintf(f * (float)((n->maximum - n->minimum) / n->step));
    double v = (double)(steps * (float)n->step + (float)n->minimum);
    if (v < n->minimum) v = n->minimum;
    if (v > n->maximum) v = n->maximum;
    return v;
}

// Edges are excluded, so adjacent rects never both match.
static bool inside(const MenuRect *r, int x, int y) { return x > r->x0 && x < r->x1 && y > r->y0 && y < r->y1; }

// Whether the selection may rest on item i (empty list entries are skipped).
static bool selectable(const MenuItem *item) {
    return !item->disabled && !(item->kind == ITEM_ENTRY && !item->label);
}

// Moving to another item ends text editing. Choosing a text item starts it with the cursor at the
// end and no history entry. Choosing the same text item again keeps the cursor.
static void select_item(int index, const MenuItem *items) {
    if (index != g_menu.selected) g_menu.text_item = -1;
    g_menu.selected = index;
    if (items[index].kind == ITEM_TEXT && g_menu.text_item != index) {
        g_menu.text_item = index;
        g_menu.history_entry = -1;
        g_menu.text_cursor = (int)strlen(items[index].text->text);
    }
}

// "up" / "down": one item on, clamped at both ends, over empty entries.
static void navigate(int delta, const MenuItem *items, int count) {
    // Skips unselectable items in the direction of travel; if none remain, the selection stays
    // where it is, without wrapping.
    int i = g_menu.selected + delta;
    while (i >= 0 && i < count && !selectable(&items[i])) i += delta;
    if (i < 0 || i >= count) return;
    select_item(i, items);
}

// Only items with an action are reported.
static void changed(const MenuItem *item) {
    if (item->action != ACT_NONE) menu_screen_act(&g_menu, item);
}

static void choice_step(const MenuItem *item, int delta) {
    ChoiceSetting *c = item->choice;
    if (c->count <= 0) return;
    // Wraps both ways: count 3, index 0, delta -1 gives ((-1 % 3) + 3) % 3 = 2. With one option,
    // nothing changes and nothing is reported.
    int i = ((c->index + delta) % c->count + c->count) % c->count;
    if (i == c->index) return;
    choice_set(c, i);
    changed(item);
}

static void number_step(const MenuItem *item, int sign) {
    NumberSetting *n = item->number;
    double before = n->value;
    // The change is reported only if number_set leaves a different value.
    number_set(n, (double)((float)n->value + (float)(sign * n->step)));
    if (n->value != before) changed(item);
}

static void number_press(int index, const MenuItem *item, int x) {
    const MenuRect *t = &g_menu.tracks[index];
    // Presses up to MENU_SLIDER_REACH pixels beyond either end still count and clamp to that end;
    // a track that was never filled in is ignored.
    if (t->x1 <= t->x0 || x < t->x0 - MENU_SLIDER_REACH || x > t->x1 + MENU_SLIDER_REACH) return;
    NumberSetting *n = item->number;
    double before = n->value;
    number_set(n, menu_slider_value(n, x, t->x0, t->x1));
    if (n->value != before) changed(item);
}

static void activate(const MenuItem *item, ZolmWindow *w) {
    switch (item->kind) {
    case ITEM_BUTTON:
    case ITEM_ENTRY:
        menu_screen_act(&g_menu, item);
        break;
    case ITEM_CHOICE:
        // With a chooser title, opens the list and returns to this menu; otherwise steps to the
        // next option.
        if (item->chooser) open_chooser(item->chooser, item->choice, item->action, g_menu.menu);
        else choice_step(item, 1);
        break;
    case ITEM_BINDING:
        menu_capture_start(w, item->binding);
        break;
    default:
        break;
    }
}

// Text editing: the cursor keys, backspace, delete, the insert key and
// printable characters.
static void text_key(uint32_t code, const MenuItem *item) {
    TextSetting *t = item->text;
    int length = (int)strlen(t->text);
    int &cursor = g_menu.text_cursor;
    // The text may have changed since the cursor was set, so it is clamped into 0..length first.
    if (cursor > length) cursor = length;
    if (cursor < 0) cursor = 0;
    if (item->history && (is(code, g_menu_keys.page_up) || is(code, g_menu_keys.page_down))) {
        // "page up": the next older entry (the newest is skipped when the
        // text already holds it); "page down": the next newer, none past
        // the newest.
        int e = g_menu.history_entry;
        if (is(code, g_menu_keys.page_up)) {
            e++;
            // From -1, page up tries the newest entry but skips to entry 1 when the text already
            // equals it.
            if (e == 0 && !strcmp(item->history[0].text, t->text)) e = 1;
            // Stops at the count or at the first empty entry.
            if (e >= item->history_count || !item->history[e].text[0]) return;
        } else {
            // Page down cannot go past the newest entry back to the text typed before the walk.
            if (e <= 0) return;
            e--;
        }
        g_menu.history_entry = e;
        text_set(t, item->history[e].text);
        cursor = (int)strlen(t->text);
        if (item->action != ACT_NONE) changed(item);
        return;
    }
    // Any other key ends the walk, so the next page up starts again from the newest entry.
    g_menu.history_entry = -1;
    if (is(code, g_menu_keys.left)) {
        if (cursor > 0) cursor--;
    } else if (is(code, g_menu_keys.right)) {
        if (cursor < length) cursor++;
    } else if (is(code, g_menu_keys.insert)) {
        g_menu.text_overwrite = !g_menu.text_overwrite;
    } else if (code == 8) {
        if (cursor > 0) {
            // Moves the tail, including the terminator, left over the character before the cursor:
            // "abc" with the cursor at 2 becomes "ac" with the cursor at 1.
            memmove(t->text + cursor - 1, t->text + cursor, (size_t)(length - cursor + 1));
            cursor--;
        }
    } else if (code == 127 || is(code, g_menu_keys.del)) {
        // Removes the character under the cursor; at the end of the text nothing happens.
        if (cursor < length) memmove(t->text + cursor, t->text + cursor + 1, (size_t)(length - cursor));
    } else if (code >= 32 && code <= 255 && code != 127) {
        // The limit is the smaller of the setting's max_length and the buffer's SETTINGS_TEXT_MAX.
        int max = t->max_length < SETTINGS_TEXT_MAX ? t->max_length : SETTINGS_TEXT_MAX;
        if (cursor >= max) return;
        // Overwrite replaces in place and keeps the length; at the end of the text it inserts like
        // insert mode.
        if (g_menu.text_overwrite && cursor < length) {
            t->text[cursor++] = (char)code;
        } else {
            // Insert mode refuses characters once the text is full.
            if (length >= max) return;
            memmove(t->text + cursor + 1, t->text + cursor, (size_t)(length - cursor + 1));
            t->text[cursor++] = (char)code;
        }
    } else {
        // Unhandled codes return before any change is reported.
        return;
    }
    if (item->action != ACT_NONE) changed(item);
}

void menu_text_edit(uint32_t code, TextSetting *t) {
    // A zeroed temporary item has no history, so page up and down are not history keys here.
    MenuItem item = {};
    item.kind = ITEM_TEXT;
    item.text = t;
    text_key(code, &item);
}

void menu_key(uint32_t code) {
    MenuState *m = &g_menu;
    // Keys are ignored while closed and for the rest of a tick in which a screen opened.
    if (m->menu == MENU_CLOSED || m->changed_this_tick) return;
    const MenuKeys *k = &g_menu_keys;
    if (m->menu == MENU_CHAT) {
        chat_line_key(code, console_clock());
        return;
    }
    if (m->menu == MENU_EXIT) {
        // Any key but "esc" ends the game; "esc" keeps playing.
        // (The escape key also types character 27.)
        if (is(code, k->esc, k->pad_esc)) menu_open(MENU_CLOSED);
        else if (code != 27) m->quit = true;
        return;
    }
    // Static storage is reused by every call, so this function is not re-entrant.
    static MenuItem items[MENU_ITEMS_MAX];
    int count = menu_screen_items(m, items);
    if (count <= 0) return;
    // The item count may have shrunk since the selection was made.
    if (m->selected >= count) m->selected = count - 1;
    if (m->selected < 0) m->selected = 0;
    // Only the pad's back button escapes here.
    if (is(code, k->pad_esc)) {
        menu_escape();
        return;
    }
    if (is(code, k->up, k->pad_up)) {
        navigate(-1, items, count);
        return;
    }
    if (is(code, k->down, k->pad_down)) {
        navigate(1, items, count);
        return;
    }
    // Uses the position recorded by the last item_under call. A text item is only selected on
    // click, a number item jumps to the click, and any other item activates.
    if (is(code, k->mouse_left)) {
        for (int i = 0; i < count; i++) {
            if (!selectable(&items[i]) || !inside(&m->rects[i], m->cursor_x, m->cursor_y)) continue;
            select_item(i, items);
            if (items[i].kind == ITEM_NUMBER) number_press(i, &items[i], m->cursor_x);
            else if (items[i].kind != ITEM_TEXT) activate(&items[i], s_window);
            return;
        }
        return;
    }
    int index = m->selected;
    const MenuItem *item = &items[index];
    // Accept covers enter, keypad enter and the pad's accept button.
    bool accept = is(code, k->enter, k->pad_enter) || is(code, k->keypad_enter);
    switch (item->kind) {
    case ITEM_BUTTON:
    case ITEM_ENTRY:
        if (accept || is(code, k->space)) activate(item, s_window);
        break;
    case ITEM_CHOICE:
        if (accept || is(code, k->space)) activate(item, s_window);
        else if (is(code, k->right, k->pad_right)) choice_step(item, 1);
        else if (is(code, k->left, k->pad_left)) choice_step(item, -1);
        break;
    case ITEM_NUMBER:
        if (is(code, k->right, k->pad_right)) number_step(item, 1);
        else if (is(code, k->left, k->pad_left)) number_step(item, -1);
        break;
    case ITEM_TEXT:
        // Makes sure the editing state is set before editing a text item reached without
        // select_item.
        if (m->text_item != index) select_item(index, items);
        text_key(code, item);
        break;
    case ITEM_BINDING:
        if (accept) activate(item, s_window);
        break;
    }
}

// The cursor moved to (x, y): the item under it, or -1; none while no menu
// (or the exit screen) is open or a capture runs. items gets the menu's items.
static int item_under(int x, int y, MenuItem *items) {
    MenuState *m = &g_menu;
    // Records the position even when no item matches, for later clicks.
    m->cursor_x = x;
    m->cursor_y = y;
    if (m->menu == MENU_CLOSED || m->menu == MENU_EXIT || m->capture) return -1;
    int count = menu_screen_items(m, items);
    for (int i = 0; i < count; i++)
        if (selectable(&items[i]) && inside(&m->rects[i], x, y)) return i;
    return -1;
}

void menu_hover(int x, int y) {
    static MenuItem items[MENU_ITEMS_MAX];
    int i = item_under(x, y, items);
    if (i >= 0) select_item(i, items);
}

void menu_drag(int x, int y) {
    static MenuItem items[MENU_ITEMS_MAX];
    int i = item_under(x, y, items);
    if (i < 0 || items[i].kind != ITEM_NUMBER) return;
    select_item(i, items);
    number_press(i, &items[i], x);
}

void menu_binding_text(const KeyBinding *b, char *out, int size) {
    if (size <= 0) return;
    // A binding under capture shows a prompt instead of its value.
    if (b == g_menu.capture) snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (b->kind == BINDING_KEY && b->name[0]) snprintf(out, (size_t)size, "%s", b->name);
    else if (b->kind == BINDING_AXIS && b->name[0])
        snprintf(out, (size_t)size, "%s %s", b->name, b->high >= 0 ? "(Positive)" : "(Negative)");
    else snprintf(out, (size_t)size, "None");
}

// --- the binding capture ------------------------------------------------------

void menu_capture_start(ZolmWindow *w, KeyBinding *binding) {
    // Closes any earlier capture and its axes first.
    menu_capture_end();
    if (!binding) return;
    g_menu.capture = binding;
    if (g_debug_level) zolm_log("Watching pots\n");
    // Without a window only keys can be captured.
    if (!w) return;
    const char *const *names = zolm_device_names(w);
    for (int i = 0; names[i] && g_menu.watched_count < MENU_WATCH_MAX; i++) {
        ZolmAxis *axis = zolm_axis_open(w, names[i]);
        if (!axis) {
            if (g_debug_level) zolm_log("\t%s %s\n", names[i], "Failed");
            continue;
        }
        // Axes already past half travel would be taken at once by menu_capture_axes, so they are
        // closed and skipped.
        if (fabsf((float)zolm_axis_read(axis)) > AXIS_HALF_TRAVEL) {
            if (g_debug_level) zolm_log("\t%s Ignored (not centered)\n", names[i]);
            zolm_axis_close(axis);
            continue;
        }
        if (g_debug_level) zolm_log("\t%s %s\n", names[i], "Ok");
        g_menu.watched[g_menu.watched_count] = axis;
        snprintf(g_menu.watched_names[g_menu.watched_count], MENU_AXIS_NAME_MAX, "%s", names[i]);
        g_menu.watched_count++;
    }
}

void menu_capture_end() {
    for (int i = 0; i < g_menu.watched_count; i++) zolm_axis_close(g_menu.watched[i]);
    g_menu.watched_count = 0;
    g_menu.capture = nullptr;
}

static void capture_done() {
    if (g_debug_level) zolm_log("Done watching pots\n");
    menu_capture_end();
    g_menu.bindings_changed = true;
}

bool menu_capture_key(ZolmWindow *w, uint32_t code) {
    if (!g_menu.capture) return false;
    // Esc cancels and leaves the binding unchanged.
    if (is(code, g_menu_keys.esc)) {
        menu_capture_end();
        return true;
    }
    const char *name = zolm_button_name(w, (int)code);
    // Returns true so the key is consumed while the capture waits.
    if (!name) return true;   // a character or a code nothing names: still waiting
    // Letters as the default bindings write them ("c", "v"); names resolve
    // whatever their case.
    char letter[2] = {0, 0};
    // A single uppercase letter is stored lowercase: "C" becomes "c".
    if (name[0] && !name[1] && name[0] >= 'A' && name[0] <= 'Z') {
        letter[0] = (char)(name[0] - 'A' + 'a');
        name = letter;
    }
    settings_binding_set_key(g_menu.capture, name, (int)code);
    capture_done();
    // The captured key does not also act on the menu this tick.
    g_menu.changed_this_tick = true;
    return true;
}

void menu_capture_axes() {
    if (!g_menu.capture || g_menu.watched_count == 0) return;
    int best = -1;
    float best_value = 0;
    for (int i = 0; i < g_menu.watched_count; i++) {
        float v = (float)zolm_axis_read(g_menu.watched[i]) / 32768.0f;
        // Keeps the axis deflected furthest either way: readings -20000 and 10000 give -0.61 and
        // 0.31, so the first wins.
        if (fabsf(v) > fabsf(best_value)) {
            best_value = v;
            best = i;
        }
    }
    // Waits until some axis passes half travel.
    if (best < 0 || fabsf(best_value) <= 0.5f) return;
    // In the example, sign -1 gives the binding -0.0625 and -0.9375.
    float sign = best_value < 0 ? -1.0f : 1.0f;
    ZolmAxis *axis = g_menu.watched[best];
    char name[MENU_AXIS_NAME_MAX];
    // Copies the name before the last slot overwrites it.
    snprintf(name, sizeof name, "%s", g_menu.watched_names[best]);
    // The binding keeps this axis open; the others close with the capture.
    int last = --g_menu.watched_count;
    g_menu.watched[best] = g_menu.watched[last];
    memcpy(g_menu.watched_names[best], g_menu.watched_names[last], sizeof name);
    settings_binding_set_axis(g_menu.capture, name, axis, sign * CAPTURE_LOW, sign * CAPTURE_HIGH);
    capture_done();
}
