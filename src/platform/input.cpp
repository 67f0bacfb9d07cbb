// Input names and devices: the aliases, the interned names, the resolution of
// button and axis names, and the input devices of a window -- SDL joysticks
// found by the roll call at window open or plugged in later, the system mouse
// as a relative device (option "dinputsticksonly" off), and the cursor.
//
// Owns: the alias list and the interned names (whole process, never freed),
// the devices of each window (from its open to its close). A joystick that
// is unplugged keeps its device record: its axes read 0, its held buttons
// are released, and the same joystick plugged in again takes the record
// back, so bindings and open axes stay valid.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/platform_rules.h"
#include "platform/sdl_internal.h"

enum {
    // Sized so a "%63[^.]" or "%63s" scan plus its terminator fits, which is why device names
    // longer than 63 bytes cannot be read back from a binding name.
    NAME_PART_BYTES = 64,    // the "%63..." name forms
    // Room for up to 1000 bytes of device name, the " button " text, a number and the terminator.
    NAME_TEXT_BYTES = 1100,  // "%.1000s button %d"
    MOUSE_AXES = 2,
    MOUSE_BUTTONS = 3,
    CURSOR_AXES = 2,
    HAT_BUTTONS = 4,         // up, right, down, left
    // A button code is a device id plus the button number, and names carry only the low byte of
    // the code, so buttons from 256 on have no name; hats are cut to fit below this.
    NAMED_BUTTONS = 256,     // "device button n" names n up to 255
};
// Clears the sign bit and the low 16 bits, so an id stays a non-negative int32_t and id + button
// never reaches the next id.
static const uint32_t DEVICE_ID_MASK = 0x7fff0000u;   // ids stay within 0 ... 2147418112

// One alias and its target, both heap copies made by zolm_alias and kept for the whole process.
struct Alias {
    char *alias;
    char *target;
};
static Alias *s_aliases;
static int s_alias_count, s_alias_room;

// Only the pointer array is reallocated and shifted; the strings themselves never move, so a
// pointer handed out stays valid.
static char **s_interned;     // sorted by strcmp
static int s_interned_count, s_interned_room;

// ---------------------------------------------------------------------------
// Pure rules

int32_t input_name_hash(const char *name) {
    // Characters at even positions add into s and odd ones into t. Example "ab": s = 97, t = 98,
    // (97 + 256 * 98) & 32767 = 25185, times 65536 gives the id 25185 * 65536.
    uint16_t s = 0;
    uint8_t t = 0;
    for (size_t i = 0; name[i]; i++) {
        // Bytes go through signed char, so characters above 127 subtract from the sums; the wrap
        // of uint16_t and uint8_t is intended arithmetic.
        int c = (signed char)name[i];
        if (i % 2 == 0) s = (uint16_t)(s + c);
        else t = (uint8_t)(t + c);
    }
    // Masking to 15 bits before shifting by 16 keeps the result a non-negative multiple of 65536,
    // the shape every device id has.
    return (int32_t)((((uint32_t)s + 256u * t) & 32767u) * 65536u);
}

uint32_t input_adjust_stamp(int32_t *adjustment, uint32_t stamp_ms, uint32_t now_ms) {
    // The device time less the offset found so far. The signed difference keeps the test right
    // across the 32-bit millisecond wrap.
    uint32_t t = stamp_ms - (uint32_t)*adjustment;
    // A time after the pump's time grows the adjustment so that this stamp lands exactly on now.
    // Example: adjustment 0, stamp 1050, now 1000 gives adjustment 50 and 1000; a later stamp 1060
    // with now 1020 gives 1010 unchanged.
    if ((int32_t)(t - now_ms) > 0) {
        *adjustment = (int32_t)(stamp_ms - now_ms);
        t = now_ms;
    }
    return t;
}

int32_t input_take_axis(int32_t *value, bool relative) {
    int32_t v = *value;
    // Relative axes hand out their accumulated motion once and restart from 0; absolute axes keep
    // their last position.
    if (relative) *value = 0;
    return v;
}

// ---------------------------------------------------------------------------
// Aliases and interned names

