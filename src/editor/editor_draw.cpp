// The editor's picture: the map (each ground tile's colour under the
// terrain's light), the objects of the current mode with their handles, the
// brush outline, the gradient graph, the widget panel and the message lines.
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "render/flat_draw.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

static const FlatColor k_white = {1, 1, 1, 1}, k_yellow = {1, 0.9f, 0.2f, 1}, k_grey = {0.7f, 0.7f, 0.7f, 0.8f};
static const FlatColor k_cyan = {0.3f, 0.9f, 1, 1}, k_red = {1, 0.3f, 0.25f, 1}, k_green = {0.35f, 1, 0.35f, 1};
static const FlatColor k_panel = {0, 0, 0, 0.55f}, k_highlight = {0.25f, 0.45f, 0.9f, 0.75f};

// The map picture made again from the tiles and the light.
static void map_make() {
    EditorState *e = &g_editor;
    const Terrain *t = &g_terrain;
    if (!e->map_rgb || !t->shading || !t->tile_map) return;
    // r is the number of tiles along a side and step is how many terrain grid points each map
    // pixel skips. For example, n = 1025 and size = 512 give step = 2, so map pixel x samples grid
    // column 2x.
    int size = e->map_size, r = 1 << t->k, step = (t->n - 1) / size;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            int i = x * step, j = y * step;
            // Each tile covers two grid steps, so the tile index is half the grid coordinate,
            // clamped to r - 1 for the last grid row and column. For example, i = 1024 with r =
            // 512 gives 512, which is clamped to 511.
            int u = i / 2 < r ? i / 2 : r - 1, v = j / 2 < r ? j / 2 : r - 1;
            const uint8_t *tile = e->tile_rgb[t->tile_map[(size_t)v * r + u]];
            const uint8_t *light = &t->shading[((size_t)j * t->n + i) * 3];
            uint8_t *out = &e->map_rgb[((size_t)y * size + x) * 3];
            for (int c = 0; c < 3; c++) {
                // Multiplying by light * 2 / 255 means a light of about 127 leaves the tile colour
                // unchanged and brighter light scales it up. For example, tile 200 under light 200
                // gives 313, which is clamped to 255. The largest product, 255 * 255 * 2, fits
                // easily in an int.
                int value = tile[c] * light[c] * 2 / 255;
                out[c] = (uint8_t)(value > 255 ? 255 : value);
            }
        }
    }
    // Recording the stamp means editor_draw rebuilds the picture only after map_stamp changes
    // again. The early return above leaves map_made stale, so the rebuild is retried every frame
    // until the buffers exist.
    e->map_made = e->map_stamp;
}

static void screen(float x, float z, float out[2]) { editor_world_to_screen(x, z, out); }

static void world_line(float x0, float z0, float x1, float z1, FlatColor c, float width = 1) {
    float a[2], b[2];
    screen(x0, z0, a);
    screen(x1, z1, b);
    flat_line(a[0], a[1], b[0], b[1], c, width);
}

// The radius is turned into pixels by projecting a point radius_ft to the right, so only the
// horizontal scale is used. The result is at least 2 px so that small handles stay visible.
static void world_circle(float x, float z, float radius_ft, FlatColor c) {
    float a[2], b[2];
    screen(x, z, a);
    screen(x + radius_ft, z, b);
    float r = b[0] - a[0];
    flat_circle(a[0], a[1], r > 2 ? r : 2, c);
}

// Each gradient is its start-to-end axis, drawn yellow and 2 px wide when selected. A green pick
// circle marks the start and a red one marks the end.
static void draw_gradients() {
    const EditorState *e = &g_editor;
    for (int i = 0; i < e->gradient_count; i++) {
        const EditorGradient *g = &e->gradients[i];
        bool sel = i == e->gradient;
        world_line(g->start[0], g->start[1], g->end[0], g->end[1], sel ? k_yellow : k_grey, sel ? 2 : 1);
        world_circle(g->start[0], g->start[1], editor_pick_radius(), k_green);
        world_circle(g->end[0], g->end[1], editor_pick_radius(), k_red);
    }
}

