// The settings: every value the player can adjust, in one process-wide
// record built from typed setting records (choices, numbers, texts, key
// bindings, plain values) that the menus edit in place. The record is saved
// to "@config" in the home directory as lines of key "=" value; its bike
// setup subset is also saved to and read from named files under "@setups/".
//
// Owns: g_settings, the value lists built at start (video modes, tracks,
// gear lists; released by settings_free), the axes the bindings opened
// (closed by settings_release_bindings).
// Never: throws, or lets a bad line of a file change a setting; every value
// set goes through its setter and is clamped to its range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bike/bike_setup.h"
#include "common/setting.h"
#include "render/render_setup.h"

struct ZolmWindow;
struct ZolmAxis;
struct ZolmDisplayMode;
struct ControlBinding;
struct CommandLine;
struct VfsFile;

enum {
    SETTINGS_LINE_MAX = 1024,       // characters of one line of a settings file
    SETTINGS_BINDING_NAME_MAX = 255,
    SETTINGS_GATES = 40,
    SETTINGS_SERVER_HISTORY = 16,
    SETTINGS_BIKES = 45,
    SETTINGS_STABILITY_AIDS = 15,
    SETTINGS_GRAPHICS_PRESETS = 4,
    SETTINGS_GRAPHICS_PRESET_VALUES = 12,
    SETTINGS_INT_MAX_SIZE = 16384,  // xres / yres
};

// The gate types of the "slot%02d" choices.
enum GateType { GATE_EMPTY = 0, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };

// The columns of the graphics preset table.
enum GraphicsPreset {
    GRAPHICS_COMPATIBILITY = 0,
    GRAPHICS_HIGH_FPS = 1,
    GRAPHICS_NORMAL = 2,
    GRAPHICS_HIGH_DETAIL = 3,
};

enum BindingKind { BINDING_NONE = 0, BINDING_KEY, BINDING_AXIS };

// A control bound to a key or to an axis, by name. The name is kept as it
// was written even when it resolves to nothing today (a joystick not plugged
// in), so the next save writes it again; it is then simply inactive.
struct KeyBinding {
    const char *label;
    const char *config_key;
    BindingKind kind;
    char name[SETTINGS_BINDING_NAME_MAX + 1];   // key name or axis name
    int code;                       // resolved key code, -1 when none
    ZolmAxis *axis;                 // open axis, none when closed or unresolved
    float low, high;                // axis range mapped onto 0..1 (0 and 1 for keys)
};

// The bindings in the order "@config" writes them.
enum BindingIndex {
    BIND_THROTTLE = 0,
    BIND_FRONT_BRAKE,
    BIND_REAR_BRAKE,
    BIND_LEFT,
    BIND_RIGHT,
    BIND_CLUTCH,
    BIND_UPSHIFT,
    BIND_DOWNSHIFT,
    BIND_DAB,
    BIND_BACK_UP,
    BIND_LEAN_FORWARD,
    BIND_LEAN_BACKWARD,
    BIND_PAUSE,
    BIND_STEP,
    BIND_REWIND,
    BIND_SKIP,
    BIND_PREV,
    BIND_NEXT,
    BIND_CONSOLE,
    BIND_SCREENSHOT,
    BIND_COUNT,
};

// A gear list: entry 0 is "default" with no file; the others name a texture
// ("@" + file name) and show its name without the list's prefix.
struct GearList {
    int count;
    int capacity;
    char **names;
    char **files;                   // files[0] is none
};

struct Settings {

    int xres, yres;                 // windowed client size
    int draw_fps, draw_time, draw_ping;
    int spy;
    char track_dir[SETTINGS_LINE_MAX + 1];   // start track directory ("track")
    ChoiceSetting track;            // the installed tracks, by title
    ChoiceSetting record, skill;
    NumberSetting minutes, laps;
    ChoiceSetting slots[SETTINGS_GATES];
    NumberSetting ghost_fade_distance;
    ChoiceSetting time_trial_abort;

    BikeSetup setup;

    ChoiceSetting video_mode;
    TextSetting server_name;
    TextSetting server_name_hist[SETTINGS_SERVER_HISTORY];

    NumberSetting ground_detail, ground_texture_detail;
    ChoiceSetting ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    NumberSetting roost_density;
    ChoiceSetting lens_flare, reflections, hide_rider, rigid_camera;
    NumberSetting model_detail, model_texture_detail;
    NumberSetting fov, first_person_height, first_person_angle;
    NumberSetting third_person_height, third_person_distance;
    NumberSetting volume, comp_volume;
    ChoiceSetting playback_mode;
    int billboard_optimize_lookahead;
    int message_lines;
    int demo_backups;
    float map_scale;

    KeyBinding bindings[BIND_COUNT];

