// Key bindings meet the input layer here: names become key codes and open
// axes, and the main loop's control rows take their codes and ranges from
// the settings. The only file of the settings that calls the input layer.
#include <cstdio>
#include <cstring>

#include "core/loop.h"
#include "core/settings.h"
#include "platform/input.h"
#include "platform/log.h"

KeyBinding *settings_find_binding(const char *config_key) {
    for (KeyBinding &b : g_settings.bindings) {
        if (strcmp(b.config_key, config_key) == 0) return &b;
    }
    return nullptr;
}

static void binding_close_axis(KeyBinding *b) {
    if (b->axis) zolm_axis_close(b->axis);
    b->axis = nullptr;
}

void settings_binding_clear(KeyBinding *b) {
    binding_close_axis(b);
    b->kind = BINDING_NONE;
    b->name[0] = 0;
    b->code = -1;
    b->low = 0.0f;
    b->high = 1.0f;
}

void settings_binding_set_key(KeyBinding *b, const char *name, int code) {
    settings_binding_clear(b);
    b->kind = BINDING_KEY;
    snprintf(b->name, sizeof b->name, "%s", name);
    b->code = code;
}

void settings_binding_set_axis(KeyBinding *b, const char *name, ZolmAxis *axis, float low, float high) {
    settings_binding_clear(b);
    b->kind = BINDING_AXIS;
    snprintf(b->name, sizeof b->name, "%s", name);
    b->axis = axis;
    b->low = low;
    b->high = high;
}

void settings_bindings_to_rows(ControlBinding *rows, int count) {
    for (int r = 0; r < count; r++) {
        ControlBinding *row = &rows[r];
        row->code = -1;
        row->axis = -1;
        row->low = 0.0f;
        row->high = 1.0f;
        for (int i = 0; i < BIND_COUNT; i++) {
            const KeyBinding *b = &g_settings.bindings[i];
            if (strcmp(b->config_key, row->config_key) != 0) continue;
            row->code = b->kind == BINDING_KEY ? b->code : -1;
            row->axis = b->kind == BINDING_AXIS && b->axis ? i : -1;
            row->low = b->low;
            row->high = b->high;
            break;
        }
    }
}

void settings_resolve_bindings(ZolmWindow *w, ControlBinding *rows, int count) {
    for (KeyBinding &b : g_settings.bindings) {
        binding_close_axis(&b);
        b.code = -1;
        // An empty name or one the input layer does not know leaves the
        // binding inactive; its name stays for the next save.
        if (b.kind == BINDING_KEY && b.name[0]) b.code = zolm_button_code(w, b.name);
        if (b.kind == BINDING_AXIS && b.name[0]) b.axis = zolm_axis_open(w, b.name);
    }
    settings_bindings_to_rows(rows, count);
}

// --- gamepad defaults --------------------------------------------------------

enum PadSource { PAD_AXIS, PAD_BUTTON };

struct PadDefault {
    int binding;
    PadSource source;
    int which;             // ZOLM_GP_* axis or button
    float from, to;        // the travel bound, in the axis's units (stick dead zone and direction)
};

// Sticks start past a tenth of their travel and are full a little before
// their stops; triggers start past a twentieth of theirs, from wherever they
// rest, and are full just before the end (an axis reads at most 32767/32768).
static const float STICK_DEAD = 0.1f, STICK_FULL = 0.95f, TRIGGER_DEAD = 0.05f, TRIGGER_FULL = 0.98f;
static const PadDefault k_pad_defaults[] = {
    {BIND_THROTTLE, PAD_AXIS, ZOLM_GP_RIGHT_TRIGGER, 0, 1},
    {BIND_FRONT_BRAKE, PAD_AXIS, ZOLM_GP_LEFT_TRIGGER, 0, 1},
    {BIND_REAR_BRAKE, PAD_AXIS, ZOLM_GP_LEFT_TRIGGER, 0, 1},
    {BIND_LEFT, PAD_AXIS, ZOLM_GP_LEFT_X, -STICK_DEAD, -STICK_FULL},
    {BIND_RIGHT, PAD_AXIS, ZOLM_GP_LEFT_X, STICK_DEAD, STICK_FULL},
    {BIND_LEAN_FORWARD, PAD_AXIS, ZOLM_GP_LEFT_Y, -STICK_DEAD, -STICK_FULL},
    {BIND_LEAN_BACKWARD, PAD_AXIS, ZOLM_GP_LEFT_Y, STICK_DEAD, STICK_FULL},
    {BIND_UPSHIFT, PAD_BUTTON, ZOLM_GP_RIGHT_SHOULDER, 0, 0},
    {BIND_DOWNSHIFT, PAD_BUTTON, ZOLM_GP_LEFT_SHOULDER, 0, 0},
    {BIND_CLUTCH, PAD_BUTTON, ZOLM_GP_LEFT_STICK, 0, 0},
    {BIND_DAB, PAD_BUTTON, ZOLM_GP_A, 0, 0},
    {BIND_BACK_UP, PAD_BUTTON, ZOLM_GP_B, 0, 0},
};

