// The editor's state, its view of the map, the keys, the widget panel and the
// mouse: what a press, a held button and a release do in each mode.
#include "editor/editor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "editor/editor_internal.h"
#include "files/image.h"
#include "files/vfs.h"
#include "platform/input.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// Runs the map editor's input side on the shared g_editor state: editor_open resets it for the
// loaded terrain, and editor_ready reopens it whenever the terrain serial changes. editor_key
// sorts events into panel clicks, world presses, panning, mode keys and object keys, while
// editor_tick applies held buttons each frame: a right drag pans, and a held left button runs the
// brush, gradient or object drag of the current mode. The panel is rebuilt by panel_rows for every
// click and every draw, so hit-testing and drawing share one layout, and screen and world points
// convert through a scale set by the zoom widget.
EditorState g_editor;
bool g_editor_tiles_edited;
bool g_editor_decals_edited;

// Keys read by name ("left" ... are the menus' keys too).
enum EditorKey {
    KEY_TAB, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_BACKSPACE, KEY_DELETE, KEY_MOUSE_LEFT, KEY_MOUSE_RIGHT,
    EDITOR_KEYS,
};
// Each code stays -1 until editor_resolve_keys looks the names up for a window.
static int s_keys[EDITOR_KEYS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

void editor_resolve_keys(ZolmWindow *window) {
    // Names line up with EditorKey by position; the two mouse buttons are looked up as
    // "cursor-left" and "cursor-right".
    static const char *const names[EDITOR_KEYS] = {"Tab",       "left",   "right",       "up",          "down",
                                                   "backspace", "delete", "cursor-left", "cursor-right"};
    for (int k = 0; k < EDITOR_KEYS; k++) s_keys[k] = zolm_button_code(window, names[k]);
}

static const char *const k_mode_names[EDIT_MODE_COUNT] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};
static const char *const k_submodes[] = {"Assign", "Raise Only", "Lower Only"};
static const char *const k_segment_types[] = {"Line", "Curve"};
static const char *const k_levels[] = {"Top", "Under Current", "Over Current", "Bottom"};
static const char *const k_no_yes[] = {"No", "Yes"};
static const char *const k_orientations[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};

void editor_message(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf cuts an overlong message to the buffer's size.
    vsnprintf(g_editor.message, sizeof g_editor.message, format, args);
    va_end(args);
}

static void widgets_init(EditorWidgets *w) {
    // Zoom is an exponent: view_scale divides the world by 2^zoom, so -3 to 8 runs from eight
    // times the map down to 1/256 of it. Strength is likewise an exponent in editor_brush_amount.
    number_init(&w->zoom, "Zoom", 1, 0.125, -3, 8);
    number_init(&w->strength, "Strength", 3, 0.25, -5, 5);
    number_init(&w->focus, "Focus", 0.5, 0.03125, 0, 1);
    number_init(&w->radius, "Radius", 64, 1, 1, 128);
    number_init(&w->billboard_spacing, "Spacing", 1, 0.25, 0.25, 1000);
    number_init(&w->height, "Height", 0, 0.25, -50, 50);
    number_init(&w->granularity, "Granularity", 0, 0.0625, 0, 1);
    number_init(&w->tile, "Tile", 0, 1, 0, 255);
    number_init(&w->decal_spacing, "Spacing", 0.75, 0.0625, 0.25, 4);
    choice_init(&w->submode, "SubMode", k_submodes, 3, 0);
    choice_init(&w->segment_type, "Segment Type", k_segment_types, 2, 0);
    choice_init(&w->level, "Level", k_levels, 4, 0);
    choice_init(&w->hide_different, "Hide different", k_no_yes, 2, 0);
    choice_init(&w->orientation, "Orientation", k_orientations, 5, 0);
    choice_init(&w->show_collidable, "Show Collidable", k_no_yes, 2, 0);
}

