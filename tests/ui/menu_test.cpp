// The menus driven by key sequences and cursor positions, without GL: the
// framework's rules (navigation, choices, numbers, sliders, text, pages,
// one key per tick after a menu change, the chooser, binding capture, the
// exit screen) and what the screens do to the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "core/race.h"
#include "core/race_fixture.h"
#include "core/settings.h"
#include "core/tracklist.h"
#include "platform/input.h"
#include "net/client.h"
#include "ui/chat_line.h"
#include "ui/menu.h"
#include "ui/menu_screens.h"

namespace {

int code(const char *name) { return zolm_button_code(nullptr, name); }

// Keys one tick each (a key after a menu change in the same tick is
// ignored, see OneKeyPerTickAfterAMenuChange).
void keys(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        menu_tick_begin();
        menu_key((uint32_t)code(name));
    }
    menu_tick_begin();
}

void chars(const char *text) {
    for (const char *p = text; *p; p++) {
        menu_tick_begin();
        menu_key((unsigned char)*p);
    }
    menu_tick_begin();
}

int item_count() {
    static MenuItem items[MENU_ITEMS_MAX];
    return menu_screen_items(&g_menu, items);
}

MenuItem item(int i) {
    static MenuItem items[MENU_ITEMS_MAX];
    menu_screen_items(&g_menu, items);
    return items[i];
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        settings_init_defaults();
        menu_reset();
        menu_resolve_keys(nullptr);
        saved_demos_ = g_demos;
        g_demos = NameList{};
    }
    void TearDown() override {
        menu_reset();
        g_demos = saved_demos_;
        settings_free();
    }
    // A demo list of n entries ("demo0" ...), owned by the test.
    void demos(int n) {
        names_.clear();
        for (int i = 0; i < n; i++) names_.push_back("demo" + std::to_string(i));
        ptrs_.clear();
        for (std::string &s : names_) ptrs_.push_back(&s[0]);
        g_demos.count = n;
        g_demos.names = ptrs_.data();
        g_demos.titles = ptrs_.data();
    }
    NameList saved_demos_;
    std::vector<std::string> names_;
    std::vector<char *> ptrs_;
};

TEST_F(Menus, NavigationClampsAtBothEnds) {
    menu_open(MENU_MAIN);
    struct Row {
        const char *key;
        int selected;
    } rows[] = {{"up", 0}, {"down", 1}, {"down", 2}, {"up", 1}, {"down", 2}, {"down", 3}, {"down", 4},
                {"down", 5}, {"down", 6}, {"down", 7}, {"down", 8}, {"down", 8}, {"up", 7}};
    for (const Row &r : rows) {
        keys({r.key});
        EXPECT_EQ(g_menu.selected, r.selected) << "after " << r.key;
    }
    // "esc" (the main loop's) closes the menu and opens the main menu again.
    menu_escape();
    EXPECT_EQ(g_menu.menu, MENU_CLOSED);
    menu_escape();
    EXPECT_EQ(g_menu.menu, MENU_MAIN);
    EXPECT_EQ(g_menu.selected, 0);
}

TEST_F(Menus, ChoicesWrapBothWaysAndNumbersStepInsideTheirRange) {
    menu_open(MENU_NEW_RACE);
    ChoiceSetting *record = &g_settings.record;
    NumberSetting *laps = &g_settings.laps;
    keys({"down", "down", "down"});   // "record"
    ASSERT_EQ(item(g_menu.selected).choice, record);
    choice_set(record, 0);
    keys({"left"});
    EXPECT_EQ(record->index, record->count - 1);   // the first wraps to the last
    keys({"right"});
    EXPECT_EQ(record->index, 0);                   // and the last to the first
    keys({"enter"});
    EXPECT_EQ(record->index, 1);                   // enter selects the next value
    keys({"space", "space"});
    EXPECT_EQ(record->index, 1);                   // two more: round again

    keys({"down", "down", "down"});   // "laps"
    ASSERT_EQ(item(g_menu.selected).number, laps);
    number_set(laps, laps->minimum);
    keys({"left"});
    EXPECT_EQ(laps->value, laps->minimum);
    keys({"right", "right"});
    EXPECT_DOUBLE_EQ(laps->value, laps->minimum + 2 * laps->step);
    number_set(laps, laps->maximum);
    keys({"right"});
    EXPECT_EQ(laps->value, laps->maximum);
}