    // Lists built at start; the choices above point into them.
    GearList rider_gear, head_gear, bike_gear, wheel_gear;
    int video_mode_count;
    char **video_mode_names;
    int *video_mode_sizes;          // width, height pairs; 0 x 0 for the first two
    int track_count;
    char **track_dirs;              // parallel to track.names (the titles)
    char **track_titles;
};

// Whole process; settings_init_defaults fills it at start-up, settings_load
// reads "@config" over it, the menus and settings_* change it in place, and
// settings_save writes it back once at shut-down.
extern Settings g_settings;

// --- start-up -------------------------------------------------------------

// Every default: the record's values, the stability preset for the default
// Stability, the "Compatibility" graphics preset, the fixed value lists and
// the gear lists from the file index (rebuilt on each call). Video-mode and
// track lists built before stay, with the default selected.
void settings_init_defaults();
// Releases the built lists (after the save at shut-down, and in tests).
void settings_free();

// How the settings file fared, for the player's messages.
struct SettingsFileState {
    bool unreadable;                // "@config" held no setting: kept as its "~" backup at the save
    bool unwritable;                // the home directory takes no files: nothing will be saved
};
extern SettingsFileState g_settings_file;   // whole process; set by settings_load and settings_probe_save

// Reads "@config" over the record. False when it is missing or unreadable
// (not empty, yet not one setting in it); the record is unchanged then.
bool settings_load();
// Whether "@config" could be written now (a file made and removed beside
// it); false sets unwritable.
bool settings_probe_save();
// Rewrites "@config" in the home directory: the content goes to a temporary
// file beside it, which then replaces the old file, so a failed or
// interrupted save leaves the old file whole. An unreadable file is first
// kept as its "~" backup. False on any failure.
bool settings_save();
// The readers and the writer over an open stream (for the file functions
// above, the setup commands and tests). The readers return false on a
// stream that is none.
bool settings_read(VfsFile *f);
void settings_write(VfsFile *f);

// The video-mode choice: "Default Fullscreen", "Windowed", then "%dx%d" of
// every mode (a list ended by an all-zero entry, or none) with the colour
// bits of the first. The selection is kept by name when it is still listed.
void settings_video_modes(const ZolmDisplayMode *modes);
// Width and height of the selected video mode (0 x 0 for the first two).
void settings_video_mode_size(int *width, int *height);
// The "Track" choice from the track list (titles shown, directories kept);
// the lists are copied. Selects the settings' track directory when listed,
// else the first track.
void settings_set_tracks(int count, char **dirs, char **titles);
// Points the "Track" choice at a directory (letter case ignored) and makes it
// the settings' track; false when it is not listed (nothing changes then).
bool settings_select_track(const char *dir);
// The directory "@config" saves: the selected track's, or the track read.
const char *settings_track_dir();

// Step 8 of start-up: the renderer parameters from the settings...
void settings_derive_render(RenderParams *out);
// ...and then the command-line options over them ("--texture-detail",
// "--ground-texture-detail", "--roostfrequency", "--detail", "--lod-scale",
// "--lod-bias"), and "--width", "--height", "--draw-fps", "--draw-time" and
// "--draw-ping" over the settings they name.
void settings_apply_options(RenderParams *params, const CommandLine *cl);

// --- presets --------------------------------------------------------------

// Sets the fifteen riding aids from a stability of 0..100 (interpolated in
// the six-point tables).
void stability_preset(int stability);
// The same into another setup record.
void stability_preset_into(BikeSetup *setup, int stability);
// Copies a column of the graphics preset table into the twelve settings.
void settings_apply_graphics_preset(int column);
// The first column the twelve settings equal, or -1 ("Custom").
int settings_graphics_preset_matching();

// --- key bindings (settings_bindings.cpp) ---------------------------------

// Resolves every binding of the record (keys through zolm_button_code, axes
// through zolm_axis_open; axes opened before are closed first) and copies
// code, axis and range into the control rows by their config key. A row's
// axis is a handle for settings_axis_read, -1 when none.
void settings_resolve_bindings(ZolmWindow *w, ControlBinding *rows, int count);
// Copies the resolved bindings into the rows again (after a menu changed one).
void settings_bindings_to_rows(ControlBinding *rows, int count);
// The raw value (-32768..32767) behind a row's axis handle; 0 when closed.
int32_t settings_axis_read(int handle);
// Gamepad defaults: when no binding names a joystick and a game controller
// is plugged in, the riding controls are bound to it (throttle on the right
// trigger, both brakes on the left one, steering and lean on the left stick,
// shifting on the shoulder buttons, the clutch on the left stick's button,
// sit/dab and back-up on A and B). The bindings they stand in for are kept
// and are what "@config" gets, and come back when the pad is unplugged,
// until the player changes a binding (settings_pad_defaults_adopt): then
// they are the player's own. Call after settings_resolve_bindings and when
// zolm_device_serial changes. Returns true when the bindings changed.
bool settings_pad_defaults(ZolmWindow *w, ControlBinding *rows, int count);
void settings_pad_defaults_adopt();
bool settings_pad_defaults_active();
// The binding "@config" gets for index i (the one the pad defaults replaced
// while they stand in).
const KeyBinding *settings_binding_to_save(int i);
// Closes every axis the bindings hold (shut-down).
void settings_release_bindings();
// Binds a key (code -1 when unresolved) or an axis, closing any axis the
// binding held; clearing leaves neither.
void settings_binding_set_key(KeyBinding *b, const char *name, int code);
void settings_binding_set_axis(KeyBinding *b, const char *name, ZolmAxis *axis, float low, float high);
void settings_binding_clear(KeyBinding *b);
// The binding of a config key ("throttle_key"), or none.
KeyBinding *settings_find_binding(const char *config_key);