// A colour for each tile on the map: the mean of its picture when it
// loads, else one made from its name.
static void tile_colours() {
    // Every slot starts grey at 128, and slots past tile_count keep it.
    for (int t = 0; t < TERRAIN_MAX_TILES; t++) {
        uint8_t *c = g_editor.tile_rgb[t];
        c[0] = c[1] = c[2] = 128;
        if (t >= g_terrain.tile_count) continue;
        const char *name = g_terrain.tiles[t].texture_name;
        uint32_t hash = 2166136261u;
        // A string hash of the texture name; six bits of it go to each channel, giving red and
        // green in 96..159 and blue in 64..127.
        for (const char *p = name ? name : ""; *p; p++) hash = (hash ^ (uint8_t)*p) * 16777619u;
        c[0] = (uint8_t)(96 + (hash & 63)), c[1] = (uint8_t)(96 + ((hash >> 8) & 63)), c[2] = (uint8_t)(64 + ((hash >> 16) & 63));
        char safe[CONTENT_NAME_BYTES + 2];
        Image picture = {};
        // The hashed colour stays when the name is null, gives no data name, or its picture fails
        // to load.
        if (!name || !content_data_name(name, safe, sizeof safe) || !image_read_file(safe, 3, &picture)) continue;
        double sum[3] = {0, 0, 0};
        size_t pixels = (size_t)picture.width * picture.height;
        // A picture with fewer than three channels reuses channel 0 for the missing ones, so a
        // grey image gives equal red, green and blue.
        for (size_t p = 0; p < pixels; p++)
            for (int k = 0; k < 3; k++) sum[k] += picture.pixels[p * picture.channels + (k < picture.channels ? k : 0)];
        // The pixels > 0 test keeps an empty picture from dividing by zero and leaves the hashed
        // colour in place.
        for (int k = 0; k < 3 && pixels > 0; k++) c[k] = (uint8_t)(sum[k] / (double)pixels);
        image_free(&picture);
    }
}

bool editor_open(int width, int height) {
    EditorState *e = &g_editor;
    const Terrain *t = &g_terrain;
    // Size changes are kept even when there is no terrain or the editor is already open on this
    // one.
    if (width > 0) e->width = width;
    if (height > 0) e->height = height;
    if (!t->heights) return false;
    // Reopening on the same terrain keeps all edits and selections; only a new serial resets the
    // state.
    if (e->open && e->terrain_serial == t->serial) return true;
    // editor_close zeroes the whole state, so the size below comes from the parameters, with 640
    // by 480 when they are not positive.
    editor_close();
    e->open = true;
    e->terrain_serial = t->serial;
    e->mode = EDIT_RAISE;
    // -1 means nothing is selected in each of these lists.
    e->gradient = e->gradient_point = e->gate = e->billboard = e->statue = e->decal = -1;
    e->width = width > 0 ? width : 640;
    e->height = height > 0 ? height : 480;
    e->center[0] = e->center[1] = t->world_size * 0.5f;
    // The random state starts from the same seed on every opening.
    e->random = 12345u;
    widgets_init(&e->w);
    editor_message("OK");
    // One float per height sample, n by n.
    e->snapshot_heights = (float *)mem_alloc((size_t)t->n * t->n * sizeof(float));
    editor_undo_reset();
    // The map side is n - 1, capped at EDITOR_MAP_MAX, and its RGB buffer starts zeroed.
    e->map_size = t->n - 1 < EDITOR_MAP_MAX ? t->n - 1 : EDITOR_MAP_MAX;
    e->map_rgb = (uint8_t *)mem_calloc((size_t)e->map_size * e->map_size, 3);
    e->map_stamp = 1;
    e->map_made = 0;
    tile_colours();
    g_editor_tiles_edited = g_editor_decals_edited = false;
    char name[TRACK_NAME_MAX + 16];
    snprintf(name, sizeof name, "@%s/edinfo", g_track.name);
    // Without a track name no file is opened and edinfo_read gets null.
    VfsFile *f = g_track.name[0] ? vfs_open(name, "rb") : nullptr;
    edinfo_read(f);
    if (f) vfs_close(f);
    return true;
}

void editor_close() {
    EditorState *e = &g_editor;
    editor_undo_free();
    free(e->snapshot_heights);
    free(e->gradients);
    free(e->map_rgb);
    // The frees come before the memset, which also clears open, so editor_ready does nothing until
    // editor_open is called again.
    memset(e, 0, sizeof *e);
}

// Whether the editor is open on the terrain loaded now; a new track (a race
// started from the menu while in the editor) opens it afresh.
bool editor_ready() {
    EditorState *e = &g_editor;
    if (!g_terrain.heights) return false;
    if (e->open && e->terrain_serial == g_terrain.serial) return true;
    // A closed editor stays closed; an open one whose terrain changed reopens at its current size.
    return e->open && editor_open(e->width, e->height);
}

// --- the view --------------------------------------------------------------------------------

static float view_scale() {
    // Feet per pixel: the window height shows S / 2^zoom.
    float h = g_editor.height > 0 ? (float)g_editor.height : 1.0f;
    // A 2048-foot world at zoom 1 in a 512-pixel-high window gives 2048 / 2 / 512 = 2 feet per
    // pixel; a height of zero counts as one pixel.
    return g_terrain.world_size / exp2f((float)g_editor.w.zoom.value) / h;
}

void editor_screen_to_world(float px, float py, float out[2]) {
    float k = view_scale();
    // The window centre maps to center, and both axes share one scale, so pixels are square in
    // world units.
    out[0] = (px - g_editor.width * 0.5f) * k + g_editor.center[0];
    out[1] = (py - g_editor.height * 0.5f) * k + g_editor.center[1];
}

