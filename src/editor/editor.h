// The track editor: the loaded track seen from above, its terrain shaped with
// brushes and height gradients, its surface tiles painted, its timing gates,
// billboards, statues and decals placed, undone over a ring of eight
// snapshots, saved with each file's own writer, and exported as a POV-Ray
// scene. It works on the live records (g_terrain, g_track, g_gates), so the
// 3-D view shows every edit at once.
//
// editor.cpp holds the state, the keys, the widgets and the mouse; the
// brushes, gradients and undo are editor_brush.cpp; the objects (gates,
// billboards, statues, decals, tiles) editor_objects.cpp; the files ("edinfo",
// saving, the export) editor_files.cpp; the map drawing editor_draw.cpp.
//
// Owns: g_editor (its gradients, the undo ring, the snapshot heights, the
// map picture) from editor_open to editor_close.
// Never: changes heights, tiles, gates or statues of a locked terrain (a
// server race); writes outside the grid; writes a track file except through
// the atomic writer that keeps the previous version as a "~" backup.
#pragma once

#include <cstdint>

#include "common/setting.h"

struct VfsFile;
struct ZolmWindow;

enum EditorMode {
    EDIT_RAISE = 0,
    EDIT_LOWER = 1,
    EDIT_SMOOTH = 2,
    EDIT_SMUDGE = 3,
    EDIT_SNAP = 4,
    EDIT_GRADIENT_LINEAR_PAINT = 5,
    EDIT_GRADIENT_LINEAR_ADD = 6,
    EDIT_GRADIENT_RADIAL_PAINT = 7,
    EDIT_GRADIENT_RADIAL_ADD = 8,
    EDIT_GRADIENT_PLACEMENT = 9,
    EDIT_GRADIENT_EDIT = 10,
    EDIT_TIMING_GATE = 11,
    EDIT_BILLBOARDS = 12,
    EDIT_STATUES = 13,
    EDIT_TILEMAP = 14,
    EDIT_DECALS = 15,
    EDIT_MODE_COUNT = 16,
};

enum {
    EDITOR_UNDO_LEVELS = 8,
    EDITOR_UNDO_BUDGET_MB = 768,    // fewer levels (down to 2) on fields too big for eight
    EDITOR_MAP_MAX = 2048,          // texels a side of the map picture
    EDITOR_MESSAGE_BYTES = 160,
    EDITOR_BRUSH_PERIOD = 32,       // ticks between brush passes
    EDITOR_SNAP_PERIOD = 16,        // Snap's
    EDITOR_GRADIENTS_MAX = 1024,
    EDITOR_GRADIENT_POINTS_MAX = 4096,
    EDITOR_MARKED_MAX = 4096,
};

enum EditorDrag { EDIT_DRAG_NONE = 0, EDIT_DRAG_FIRST = 1, EDIT_DRAG_SECOND = 2 };
enum EditorSubMode { SUBMODE_ASSIGN = 0, SUBMODE_RAISE_ONLY = 1, SUBMODE_LOWER_ONLY = 2 };
enum EditorLevel { LEVEL_TOP = 0, LEVEL_UNDER = 1, LEVEL_OVER = 2, LEVEL_BOTTOM = 3 };
enum EditorOrientation {
    ORIENT_COPY = 0, ORIENT_RANDOM = 1, ORIENT_FLOW = 2, ORIENT_FLOW2 = 3, ORIENT_UPHILL = 4,
};

// A height profile laid along a line of the map: points ascending by
// distance along the axis from its start; segment[i] 1 makes the piece from
// point i to point i + 1 a curve.
struct EditorGradient {
    float start[2], end[2];           // x, z (ft)
    float distance[EDITOR_GRADIENT_POINTS_MAX];
    float height[EDITOR_GRADIENT_POINTS_MAX];
    uint8_t segment[EDITOR_GRADIENT_POINTS_MAX];
    int count;
};

// One undo level: the heights, the shading and (when the terrain has one)
// the normal map.
struct EditorSnapshot {
    float *heights;
    uint8_t *shading;
    uint8_t *normal_map;
};

// The widgets of the editor, records of the menus' kinds.
struct EditorWidgets {
    NumberSetting zoom, strength, focus, radius, billboard_spacing, height, granularity, tile, decal_spacing;
    ChoiceSetting submode, segment_type, level, hide_different, orientation, show_collidable;
};

struct EditorState {
    bool open;
    uint32_t terrain_serial;          // the terrain it was opened on
    int mode;                         // EditorMode
    bool pending;                     // heights changed since the last snapshot
    char message[EDITOR_MESSAGE_BYTES];
    bool anchor_set;                  // the line anchor ("l")
    float anchor[2];
    int brush_ticks;
    int gradient, gradient_point, gate, billboard, statue, decal;   // selections, -1 none
    int drag;                         // EditorDrag of the selection
    int marked[EDITOR_MARKED_MAX];    // marked decals
    int marked_count;
    EditorGradient *gradients;        // gradient_count of them, room for gradient_capacity (malloc'd)
    int gradient_count, gradient_capacity;
    EditorSnapshot undo[EDITOR_UNDO_LEVELS];
    int undo_levels;                  // the ring's size: 8, fewer on a huge field
    int undo_index, undo_count;       // the next slot written; levels held (0..undo_levels)
    float *snapshot_heights;          // the heights at the last commit; brushes read them
    EditorWidgets w;
    float center[2];                  // the view centre, world x and z
    int width, height;                // window pixels
    int mouse_x, mouse_y;
    bool left_held, right_held;
    bool widget_press;                // the left button went down on a widget
    int right_x, right_y;             // where the map drag last was
    bool has_previous;                // the stroke's previous application point
    float previous[2];
    float smudge_dir[2];
    float last_stamp[2];              // the decal chain's last copy
    bool stamped;
    uint32_t map_stamp;               // changes whenever the map picture must be made again
    uint32_t map_made;                // the stamp the picture was made at
    uint8_t *map_rgb;                 // map_size^2 RGB, rows north first (malloc'd)
    int map_size;                     // N - 1, at most EDITOR_MAP_MAX (a coarser picture beyond)
    uint8_t tile_rgb[256][3];         // a colour per surface tile for the map
    uint32_t random;                  // the editor's own generator (random decals, tiles)
};

