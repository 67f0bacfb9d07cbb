// The screens: the items of every menu in selection order and what each one
// does. The race starts go through game_start_race, the one place a race
// is started from (it also leaves a race server first).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bike/catalogue.h"
#include "bike/drivetrain.h"
#include "common/console.h"
#include "core/cmdline.h"
#include "core/game.h"
#include "core/online.h"
#include "core/race.h"
#include "core/settings.h"
#include "core/tracklist.h"
#include "files/model.h"
#include "net/client.h"
#include "platform/log.h"
#include "platform/window.h"
#include "replay/series.h"
#include "ui/menu.h"
#include "ui/menu_screens.h"

// --- building the item lists --------------------------------------------------

struct ItemList {
    // The list writes into the caller's array, and count never exceeds MENU_ITEMS_MAX.
    MenuItem *items;
    int count;
};

// Returns null once the list holds 64 items, so every builder drops what comes after. The memset
// leaves label, setting pointers, history and chooser null, the note empty, and the item not
// disabled.
static MenuItem *add(ItemList *l, MenuItemKind kind, int action, int arg) {
    if (l->count >= MENU_ITEMS_MAX) return nullptr;
    MenuItem *item = &l->items[l->count++];
    memset(item, 0, sizeof *item);
    item->kind = kind;
    item->action = action;
    item->arg = arg;
    return item;
}

static void button(ItemList *l, const char *label, int action, int arg = 0) {
    MenuItem *item = add(l, ITEM_BUTTON, action, arg);
    if (item) item->label = label;
}

// A non-null chooser title makes activating this choice open the chooser under that title, instead
// of stepping through the values.
static void choice(ItemList *l, ChoiceSetting *c, int action = ACT_NONE, const char *chooser = nullptr) {
    MenuItem *item = add(l, ITEM_CHOICE, action, 0);
    if (!item) return;
    item->choice = c;
    item->chooser = chooser;
}

// The item is returned so the caller can write a note beside its value. It is null when the list
// is full.
static MenuItem *number(ItemList *l, NumberSetting *n, int action = ACT_NONE) {
    MenuItem *item = add(l, ITEM_NUMBER, action, 0);
    if (item) item->number = n;
    return item;
}

static void text(ItemList *l, TextSetting *t, int action = ACT_NONE) {
    MenuItem *item = add(l, ITEM_TEXT, action, 0);
    if (item) item->text = t;
}

static void binding(ItemList *l, KeyBinding *b) {
    MenuItem *item = add(l, ITEM_BINDING, ACT_NONE, 0);
    if (item) item->binding = b;
}

// "Prev Page", the page's 20 entries (empty ones past the end of the list)
// and "Next Page".
static void page_entries(ItemList *l, int page, int count, const char *(*name_at)(int), int action) {
    // A page turn that goes nowhere is shown but cannot be selected.
    int before = l->count;
    button(l, "Prev Page", ACT_PAGE, -1);
    // The count is compared because add refuses when the list is full, and then there is no button
    // to disable.
    if (l->count > before) l->items[before].disabled = page <= 0;
    for (int i = 0; i < MENU_PAGE_ENTRIES; i++) {
        // Page 2 holds the list's entries 40 through 59. Only indices below count get a label and
        // so become selectable.
        int index = page * MENU_PAGE_ENTRIES + i;
        MenuItem *item = add(l, ITEM_ENTRY, action, index);
        if (item && index < count) item->label = name_at(index);
    }
    before = l->count;
    button(l, "Next Page", ACT_PAGE, 1);
    // "Next Page" is dim on the last page. An empty list still has one page, so at page 0 both
    // page buttons are dim.
    if (l->count > before) l->items[before].disabled = page >= menu_page_count(count) - 1;
}

// name_at is called only for indices below the list's count. With a null chooser target the count
// is 0, so chooser_name is never reached.
static const char *series_name(int i) { return g_series.series[i].name; }
static const char *demo_name(int i) { return g_demos.titles[i]; }
static const char *chooser_name(int i) { return g_menu.chooser.target->names[i]; }