bool zolm_alias(const char *alias, const char *target) {
    if (!alias || !target) return false;
    // The first alias for a name wins, so a later call, even from a later window's roll call,
    // cannot retarget it.
    for (int i = 0; i < s_alias_count; i++) {
        if (strcmp(s_aliases[i].alias, alias) == 0) {
            zolm_log("Second alias for '%s' ('%s') ignored\n", alias, target);
            return false;
        }
    }
    if (s_alias_count == s_alias_room) {
        // The array doubles from 16 entries; on a failed realloc the old array and count stay as
        // they were.
        int room = s_alias_room ? s_alias_room * 2 : 16;
        Alias *grown = (Alias *)realloc(s_aliases, (size_t)room * sizeof *grown);
        if (!grown) {
            zolm_log("Can't alias %s to %s -- out of memory\n", alias, target);
            return false;
        }
        s_aliases = grown;
        s_alias_room = room;
    }
    // Both strings are copied so callers may pass temporary buffers, as the roll call does.
    char *a = strdup(alias), *t = strdup(target);
    // Either copy failing frees both, and the count is unchanged, so no half-built entry is
    // stored.
    if (!a || !t) {
        free(a);
        free(t);
        zolm_log("Can't alias %s to %s -- out of memory\n", alias, target);
        return false;
    }
    s_aliases[s_alias_count++] = {a, t};
    return true;
}

// Follows one alias only: a target that is itself an alias is not resolved further. A name without
// an alias comes back as the same pointer.
static const char *resolve_alias(const char *name) {
    for (int i = 0; i < s_alias_count; i++)
        if (strcmp(s_aliases[i].alias, name) == 0) return s_aliases[i].target;
    return name;
}

// The one stored copy of text; none when out of memory.
static const char *intern(const char *text) {
    // Binary search over the sorted array; on a miss lo ends at the slot where text belongs.
    int lo = 0, hi = s_interned_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int cmp = strcmp(s_interned[mid], text);
        if (cmp == 0) return s_interned[mid];
        if (cmp < 0) lo = mid + 1;
        else hi = mid;
    }
    if (s_interned_count == s_interned_room) {
        int room = s_interned_room ? s_interned_room * 2 : 16;
        char **grown = (char **)realloc(s_interned, (size_t)room * sizeof *grown);
        // Out of memory: the caller gets null and nothing is stored.
        if (!grown) return nullptr;
        s_interned = grown;
        s_interned_room = room;
    }
    char *copy = strdup(text);
    if (!copy) return nullptr;
    // Shifts the tail up one slot to keep the array sorted by strcmp for the next search.
    memmove(s_interned + lo + 1, s_interned + lo, (size_t)(s_interned_count - lo) * sizeof *s_interned);
    s_interned[lo] = copy;
    s_interned_count++;
    return copy;
}

// ---------------------------------------------------------------------------
// Devices