extern EditorState g_editor;   // editor_open fills it, editor_close empties it

// The keys the editor reads by name; a null window knows keys and mouse buttons.
void editor_resolve_keys(ZolmWindow *window);

// Opens the editor on the loaded terrain with the window's size: mode
// "Raise", nothing selected, "OK", the undo ring holding the terrain, the
// gradients of "edinfo". Reopening on the same terrain keeps the state. False
// without a terrain.
bool editor_open(int width, int height);
void editor_close();
// One key or button press or release. False for Tab and the keys the
// current mode does not use, which the main loop may act on.
bool editor_key(uint32_t code, bool pressed);
// The pointer's position in window pixels (top-left origin).
void editor_pointer(int x, int y);
// Once a simulation tick in the editor: the map drag and the held button's tool.
void editor_tick();
// The map, the objects and widgets of the mode, the message line.
void editor_draw(int width, int height);
// Heights changed since the last snapshot: a new snapshot into the ring.
void editor_commit();
// Back one level of the ring ("Undo!" / "No more undo levels!").
void editor_undo();
// Mode change as the buttons and digit keys do it (a commit first).
void editor_set_mode(int mode);
void editor_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// --- the view ---------------------------------------------------------------------

// The world point (x, z) under window pixel (px, py).
void editor_screen_to_world(float px, float py, float out[2]);
void editor_world_to_screen(float x, float z, float out[2]);
float editor_pick_radius();
// The brush radius in feet, and its amount (2^Strength ft).
float editor_brush_radius();
float editor_brush_amount();

// --- brushes and gradients (editor_brush.cpp) --------------------------------------

// One pass of the current brush mode along the stroke from a to b (world x, z).
void editor_brush_pass(const float a[2], const float b[2]);
// Snap: the block under (x, z) flattened to the coarse triangles.
void editor_snap(float x, float z);
// The profile of a gradient at distance t.
float gradient_profile(const EditorGradient *g, float t);
// Distances of p along a gradient's axis: linear and radial.
float gradient_linear_distance(const EditorGradient *g, const float p[2]);
float gradient_radial_distance(const EditorGradient *g, const float p[2]);
float gradient_length(const EditorGradient *g);
// A new gradient (flat, two points) from start to end; its index or -1.
int gradient_add(const float start[2], const float end[2]);
// Replaces the profile by two straight points at height 0: 0 and the axis length.
void gradient_flatten(EditorGradient *g);
// Fits the profile to the terrain along the axis.
void gradient_from_terrain(EditorGradient *g);
// Inserts a point at distance d (height h) after the right place; its index.
int gradient_insert_point(EditorGradient *g, float d, float h);
void gradient_delete_point(EditorGradient *g, int index);

// --- objects (editor_objects.cpp) -----------------------------------------------------

// "Switch Point: Yes" / "No" / "Mixed" / "Gate not referenced" of a gate.
const char *editor_switch_status(int gate);
// "Set AI Switch Point" (true) and "Clear AI Switch Point" (false) for a gate.
void editor_set_switch_point(int gate, bool on);
// Paints the "Tile" widget's tile (or one of its alternatives) on every tile
// whose centre lies within radius of the segment a-b, adapting neighbours.
void editor_paint_tiles(const float a[2], const float b[2], float radius);
// The four corner materials of a tile (north-west, north-east, south-west,
// south-east); false for a tile without a corner code.
bool tile_corners(int tile, int out[4]);
// The click of the objects' modes at a world point, and their drag.
void editor_object_click(const float p[2]);
void editor_object_drag(const float p[2]);
void editor_object_release();
// The keys of the objects' modes ("x", "d", "i", "m", ...). True when used.
bool editor_object_key(int character, bool delete_key);
// "Snap to Gradient".
void editor_statue_to_gradient();
// The billboard "Height" widget changed.
void editor_billboard_height_changed();

// --- files (editor_files.cpp) ------------------------------------------------------

// "edinfo": reads the gradients (garbage lines skipped), writes them.
void edinfo_read(VfsFile *f);
bool edinfo_write(VfsFile *f);
// Saves every track file ("Saved!"), each atomically with a "~" backup.
bool editor_save();
// "@name/track.pov" ("Pov!").
bool editor_pov_export();
bool pov_write(VfsFile *f);
// A POV-Ray identifier made from a file name.
void pov_identifier(const char *name, char *out, int size);