void editor_world_to_screen(float x, float z, float out[2]) {
    float k = view_scale();
    out[0] = (x - g_editor.center[0]) / k + g_editor.width * 0.5f;
    out[1] = (z - g_editor.center[1]) / k + g_editor.height * 0.5f;
}

float editor_pick_radius() {
    // One hundredth of the visible extent, at least 1, then halved: 1024 feet shown gives 5.12,
    // and the radius never drops below 0.5.
    float extent = g_terrain.world_size / exp2f((float)g_editor.w.zoom.value);
    float r = extent * 0.01f;
    return (r > 1 ? r : 1) * 0.5f;
}

// The brush radius is set in pixels and turned into world units; strength 3 gives an amount of 8.
float editor_brush_radius() { return (float)g_editor.w.radius.value * view_scale(); }
float editor_brush_amount() { return exp2f((float)g_editor.w.strength.value); }

static void mouse_world(float out[2]) { editor_screen_to_world((float)g_editor.mouse_x, (float)g_editor.mouse_y, out); }

void editor_pointer(int x, int y) {
    g_editor.mouse_x = x;
    g_editor.mouse_y = y;
}

// --- the widget panel ---------------------------------------------------------------------

enum RowKind { ROW_MODE, ROW_NUMBER, ROW_CHOICE, ROW_BUTTON };
enum Button {
    BUTTON_SAVE, BUTTON_NEW_GRADIENT, BUTTON_COPY_GRADIENT, BUTTON_FROM_TERRAIN, BUTTON_FLATTEN,
    BUTTON_SET_SWITCH, BUTTON_CLEAR_SWITCH, BUTTON_SNAP_TO_GRADIENT,
};
static const char *const k_button_labels[] = {"Save",       "New Gradient",        "Copy Gradient",
                                              "Set From Terrain", "Flatten",      "Set AI Switch Point",
                                              "Clear AI Switch Point", "Snap to Gradient"};

// Only the pointer matching kind is set; number and choice rows point straight at the widget a
// click changes.
struct PanelRow {
    int kind;
    int arg;                 // the mode or the button
    NumberSetting *number;
    ChoiceSetting *choice;
};

// PANEL_GAP_ROWS is the blank row between the modes and the widgets.
enum { PANEL_ROWS_MAX = 40, PANEL_GAP_ROWS = 1 };

// The rows of the panel for the current mode: the sixteen modes, then the
// mode's widgets and buttons (a blank row between). Returns their count;
// row index k < 16 is mode k, later rows start after the gap.
static int panel_rows(PanelRow *rows) {
    EditorState *e = &g_editor;
    EditorWidgets *w = &e->w;
    int n = 0;
    // The mode rows come first, one per mode, so row k is mode k.
    for (int m = 0; m < EDIT_MODE_COUNT; m++) rows[n++] = {ROW_MODE, m, nullptr, nullptr};
    auto number = [&](NumberSetting *s) { rows[n++] = {ROW_NUMBER, 0, s, nullptr}; };
    auto choice = [&](ChoiceSetting *c) { rows[n++] = {ROW_CHOICE, 0, nullptr, c}; };
    auto button = [&](int b) { rows[n++] = {ROW_BUTTON, b, nullptr, nullptr}; };
    number(&w->zoom);
    int m = e->mode;
    // Modes numbered up to EDIT_GRADIENT_RADIAL_ADD, plus tilemap and decals, get strength and
    // radius; only the former also get focus.
    if (m <= EDIT_GRADIENT_RADIAL_ADD || m == EDIT_TILEMAP || m == EDIT_DECALS) {
        number(&w->strength);
        if (m != EDIT_TILEMAP && m != EDIT_DECALS) number(&w->focus);
        number(&w->radius);
    }
    // SubMode is offered for the same brush modes except Snap.
    if (m <= EDIT_GRADIENT_RADIAL_ADD && m != EDIT_SNAP) choice(&w->submode);
    if (m >= EDIT_GRADIENT_LINEAR_PAINT && m <= EDIT_GRADIENT_EDIT) {
        button(BUTTON_NEW_GRADIENT);
        button(BUTTON_COPY_GRADIENT);
        button(BUTTON_FROM_TERRAIN);
        button(BUTTON_FLATTEN);
    }
    if (m == EDIT_GRADIENT_EDIT) {
        choice(&w->segment_type);
        number(&w->granularity);
    }
    if (m == EDIT_TIMING_GATE) {
        button(BUTTON_SET_SWITCH);
        button(BUTTON_CLEAR_SWITCH);
    }
    if (m == EDIT_BILLBOARDS) {
        number(&w->billboard_spacing);
        number(&w->height);
    }
    if (m == EDIT_STATUES) {
        choice(&w->show_collidable);
        button(BUTTON_SNAP_TO_GRADIENT);
    }
    if (m == EDIT_TILEMAP) number(&w->tile);
    if (m == EDIT_DECALS) {
        number(&w->decal_spacing);
        choice(&w->level);
        choice(&w->hide_different);
        choice(&w->orientation);
    }
    // Save is always the last row.
    button(BUTTON_SAVE);
    return n;
}