static ZolmDevice *find_device(ZolmWindow *w, const char *name) {
    // A null window has no devices, so every name misses.
    for (ZolmDevice *d = w ? w->devices : nullptr; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

static ZolmDevice *find_instance(ZolmWindow *w, SDL_JoystickID instance) {
    // Unplugged devices hold instance -1, so a negative id never matches one of them.
    if (instance < 0) return nullptr;
    for (ZolmDevice *d = w->devices; d; d = d->next)
        if (d->kind == DEVICE_JOYSTICK && d->instance == instance) return d;
    return nullptr;
}

static bool id_used(ZolmWindow *w, int32_t id) {
    for (ZolmDevice *d = w->devices; d; d = d->next)
        if (d->id == id) return true;
    return false;
}

static int32_t assign_id(ZolmWindow *w, const char *name) {
    // Starts from the name's hash and, on 0 or a clash, steps to the next multiple of 65536 within
    // the mask. The mask allows 32767 nonzero ids, so 65535 tries visit every one; 0 means all are
    // taken.
    uint32_t id = (uint32_t)input_name_hash(name);
    for (int tries = 0; tries < 65535; tries++) {
        if (id != 0 && !id_used(w, (int32_t)id)) return (int32_t)id;
        id = (id + 65536u) & DEVICE_ID_MASK;
    }
    return 0;
}

// The device name of a joystick name: blanks and "." removed.
static void form_name(const char *raw, char *out, size_t room) {
    // Stops one short of room so the terminator fits; longer names are cut. Example "Game Pad
    // v1.2" becomes "GamePadv12".
    size_t n = 0;
    for (; *raw && n + 1 < room; raw++)
        if (!isspace((unsigned char)*raw) && *raw != '.') out[n++] = *raw;
    out[n] = 0;
}

// Only the flag changes; opened records whether an axis user, a button binding or the menus need
// the device.
static void open_device(ZolmDevice *d) { d->opened = true; }
static void close_device(ZolmDevice *d) { d->opened = false; }

// A new device at the head of the window's list, named base or base#2,
// base#3 ... on a clash; none (logged) when out of memory.
static ZolmDevice *add_device(ZolmWindow *w, ZolmDeviceKind kind, const char *base, int32_t axes,
                              int32_t buttons, bool relative) {
    ZolmDevice *d = (ZolmDevice *)calloc(1, sizeof *d);
    // One extra element each, so calloc is never asked for zero bytes (the cursor has no buttons)
    // and every count stays indexable.
    int32_t *values = (int32_t *)calloc((size_t)axes + 1, sizeof *values);
    uint8_t *states = (uint8_t *)calloc((size_t)buttons + 1, 1);
    if (!d || !values || !states) {
        zolm_log("Out of memory\n");
        free(d);
        free(values);
        free(states);
        return nullptr;
    }
    // The base is cut to 240 bytes, leaving room in name for "#" and a number.
    snprintf(d->base, sizeof d->base, "%.240s", base);
    snprintf(d->name, sizeof d->name, "%s", d->base);
    // Tries base, then base#2, base#3 and so on until no device of the window has the name.
    // Example: a second "Mouse" becomes "Mouse#2".
    for (int k = 2; find_device(w, d->name); k++) snprintf(d->name, sizeof d->name, "%.240s#%d", d->base, k);
    d->window = w;
    d->kind = kind;
    // The id comes from the final name, so two devices with the same base usually get different
    // hashes.
    d->id = assign_id(w, d->name);
    d->axis_count = axes;
    d->button_count = buttons;
    d->relative = relative;
    d->axis_values = values;
    d->button_states = states;
    // No SDL joystick yet; add_joystick sets the instance for joysticks.
    d->instance = -1;
    // New devices go to the head, which makes the list newest first; the roll call and the pad
    // lookups rely on that order.
    d->next = w->devices;
    w->devices = d;
    return d;
}

// A button seen in state `down`: stored, and queued when the device is
// active and the state changed.
static void device_button(ZolmDevice *d, int32_t button, bool down, uint32_t sdl_ms) {
    // Out-of-range numbers, such as -1 for an unmapped mouse button, are dropped.
    if (button < 0 || button >= d->button_count) return;
    // Repeated states are ignored, so only real changes reach the queue.
    if ((d->button_states[button] != 0) == down) return;
    // The state is stored even for an inactive device, so activating it later does not produce a
    // release for a button that was never reported pressed.
    d->button_states[button] = down ? 1 : 0;
    if (!d->active) return;
    uint32_t ms = input_adjust_stamp(&d->time_adjustment, sdl_ms, d->window->pump_sdl_ms);
    // The event code is the device id plus the button number, the same code zolm_button_code
    // returns for that button.
    window_queue_at(d->window, (uint32_t)d->id + (uint32_t)button, down, ms);
}

// Adds the joystick at SDL's device index, or gives an unplugged device of
// the same name and shape its joystick back.
static void add_joystick(ZolmWindow *w, int index) {
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    // A joystick already in the list is skipped, so an arrival event for a joystick found by the
    // roll call adds nothing twice.
    if (instance < 0 || find_instance(w, instance)) return;   // gone again, or known
    const char *raw = SDL_JoystickNameForIndex(index);
    if (!raw) raw = "Joystick";
    const char *path = SDL_JoystickPathForIndex(index);
    zolm_log("%s (%s)\n", raw, path ? path : raw);
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        zolm_log("Can't create \"%s\"\n", raw);
        return;
    }
    int32_t axes = SDL_JoystickNumAxes(joystick), buttons = SDL_JoystickNumButtons(joystick);
    if (axes < 0) axes = 0;
    if (buttons < 0) buttons = 0;
    // A device with neither axes nor buttons gets no record and its joystick is closed.
    if (axes == 0 && buttons == 0) {
        zolm_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(joystick);
        return;
    }
    // Hats (the D-pad of most pads) count as four buttons each after the
    // real ones, as far as button names reach.
    int32_t hats = SDL_JoystickNumHats(joystick);
    if (hats < 0) hats = 0;
    zolm_log("%d axes, %d keys\n", axes, buttons);
    if (axes > DEVICE_MAX_AXES) {
        zolm_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "Axis 100");
        axes = DEVICE_MAX_AXES;
    }
    if (buttons > DEVICE_MAX_BUTTONS) {
        zolm_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n", "Button 500");
        buttons = DEVICE_MAX_BUTTONS;
    }
    // Hats are cut so the hat buttons stay below NAMED_BUTTONS. Example: 250 buttons and 3 hats
    // need 262, so hats becomes (256 - 250) / 4 = 1; with 300 buttons it becomes 0.
    if (buttons + hats * HAT_BUTTONS > NAMED_BUTTONS) hats = buttons < NAMED_BUTTONS ? (NAMED_BUTTONS - buttons) / HAT_BUTTONS : 0;
    int32_t hat_first = buttons;
    // button_count includes the hat buttons, so the replug match below compares the full shape.
    buttons += hats * HAT_BUTTONS;
    char base[DEVICE_NAME_BYTES];
    form_name(raw, base, sizeof base);
    // An unplugged record with the same base name and the same axis and button counts takes the
    // joystick back, keeping its name and id and thereby its bindings and open axes.
    for (ZolmDevice *d = w->devices; d; d = d->next) {
        if (d->kind == DEVICE_JOYSTICK && !d->joystick && strcmp(d->base, base) == 0 && d->axis_count == axes &&
            d->button_count == buttons) {
            d->joystick = joystick;
            d->instance = SDL_JoystickInstanceID(joystick);
            // Each plug or unplug bumps the serial; zolm_device_serial reports it.
            w->device_serial++;
            zolm_log("\"%s\" is back\n", d->name);
            return;
        }
    }
    for (int32_t a = 0; a < axes; a++) zolm_log("axis %d is %s\n", a, "absolute");
    // Joystick axes are absolute: they read the stick's position, not motion since the last read.
    ZolmDevice *d = add_device(w, DEVICE_JOYSTICK, base, axes, buttons, false);
    if (!d) {
        SDL_JoystickClose(joystick);
        return;
    }
    w->device_serial++;
    d->joystick = joystick;
    d->instance = SDL_JoystickInstanceID(joystick);
    d->hat_first = hat_first;
    d->hat_count = hats;
    // Each axis name goes to the window's device-name list in the "device axis n" form that
    // zolm_axis_open accepts.
    for (int32_t a = 0; a < axes; a++) {
        char axis_name[NAME_PART_BYTES * 4];
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d->name, a);
        zolm_log("Adding axis \"%s\"\n", axis_name);
        window_add_device_name(w, axis_name);
    }
}