// The result may be null, and then the suspension notes are left empty.
static const BikeModelInfo *chosen_bike() { return bike_info_choose(choice_name(&g_settings.setup.bike)); }

// Reads an adjustment as a percentage clamped to 0..1: 25 gives 0.25, and 150 gives 1.
static double fraction(const NumberSetting *n) {
    double t = n->value / 100.0;
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

static float lerp(float a, float b, double t) { return (float)(a + (b - a) * t); }

// Teeth of a sprocket with its adjustment (-2 .. 2), never below 3.
static float teeth(float standard, const NumberSetting *n) {
    double offset = n->value < -2 ? -2 : n->value > 2 ? 2 : n->value;
    float t = (float)(standard + offset);
    return t < 3 ? 3 : t;
}

// The notes turn an adjustment's percentage into the chosen bike model's physical value,
// interpolated between its minimum and maximum. An adjustment of 50 shows the midpoint of the
// model's range in kg/mm or mm.
static void suspension_items(ItemList *l) {
    BikeSetup *u = &g_settings.setup;
    const BikeModelInfo *info = chosen_bike();
    button(l, "Back to Bike Setup Menu", ACT_OPEN, MENU_BIKE_SETUP);
    number(l, &u->fork_compression_adjustment, ACT_SETUP_CHANGED);
    number(l, &u->fork_rebound_adjustment, ACT_SETUP_CHANGED);
    MenuItem *item = number(l, &u->fork_spring_rate_adjustment, ACT_SETUP_CHANGED);
    if (item && info)
        snprintf(item->note, sizeof item->note, "%.3f kg/mm",
                 fork_spring_kg_per_mm(lerp(info->fork_spring_min, info->fork_spring_max, fraction(item->number))));
    item = number(l, &u->fork_preload_adjustment, ACT_SETUP_CHANGED);
    if (item && info)
        snprintf(item->note, sizeof item->note, "%.2f mm",
                 feet_to_mm(lerp(info->fork_preload_min, info->fork_preload_max, fraction(item->number))));
    item = number(l, &u->fork_oil_level_adjustment, ACT_SETUP_CHANGED);
    if (item && info)
        snprintf(item->note, sizeof item->note, "%.2f mm",
                 feet_to_mm(lerp(info->fork_air_gap_min, info->fork_air_gap_max, fraction(item->number))));
    number(l, &u->shock_compression_adjustment, ACT_SETUP_CHANGED);
    number(l, &u->shock_rebound_adjustment, ACT_SETUP_CHANGED);
    item = number(l, &u->shock_spring_rate_adjustment, ACT_SETUP_CHANGED);
    if (item && info)
        snprintf(item->note, sizeof item->note, "%.2f kg/mm",
                 shock_spring_kg_per_mm(lerp(info->shock_spring_min, info->shock_spring_max, fraction(item->number))));
    item = number(l, &u->shock_preload_adjustment, ACT_SETUP_CHANGED);
    if (item && info)
        snprintf(item->note, sizeof item->note, "%.2f mm",
                 feet_to_mm(lerp(info->shock_preload_min, info->shock_preload_max, fraction(item->number))));
    item = number(l, &u->front_sprocket_adjustment, ACT_SETUP_CHANGED);
    if (item && info) snprintf(item->note, sizeof item->note, "%.2f teeth", teeth(info->front_sprocket, item->number));
    item = number(l, &u->rear_sprocket_adjustment, ACT_SETUP_CHANGED);
    if (item && info) snprintf(item->note, sizeof item->note, "%.2f teeth", teeth(info->rear_sprocket, item->number));
    number(l, &u->rider_yspring, ACT_SETUP_CHANGED);
    number(l, &u->rider_ydamping, ACT_SETUP_CHANGED);
    number(l, &u->rider_zspring, ACT_SETUP_CHANGED);
    number(l, &u->rider_zdamping, ACT_SETUP_CHANGED);
    number(l, &u->rider_mass_distribution, ACT_SETUP_CHANGED);
}

// Each call rebuilds the open menu's items from m and the settings. An item's index is its
// selection index, so the framework, the drawing and turn_page all agree on which item is which.
int menu_screen_items(const MenuState *m, MenuItem *items) {
    ItemList list = {items, 0};
    ItemList *l = &list;
    Settings *s = &g_settings;
    BikeSetup *u = &s->setup;
    switch (m->menu) {
    case MENU_MAIN:
        button(l, "New Race", ACT_OPEN, MENU_NEW_RACE);
        button(l, "Playback Race", ACT_OPEN, MENU_PLAYBACK);
        button(l, "Points Series", ACT_OPEN, MENU_SERIES);
        button(l, "Time Trial", ACT_OPEN, MENU_TIME_TRIAL);
        button(l, "Multiplayer", ACT_OPEN, MENU_MULTIPLAYER);
        button(l, "Bike Setup", ACT_OPEN, MENU_BIKE_SETUP);
        button(l, "Graphics/Sound Setup", ACT_OPEN, MENU_GRAPHICS);
        button(l, "Customize Controls", ACT_OPEN, MENU_CONTROLS);
        button(l, "Quit", ACT_OPEN, MENU_EXIT);
        break;
    case MENU_NEW_RACE:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        button(l, "Start", ACT_NEW_RACE_START);
        choice(l, &s->track, ACT_NONE, "Choose Track");
        choice(l, &s->record);
        choice(l, &s->skill);
        number(l, &s->minutes);
        number(l, &s->laps);
        // One choice item for each starting gate, in the order of the slots array.
        for (ChoiceSetting &gate : s->slots) choice(l, &gate);
        break;
    case MENU_CHOOSER: {
        button(l, "Cancel", ACT_CHOOSER_CANCEL);
        const ChoiceSetting *target = m->chooser.target;
        // With no chooser target, all 20 entries are empty and both page buttons are dim.
        page_entries(l, m->page[MENU_CHOOSER], target ? target->count : 0, chooser_name, ACT_CHOOSER_PICK);
        break;
    }
    case MENU_PLAYBACK:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        choice(l, &s->playback_mode);
        page_entries(l, m->page[MENU_PLAYBACK], g_demos.count, demo_name, ACT_PLAY_DEMO);
        break;
    case MENU_SERIES:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        page_entries(l, m->page[MENU_SERIES], g_series.count, series_name, ACT_SERIES_PICK);
        break;
    case MENU_SERIES_EVENT:
        button(l, "Back to Points Series List", ACT_OPEN, MENU_SERIES);
        button(l, "Enter Next Event", ACT_SERIES_ENTER);
        button(l, "Practice Next Event", ACT_SERIES_PRACTICE);
        button(l, "Reset Points", ACT_SERIES_RESET);
        break;
    case MENU_TIME_TRIAL:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        button(l, "Start", ACT_TIME_TRIAL_START);
        choice(l, &s->track, ACT_NONE, "Choose Track");
        number(l, &s->ghost_fade_distance);
        choice(l, &s->time_trial_abort);
        break;
    case MENU_BIKE_SETUP:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        button(l, "Suspension and Gearing", ACT_OPEN, MENU_SUSPENSION);
        button(l, "Advanced Stability Setup", ACT_OPEN, MENU_STABILITY);
        choice(l, &u->bike, ACT_BIKE_CHANGED, "Choose Bike");
        text(l, &u->name, ACT_SETUP_CHANGED);
        text(l, &u->number, ACT_SETUP_CHANGED);
        choice(l, &u->rider_texture, ACT_SETUP_CHANGED, "Choose Riding Gear");
        choice(l, &u->head_texture, ACT_SETUP_CHANGED, "Choose Helmet");
        choice(l, &u->bike_texture, ACT_SETUP_CHANGED, "Choose Bike Graphics");
        choice(l, &u->wheel_texture, ACT_SETUP_CHANGED, "Choose Wheel Graphics");
        number(l, &u->stability, ACT_STABILITY_CHANGED);
        number(l, &u->auto_clutch_rpms, ACT_SETUP_CHANGED);
        number(l, &u->brake_torque, ACT_SETUP_CHANGED);
        number(l, &u->rear_brake_torque, ACT_SETUP_CHANGED);
        number(l, &u->max_dab_speed, ACT_SETUP_CHANGED);
        // These choices share one change action, so they are added in a loop.
        for (ChoiceSetting *c : {&u->arcade, &u->front_brake, &u->rear_brake, &u->stop_wheelies, &u->auto_shift,
                                 &u->auto_dab, &u->sticky_dab, &u->auto_align, &u->reverse_steering,
                                 &u->lean_indicator})
            choice(l, c, ACT_SETUP_CHANGED);
        break;
    case MENU_SUSPENSION:
        suspension_items(l);
        break;
    case MENU_STABILITY:
        button(l, "Back to Bike Setup Menu", ACT_OPEN, MENU_BIKE_SETUP);
        for (NumberSetting *n : {&u->leveling, &u->roll_damping, &u->roll_limit_angle, &u->roll_limit_factor,
                                 &u->steering_damping, &u->steering_strength, &u->max_steering_force,
                                 &u->direct_steering, &u->slow_damping_speed, &u->slow_damping_factor,
                                 &u->land_damping_falloff, &u->land_damping_factor, &u->full_lock_speed,
                                 &u->restricted_lock_speed, &u->restricted_lock})
            number(l, n, ACT_SETUP_CHANGED);
        break;
    case MENU_CONTROLS:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        for (KeyBinding &b : s->bindings) binding(l, &b);
        break;
    case MENU_GRAPHICS:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        button(l, "Advanced Graphics Setup", ACT_OPEN, MENU_ADVANCED_GRAPHICS);
        button(l, "Use Compatibility Settings", ACT_GRAPHICS_PRESET, GRAPHICS_COMPATIBILITY);
        button(l, "Use High FPS Settings", ACT_GRAPHICS_PRESET, GRAPHICS_HIGH_FPS);
        button(l, "Use Normal Settings", ACT_GRAPHICS_PRESET, GRAPHICS_NORMAL);
        button(l, "Use High Detail Settings", ACT_GRAPHICS_PRESET, GRAPHICS_HIGH_DETAIL);
        choice(l, &s->video_mode);
        button(l, "Switch To Selected Mode Now", ACT_SWITCH_MODE);
        choice(l, &s->hide_rider);
        choice(l, &s->rigid_camera);
        for (NumberSetting *n : {&s->fov, &s->first_person_height, &s->first_person_angle, &s->third_person_height,
                                 &s->third_person_distance, &s->volume, &s->comp_volume})
            number(l, n);
        break;
    case MENU_ADVANCED_GRAPHICS:
        button(l, "Back to Graphics/Sound Menu", ACT_OPEN, MENU_GRAPHICS);
        number(l, &s->ground_detail);
        number(l, &s->ground_texture_detail);
        choice(l, &s->ground_texture_dim);
        choice(l, &s->ground_mipmaps);
        choice(l, &s->texture_compress);
        choice(l, &s->render_texture);
        choice(l, &s->use_shader);
        number(l, &s->model_detail);
        number(l, &s->model_texture_detail);
        number(l, &s->roost_density, ACT_ROOST_CHANGED);
        choice(l, &s->lens_flare);
        choice(l, &s->reflections, ACT_REFLECTIONS_CHANGED);
        break;
    case MENU_MULTIPLAYER:
        button(l, "Back to Main Menu", ACT_OPEN, MENU_MAIN);
        // The label follows the connection each time the items are built. "Request Restart" exists
        // only while connected and racing, which moves the server item down by one.
        button(l, net_connected() ? "Disconnect" : "Connect", ACT_CONNECT);
        if (net_connected() && g_net.state == NET_RACING) button(l, "Request Restart", ACT_REQUEST_RESTART);
        text(l, &s->server_name);
        // The history is attached only if the server item was actually added; a full list would
        // have dropped it.
        if (l->count > 0 && l->items[l->count - 1].text == &s->server_name) {
            l->items[l->count - 1].history = s->server_name_hist;
            l->items[l->count - 1].history_count = SETTINGS_SERVER_HISTORY;
        }
        break;
    default:
        break;
    }
    return list.count;
}

// --- what the items do ---------------------------------------------------------

// Connect: a server text that differs from the newest history entry goes
// to the top of the 16-entry history; then the client connects to it.
static void menu_connect() {
    Settings *s = &g_settings;
    const char *address = s->server_name.text;
    if (!address[0]) return;
    if (strcmp(address, s->server_name_hist[0].text) != 0) {
        for (int i = SETTINGS_SERVER_HISTORY - 1; i > 0; i--) text_set(&s->server_name_hist[i], s->server_name_hist[i - 1].text);
        text_set(&s->server_name_hist[0], address);
    }
    // The password comes from the command line, or is empty when none was given. Failure is
    // reported on the console and nothing more happens.
    if (!net_connect(address, g_cmdline.has_password ? g_cmdline.password : "")) {
        console_message("Can't resolve address\n");
        return;
    }
    zolm_log("Connecting to %s\n", address);
}

void menu_new_race_types(int types[RACE_SLOTS]) { race_slot_types_from_settings(types); }

// Rotates the gates' values by n slots, wrapping around. The double modulo makes a negative n
// work: n = -1 gives a shift of RACE_SLOTS - 1, so each value moves one slot earlier. Slots beyond
// SETTINGS_GATES start as 0 and may rotate into the gates.
void menu_rotate_lineup(int n) {
    int values[RACE_SLOTS] = {};
    for (int i = 0; i < SETTINGS_GATES; i++) values[i] = g_settings.slots[i].index;
    int turned[RACE_SLOTS] = {};
    int shift = ((n % RACE_SLOTS) + RACE_SLOTS) % RACE_SLOTS;
    for (int i = 0; i < RACE_SLOTS; i++) turned[(i + shift) % RACE_SLOTS] = values[i];
    for (int i = 0; i < SETTINGS_GATES; i++) choice_set(&g_settings.slots[i], turned[i]);
}

// All slots stay empty unless the playback mode is race-against. The loop runs downward, so the
// human takes the lowest gate set to GATE_HUMAN, or slot 0 when none is.
void menu_race_against_types(int types[RACE_SLOTS]) {
    for (int i = 0; i < RACE_SLOTS; i++) types[i] = SLOT_EMPTY;
    if (g_settings.playback_mode.index != PLAYBACK_RACE_AGAINST) return;
    int human = 0;
    for (int i = SETTINGS_GATES - 1; i >= 0; i--)
        if (g_settings.slots[i].index == GATE_HUMAN) human = i;
    types[human] = SLOT_HUMAN;
}

// The menu is closed before the race starts. Race length is minutes * 60 * TICKS_PER_SECOND ticks.
static void start_new_race() {
    menu_open(MENU_CLOSED);
    int types[RACE_SLOTS];
    menu_new_race_types(types);
    RaceOptions o = {};
    o.record = g_settings.record.index == 1;
    o.race_ticks = (int32_t)(g_settings.minutes.value * 60 * TICKS_PER_SECOND);
    o.laps = (int)g_settings.laps.value;
    o.skill = g_settings.skill.index;
    game_start_race(types, &o, "Race");
    // The lineup turns after the start, by the command line's amount or by 0, which writes the
    // same values back.
    menu_rotate_lineup(g_cmdline.has_rotate_lineup ? g_cmdline.rotate_lineup : 0);
}

static void start_time_trial() {
    menu_open(MENU_CLOSED);
    RaceOptions o = {};
    o.laps = 1000;
    o.skill = g_settings.skill.index;
    game_start_race(nullptr, &o, "Time trial");
}

// The path is static, so o.demo still points at valid text after this function returns.
static void play_demo(int index) {
    if (index < 0 || index >= g_demos.count) return;   // an empty entry
    menu_open(MENU_CLOSED);
    static char path[TRACK_TITLE_MAX + 8];
    snprintf(path, sizeof path, "@%s", g_demos.names[index]);
    int types[RACE_SLOTS];
    menu_race_against_types(types);
    RaceOptions o = {};
    o.playback = true;
    o.demo = path;
    // Recording a demo while playing the same file is refused by the reset.
    o.record = g_settings.playback_mode.index == PLAYBACK_RACE_AGAINST && g_settings.record.index == 1;
    o.laps = 10;
    o.skill = g_settings.skill.index;
    game_start_race(types, &o, "Demo");
}

// The count matches what page_entries was given for this menu, so the page range agrees with the
// buttons. A turn past either end is ignored.
static void turn_page(MenuState *m, int delta) {
    int count = 0;
    if (m->menu == MENU_CHOOSER) count = m->chooser.target ? m->chooser.target->count : 0;
    else if (m->menu == MENU_PLAYBACK) count = g_demos.count;
    else if (m->menu == MENU_SERIES) count = g_series.count;
    int page = m->page[m->menu] + delta;
    int pages = menu_page_count(count);
    if (page < 0 || page >= pages) return;
    m->page[m->menu] = page;
    // At the first or last page the button just used goes dim: the
    // selection moves onto the page's nearest entry instead.
    static MenuItem items[MENU_ITEMS_MAX];
    int n = menu_screen_items(m, items);
    if (m->selected < 0 || m->selected >= n || !items[m->selected].disabled) return;
    // From the now-dim button, the search walks away from the turn's direction to the nearest
    // usable item. Reaching the last page with "Next Page" moves back past the empty entries onto
    // the last real entry; reaching page 0 with "Prev Page" moves forward onto the first entry.
    for (int i = m->selected - delta; i >= 0 && i < n; i -= delta) {
        if (items[i].disabled || (items[i].kind == ITEM_ENTRY && !items[i].label)) continue;
        m->selected = i;
        return;
    }
}

void menu_screen_act(MenuState *m, const MenuItem *item) {
    switch (item->action) {
    case ACT_OPEN:
        // The demo list is read again, so races recorded since show too.
        if (item->arg == MENU_PLAYBACK) {
            namelist_free(&g_demos);
            demolist_build(&g_demos, 0);
            // The page is reset to 0 when the rebuilt list no longer reaches the remembered page.
            if (m->page[MENU_PLAYBACK] >= menu_page_count(g_demos.count)) m->page[MENU_PLAYBACK] = 0;
        }
        menu_open(item->arg);
        break;
    case ACT_PAGE:
        turn_page(m, item->arg);
        break;
    case ACT_NEW_RACE_START:
        start_new_race();
        break;
    case ACT_TIME_TRIAL_START:
        start_time_trial();
        break;
    case ACT_PLAY_DEMO:
        play_demo(item->arg);
        break;
    case ACT_SERIES_PICK:
        // An empty entry's index is past the list, so it does nothing.
        if (item->arg < 0 || item->arg >= g_series.count) break;
        g_race_series.selected = item->arg;
        menu_open(MENU_SERIES_EVENT);
        break;
    case ACT_SERIES_ENTER:
    case ACT_SERIES_PRACTICE: {
        int index = g_race_series.selected;
        if (index < 0 || index >= g_series.count) break;
        bool scored = item->action == ACT_SERIES_ENTER;
        // A scored entry is refused while that series' event is running, but practice is still
        // allowed. A series whose events are all completed starts nothing.
        if (scored && g_race_series.running == index) break;   // its event is under way
        if (g_series.series[index].completed >= g_series.series[index].event_count) break;
        menu_open(MENU_CLOSED);
        game_start_series(index, scored);
        break;
    }
    case ACT_CONNECT:
        // A connection still pending counts as connected, so the button can cancel it. online_stop
        // runs before net_init resets the client.
        if (net_connected() || g_net.pending) {
            online_stop();
            net_init();
            console_message("Disconnected\n");
        } else {
            menu_connect();
        }
        break;
    case ACT_REQUEST_RESTART:
        net_request_restart();
        break;
    case ACT_SERIES_RESET:
        if (g_race_series.selected >= 0 && g_race_series.selected < g_series.count)
            series_reset(&g_series.series[g_race_series.selected]);
        break;
    case ACT_GRAPHICS_PRESET:
        settings_apply_graphics_preset(item->arg);
        game_settings_follow();
        break;
    case ACT_SWITCH_MODE: {
        ZolmWindow *w = menu_window();
        if (!w) break;
        // Index 1 sets the size from xres and yres with no flags. Any other index uses the size
        // from settings_video_mode_size, full screen.
        if (g_settings.video_mode.index == 1) {
            zolm_set_display_mode(w, g_settings.xres, g_settings.yres, 0);
        } else {
            int width = 0, height = 0;
            settings_video_mode_size(&width, &height);
            zolm_set_display_mode(w, width, height, ZOLM_FULLSCREEN);
        }
        break;
    }
    case ACT_CHOOSER_PICK: {
        ChoiceSetting *target = m->chooser.target;
        // The index is checked against the target's count, so an empty entry or a missing target
        // picks nothing.
        if (!target || item->arg < 0 || item->arg >= target->count) break;
        int before = target->index;
        choice_set(target, item->arg);
        // The change action runs only when the value really changed, through a made-up choice item
        // pointing at the target, exactly as a change made in place would run it.
        if (target->index != before && m->chooser.done != ACT_NONE) {
            MenuItem done = {};
            done.kind = ITEM_CHOICE;
            done.choice = target;
            done.action = m->chooser.done;
            menu_screen_act(m, &done);
        }
        // Back on the item that opened it, so the next "right" changes
        // nothing by surprise.
        menu_open(m->chooser.back);
        // menu_open selects the first item, so the selection is set again afterwards.
        m->selected = m->chooser.back_selected;
        break;
    }
    case ACT_CHOOSER_CANCEL:
        menu_open(m->chooser.back);
        m->selected = m->chooser.back_selected;
        break;
    case ACT_SETUP_CHANGED:
        // Only a flag is set here. The setup is re-applied to the local bike later, once for
        // however many changes were made.
        m->setup_pending = true;
        break;
    case ACT_BIKE_CHANGED:
        // The bike's other settings follow the new bike before the re-apply is flagged.
        setup_set_bike(g_settings.setup.bike.index);
        m->setup_pending = true;
        break;
    case ACT_STABILITY_CHANGED:
        // The stability value is truncated to a whole preset number.
        stability_preset((int)g_settings.setup.stability.value);
        m->setup_pending = true;
        break;
    case ACT_ROOST_CHANGED:
    case ACT_REFLECTIONS_CHANGED:
        game_settings_follow();
        break;
    default:
        break;
    }
}

// --- what the screens show besides their items -----------------------------

// The three presets the screen names; the fourth, like any mixture, is
// "Custom".
const char *menu_current_settings_text() {
    // The named presets are those settings_graphics_preset_matching reports as matching the
    // current settings. Every other result reads "Custom".
    switch (settings_graphics_preset_matching()) {
    case GRAPHICS_COMPATIBILITY: return "Current Settings: Compatibility";
    case GRAPHICS_HIGH_FPS: return "Current Settings: High FPS";
    case GRAPHICS_NORMAL: return "Current Settings: Normal";
    default: return "Current Settings: Custom";
    }
}