// Rows are a 42nd of the window height, or 12 pixels with no height; the panel is 24% of the width
// but at least 190 pixels.
static float row_height() { return g_editor.height > 0 ? g_editor.height / 42.0f : 12.0f; }
static float panel_width() { return g_editor.width * 0.24f < 190 ? 190 : g_editor.width * 0.24f; }

// The row under window pixel (x, y), or -1.
static int panel_row_at(int x, int y, int count) {
    if (x < 0 || x >= panel_width()) return -1;
    int r = (int)floorf((float)y / row_height());
    if (r < EDIT_MODE_COUNT) return r >= 0 ? r : -1;
    // Pixel rows past the modes shift back by the gap: with 16 modes, pixel row 16 gives 15 and
    // returns -1 as the blank row, and pixel row 17 gives 16, the first widget row.
    r -= PANEL_GAP_ROWS;
    return r >= EDIT_MODE_COUNT && r < count ? r : -1;
}

// The top of row r in pixels.
static float panel_row_top(int r) { return (r + (r >= EDIT_MODE_COUNT ? PANEL_GAP_ROWS : 0)) * row_height(); }

// Out-of-range modes are ignored. A different mode commits the pending edit first; the drag and
// previous brush point are dropped even when the mode stays the same.
void editor_set_mode(int mode) {
    EditorState *e = &g_editor;
    if (mode < 0 || mode >= EDIT_MODE_COUNT) return;
    if (mode != e->mode) editor_commit();
    e->mode = mode;
    e->drag = EDIT_DRAG_NONE;
    e->has_previous = false;
}

// Null when the selection is -1 or past the list, so every caller tests it.
static EditorGradient *selected_gradient() {
    EditorState *e = &g_editor;
    return e->gradient >= 0 && e->gradient < e->gradient_count ? &e->gradients[e->gradient] : nullptr;
}

static void press_button(int b) {
    EditorState *e = &g_editor;
    EditorGradient *g = selected_gradient();
    switch (b) {
    case BUTTON_SAVE: editor_save(); break;
    case BUTTON_NEW_GRADIENT: {
        // A new gradient runs across the view centre, a quarter of the visible extent long.
        float extent = g_terrain.world_size / exp2f((float)e->w.zoom.value);
        float start[2] = {e->center[0] - extent * 0.125f, e->center[1]};
        float end[2] = {e->center[0] + extent * 0.125f, e->center[1]};
        int i = gradient_add(start, end);
        if (i >= 0) e->gradient = i, e->gradient_point = -1;
        break;
    }
    case BUTTON_COPY_GRADIENT: {
        if (!g) {
            editor_message("No gradient selected");
            break;
        }
        EditorGradient copy = *g;
        float len = gradient_length(&copy);
        // The copy sits 10 units to the side: the direction turned a quarter and scaled to 10, or
        // (0, 10) for a zero-length gradient. From (0,0) to (100,0), side is (0, 10).
        float side[2] = {len > 0 ? -(copy.end[1] - copy.start[1]) / len * 10 : 0,
                         len > 0 ? (copy.end[0] - copy.start[0]) / len * 10 : 10};
        float start[2] = {copy.start[0] + side[0], copy.start[1] + side[1]};
        float end[2] = {copy.end[0] + side[0], copy.end[1] + side[1]};
        int i = gradient_add(start, end);
        if (i < 0) break;
        EditorGradient *n = &e->gradients[i];
        n->count = copy.count;
        memcpy(n->distance, copy.distance, sizeof copy.distance);
        memcpy(n->height, copy.height, sizeof copy.height);
        memcpy(n->segment, copy.segment, sizeof copy.segment);
        e->gradient = i, e->gradient_point = -1;
        break;
    }
    case BUTTON_FROM_TERRAIN:
        if (g) gradient_from_terrain(g), e->gradient_point = -1;
        else editor_message("No gradient selected");
        break;
    case BUTTON_FLATTEN:
        if (g) gradient_flatten(g), e->gradient_point = -1;
        else editor_message("No gradient selected");
        break;
    case BUTTON_SET_SWITCH: editor_set_switch_point(e->gate, true); break;
    case BUTTON_CLEAR_SWITCH: editor_set_switch_point(e->gate, false); break;
    case BUTTON_SNAP_TO_GRADIENT: editor_statue_to_gradient(); break;
    default: break;
    }
}