static struct {
    bool active;
    KeyBinding replaced[BIND_COUNT];   // names, kinds and ranges; no open axes
} s_pad;

bool settings_pad_defaults_active() { return s_pad.active; }

void settings_pad_defaults_adopt() { s_pad.active = false; }

const KeyBinding *settings_binding_to_save(int i) {
    if (i < 0 || i >= BIND_COUNT) return nullptr;
    return s_pad.active ? &s_pad.replaced[i] : &g_settings.bindings[i];
}

static void pad_defaults_restore(ZolmWindow *w) {
    for (int i = 0; i < BIND_COUNT; i++) {
        KeyBinding *b = &g_settings.bindings[i];
        const KeyBinding *old = &s_pad.replaced[i];
        if (old->kind == BINDING_KEY) settings_binding_set_key(b, old->name, zolm_button_code(w, old->name));
        else if (old->kind == BINDING_AXIS)
            settings_binding_set_axis(b, old->name, zolm_axis_open(w, old->name), old->low, old->high);
        else settings_binding_clear(b);
    }
    s_pad.active = false;
}

bool settings_pad_defaults(ZolmWindow *w, ControlBinding *rows, int count) {
    ZolmPadLayout pad;
    bool present = zolm_pad_layout(w, &pad);
    if (s_pad.active) {
        if (present) return false;
        pad_defaults_restore(w);
        zolm_log("The gamepad is gone: the controls are as they were\n");
        settings_bindings_to_rows(rows, count);
        return true;
    }
    if (!present) return false;
    for (const KeyBinding &b : g_settings.bindings)
        if (zolm_names_joystick(b.name)) return false;

    for (int i = 0; i < BIND_COUNT; i++) {
        s_pad.replaced[i] = g_settings.bindings[i];
        s_pad.replaced[i].axis = nullptr;
    }
    for (const PadDefault &d : k_pad_defaults) {
        KeyBinding *b = &g_settings.bindings[d.binding];
        if (d.source == PAD_BUTTON) {
            const char *name = pad.buttons[d.which];
            if (name[0]) settings_binding_set_key(b, name, zolm_button_code(w, name));
            continue;
        }
        const char *name = pad.axes[d.which];
        if (!name[0]) continue;
        float low = d.from, high = d.to;
        if (d.which == ZOLM_GP_LEFT_TRIGGER || d.which == ZOLM_GP_RIGHT_TRIGGER) {
            float rest = pad.axis_rest[d.which];
            low = rest + TRIGGER_DEAD * (1 - rest);
            high = TRIGGER_FULL;
        }
        settings_binding_set_axis(b, name, zolm_axis_open(w, name), low, high);
    }
    s_pad.active = true;
    zolm_log("Gamepad \"%s\": throttle and brakes on the triggers, steering and lean on the left stick\n",
             pad.device);
    settings_bindings_to_rows(rows, count);
    return true;
}

int32_t settings_axis_read(int handle) {
    if (handle < 0 || handle >= BIND_COUNT) return 0;
    ZolmAxis *axis = g_settings.bindings[handle].axis;
    return axis ? zolm_axis_read(axis) : 0;
}

void settings_release_bindings() {
    for (KeyBinding &b : g_settings.bindings) binding_close_axis(&b);
}