TEST_F(Menus, SliderPressesAndDragsSetWholeSteps) {
    NumberSetting n;
    number_init(&n, "Test", 50, 5, 0, 100);
    struct Row {
        int x;
        double value;
    } rows[] = {{100, 0}, {300, 100}, {200, 50}, {212, 55}, {204, 50}, {90, 0}, {320, 100}};
    for (const Row &r : rows) EXPECT_DOUBLE_EQ(menu_slider_value(&n, r.x, 100, 300), r.value) << "x " << r.x;

    // The Suspension screen's first number, laid out by hand as the
    // drawing would: the row from x 0 to 600 on pixels 100-120, the track
    // from 300 to 500.
    menu_open(MENU_SUSPENSION);
    int fork = 1;
    NumberSetting *value = item(fork).number;
    ASSERT_NE(value, nullptr);
    g_menu.rects[fork] = MenuRect{0, 100, 600, 120};
    g_menu.tracks[fork] = MenuRect{300, 100, 500, 120};
    double span = value->maximum - value->minimum;
    std::vector<double> seen;
    for (int x = 290; x <= 510; x += 10) {
        menu_drag(x, 110);
        seen.push_back(value->value);
        double steps = (value->value - value->minimum) / value->step;
        EXPECT_NEAR(steps, std::round(steps), 1e-4) << "x " << x;
    }
    EXPECT_EQ(seen.front(), value->minimum);
    EXPECT_EQ(seen.back(), value->maximum);
    for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_GT(span, 0);
    // More than 15 pixels beside the track does nothing.
    number_set(value, value->minimum + value->step);
    double before = value->value;
    menu_drag(284, 110);
    menu_drag(520, 110);
    EXPECT_EQ(value->value, before);
    EXPECT_EQ(g_menu.setup_pending, true);
}

TEST_F(Menus, TextItemsEditWithinTheirMaximumLength) {
    menu_open(MENU_BIKE_SETUP);
    TextSetting *name = &g_settings.setup.name;
    name->max_length = 6;
    text_set(name, "abc");
    keys({"down", "down", "down", "down"});
    ASSERT_EQ(item(g_menu.selected).text, name);
    struct Step {
        const char *keys;    // named keys, one word each; or
        const char *typed;   // characters
        const char *text;
    } steps[] = {
        {nullptr, "def", "abcdef"},
        {nullptr, "g", "abcdef"},              // at the maximum
        {nullptr, "\x07\x1b\x10", "abcdef"},   // control characters never go in
        {nullptr, "\x08", "abcde"},            // backspace
        {"left left", nullptr, "abcde"},
        {nullptr, "X", "abcXde"},
        {nullptr, "\x7f", "abcXe"},            // delete at the cursor
        {"insert", "YZ", "abcXYZ"},            // overwrite runs past the end
        {"right right right", "Q", "abcXYZ"},  // the cursor stops at the end; full
    };
    for (const Step &s : steps) {
        if (s.keys) {
            std::string words = s.keys;
            size_t at = 0;
            while (at < words.size()) {
                size_t end = words.find(' ', at);
                if (end == std::string::npos) end = words.size();
                std::string w = words.substr(at, end - at);
                keys({w.c_str()});
                at = end + 1;
            }
        }
        if (s.typed) chars(s.typed);
        EXPECT_STREQ(name->text, s.text) << (s.typed ? s.typed : s.keys);
    }
}

TEST_F(Menus, PagedListsSkipTheEmptyEntriesOfAShortLastPage) {
    demos(23);
    menu_open(MENU_PLAYBACK);
    // Back, playback_mode, Prev Page, 20 entries, Next Page.
    ASSERT_EQ(item_count(), 24);
    const int prev = 2, first = 3, next = 23;
    EXPECT_TRUE(item(prev).disabled);            // page 1 of 2: nothing before it
    EXPECT_FALSE(item(next).disabled);
    g_menu.selected = next;
    keys({"enter"});
    EXPECT_EQ(g_menu.page[MENU_PLAYBACK], 1);
    // The last page: "Next Page" dims and the selection moves onto its
    // third and last entry; down cannot reach the dim button.
    EXPECT_TRUE(item(next).disabled);
    EXPECT_EQ(g_menu.selected, first + 2);
    EXPECT_STREQ(item(g_menu.selected).label, "demo22");
    keys({"down"});
    EXPECT_EQ(g_menu.selected, first + 2);
    g_menu.selected = prev;
    keys({"enter"});
    EXPECT_EQ(g_menu.page[MENU_PLAYBACK], 0);
    EXPECT_EQ(g_menu.selected, first);          // off the dimmed "Prev Page"
    keys({"up"});
    EXPECT_EQ(g_menu.selected, prev - 1);       // past it
    EXPECT_EQ(menu_page_count(0), 1);
    EXPECT_EQ(menu_page_count(20), 1);
    EXPECT_EQ(menu_page_count(21), 2);

    // With no demos the screen has nothing to choose: no page to turn to.
    demos(0);
    menu_open(MENU_PLAYBACK);
    EXPECT_TRUE(item(prev).disabled);
    EXPECT_TRUE(item(next).disabled);
    g_menu.selected = prev - 1;
    keys({"down"});
    EXPECT_EQ(g_menu.selected, prev - 1);
    EXPECT_EQ(g_menu.menu, MENU_PLAYBACK);
}