// A click on a row: modes and buttons act; numbers step down on the left
// half and up on the right; choices go back on the left half, on elsewhere.
static void panel_click(const PanelRow *row, int x) {
    EditorState *e = &g_editor;
    bool left = x < panel_width() * 0.5f;
    switch (row->kind) {
    case ROW_MODE: editor_set_mode(row->arg); break;
    case ROW_BUTTON: press_button(row->arg); break;
    case ROW_NUMBER:
        // The left half steps down by the widget's step and the right half up; changing Height
        // also updates the selected billboard code's height.
        number_set(row->number, row->number->value + (left ? -row->number->step : row->number->step));
        if (row->number == &e->w.height) editor_billboard_height_changed();
        break;
    case ROW_CHOICE: {
        ChoiceSetting *c = row->choice;
        // Adding count - 1 and taking the remainder steps back with wrap: index 0 of 3 goes to 2.
        choice_set(c, (c->index + (left ? c->count - 1 : 1)) % c->count);
        EditorGradient *g = selected_gradient();
        // Changing Segment Type also sets the segment kind of the selected profile point.
        if (c == &e->w.segment_type && g && e->gradient_point >= 0 && e->gradient_point < g->count)
            g->segment[e->gradient_point] = (uint8_t)c->index;
        break;
    }
    default: break;
    }
}

// --- gradients on the map and in the graph ------------------------------------------------

void editor_graph_rect(float *x0, float *y0, float *x1, float *y1) {
    // The graph sits right of the panel with 16-pixel margins, from 62% of the height down to
    // three rows above the bottom.
    const EditorState *e = &g_editor;
    *x0 = panel_width() + 16;
    *x1 = e->width - 16.0f;
    *y0 = e->height * 0.62f;
    *y1 = e->height - 3 * row_height();
}

void editor_graph_range(const EditorGradient *g, float *low, float *high) {
    // The range is centred on the heights and 15% wider, at least 1 each way: heights 0 to 20 give
    // -1.5 to 21.5, and a flat profile at 5 gives 4 to 6, so hi - lo is never zero.
    float lo = g->count ? g->height[0] : 0, hi = lo;
    for (int k = 1; k < g->count; k++) lo = fminf(lo, g->height[k]), hi = fmaxf(hi, g->height[k]);
    float mid = 0.5f * (lo + hi), half = fmaxf(1.0f, 0.5f * (hi - lo) * 1.15f);
    *low = mid - half, *high = mid + half;
}

// Graph pixel of a profile point, and the profile point under a pixel.
static void graph_to_screen(const EditorGradient *g, float d, float h, float out[2]) {
    float x0, y0, x1, y1, lo, hi;
    editor_graph_rect(&x0, &y0, &x1, &y1);
    editor_graph_range(g, &lo, &hi);
    // The horizontal span is the longer of the gradient's length and its last profile distance, so
    // every point fits in the graph.
    float len = fmaxf(gradient_length(g), g->count ? g->distance[g->count - 1] : 0);
    out[0] = x0 + (len > 0 ? d / len : 0) * (x1 - x0);
    // Heights grow upwards, so y counts back from the bottom edge.
    out[1] = y1 - (h - lo) / (hi - lo) * (y1 - y0);
}

static void graph_from_screen(const EditorGradient *g, float px, float py, float *d, float *h) {
    float x0, y0, x1, y1, lo, hi;
    editor_graph_rect(&x0, &y0, &x1, &y1);
    editor_graph_range(g, &lo, &hi);
    float len = fmaxf(gradient_length(g), g->count ? g->distance[g->count - 1] : 0);
    *d = (px - x0) / (x1 - x0) * len;
    *h = lo + (y1 - py) / (y1 - y0) * (hi - lo);
}

static const float k_graph_pick_px = 8;

// A profile counts as set once it has more than two points or any non-zero height.
static bool profile_set(const EditorGradient *g) {
    if (g->count > 2) return true;
    for (int k = 0; k < g->count; k++)
        if (g->height[k] != 0) return true;
    return false;
}

static void gradient_placement_click(const float p[2]) {
    EditorState *e = &g_editor;
    float pick2 = editor_pick_radius() * editor_pick_radius();
    // Distances are compared squared against the squared pick radius.
    auto near = [&](const float a[2]) { return (a[0] - p[0]) * (a[0] - p[0]) + (a[1] - p[1]) * (a[1] - p[1]) <= pick2; };
    // The selected gradient's ends take precedence and start a drag; a hit on another gradient
    // only selects it.
    if (EditorGradient *g = selected_gradient()) {
        if (near(g->start)) {
            e->drag = EDIT_DRAG_FIRST;
            return;
        }
        if (near(g->end)) {
            e->drag = EDIT_DRAG_SECOND;
            return;
        }
    }
    for (int i = 0; i < e->gradient_count; i++) {
        if (near(e->gradients[i].start) || near(e->gradients[i].end)) {
            e->gradient = i, e->gradient_point = -1, e->drag = EDIT_DRAG_NONE;
            return;
        }
    }
}