// An unplugged joystick: buttons held are released, axes read 0 from now on.
static void remove_joystick(ZolmWindow *w, SDL_JoystickID instance) {
    ZolmDevice *d = find_instance(w, instance);
    if (!d) return;
    zolm_log("\"%s\" removed\n", d->name);
    // Releases go through device_button before the joystick is closed, so an active device queues
    // a release for each button still held.
    for (int32_t b = 0; b < d->button_count; b++) device_button(d, b, false, w->pump_sdl_ms);
    // A relative read restarts from these zeros; zolm_axis_read also returns 0 while no joystick
    // is attached.
    for (int32_t a = 0; a < d->axis_count; a++) d->axis_values[a] = 0;
    SDL_JoystickClose(d->joystick);
    d->joystick = nullptr;
    d->instance = -1;
    // Only the SDL side is dropped; the record stays in the list for a later replug.
    w->device_serial++;
}

static void add_mouse(ZolmWindow *w) {
    zolm_log("%s (%s)\n", "Mouse", "Mouse");
    zolm_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
    for (int a = 0; a < MOUSE_AXES; a++) zolm_log("axis %d is %s\n", a, "relative");
    // Relative, so reads return the motion accumulated by input_handle_event since the last read.
    add_device(w, DEVICE_MOUSE, "Mouse", MOUSE_AXES, MOUSE_BUTTONS, true);
}

