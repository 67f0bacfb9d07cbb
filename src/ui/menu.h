// The menus: one full-screen menu at a time over the running view, a
// vertical list of items (buttons, the setting records, key bindings, list
// entries) of which one is selected. Keys move the selection and act on the
// selected item; the mouse selects the item under the cursor and clicks or
// drags it. Items edit the setting records in place, so the menus and
// "@config" share one data model.
//
// The framework (menu.cpp) owns the navigation, the item kinds' key and
// mouse rules, the paged lists, the chooser and the binding capture. Which
// items a menu has and what they do are the screens (menu_screens.cpp); the
// drawing is menu_draw.cpp. None of them needs a window to handle keys, so
// tests drive the menus with key sequences and no GL.
//
// Owns: g_menu (the open menu, its selection, pages, the chooser, the item
// rectangles the drawing stores, the capture and its watched axes).
// Never: changes a setting except through its setter, or lets a text item
// hold more than its maximum length or a control character.
#pragma once

#include <cstdint>

struct ChoiceSetting;
struct NumberSetting;
struct TextSetting;
struct KeyBinding;
struct ZolmWindow;
struct ZolmAxis;

// Menu numbers; the menu state is -1 when no menu is open.
enum MenuNumber {
    MENU_CLOSED = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_CHAT = 16,
    MENU_EXIT = 18,
    MENU_COUNT = 19,
};

enum {
    MENU_ITEMS_MAX = 64,
    MENU_PAGE_ENTRIES = 20,       // entries of a paged list
    MENU_SLIDER_REACH = 15,       // pixels beside a slider's track that still set it
    MENU_WATCH_MAX = 64,          // axes watched by a binding capture
    MENU_NOTE_MAX = 48,
    MENU_AXIS_NAME_MAX = 256,
};

enum MenuItemKind {
    ITEM_BUTTON,
    ITEM_CHOICE,
    ITEM_NUMBER,
    ITEM_TEXT,
    ITEM_BINDING,
    ITEM_ENTRY,      // a paged list's entry; an empty one (no label) is skipped
};

// What activating a button or entry does, or what a setting's change
// triggers. The screens carry them out (menu_screens.cpp).
enum MenuAction {
    ACT_NONE = 0,
    ACT_OPEN,                 // arg: the menu
    ACT_PAGE,                 // arg: -1 previous, +1 next page of this menu's list
    ACT_NEW_RACE_START,
    ACT_TIME_TRIAL_START,
    ACT_PLAY_DEMO,            // arg: index in the demo list
    ACT_SERIES_PICK,          // arg: index in the series list
    ACT_SERIES_ENTER,
    ACT_SERIES_PRACTICE,
    ACT_SERIES_RESET,
    ACT_GRAPHICS_PRESET,      // arg: the preset column
    ACT_SWITCH_MODE,
    ACT_CHOOSER_PICK,         // arg: the entry's index in the whole list
    ACT_CHOOSER_CANCEL,
    // Changes of a setting.
    ACT_SETUP_CHANGED,        // re-apply the setup to the local bike
    ACT_BIKE_CHANGED,         // the bike-graphics list follows, then as above
    ACT_STABILITY_CHANGED,    // the stability preset, then as above
    ACT_ROOST_CHANGED,        // the roost budget follows at once
    ACT_REFLECTIONS_CHANGED,  // the reflection switch follows at once
    ACT_CONNECT,              // "Connect" / "Disconnect"
    ACT_REQUEST_RESTART,
};

// A rectangle in window pixels (top-left origin); inside means strictly
// between the bounds, so an empty rectangle holds nothing.
struct MenuRect {
    int x0, y0, x1, y1;
};

struct MenuItem {
    MenuItemKind kind;
    const char *label;         // buttons and entries; settings show their own label
    ChoiceSetting *choice;
    NumberSetting *number;
    TextSetting *text;
    const TextSetting *history;   // a text's earlier values, newest first (page up/down); none
    int history_count;
    KeyBinding *binding;
    int action;                // MenuAction of activation (buttons, entries) or change (settings)
    int arg;
    const char *chooser;       // a choice whose activation opens the chooser with this title
    char note[MENU_NOTE_MAX];  // drawn beside the value ("12.500 kg/mm"); may be empty
    bool disabled;             // shown dimmed and never selected ("Prev Page" on the first page)
};

// The navigation keys the menus understand; -1 when a name resolves to
// nothing. The pad entries are the first joystick's hat and two buttons.
struct MenuKeys {
    int up, down, left, right, enter, keypad_enter, esc, space;
    int page_up, page_down, insert, del, mouse_left;
    int pad_up, pad_down, pad_left, pad_right, pad_enter, pad_esc;
};