static void gradient_placement_drag(const float p[2]) {
    EditorState *e = &g_editor;
    EditorGradient *g = selected_gradient();
    if (!g) return;
    if (e->drag == EDIT_DRAG_FIRST) {
        // With a profile set, moving the start carries the end by the same offset, so the gradient
        // moves without changing length.
        if (profile_set(g)) {
            float dx = p[0] - g->start[0], dz = p[1] - g->start[1];
            g->end[0] += dx, g->end[1] += dz;
        }
        g->start[0] = p[0], g->start[1] = p[1];
    } else if (e->drag == EDIT_DRAG_SECOND) {
        if (profile_set(g)) {
            // With a profile set the end only turns: it lands in the pointer's direction from the
            // start at the last profile distance. A pointer exactly on the start leaves it
            // unchanged.
            float dx = p[0] - g->start[0], dz = p[1] - g->start[1], len = sqrtf(dx * dx + dz * dz);
            float reach = g->distance[g->count - 1];
            if (!(len > 0)) return;
            g->end[0] = g->start[0] + dx / len * reach, g->end[1] = g->start[1] + dz / len * reach;
        } else {
            g->end[0] = p[0], g->end[1] = p[1];
        }
    }
}

static void gradient_edit_click() {
    EditorState *e = &g_editor;
    EditorGradient *g = selected_gradient();
    float x0, y0, x1, y1;
    editor_graph_rect(&x0, &y0, &x1, &y1);
    float mx = (float)e->mouse_x, my = (float)e->mouse_y;
    // Nothing happens without a gradient or for clicks more than 8 pixels outside the graph.
    if (!g || mx < x0 - k_graph_pick_px || mx > x1 + k_graph_pick_px || my < y0 - k_graph_pick_px ||
        my > y1 + k_graph_pick_px)
        return;
    for (int k = 0; k < g->count; k++) {
        float s[2];
        graph_to_screen(g, g->distance[k], g->height[k], s);
        // A hit within 8 pixels on both axes selects the point for dragging and shows its segment
        // kind in the widget.
        if (fabsf(s[0] - mx) <= k_graph_pick_px && fabsf(s[1] - my) <= k_graph_pick_px) {
            e->gradient_point = k;
            e->drag = EDIT_DRAG_FIRST;
            choice_set(&e->w.segment_type, g->segment[k] == 1 ? 1 : 0);
            return;
        }
    }
    float d, h;
    graph_from_screen(g, mx, my, &d, &h);
    // A click strictly between the first and last distances inserts a point there; beyond either
    // end nothing is added.
    if (g->count >= 2 && d > g->distance[0] && d < g->distance[g->count - 1]) {
        int at = gradient_insert_point(g, d, h);
        if (at >= 0) e->gradient_point = at, e->drag = EDIT_DRAG_FIRST;
    }
}

static void gradient_edit_drag() {
    EditorState *e = &g_editor;
    EditorGradient *g = selected_gradient();
    int k = e->gradient_point;
    if (!g || k < 0 || k >= g->count || e->drag != EDIT_DRAG_FIRST) return;
    float d, h;
    graph_from_screen(g, (float)e->mouse_x, (float)e->mouse_y, &d, &h);
    float grain = (float)e->w.granularity.value;
    // A granularity above zero rounds both distance and height to its multiples: 0.25 turns 3.1
    // into 3.
    if (grain > 0) d = roundf(d / grain) * grain, h = roundf(h / grain) * grain;
    g->height[k] = h;
    if (k == 0 || k == g->count - 1) return;   // the ends move only in height
    // Moving a point onto or past a neighbour deletes it, which keeps distances strictly
    // increasing.
    if (d <= g->distance[k - 1] || d >= g->distance[k + 1]) {
        // Dragged past a neighbour: the point goes.
        gradient_delete_point(g, k);
        e->gradient_point = -1;
        e->drag = EDIT_DRAG_NONE;
        return;
    }
    g->distance[k] = d;
}

// --- keys ------------------------------------------------------------------------------------

static bool line_capable(int mode) {
    // The modes where 'l' sets a line anchor and release clears it.
    return (mode >= EDIT_RAISE && mode <= EDIT_SMUDGE) || (mode >= EDIT_GRADIENT_LINEAR_PAINT && mode <= EDIT_GRADIENT_EDIT) ||
           mode == EDIT_TILEMAP;
}