TEST_F(Menus, OneKeyPerTickAfterAMenuChange) {
    menu_open(MENU_MAIN);
    menu_tick_begin();
    menu_key((uint32_t)code("enter"));   // "New Race"
    menu_key((uint32_t)code("down"));    // the same tick: ignored
    EXPECT_EQ(g_menu.menu, MENU_NEW_RACE);
    EXPECT_EQ(g_menu.selected, 0);
    menu_tick_begin();
    menu_key((uint32_t)code("down"));
    EXPECT_EQ(g_menu.selected, 1);
    menu_key((uint32_t)code("down"));    // no menu change: both count
    EXPECT_EQ(g_menu.selected, 2);
}

TEST_F(Menus, TheChooserPicksFromPagesAndReturns) {
    std::vector<std::string> dirs, titles;
    for (int i = 0; i < 25; i++) {
        dirs.push_back("t" + std::to_string(i));
        char title[16];
        snprintf(title, sizeof title, "Track %02d", i);
        titles.push_back(title);
    }
    std::vector<char *> d, t;
    for (int i = 0; i < 25; i++) {
        d.push_back(&dirs[i][0]);
        t.push_back(&titles[i][0]);
    }
    settings_set_tracks(25, d.data(), t.data());
    menu_open(MENU_NEW_RACE);
    keys({"down", "down", "right"});   // "Track": right steps
    EXPECT_EQ(g_settings.track.index, 1);
    keys({"enter"});
    ASSERT_EQ(g_menu.menu, MENU_CHOOSER);
    EXPECT_STREQ(g_menu.chooser.title, "Choose Track");
    EXPECT_STREQ(item(0).label, "Cancel");
    EXPECT_STREQ(item(1).label, "Prev Page");
    EXPECT_STREQ(item(22).label, "Next Page");
    g_menu.selected = 22;
    keys({"enter"});                    // page 2: entries 20-24
    g_menu.selected = 2 + 3;
    keys({"enter"});
    EXPECT_EQ(g_settings.track.index, 23);
    EXPECT_STREQ(settings_track_dir(), "t23");
    EXPECT_EQ(g_menu.menu, MENU_NEW_RACE);
    EXPECT_EQ(g_menu.selected, 2);     // back on "Track", not "Back to Main Menu"
    // Cancel changes nothing.
    keys({"enter", "enter"});
    EXPECT_EQ(g_settings.track.index, 23);
    EXPECT_EQ(g_menu.menu, MENU_NEW_RACE);
    EXPECT_EQ(g_menu.selected, 2);
}

TEST_F(Menus, BindingCaptureTakesAKeyOrIsCancelled) {
    menu_open(MENU_CONTROLS);
    keys({"down"});
    KeyBinding *throttle = item(g_menu.selected).binding;
    ASSERT_EQ(throttle, &g_settings.bindings[BIND_THROTTLE]);
    char text[64];
    keys({"enter"});
    ASSERT_EQ(g_menu.capture, throttle);
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    EXPECT_TRUE(menu_capture_key(nullptr, (uint32_t)code("esc")));
    EXPECT_EQ(g_menu.capture, nullptr);
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STRNE(text, "<<PRESS A KEY>>");

    keys({"enter"});
    EXPECT_TRUE(menu_capture_key(nullptr, 'q'));   // a character names no key: still waiting
    EXPECT_EQ(g_menu.capture, throttle);
    EXPECT_TRUE(menu_capture_key(nullptr, (uint32_t)code("x")));
    EXPECT_EQ(g_menu.capture, nullptr);
    EXPECT_EQ(throttle->kind, BINDING_KEY);
    EXPECT_EQ(throttle->code, code("x"));
    EXPECT_TRUE(g_menu.bindings_changed);
    // A letter reads as the default bindings write theirs ("c", "v").
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(code(text), code("x"));

    // Without a window no axis is watched, so only keys bind.
    keys({"enter"});
    menu_capture_axes();
    EXPECT_EQ(g_menu.capture, throttle);
    menu_capture_end();
    settings_binding_clear(throttle);
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STREQ(text, "None");
}