static void roll_call(ZolmWindow *w) {
    // Event state is enabled only when the subsystem started; a failed start leaves joysticks_up
    // false, which also blocks later arrival events.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        w->joysticks_up = true;
        SDL_JoystickEventState(SDL_ENABLE);
        // Only to read the layouts of known pads; their events are not used.
        w->controllers_up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    } else {
        zolm_log("Can't open joysticks: %s\n", SDL_GetError());
    }
    zolm_log("DirectInput roll call...\n");
    // The mouse device joins only when the option is off; it is added before the joysticks, so it
    // ends up after them in the newest-first list.
    if (!zolm_option_bool("dinputsticksonly", 1)) add_mouse(w);
    if (w->joysticks_up) {
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; i++) add_joystick(w, i);
    }
    zolm_log("End of DirectInput roll call\n");
    static const char *const k_aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},   {"mouse-y", "Mouse.axis[1]"},     {"mouse-left", "Mouse.key[0]"},
        {"mouse-right", "Mouse.key[1]"}, {"mouse-middle", "Mouse.key[2]"},
    };
    // These fixed names point at the Mouse device's axes and buttons; without a Mouse device they
    // resolve to nothing.
    for (const auto &a : k_aliases) zolm_alias(a[0], a[1]);

    // "joystick-a-*" and "joystick-b-*" follow the first and second joystick
    // of the roll call, whatever their product names; without one they name
    // "Joystick1" and "Joystick2".
    const char *sticks[2] = {"Joystick1", "Joystick2"};
    // Walking newest first and shifting, sticks[0] ends as the oldest joystick and sticks[1] as
    // the next. Example: roll call A then B gives the list B, A: after B the pair is {B,
    // Joystick1}, after A it is {A, B}.
    int found = 0;
    for (ZolmDevice *d = w->devices; d; d = d->next) {
        if (d->kind != DEVICE_JOYSTICK) continue;
        // The list is newest first: the earlier joysticks come later in it.
        sticks[1] = sticks[0];
        sticks[0] = d->name;
        found++;
    }
    // With one joystick the shift left "Joystick1" in the second slot, so it is reset to
    // "Joystick2".
    if (found == 1) sticks[1] = "Joystick2";
    static const char *const k_stick_targets[4][2] = {
        {"x", "axis[0]"}, {"y", "axis[1]"}, {"1", "key[0]"}, {"2", "key[1]"},
    };
    for (int s = 0; s < 2; s++) {
        for (const auto &t : k_stick_targets) {
            char alias[32], target[DEVICE_NAME_BYTES + 16];
            // Builds names such as "joystick-a-x" with the target "A.axis[0]", or "joystick-b-2"
            // with "B.key[1]".
            snprintf(alias, sizeof alias, "joystick-%c-%s", 'a' + s, t[0]);
            snprintf(target, sizeof target, "%s.%s", sticks[s], t[1]);
            zolm_alias(alias, target);
        }
    }
}

void input_create_devices(ZolmWindow *w) {
    // With "dinput" off there is no mouse device, no joystick and no mouse or joystick aliases,
    // but the cursor below is still added.
    if (zolm_option_bool("dinput", 1)) roll_call(w);
    else zolm_log("DirectInput disabled\n");
    // The cursor is added last, so it heads the list; it is opened at once and counts no axis
    // users.
    ZolmDevice *cursor = add_device(w, DEVICE_CURSOR, "cursor", CURSOR_AXES, 0, false);
    if (cursor) {
        open_device(cursor);
        zolm_alias("cursor-x", "cursor.axis[0]");
        zolm_alias("cursor-y", "cursor.axis[1]");
    }
    zolm_alias("cursor-left", "Mouse Left");
    zolm_alias("cursor-middle", "Mouse Middle");
    zolm_alias("cursor-right", "Mouse Right");
}

void input_close_devices(ZolmWindow *w) {
    // Every device is closed before any is freed.
    for (ZolmDevice *d = w->devices; d; d = d->next)
        if (d->opened) close_device(d);
    while (w->devices) {
        ZolmDevice *d = w->devices;
        w->devices = d->next;
        zolm_log("Killing %s\n", d->name);
        if (d->time_adjustment > 0) zolm_log("Timestamp adjustment was %d\n", d->time_adjustment);
        // A joystick still attached is closed here; unplugged records have none.
        if (d->joystick) SDL_JoystickClose(d->joystick);
        free(d->axis_values);
        free(d->button_states);
        free(d);
    }
    // The controller subsystem is shut first, since it was started on top of the joystick
    // subsystem.
    if (w->controllers_up) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (w->joysticks_up) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    w->controllers_up = false;
    w->joysticks_up = false;
}

static ZolmDevice *mouse_device(ZolmWindow *w) {
    for (ZolmDevice *d = w->devices; d; d = d->next)
        if (d->kind == DEVICE_MOUSE) return d;
    return nullptr;
}

static int32_t saturating_add(int32_t a, int32_t b) {
    // Motion adds up until a read takes it, so the sum is computed in 64 bits and held at the
    // int32_t limits.
    int64_t sum = (int64_t)a + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return (int32_t)sum;
}