static void left_press() {
    EditorState *e = &g_editor;
    PanelRow rows[PANEL_ROWS_MAX];
    int count = panel_rows(rows);
    // The panel takes the press first; widget_press records that so the tick and release leave the
    // map alone.
    int r = panel_row_at(e->mouse_x, e->mouse_y, count);
    e->left_held = true;
    e->widget_press = r >= 0;
    if (r >= 0) {
        panel_click(&rows[r], e->mouse_x);
        return;
    }
    float p[2];
    mouse_world(p);
    // A new press starts a fresh stroke: no previous point, a pass due on the first tick, and no
    // smudge direction.
    e->has_previous = false;
    e->brush_ticks = 0;
    e->smudge_dir[0] = 0, e->smudge_dir[1] = 0;
    switch (e->mode) {
    case EDIT_GRADIENT_PLACEMENT: gradient_placement_click(p); break;
    case EDIT_GRADIENT_EDIT: gradient_edit_click(); break;
    case EDIT_TIMING_GATE:
    case EDIT_BILLBOARDS:
    case EDIT_STATUES:
    case EDIT_DECALS: editor_object_click(p); break;
    default: break;
    }
}

static void left_release() {
    EditorState *e = &g_editor;
    bool on_widget = e->widget_press;
    e->left_held = false;
    e->widget_press = false;
    if (on_widget) return;
    // Height modes, numbered up to Snap, commit their edit on release.
    if (e->mode <= EDIT_SNAP) editor_commit();
    // Release clears the line anchor, so each 'l' anchor lasts one stroke.
    if (line_capable(e->mode)) e->anchor_set = false;
    if (e->mode == EDIT_GRADIENT_PLACEMENT) {
        EditorGradient *g = selected_gradient();
        // A placed gradient still without a profile is flattened on release.
        if (g && g->count <= 2 && !profile_set(g)) gradient_flatten(g);
    }
    editor_object_release();
    e->drag = EDIT_DRAG_NONE;
}