TEST_F(Menus, TheExitScreenQuitsOnAnyKeyButEsc) {
    menu_open(MENU_MAIN);
    g_menu.selected = 8;
    keys({"enter"});
    ASSERT_EQ(g_menu.menu, MENU_EXIT);
    menu_key(27);   // the character the escape key types
    menu_key((uint32_t)code("esc"));
    EXPECT_EQ(g_menu.menu, MENU_CLOSED);
    EXPECT_FALSE(g_menu.quit);
    menu_open(MENU_EXIT);
    keys({"a"});
    EXPECT_TRUE(g_menu.quit);
}

// Multiplayer: Connect takes the server text to the top of the history
// (once) and starts connecting; the button then reads Disconnect, which
// leaves. "Request Restart" only shows while racing.
TEST_F(Menus, MultiplayerConnectsAndKeepsTheServerHistory) {
    NetHooks saved = g_net_hooks;
    g_net_hooks = NetHooks();   // no fixed-file check here
    menu_open(MENU_MULTIPLAYER);
    ASSERT_EQ(item_count(), 3);
    EXPECT_STREQ(item(1).label, "Connect");
    text_set(&g_settings.server_name, "127.0.0.1:9");
    text_set(&g_settings.server_name_hist[0], "old.example");
    g_menu.selected = 1;
    keys({"enter"});
    EXPECT_TRUE(g_net.pending);
    EXPECT_STREQ(g_settings.server_name_hist[0].text, "127.0.0.1:9");
    EXPECT_STREQ(g_settings.server_name_hist[1].text, "old.example");
    net_update_at(0);   // the socket opens: connected, contacting
    ASSERT_TRUE(net_connected());
    EXPECT_STREQ(item(1).label, "Disconnect");
    EXPECT_EQ(item_count(), 3);   // no restart before racing
    keys({"enter"});
    EXPECT_FALSE(net_connected());
    EXPECT_FALSE(g_net.pending);
    EXPECT_STREQ(item(1).label, "Connect");
    // The same text again does not repeat it in the history.
    keys({"enter"});
    EXPECT_STREQ(g_settings.server_name_hist[1].text, "old.example");
    net_shutdown();
    g_net_hooks = saved;
}

// The server text walks its history: "page up" to older entries (the
// newest skipped while the text holds it), "page down" back, nothing past
// either end; typing goes on from what is shown.
TEST_F(Menus, TheServerTextPagesThroughItsHistory) {
    menu_open(MENU_MULTIPLAYER);
    const char *history[] = {"a.example", "b.example", "c.example"};
    for (int i = 0; i < 3; i++) text_set(&g_settings.server_name_hist[i], history[i]);
    text_set(&g_settings.server_name, "a.example");
    g_menu.selected = 2;
    struct Step {
        const char *key, *shows;
    } steps[] = {
        {"page up", "b.example"},   {"page up", "c.example"},   {"page up", "c.example"},
        {"page down", "b.example"}, {"page down", "a.example"}, {"page down", "a.example"},
        {"page up", "b.example"},
    };
    for (const Step &st : steps) {
        keys({st.key});
        EXPECT_STREQ(g_settings.server_name.text, st.shows) << st.key;
    }
    chars("x");
    EXPECT_STREQ(g_settings.server_name.text, "b.examplex");
    // A text of its own: the first "page up" shows the newest entry.
    keys({"page up"});
    EXPECT_STREQ(g_settings.server_name.text, "a.example");
}