void input_handle_event(ZolmWindow *w, const SDL_Event *e) {
    switch (e->type) {
    case SDL_JOYDEVICEADDED:
        // The added event carries a device index, which add_joystick takes; without the joystick
        // subsystem it is ignored.
        if (w->joysticks_up) add_joystick(w, e->jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        // The removed event carries an instance id, the kind find_instance matches.
        remove_joystick(w, e->jdevice.which);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        ZolmDevice *d = find_instance(w, e->jbutton.which);
        if (d) device_button(d, e->jbutton.button, e->jbutton.state == SDL_PRESSED, e->jbutton.timestamp);
        break;
    }
    case SDL_JOYHATMOTION: {
        ZolmDevice *d = find_instance(w, e->jhat.which);
        // Hats beyond those kept when the hat count was capped have no buttons and are ignored.
        if (!d || e->jhat.hat >= d->hat_count) break;
        static const Uint8 k_directions[HAT_BUTTONS] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
        // Each hat owns four buttons in the order up, right, down, left. Example: hat_first 10 and
        // hat 1 give buttons 14 to 17; a value of up with right presses 14 and 15 and releases 16
        // and 17.
        int32_t first = d->hat_first + e->jhat.hat * HAT_BUTTONS;
        for (int k = 0; k < HAT_BUTTONS; k++)
            device_button(d, first + k, (e->jhat.value & k_directions[k]) != 0, e->jhat.timestamp);
        break;
    }
    case SDL_MOUSEMOTION: {
        ZolmDevice *d = mouse_device(w);
        if (!d) break;
        // Motion only accumulates here; zolm_axis_read hands it out and resets it.
        d->axis_values[0] = saturating_add(d->axis_values[0], e->motion.xrel);
        d->axis_values[1] = saturating_add(d->axis_values[1], e->motion.yrel);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        ZolmDevice *d = mouse_device(w);
        if (!d) break;
        // The mouse device counts its buttons left, right, middle.
        int button = e->button.button == SDL_BUTTON_LEFT    ? 0
                     : e->button.button == SDL_BUTTON_RIGHT ? 1
                     : e->button.button == SDL_BUTTON_MIDDLE ? 2
                                                             : -1;
        // Buttons other than left, right and middle map to -1, which device_button drops.
        device_button(d, button, e->type == SDL_MOUSEBUTTONDOWN, e->button.timestamp);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Names

// "0x" and hexadecimal digits up to 511; -1 otherwise.
static int hex_scan(const char *name) {
    // Requires at least one digit after "0x"; only lowercase x is accepted.
    if (name[0] != '0' || name[1] != 'x' || !name[2]) return -1;
    int value = 0;
    for (const char *p = name + 2; *p; p++) {
        if (!isxdigit((unsigned char)*p)) return -1;
        int digit = isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10;
        value = value * 16 + digit;
        // Checked after each digit, so a long string cannot overflow. Example "0x1ff" gives 511;
        // "0x200" gives -1.
        if (value > 511) return -1;
    }
    return value;
}

int zolm_button_code(ZolmWindow *w, const char *name) {
    if (!name) return -1;
    // The alias, if any, is resolved first, so every lookup below sees its target.
    name = resolve_alias(name);
    // The key table is tried without and then with the flag, before the "0x" and device forms.
    int code = keys_code_of(name, false);
    if (code < 0) code = keys_code_of(name, true);
    if (code >= 0) return code;
    int scan = hex_scan(name);
    if (scan >= 0) return ZOLM_CODE_KEY + scan;
    char device[NAME_PART_BYTES];
    int n;
    // Accepts "device.key[n]" or "device button n". Example "Joystick1.key[3]" yields device
    // "Joystick1" and n = 3, so the code is that device's id + 3.
    if (sscanf(name, "%63[^.].key[%d]", device, &n) != 2 && sscanf(name, "%63s button %d", device, &n) != 2)
        return -1;
    // n above 255 would not survive the code & 255 that zolm_button_name uses, so it is refused.
    if (n < 0 || n > 255) return -1;
    ZolmDevice *d = find_device(w, device);
    if (!d || n >= d->button_count) return -1;
    open_device(d);
    // Active makes device_button queue this device's changes; nothing here ever clears it.
    d->active = true;
    return d->id + n;
}

const char *zolm_button_name(ZolmWindow *w, int code) {
    char text[NAME_TEXT_BYTES];
    // Key codes are named by the key table; anything else is looked up as a device id.
    if (keys_name_of(code, text, sizeof text)) return intern(text);
    // The high 16 bits select the device, the low byte the button. An id of 0 is never a device
    // code.
    uint32_t id = (uint32_t)code & 0xffff0000u;
    if (!w || id == 0) return nullptr;
    for (ZolmDevice *d = w->devices; d; d = d->next) {
        if ((uint32_t)d->id == id) {
            snprintf(text, sizeof text, "%.1000s button %d", d->name, code & 255);
            // Interned, so the returned pointer stays valid for the whole process even when the
            // same name is asked for repeatedly.
            return intern(text);
        }
    }
    return nullptr;
}

void zolm_pad_codes(ZolmWindow *w, int codes[ZOLM_PAD_CODES]) {
    for (int i = 0; i < ZOLM_PAD_CODES; i++) codes[i] = -1;
    // The list is newest first: the first joystick plugged in is the last
    // one in it that is still there.
    ZolmDevice *pad = nullptr;
    for (ZolmDevice *d = w ? w->devices : nullptr; d; d = d->next)
        if (d->kind == DEVICE_JOYSTICK && d->joystick) pad = d;
    if (!pad) return;
    pad->active = true;
    open_device(pad);
    if (pad->hat_count > 0) {
        // The hat buttons follow the up, right, down, left order, so each direction code is
        // hat_first plus its place in that order.
        codes[ZOLM_PAD_UP] = pad->id + pad->hat_first;
        codes[ZOLM_PAD_RIGHT] = pad->id + pad->hat_first + 1;
        codes[ZOLM_PAD_DOWN] = pad->id + pad->hat_first + 2;
        codes[ZOLM_PAD_LEFT] = pad->id + pad->hat_first + 3;
    }
    // Accept and back need real buttons; hat_first is the count of real buttons, as hat buttons
    // start right after them.
    if (pad->hat_first > 0) codes[ZOLM_PAD_ACCEPT] = pad->id;
    if (pad->hat_first > 1) codes[ZOLM_PAD_BACK] = pad->id + 1;
}

int zolm_device_serial(ZolmWindow *w) { return w ? w->device_serial : 0; }

bool zolm_names_joystick(const char *name) {
    if (!name || !*name) return false;
    name = resolve_alias(name);
    // A "joystick-" name counts even when its alias target names a joystick that is not plugged
    // in.
    if (strncmp(name, "joystick-", 9) == 0) return true;
    // The mouse and cursor prefixes are excluded before the pattern tests, so "Mouse.axis[0]" and
    // "cursor.axis[1]" are not joystick names.
    if (strncmp(name, "Mouse", 5) == 0 || strncmp(name, "cursor", 6) == 0) return false;
    return strstr(name, ".axis[") || strstr(name, ".key[") || strstr(name, " axis ") || strstr(name, " button ");
}

bool zolm_pad_layout(ZolmWindow *w, ZolmPadLayout *out) {
    memset(out, 0, sizeof *out);
    if (!w || !w->controllers_up) return false;
    // Oldest first: the list is newest first.
    ZolmDevice *order[64];
    int count = 0;
    // At most 64 attached joysticks are considered; the array is filled newest first and read
    // backwards.
    for (ZolmDevice *d = w->devices; d && count < 64; d = d->next)
        if (d->kind == DEVICE_JOYSTICK && d->joystick) order[count++] = d;
    for (int k = count - 1; k >= 0; k--) {
        ZolmDevice *d = order[k];
        int index = -1;
        // SDL's device index of a joystick can change as others come and go, so it is found again
        // from the instance id.
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == d->instance) index = i;
        // SDL_IsGameController needs a known mapping; joysticks without one are skipped for the
        // next oldest.
        if (index < 0 || !SDL_IsGameController(index)) continue;
        SDL_GameController *pad = SDL_GameControllerOpen(index);
        if (!pad) continue;
        snprintf(out->device, sizeof out->device, "%.63s", d->name);
        static const SDL_GameControllerAxis k_axes[ZOLM_GP_AXES] = {
            SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
            SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        for (int a = 0; a < ZOLM_GP_AXES; a++) {
            SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(pad, k_axes[a]);
            int raw = bind.value.axis;
            // Only bindings to a plain axis inside the device's kept axes are named; other bind
            // types leave the entry "".
            if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS || raw < 0 || raw >= d->axis_count) continue;
            snprintf(out->axes[a], sizeof out->axes[a], "%.63s.axis[%d]", d->name, raw);
            // A trigger that reads the far end of its axis at rest travels
            // the whole axis; a stick rests in the middle.
            bool trigger = a == ZOLM_GP_LEFT_TRIGGER || a == ZOLM_GP_RIGHT_TRIGGER;
            // Read now from the raw axis, which assumes the trigger is untouched during this call;
            // -16384 is half of SDL's range.
            out->axis_rest[a] = trigger && SDL_JoystickGetAxis(d->joystick, raw) < -16384 ? -1.0f : 0.0f;
        }
        static const SDL_GameControllerButton k_buttons[ZOLM_GP_BUTTONS] = {
            SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
            SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSTICK};
        for (int b = 0; b < ZOLM_GP_BUTTONS; b++) {
            SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(pad, k_buttons[b]);
            int raw = bind.value.button;
            // Only real buttons qualify: a raw number at or above hat_first would fall among the
            // hat buttons of this device.
            if (bind.bindType != SDL_CONTROLLER_BINDTYPE_BUTTON || raw < 0 || raw >= d->hat_first) continue;
            snprintf(out->buttons[b], sizeof out->buttons[b], "%.63s.key[%d]", d->name, raw);
        }
        // The controller is opened only to read its mapping and is closed before returning; only
        // the first matching joystick is reported.
        SDL_GameControllerClose(pad);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Axes

ZolmAxis *zolm_axis_open(ZolmWindow *w, const char *name) {
    if (!w || !name) return nullptr;
    name = resolve_alias(name);
    char device[NAME_PART_BYTES];
    int n;
    // Accepts "device.axis[n]" or "device axis n", the two forms written by bindings and by
    // add_joystick.
    if (sscanf(name, "%63[^.].axis[%d]", device, &n) != 2 && sscanf(name, "%63s axis %d", device, &n) != 2)
        return nullptr;
    ZolmDevice *d = find_device(w, device);
    if (!d || n < 0 || n >= d->axis_count) return nullptr;
    ZolmAxis *axis = (ZolmAxis *)malloc(sizeof *axis);
    if (!axis) {
        zolm_log("Out of memory\n");
        return nullptr;
    }
    // The first axis user opens the device; the cursor is left alone since it was opened when
    // created.
    if (d->axis_users == 0 && d->kind != DEVICE_CURSOR) open_device(d);
    d->axis_users++;
    axis->device = d;
    axis->axis = n;
    return axis;
}

// Whether SDL keeps the pointer in window coordinates only: the video
// drivers that draw nowhere have no desktop to place it on.
static bool pointer_window_only() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

// The pointer in client coordinates. While the pointer is over the window
// SDL tracks it in those coordinates already; elsewhere the desktop position
// less the window's, so left of the window x is negative.
static int32_t cursor_position(ZolmWindow *w, int32_t axis) {
    int x = 0, y = 0;
    // Focus on this window, or a video driver without a desktop, means SDL's window-relative
    // position is used directly.
    if (SDL_GetMouseFocus() == w->window || pointer_window_only()) {
        SDL_GetMouseState(&x, &y);
    } else {
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(w->window, &wx, &wy);
        // Example: window at (100, 50) and the pointer at (30, 80) on the desktop give x = -70 and
        // y = 30.
        x -= wx;
        y -= wy;
    }
    return axis == 0 ? x : y;
}

int32_t zolm_axis_read(ZolmAxis *axis) {
    if (!axis) return 0;
    ZolmDevice *d = axis->device;
    // Pumping first lets pending mouse motion and joystick events land before the value is taken.
    window_pump(d->window);
    switch (d->kind) {
    case DEVICE_CURSOR:
        return cursor_position(d->window, axis->axis);
    case DEVICE_MOUSE:
        return input_take_axis(&d->axis_values[axis->axis], true);
    case DEVICE_JOYSTICK:
        // An unplugged joystick reads 0 until a replug gives the record its joystick back.
        if (!d->joystick) return 0;
        d->axis_values[axis->axis] = SDL_JoystickGetAxis(d->joystick, axis->axis);
        // SDL axes reach -32768; clamping to -32767 makes the range symmetric around 0.
        if (d->axis_values[axis->axis] < -32767) d->axis_values[axis->axis] = -32767;
        return input_take_axis(&d->axis_values[axis->axis], false);
    }
    return 0;
}

void zolm_axis_close(ZolmAxis *axis) {
    if (!axis) return;
    ZolmDevice *d = axis->device;
    // The last axis user closes the device, unless it is the cursor or an active device whose
    // buttons are still bound.
    if (--d->axis_users == 0 && d->kind != DEVICE_CURSOR && !d->active) close_device(d);
    free(axis);
}