// The chooser (menu 2): picks a value of a choice out of pages of 20.
struct MenuChooser {
    const char *title;
    ChoiceSetting *target;
    int done;                  // MenuAction run after a pick (a change action)
    int back;                  // the menu it returns to
    int back_selected;         // with this item selected: the one that opened the chooser
};

struct MenuState {
    int menu;                  // MenuNumber, -1 closed
    int selected;
    int page[MENU_COUNT];      // the page each paged list shows
    MenuChooser chooser;
    bool changed_this_tick;    // a key changed the menu: later keys of the tick are ignored
    bool quit;                 // the exit screen asks the game to end
    bool setup_pending;        // the bike setup changed; re-apply it to the local bike
    bool bindings_changed;     // a capture bound something; the control rows follow
    int cursor_x, cursor_y;    // the last cursor position (window pixels)
    MenuRect rects[MENU_ITEMS_MAX];    // stored by the drawing for every item shown
    MenuRect tracks[MENU_ITEMS_MAX];   // number sliders: the track's x0 and x1
    int text_item;             // the text item the cursor belongs to; -1 none
    int text_cursor;
    bool text_overwrite;       // the insert flag is off
    int history_entry;         // the history entry the text item shows; -1: its own text
    KeyBinding *capture;       // the binding being captured; none
    ZolmAxis *watched[MENU_WATCH_MAX];
    char watched_names[MENU_WATCH_MAX][MENU_AXIS_NAME_MAX];
    int watched_count;
    int first_shown;           // the first item row the drawing shows (long menus scroll)
};

extern MenuState g_menu;     // whole process; menu_reset at start, the loop and the screens change it
extern MenuKeys g_menu_keys; // resolved once after the window opens (menu_resolve_keys)

// --- the framework (menu.cpp) ------------------------------------------------

// Closed, page 0 everywhere, no capture.
void menu_reset();
// Resolves the navigation keys by name (a null window knows keys and mouse
// buttons; the pad codes need the window's joysticks).
void menu_resolve_keys(ZolmWindow *w);
// Refreshes the pad codes from the window's first joystick (it may be
// plugged in any time).
void menu_resolve_pad(ZolmWindow *w);
// The window captures open their axes on and the screens switch video
// modes on; none in tests.
void menu_set_window(ZolmWindow *w);
ZolmWindow *menu_window();
// Opens a menu with its first item selected (-1 closes).
void menu_open(int menu);
// A key or character edits a text as a text item would ("left", "right",
// "insert", backspace, delete, characters), the cursor in g_menu.
void menu_text_edit(uint32_t code, TextSetting *t);
// "esc" of the main loop: opens the main menu when none is open, else
// closes the open one.
void menu_escape();
// The start of a tick's events: keys act again.
void menu_tick_begin();
// One pressed key for the open menu.
void menu_key(uint32_t code);
// The cursor moved (no capture, no drag): the item under it is selected.
void menu_hover(int x, int y);
// The cursor moved with the left button held: number items take it as a press.
void menu_drag(int x, int y);
// Opens the chooser over target; after a pick, done runs and the menu back
// opens again with its first item selected.
void open_chooser(const char *title, ChoiceSetting *target, int done, int back);
// The slider rule: the value at pixel x of a track from x0 to x1, in whole
// steps from the minimum, clamped.
double menu_slider_value(const NumberSetting *n, int x, int x0, int x1);
// Pages of a list of count entries: max(1, (count + 19) / 20).
int menu_page_count(int count);
// The text a binding item shows: the key name, the axis name with
// "(Positive)" or "(Negative)", "None", or <<PRESS A KEY>> while captured.
void menu_binding_text(const KeyBinding *b, char *out, int size);

// --- the binding capture (menu.cpp) ------------------------------------------

// Starts capturing binding: watches every axis of the window's devices that
// is centred (none without a window).
void menu_capture_start(ZolmWindow *w, KeyBinding *binding);
// A press while capturing: "esc" cancels, a named key binds. True when the
// press was taken.
bool menu_capture_key(ZolmWindow *w, uint32_t code);
// Each tick while capturing: a watched axis past half travel binds.
void menu_capture_axes();
// Ends a capture without binding and closes the watched axes.
void menu_capture_end();

// --- the screens (menu_screens.cpp) ------------------------------------------

// The items of the open menu, in selection order; returns their count.
int menu_screen_items(const MenuState *m, MenuItem *items);
// Activating a button or entry, or a setting's change action.
void menu_screen_act(MenuState *m, const MenuItem *item);

// --- the drawing (menu_draw.cpp) ---------------------------------------------

// Draws the open menu over the frame (after the world and HUD) in a window
// of width x height pixels, storing every shown item's rectangle.
void menu_draw(int width, int height);