// The chat line: "enter" hands the line to the console, which clears it
// when accepted and keeps it in the history; a line not accepted stays;
// up and down walk the history with the edited line kept; page up and down
// scroll the messages back and forward.
TEST_F(Menus, TheChatLineEntersWalksItsHistoryAndScrolls) {
    chat_line_reset();
    menu_open(MENU_CHAT);
    chars("/togglefps");
    keys({"enter"});
    EXPECT_EQ(g_settings.draw_fps, 1);
    EXPECT_STREQ(g_chat_line.line.text, "");
    EXPECT_STREQ(g_chat_line.history[0], "/togglefps");
    chars("/nosuch");
    keys({"enter"});
    EXPECT_STREQ(g_chat_line.line.text, "/nosuch");   // not accepted: it stays
    keys({"up"});
    EXPECT_STREQ(g_chat_line.line.text, "/togglefps");
    keys({"up"});   // no older line
    EXPECT_STREQ(g_chat_line.line.text, "/togglefps");
    keys({"down"});
    EXPECT_STREQ(g_chat_line.line.text, "/nosuch");
    keys({"page up", "page up", "page up", "page down"});
    EXPECT_EQ(g_chat_line.scroll, 2);
    for (int i = 0; i < 1000; i++) menu_key((uint32_t)code("page up")), menu_tick_begin();
    EXPECT_EQ(g_chat_line.scroll, CHAT_SCROLL_MAX);
    std::string many(300, 'a');
    chars(many.c_str());
    EXPECT_EQ(strlen(g_chat_line.line.text), (size_t)CHAT_LINE_CHARS);
    keys({"esc"});
    chat_line_reset();
}

TEST_F(Menus, TheMouseSelectsAndClicksTheItemUnderIt) {
    menu_open(MENU_MAIN);
    for (int i = 0; i < 9; i++) g_menu.rects[i] = MenuRect{100, 50 + 20 * i, 300, 70 + 20 * i};
    menu_hover(200, 95);   // the third row
    EXPECT_EQ(g_menu.selected, 2);
    menu_hover(200, 90);   // on a boundary: inside neither
    EXPECT_EQ(g_menu.selected, 2);
    menu_hover(50, 75);    // outside every row
    EXPECT_EQ(g_menu.selected, 2);
    menu_hover(150, 200);  // "Customize Controls"
    keys({"Mouse Left"});
    EXPECT_EQ(g_menu.menu, MENU_CONTROLS);
}

TEST_F(Menus, NewRaceStartTypesAndTheLineUpRotation) {
    for (int i = 0; i < SETTINGS_GATES; i++) choice_set(&g_settings.slots[i], GATE_EMPTY);
    for (int i = 17; i <= 22; i++) choice_set(&g_settings.slots[i], GATE_ROBOT);   // gates 18-23
    choice_set(&g_settings.slots[39], GATE_HUMAN);                                   // gate 40
    int types[RACE_SLOTS];
    menu_new_race_types(types);
    for (int i = 0; i < RACE_SLOTS; i++) {
        int want = (i >= 17 && i <= 22) ? SLOT_ROBOT : i == 39 ? SLOT_HUMAN : SLOT_EMPTY;
        EXPECT_EQ(types[i], want) << "slot " << i;
    }
    menu_rotate_lineup(1);
    for (int i = 0; i < SETTINGS_GATES; i++) {
        // Gate 40 went to slot 41, past the 40 gates.
        int want = (i >= 18 && i <= 23) ? GATE_ROBOT : GATE_EMPTY;
        EXPECT_EQ(g_settings.slots[i].index, want) << "gate " << i + 1;
    }
    menu_rotate_lineup(-1);
    EXPECT_EQ(g_settings.slots[17].index, GATE_ROBOT);
    EXPECT_EQ(g_settings.slots[23].index, GATE_EMPTY);
    menu_rotate_lineup(0);
    EXPECT_EQ(g_settings.slots[17].index, GATE_ROBOT);
}

TEST_F(Menus, RaceAgainstPutsThePlayerInTheFirstHumanGate) {
    int types[RACE_SLOTS];
    for (int i = 0; i < SETTINGS_GATES; i++) choice_set(&g_settings.slots[i], GATE_ROBOT);
    choice_set(&g_settings.playback_mode, PLAYBACK_RACE_AGAINST);
    menu_race_against_types(types);
    EXPECT_EQ(types[0], SLOT_HUMAN);   // no Human gate: gate 1
    for (int i = 1; i < RACE_SLOTS; i++) EXPECT_EQ(types[i], SLOT_EMPTY);
    choice_set(&g_settings.slots[6], GATE_HUMAN);
    choice_set(&g_settings.slots[9], GATE_HUMAN);
    menu_race_against_types(types);
    EXPECT_EQ(types[0], SLOT_EMPTY);
    EXPECT_EQ(types[6], SLOT_HUMAN);
    EXPECT_EQ(types[9], SLOT_EMPTY);
    choice_set(&g_settings.playback_mode, PLAYBACK_ONLY);
    menu_race_against_types(types);
    for (int i = 0; i < RACE_SLOTS; i++) EXPECT_EQ(types[i], SLOT_EMPTY);
}

