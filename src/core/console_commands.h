// The console: each line entered on the chat line is chat text for the race
// server or, after "/" or "\", a command that changes a setting without a
// menu item, toggles a HUD display, manages demos, setups, the keyframe
// camera and uploads, or prints a diagnostic. Results are console messages.
//
// Owns: g_console_state (the keyframes, the keyframe camera's aim, the
// pending track reload, the chat guard).
// Never: lets a name leave its folder (setups and demo names are plain file
// names); reads a number it cannot parse (the old value stays).
#pragma once

#include <cstdint>

struct Camera;

enum {
    CONSOLE_LINE_MAX = 120,         // characters of an entered line
    CONSOLE_CHAT_MAX = 466,         // characters of chat a text message carries
    CONSOLE_KEYFRAMES_MAX = 1024,
};

struct Keyframe {
    float position[3];
    float rotation[4];              // quaternion w, x, y, z
    float fov;                      // degrees
    int32_t tick;
};

struct ConsoleState {
    Keyframe keys[CONSOLE_KEYFRAMES_MAX];   // sorted by tick
    int key_count;
    bool keycam;                    // the free view follows the keyframes
    float key_yaw, key_pitch;       // "camangle": the aim "addkey" takes (radians)
    bool force_reload;              // the next race reset loads the track again
};
extern ConsoleState g_console_state;   // whole process; console_reset at start-up

void console_reset();
// One entered line at the game clock's time: chat, or a command. True when
// accepted (the chat line then clears and keeps it in its history); an
// unknown command or refused chat is not accepted.
bool console_line(const char *line, double game_clock);
// The keyframe camera at a tick: false while it is off or has no keyframes.
bool console_keyframe_camera(int32_t tick, Camera *out);
// Adds a keyframe in tick order (a second one at the same tick follows the
// first). False when the list is full.
bool console_keyframe_add(const float position[3], const float rotation[4], float fov, int32_t tick);