// --- the key tables (settings_file.cpp) -----------------------------------

// How a key's value is read and written.
enum SettingKind {
    SETTING_INT,          // int, "%d", clamped to [minimum, maximum]
    SETTING_FLOAT,        // float, "%f", clamped to [minimum, maximum]
    SETTING_NUMBER,       // NumberSetting
    SETTING_CHOICE,       // ChoiceSetting
    SETTING_TEXT,         // TextSetting
    SETTING_HISTORY,      // TextSetting; a value that does not fit is ignored
    SETTING_TRACK,        // the start track directory
    SETTING_BIKE,         // the bike choice: legacy names, gear list rebuilt
    SETTING_STABILITY,    // Stability, then the stability preset
    SETTING_SETUP_BLOCK,  // where "@config" writes the bike setup
    SETTING_BINDINGS,     // where "@config" writes the key bindings
};

// One key (or a numbered run of keys) of a settings file, in writing order.
struct SettingKey {
    const char *key;      // with "%02d" when count > 1
    SettingKind kind;
    void *setting;        // the first of count
    int count;
    double minimum, maximum;
};

// Whether key names entry i of k (formatting each numbered candidate).
bool settings_key_matches(const SettingKey *k, const char *key, int *i);
// Sets entry i from file text by the kind's rules; false when the text was
// refused (the setting is unchanged then).
bool settings_key_apply(const SettingKey *k, int i, const char *value);
// Writes "key=value\n" of entry i.
void settings_key_write(VfsFile *f, const SettingKey *k, int i);
// Splits a stream into lines of at most SETTINGS_LINE_MAX characters (the
// rest of a longer line is dropped), skips lines without "=", and hands key
// and value (trailing CR and LF removed) to apply. Returns how many lines
// apply took; *bytes (when given) counts the bytes read.
int settings_read_lines(VfsFile *f, bool (*apply)(const char *key, const char *value), long *bytes = nullptr);

// --- bike setup (setup.cpp) -----------------------------------------------

void setup_init_defaults();
// The values of a new player's setup (not the bike and gear choices), with
// the riding aids of the default Stability: what the robots ride with.
void setup_values_defaults(BikeSetup *setup);
// Sets one bike setup key from its file text; false for a key that is not
// part of the setup (a bad value of a setup key is handled and ignored).
bool setup_apply_key(const char *key, const char *value);
// The setup block, one "key=value" line each.
void setup_write(VfsFile *f);
// Reads a setup stream with setup_apply_key only.
bool setup_read(VfsFile *f);
// Selects a bike by index: rebuilds the Bike Graphics list and resets
// "bike_texture" to "default".
void setup_set_bike(int index);
// The console commands' files: "@setups/" + name. The writer shows "Setup
// written" (or "Error writing setup"); the reader "Setup updated" or "Error
// reading setup". Names with "/", "\" or ".." are refused.
bool setup_write_file(const char *name);
bool setup_read_file(const char *name);

// --- bikes and gear (bike_list.cpp, gear_list.cpp) ------------------------

extern const char *const k_bike_names[SETTINGS_BIKES];
// The bike of that name after the legacy names are mapped, or -1.
int bike_list_find(const char *name);
// The current name of a legacy bike name ("yz250f" -> "yz250f(2008)"), or
// the name itself.
const char *bike_list_legacy_name(const char *name);
// The bike-graphics file prefix of a bike ("kx450f(2013)" -> "kx450f-").
void bike_list_prefix(int bike, char *buffer, size_t size);

// Builds the gear list of a prefix from the file index (see GearList).
void gear_list_build(GearList *list, const char *prefix);
void gear_list_free(GearList *list);
// Points a choice at a gear list, selecting "default".
void gear_list_attach(ChoiceSetting *c, const GearList *list);
// The texture file ("@...") of the choice's entry, or none for "default".
const char *gear_list_file(const GearList *list, int index);