TEST_F(Menus, APresetThenOneAdvancedChangeIsCustom) {
    menu_open(MENU_GRAPHICS);
    g_menu.selected = 3;   // "Use High FPS Settings"
    keys({"enter"});
    EXPECT_STREQ(menu_current_settings_text(), "Current Settings: High FPS");
    g_menu.selected = 2;
    keys({"enter"});
    EXPECT_STREQ(menu_current_settings_text(), "Current Settings: Compatibility");
    g_menu.selected = 1;
    keys({"enter"});   // Advanced Graphics Setup
    ASSERT_EQ(g_menu.menu, MENU_ADVANCED_GRAPHICS);
    keys({"down", "right"});   // "ground_detail" one step up
    EXPECT_STREQ(menu_current_settings_text(), "Current Settings: Custom");
}

TEST_F(Menus, BikeChangesFollowTheSetup) {
    menu_open(MENU_BIKE_SETUP);
    g_menu.selected = 3;   // "bike"
    int before = g_settings.setup.bike.index;
    keys({"right"});
    EXPECT_NE(g_settings.setup.bike.index, before);
    EXPECT_EQ(g_settings.setup.bike_texture.index, 0);   // "default"
    EXPECT_TRUE(g_menu.setup_pending);
    // Stability applies its preset to the riding aids.
    g_menu.selected = 10;
    ASSERT_EQ(item(10).number, &g_settings.setup.stability);
    number_set(&g_settings.setup.stability, 100);
    stability_preset(100);
    double damping = g_settings.setup.roll_damping.value;
    for (int i = 0; i < 50; i++) keys({"left"});
    EXPECT_EQ(g_settings.setup.stability.value, 50);
    EXPECT_NE(g_settings.setup.roll_damping.value, damping);
    // The Suspension screen shows physical values beside its numbers.
    menu_open(MENU_SUSPENSION);
    EXPECT_NE(strstr(item(3).note, " kg/mm"), nullptr);
    EXPECT_NE(strstr(item(4).note, " mm"), nullptr);
    EXPECT_NE(strstr(item(10).note, " teeth"), nullptr);
}

// The New Race screen's Start on a real (flat) track: the menu closes, the
// gates' riders are seated, and the line-up is left as it was (rotation 0).
class MenuRace : public RaceField {};

TEST_F(MenuRace, StartRunsARaceFromTheGateChoices) {
    menu_reset();
    menu_resolve_keys(nullptr);
    char dir[] = "flat", title[] = "Flat";
    char *dirs[] = {dir}, *titles[] = {title};
    settings_set_tracks(1, dirs, titles);
    for (int i = 0; i < SETTINGS_GATES; i++) choice_set(&g_settings.slots[i], GATE_EMPTY);
    choice_set(&g_settings.slots[0], GATE_HUMAN);
    choice_set(&g_settings.slots[1], GATE_ROBOT);
    choice_set(&g_settings.slots[2], GATE_ROBOT);
    menu_open(MENU_MAIN);
    keys({"enter", "down", "enter"});
    EXPECT_EQ(g_menu.menu, MENU_CLOSED);
    int riders = 0;
    for (int i = 0; i < RACE_SLOTS; i++) riders += g_slots[i].bike != nullptr;
    EXPECT_EQ(riders, 3);
    EXPECT_EQ(g_slots[0].kind, RIDER_LOCAL);
    EXPECT_EQ(g_settings.slots[0].index, GATE_HUMAN);

    // A track that does not load: no race (the title picture shows) and the
    // console says why.
    char gone[] = "nowhere", gone_title[] = "Nowhere";
    char *gone_dirs[] = {gone}, *gone_titles[] = {gone_title};
    settings_set_tracks(1, gone_dirs, gone_titles);
    console_clear();
    menu_open(MENU_NEW_RACE);
    keys({"down", "enter"});
    EXPECT_EQ(g_menu.menu, MENU_CLOSED);
    riders = 0;
    for (int i = 0; i < RACE_SLOTS; i++) riders += g_slots[i].bike != nullptr;
    EXPECT_EQ(riders, 0);
    EXPECT_STREQ(console_recent_line(0), "Can't load track nowhere");
    menu_reset();
}

}  // namespace
