// Input names and devices: every key, mouse button, joystick button and axis
// has a text name, so bindings in the settings are plain names ("Left Ctrl",
// "Joystick1.key[0]", "Joystick1 axis 2", "joystick-a-x").
//
// Owns: the alias list and the interned names (whole process), the devices
// of each window (from its open to its close).
//
// A null window is allowed where a name needs no device: keys, mouse buttons,
// "Close", "0x" codes and aliases of those resolve and name without a window.
// The system key names (SDL's, following the keyboard layout) join once a
// window has started SDL's video; before that only the built-in table knows
// keys.
#pragma once

#include <cstdint>

struct ZolmWindow;
struct ZolmAxis;   // an open axis: a device and an axis number

// The code a button name stands for (key, mouse button, special name, device
// button; loose matching and "0x" codes), or -1. Marks the device active, so
// its buttons are queued as events from then on.
int zolm_button_code(ZolmWindow *w, const char *name);
// The interned name of a code, or none. The pointer stays valid for the
// whole process.
const char *zolm_button_name(ZolmWindow *w, int code);

// The first joystick's navigation for the menus: its first hat's four
// directions and its first two buttons as button codes, -1 for what it lacks
// (all -1 without a window or joystick). Its buttons are queued from then
// on. A hat counts as four buttons after the real ones ("up", "right",
// "down", "left"), so bindings can name its directions too.
enum { ZOLM_PAD_UP, ZOLM_PAD_DOWN, ZOLM_PAD_LEFT, ZOLM_PAD_RIGHT, ZOLM_PAD_ACCEPT, ZOLM_PAD_BACK, ZOLM_PAD_CODES };
void zolm_pad_codes(ZolmWindow *w, int codes[ZOLM_PAD_CODES]);

// The first joystick SDL knows the layout of (a game controller: its
// mapping names which raw axis and button is which): the names of the raw
// axes and buttons where the layout puts the sticks, triggers and buttons,
// as bindings name them ("Pad.axis[5]", "Pad.key[0]"); "" for what the
// layout lacks or puts elsewhere. axis_rest is where an axis rests in
// bindings' units: -1 for a trigger that travels the whole axis, else 0.
enum { ZOLM_GP_LEFT_X, ZOLM_GP_LEFT_Y, ZOLM_GP_LEFT_TRIGGER, ZOLM_GP_RIGHT_TRIGGER, ZOLM_GP_AXES };
enum {
    ZOLM_GP_A, ZOLM_GP_B, ZOLM_GP_X, ZOLM_GP_Y, ZOLM_GP_LEFT_SHOULDER, ZOLM_GP_RIGHT_SHOULDER,
    ZOLM_GP_LEFT_STICK, ZOLM_GP_BUTTONS
};
enum { ZOLM_GP_NAME_MAX = 96 };
struct ZolmPadLayout {
    char device[ZOLM_GP_NAME_MAX];
    char axes[ZOLM_GP_AXES][ZOLM_GP_NAME_MAX];
    float axis_rest[ZOLM_GP_AXES];
    char buttons[ZOLM_GP_BUTTONS][ZOLM_GP_NAME_MAX];
};
bool zolm_pad_layout(ZolmWindow *w, ZolmPadLayout *out);
// True when a binding's name names a joystick's axis or button (not a key,
// the mouse or the cursor): text only, plugged in or not.
bool zolm_names_joystick(const char *name);
// Changes each time a joystick is plugged in or unplugged.
int zolm_device_serial(ZolmWindow *w);

// Opens "device.axis[n]", "device axis n" or an alias of one; none when no
// such axis. Reading pumps the window's events first; an absolute axis gives
// its position (-32767 ... 32767 for joysticks, client pixels for "cursor"),
// a relative one the motion since the last read. An unplugged joystick's
// axes read 0 until it is plugged in again.
ZolmAxis *zolm_axis_open(ZolmWindow *w, const char *name);
int32_t zolm_axis_read(ZolmAxis *axis);
void zolm_axis_close(ZolmAxis *axis);

// Adds an alias; the first alias defined for a name wins.
bool zolm_alias(const char *alias, const char *target);