static void draw_graph() {
    const EditorState *e = &g_editor;
    // The graph appears only when a valid gradient is selected.
    if (e->gradient < 0 || e->gradient >= e->gradient_count) return;
    const EditorGradient *g = &e->gradients[e->gradient];
    float x0, y0, x1, y1, lo, hi;
    editor_graph_rect(&x0, &y0, &x1, &y1);
    editor_graph_range(g, &lo, &hi);
    flat_rect(x0, y0, x1, y1, k_panel);
    flat_frame(x0, y0, x1, y1, k_grey);
    // The horizontal axis spans whichever is longer, the gradient's length or its last point's
    // distance, so points beyond the axis still fit inside the rectangle.
    float len = fmaxf(gradient_length(g), g->count ? g->distance[g->count - 1] : 0);
    // Written as !(len > 0) so that a NaN length is rejected as well as zero.
    if (!(len > 0)) return;
    auto at = [&](float d, float h, float out[2]) {
        out[0] = x0 + d / len * (x1 - x0);
        // Screen y grows downward, so lo maps to the bottom edge y1 and hi maps to the top edge
        // y0.
        out[1] = y1 - (h - lo) / (hi - lo) * (y1 - y0);
    };
    float prev[2];
    // The profile is sampled at 257 evenly spaced distances and joined by 256 segments. The first
    // sample only seeds prev.
    const int steps = 256;
    for (int k = 0; k <= steps; k++) {
        float d = len * (float)k / steps, p[2];
        at(d, gradient_profile(g, d), p);
        if (k > 0) flat_line(prev[0], prev[1], p[0], p[1], k_white, 2);
        prev[0] = p[0], prev[1] = p[1];
    }
    for (int k = 0; k < g->count; k++) {
        float p[2];
        at(g->distance[k], g->height[k], p);
        // The selected point is yellow, points whose segment type is 1 are cyan, and all others
        // are green. Each point is drawn as an 8 px square.
        FlatColor c = k == e->gradient_point ? k_yellow : g->segment[k] == 1 ? k_cyan : k_green;
        flat_frame(p[0] - 4, p[1] - 4, p[0] + 4, p[1] + 4, c);
    }
    char text[96];
    snprintf(text, sizeof text, "%.1f ft long, heights %.2f to %.2f", len, lo, hi);
    flat_text(x0 + 4, y0 + 16, 14, k_white, text);
}

static void draw_gates() {
    const EditorState *e = &g_editor;
    for (int i = 0; i < g_gates.gate_count; i++) {
        const TimingGate *g = &g_gates.gates[i];
        FlatColor c = i == e->gate ? k_yellow : k_cyan;
        world_circle(g->x, g->z, g->radius, c);
        float len = sqrtf(g->dx * g->dx + g->dz * g->dz);
        // The direction is normalised. A zero vector falls back to (0, 1), so the handle then
        // points along +z.
        float ux = len > 0 ? g->dx / len : 0, uz = len > 0 ? g->dz / len : 1;
        world_line(g->x, g->z, g->x + ux * g->radius, g->z + uz * g->radius, c, 2);
        // The direction handle sits one gate radius from the centre, and each gate is labelled
        // with its index.
        world_circle(g->x + ux * g->radius, g->z + uz * g->radius, editor_pick_radius(), c);
        float p[2];
        screen(g->x, g->z, p);
        char n[16];
        snprintf(n, sizeof n, "%d", i);
        flat_text(p[0] + 3, p[1] - 3, 14, c, n);
    }
}

static void draw_billboards() {
    const EditorState *e = &g_editor;
    // Only billboards from first_file_billboard onward are drawn. They use fixed pixel sizes that
    // do not follow the zoom, and the selected one is larger.
    for (int i = g_track.first_file_billboard; i < g_track.billboard_count; i++) {
        const Billboard *b = &g_track.billboards[i];
        float p[2];
        screen(b->x, b->z, p);
        flat_circle(p[0], p[1], i == e->billboard ? 5 : 2.5f, i == e->billboard ? k_yellow : k_green);
    }
}

