// The game program: start-up, the main loop and shut-down, and the few
// process-wide records they own.
#pragma once

#include "core/cmdline.h"
#include "core/loop.h"

struct RenderParams;
struct RaceOptions;
struct ZolmWindow;

// The fixed navigation keys of the menus, resolved once after the window opens.
enum NavigationKey {
    NAV_UP, NAV_DOWN, NAV_LEFT, NAV_RIGHT, NAV_ENTER, NAV_KEYPAD_ENTER, NAV_ESC, NAV_PAUSE,
    NAV_CURSOR_LEFT, NAV_CURSOR_RIGHT, NAV_PAGE_UP, NAV_PAGE_DOWN, NAV_KEY_COUNT,
};
struct NavigationKeys {
    int code[NAV_KEY_COUNT];   // -1 when the name resolves to nothing
};

extern CommandLine g_cmdline;   // whole process; filled once by start-up
extern LoopState g_loop;        // whole process; owned by the main loop
extern bool g_fixed_files_ok;   // the physics shape files are the shipped ones
extern RenderParams g_render;   // derived at start-up from settings and options
extern ZolmWindow *g_window;    // from start-up step 14 to shut-down; none before
extern NavigationKeys g_nav_keys;

// The RIPEMD-160 of the seven physics shape files as one stream, in the
// order the fixed-file check reads them; missing files add nothing.
extern const char *const k_shape_files[7];
extern const char *const k_shape_digest;
bool fixed_files_check(char digest_hex[41]);

// Fills the hooks the game itself answers: the race's loading message (drawn
// only while a window is open) and closing the devices on running out of
// memory.
void game_install();

// Asks the main loop to end at the next frame (signals, the close box).
void game_request_quit();
// The bike setup changed outside the menus ("readsetup"): the local bike
// takes it once at rest, as after a menu change.
void game_setup_changed();

// Starts a race: the one way races start (the menus, "--warp", the command
// line). Without a track loaded the title picture shows again and the
// console says so. kind names the race in the log ("Race", "Demo"); none
// logs nothing. False when the track did not load.
bool game_start_race(const int *slot_types, const RaceOptions *options, const char *kind);
// The next event of a points series, scored or as practice.
bool game_start_series(int index, bool scored);
// What follows a setting at once: the roost budget (unless
// "--roostfrequency" fixed it), erosion and the reflection switch.
void game_settings_follow();

int game_main(int argc, char **argv);