bool editor_key(uint32_t code, bool pressed) {
    EditorState *e = &g_editor;
    int c = (int)code;
    if (!editor_ready()) return false;
    // Tab is left unhandled for the caller.
    if (c == s_keys[KEY_TAB]) return false;
    if (c == s_keys[KEY_MOUSE_LEFT]) {
        // Only changes of state act, so repeated press events while held do nothing.
        if (pressed && !e->left_held) left_press();
        else if (!pressed && e->left_held) left_release();
        return true;
    }
    if (c == s_keys[KEY_MOUSE_RIGHT]) {
        // Press and release both record the pointer as the pan origin for editor_tick.
        e->right_held = pressed;
        e->right_x = e->mouse_x, e->right_y = e->mouse_y;
        return true;
    }
    // Other keys act on press only; a release is returned unhandled.
    if (!pressed) return false;
    if (code < 256) {
        if (code >= 32 && code < 127) editor_message("Pressed 0x%02x ('%c')", code, (char)code);
        else editor_message("Pressed 0x%02x", code);
    }
    float extent = g_terrain.world_size / exp2f((float)e->w.zoom.value);
    float quarter = extent * 0.25f;
    // Arrow keys move the view a quarter of the visible extent: with 1024 feet shown, 256.
    if (c == s_keys[KEY_LEFT]) return e->center[0] -= quarter, true;
    if (c == s_keys[KEY_RIGHT]) return e->center[0] += quarter, true;
    if (c == s_keys[KEY_UP]) return e->center[1] -= quarter, true;
    if (c == s_keys[KEY_DOWN]) return e->center[1] += quarter, true;
    bool delete_key = c == s_keys[KEY_DELETE];
    if (c == s_keys[KEY_BACKSPACE]) {
        editor_undo();
        return true;
    }
    // Delete goes to the object code with character 0 and the flag set.
    if (delete_key) return editor_object_key(0, true);
    // Codes from 256 up have no character meaning.
    if (code >= 256) return false;
    int ch = (int)code;
    float p[2];
    mouse_world(p);
    switch (ch) {
    case '=': number_set(&e->w.zoom, e->w.zoom.value + 0.5); return true;
    case '-': number_set(&e->w.zoom, e->w.zoom.value - 0.5); return true;
    case ']': number_set(&e->w.strength, e->w.strength.value + e->w.strength.step); return true;
    case '[': number_set(&e->w.strength, e->w.strength.value - e->w.strength.step); return true;
    case 'l':
        if (!line_capable(e->mode)) return false;
        // 'l' toggles an anchor at the pointer; while set, each brush pass runs from the anchor.
        e->anchor_set = !e->anchor_set;
        e->anchor[0] = p[0], e->anchor[1] = p[1];
        return true;
    case 's': editor_save(); return true;
    case 'p': editor_pov_export(); return true;
    case 'u':
        editor_commit();
        editor_message("OK");
        return true;
    case 'f': press_button(BUTTON_FLATTEN); return true;
    default: break;
    }
    if (ch >= '1' && ch <= '9') {
        // '1' picks mode number 2 and '9' mode number 11.
        static const int k_digit_modes[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
        editor_set_mode(k_digit_modes[ch - '1']);
        return true;
    }
    return editor_object_key(ch, false);
}

// --- the tick -------------------------------------------------------------------------------

void editor_tick() {
    EditorState *e = &g_editor;
    if (!editor_ready()) return;
    // Panning moves the centre against the pointer's movement since the last tick, then resets the
    // origin to the pointer so each tick adds only new movement.
    if (e->right_held) {
        float k = view_scale();
        e->center[0] -= (float)(e->mouse_x - e->right_x) * k;
        e->center[1] -= (float)(e->mouse_y - e->right_y) * k;
        e->right_x = e->mouse_x, e->right_y = e->mouse_y;
    }
    // Nothing more happens unless the left button is held and the press began off the panel.
    if (!e->left_held || e->widget_press) return;
    float p[2];
    mouse_world(p);
    int m = e->mode;
    bool brush = m <= EDIT_GRADIENT_RADIAL_ADD && m != EDIT_SNAP;
    if (m == EDIT_SMUDGE && e->has_previous) {
        // Smudge follows the drag: only a movement sets its direction.
        float dx = p[0] - e->previous[0], dz = p[1] - e->previous[1], len = sqrtf(dx * dx + dz * dz);
        // Movements shorter than one pixel in world units keep the old direction.
        if (len >= view_scale()) e->smudge_dir[0] = dx / len, e->smudge_dir[1] = dz / len;
    }
    int period = m == EDIT_SNAP ? EDITOR_SNAP_PERIOD : EDITOR_BRUSH_PERIOD;
    // brush_ticks is zero on press, so the first tick acts and later passes come every period
    // ticks.
    bool due = e->brush_ticks % period == 0;
    e->brush_ticks++;
    if ((brush || m == EDIT_TILEMAP) && due) {
        // Smudge with no direction yet only records the point; its first pass waits for a
        // movement.
        if (m == EDIT_SMUDGE && e->smudge_dir[0] == 0 && e->smudge_dir[1] == 0) {
            e->previous[0] = p[0], e->previous[1] = p[1], e->has_previous = true;
            return;
        }
        float from[2] = {p[0], p[1]};
        // A pass runs from the anchor when a line is set, else from the previous pass's point so
        // passes join into one stroke, or at the pointer alone on the first pass.
        if (e->anchor_set) from[0] = e->anchor[0], from[1] = e->anchor[1];
        else if (e->has_previous) from[0] = e->previous[0], from[1] = e->previous[1];
        if (m == EDIT_TILEMAP) editor_paint_tiles(from, p, editor_brush_radius());
        else editor_brush_pass(from, p);
        e->previous[0] = p[0], e->previous[1] = p[1], e->has_previous = true;
    } else if (m == EDIT_SNAP && due) {
        editor_snap(p[0], p[1]);
    } else if (m == EDIT_GRADIENT_PLACEMENT) {
        gradient_placement_drag(p);
    } else if (m == EDIT_GRADIENT_EDIT) {
        gradient_edit_drag();
    } else if (m >= EDIT_TIMING_GATE && m <= EDIT_DECALS && m != EDIT_TILEMAP) {
        editor_object_drag(p);
    }
}

// --- the panel's drawing data, for editor_draw.cpp -------------------------------------------

const char *editor_mode_name(int mode) { return mode >= 0 && mode < EDIT_MODE_COUNT ? k_mode_names[mode] : ""; }

// Builds the draw lines from the same rows as hit-testing, so drawn and clicked rows agree; at
// most room lines are filled and their count is returned.
int editor_panel_lines(EditorPanelLine *lines, int room) {
    PanelRow rows[PANEL_ROWS_MAX];
    int count = panel_rows(rows), n = 0;
    for (int r = 0; r < count && n < room; r++) {
        EditorPanelLine *l = &lines[n++];
        l->top = panel_row_top(r);
        l->height = row_height();
        l->width = panel_width();
        // Only the current mode's row is selected; number and choice rows are drawn as steppers.
        l->selected = rows[r].kind == ROW_MODE && rows[r].arg == g_editor.mode;
        l->stepper = rows[r].kind == ROW_NUMBER || rows[r].kind == ROW_CHOICE;
        switch (rows[r].kind) {
        case ROW_MODE: snprintf(l->text, sizeof l->text, "%s", k_mode_names[rows[r].arg]); break;
        case ROW_BUTTON: snprintf(l->text, sizeof l->text, "[ %s ]", k_button_labels[rows[r].arg]); break;
        case ROW_NUMBER: {
            const NumberSetting *s = rows[r].number;
            // %g drops trailing zeros, so 64 shows as 64 and 0.5 as 0.5.
            snprintf(l->text, sizeof l->text, "%s: %g", s->label, s->value);
            break;
        }
        case ROW_CHOICE: snprintf(l->text, sizeof l->text, "%s: %s", rows[r].choice->label, choice_name(rows[r].choice)); break;
        default: l->text[0] = 0; break;
        }
    }
    return n;
}