static void draw_statues() {
    const EditorState *e = &g_editor;
    // When the show_collidable widget is at index 1, statues with a non-zero shape are drawn red.
    bool collidable = e->w.show_collidable.index == 1;
    float reach = 4 * editor_pick_radius();
    for (int i = 0; i < g_track.statue_count; i++) {
        const Statue *s = &g_track.statues[i];
        FlatColor c = i == e->statue ? k_yellow : collidable && s->shape ? k_red : k_white;
        world_circle(s->x, s->z, editor_pick_radius(), c);
        // The facing line is four pick radii long in the direction (-sin, -cos) of the angle, so
        // an angle of 0 points toward -z.
        world_line(s->x, s->z, s->x - sinf(s->angle) * reach, s->z - cosf(s->angle) * reach, c);
    }
}

static void draw_decals() {
    const EditorState *e = &g_editor;
    for (int i = 0; i < g_track.decal_count; i++) {
        const Decal *d = &g_track.decals[i];
        bool marked = false;
        // Marked decals are found by scanning the marked list for this index.
        for (int k = 0; k < e->marked_count; k++) marked = marked || e->marked[k] == i;
        FlatColor c = i == e->decal ? k_yellow : marked ? k_cyan : k_grey;
        float fx = -sinf(d->angle), fz = -cosf(d->angle);   // forward
        float sx = -fz, sz = fx;                             // side
        // hl is the half extent along the forward axis and hw the half extent across it. For
        // example, size 4 and aspect 2 give an 8 by 4 rectangle.
        float hl = d->size * d->aspect * 0.5f, hw = d->size * 0.5f;
        float corners[4][2] = {{d->x + fx * hl + sx * hw, d->z + fz * hl + sz * hw},
                               {d->x + fx * hl - sx * hw, d->z + fz * hl - sz * hw},
                               {d->x - fx * hl - sx * hw, d->z - fz * hl - sz * hw},
                               {d->x - fx * hl + sx * hw, d->z - fz * hl + sz * hw}};
        // The corners run around the rectangle in order, so (k + 1) % 4 joins the last corner back
        // to the first.
        for (int k = 0; k < 4; k++)
            world_line(corners[k][0], corners[k][1], corners[(k + 1) % 4][0], corners[(k + 1) % 4][1], c);
        if (i == e->decal) {
            float reach = 4 * editor_pick_radius();
            world_line(d->x, d->z, d->x + fx * reach, d->z + fz * reach, c);
        }
    }
}

static void draw_brush() {
    const EditorState *e = &g_editor;
    // Both radii come straight from the widgets in screen pixels. The inner radius is the outer
    // radius scaled by focus.
    float r = (float)e->w.radius.value, ri = r * (float)e->w.focus.value;
    float mx = (float)e->mouse_x, my = (float)e->mouse_y;
    flat_circle(mx, my, r, k_white);
    // Modes up to EDIT_GRADIENT_RADIAL_ADD in the enum order also show the inner focus circle, but
    // only when it is more than 1 px.
    if (e->mode <= EDIT_GRADIENT_RADIAL_ADD && ri > 1) flat_circle(mx, my, ri, k_grey);
    if (e->anchor_set) {
        float a[2];
        screen(e->anchor[0], e->anchor[1], a);
        // With an anchor set, a line joins the anchor to the cursor.
        flat_line(a[0], a[1], mx, my, k_yellow);
    }
}

static void draw_panel() {
    EditorPanelLine lines[EDITOR_PANEL_LINES];
    int n = editor_panel_lines(lines, EDITOR_PANEL_LINES);
    if (n == 0) return;
    // The backdrop is as wide as the first line and reaches 4 px below the bottom of the last
    // line.
    float bottom = lines[n - 1].top + lines[n - 1].height;
    flat_rect(0, 0, lines[0].width, bottom + 4, k_panel);
    for (int k = 0; k < n; k++) {
        const EditorPanelLine *l = &lines[k];
        float size = l->height * 0.9f;
        if (l->selected) flat_rect(0, l->top, l->width, l->top + l->height, k_highlight);
        float x = 8;
        // Stepper lines get "<" and ">" at the two edges, and their text starts one text size in
        // from the left instead of at 8 px.
        if (l->stepper) {
            flat_text(2, l->top + l->height * 0.95f, size, k_grey, "<");
            flat_text(l->width - size * 0.7f, l->top + l->height * 0.95f, size, k_grey, ">");
            x = size;
        }
        // The text baseline sits at 95% of the line height.
        flat_text(x, l->top + l->height * 0.95f, size, k_white, l->text);
    }
}

static void draw_status() {
    const EditorState *e = &g_editor;
    // A text line is 1/42 of the window height. The column starts right of the panel at 24% of the
    // width plus 8, with a floor of 198. For example, a width of 1000 gives 248, while 600 gives
    // 144 < 190 and so 198.
    float line = e->height / 42.0f, size = line * 0.9f;
    float x = e->width * 0.24f < 190 ? 198 : e->width * 0.24f + 8;
    char text[160];
    float p[2];
    editor_screen_to_world((float)e->mouse_x, (float)e->mouse_y, p);
    snprintf(text, sizeof text, "%s   x %.1f  z %.1f  height %.2f", editor_mode_name(e->mode), p[0], p[1],
             terrain_height(p[0], p[1]));
    flat_text(x, line, size, k_white, text);
    // Brush-like modes show the effective strength and radius. The bracketed radius is the inner,
    // focused one.
    if (e->mode <= EDIT_GRADIENT_RADIAL_ADD || e->mode == EDIT_TILEMAP || e->mode == EDIT_DECALS) {
        snprintf(text, sizeof text, "Actual Strength: %.3f", editor_brush_amount());
        flat_text(x, 2 * line, size, k_white, text);
        snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", editor_brush_radius(),
                 editor_brush_radius() * (float)e->w.focus.value);
        flat_text(x, 3 * line, size, k_white, text);
    }
    if (e->mode == EDIT_TIMING_GATE && e->gate >= 0 && e->gate < g_gates.gate_count) {
        snprintf(text, sizeof text, "Gate %d: %s", e->gate, editor_switch_status(e->gate));
        flat_text(x, 2 * line, size, k_white, text);
    }
    if (e->mode == EDIT_TILEMAP) {
        int tile = (int)e->w.tile.value;
        const char *name = tile < g_terrain.tile_count && g_terrain.tiles[tile].texture_name
                               ? g_terrain.tiles[tile].texture_name
                               : "(no such tile)";
        snprintf(text, sizeof text, "Tile %d: %s", tile, name);
        flat_text(x, 4 * line, size, k_white, text);
    }
    if (g_terrain.locked) flat_text(x, 5 * line, size, k_red, "The terrain is locked by the race server");
    // The latest editor message goes at the bottom of the window in larger yellow text.
    flat_text(x, e->height - line * 0.5f, size * 1.2f, k_yellow, e->message);
}

void editor_draw(int width, int height) {
    EditorState *e = &g_editor;
    if (!editor_ready()) return;
    // A non-positive size keeps the previous dimension.
    if (width > 0) e->width = width;
    if (height > 0) e->height = height;
    if (e->map_made != e->map_stamp) map_make();
    float a[2], b[2];
    screen(0, 0, a);
    screen(g_terrain.world_size, g_terrain.world_size, b);
    // The map picture is stretched over the world square from (0, 0) to (world_size, world_size),
    // and map_made is passed along with the pixels.
    flat_picture(e->map_rgb, e->map_size, e->map_made, a[0], a[1], b[0], b[1]);
    int m = e->mode;
    // The layers are issued in order: mode objects, brush, graph, then panel and status, which
    // come last.
    if (m >= EDIT_GRADIENT_LINEAR_PAINT && m <= EDIT_GRADIENT_EDIT) draw_gradients();
    if (m == EDIT_TIMING_GATE) draw_gates();
    if (m == EDIT_BILLBOARDS) draw_billboards();
    if (m == EDIT_STATUES) draw_statues();
    if (m == EDIT_DECALS) draw_decals();
    if (m <= EDIT_GRADIENT_RADIAL_ADD || m == EDIT_TILEMAP) draw_brush();
    if (m == EDIT_GRADIENT_EDIT) draw_graph();
    draw_panel();
    draw_status();
}
