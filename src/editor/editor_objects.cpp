// The editor's objects: timing gates and their switch points, billboards,
// statues, decals and the painting of surface tiles. Each works on the live
// track records, so the 3-D view and the race see the change at once.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

static const float k_pi = 3.14159265358979f;

static float dist2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

// --- timing gates ------------------------------------------------------------------------

const char *editor_switch_status(int gate) {
    // Both the first and the normal parts of the sequence are scanned. An entry equal to gate
    // counts as a switch-point use, and an entry equal to gate + GATE_PLAIN counts as a plain use
    // of the same gate.
    int total = g_gates.first_count + g_gates.normal_count, on = 0, off = 0;
    for (int k = 0; k < total; k++) {
        if (g_gates.sequence[k] == gate) on++;
        else if (g_gates.sequence[k] == gate + GATE_PLAIN) off++;
    }
    // A gate with no entries in either form is unreferenced. One with only switch-point entries is
    // Yes, one with only plain entries is No. A gate with, say, one entry gate and one entry gate
    // + GATE_PLAIN falls through to Mixed.
    if (on + off == 0) return "Gate not referenced";
    if (off == 0) return "Switch Point: Yes";
    if (on == 0) return "Switch Point: No";
    return "Switch Point: Mixed";
}

void editor_set_switch_point(int gate, bool on) {
    // Nothing changes for an index outside the gate list or while the terrain is locked.
    if (gate < 0 || gate >= g_gates.gate_count || g_terrain.locked) return;
    int total = g_gates.first_count + g_gates.normal_count;
    for (int k = 0; k < total; k++) {
        int32_t &e = g_gates.sequence[k];
        // Only this gate's entries flip, and only those not already in the wanted form; other
        // gates' entries are left as they are.
        if (on && e == gate + GATE_PLAIN) e = gate;
        else if (!on && e == gate) e = gate + GATE_PLAIN;
    }
    // The two switch counts are rebuilt from scratch rather than adjusted, so they match the
    // sequence whichever entries flipped. Any entry below GATE_PLAIN is a switch point, counted in
    // the first part when its position is below first_count.
    g_gates.first_switch_count = g_gates.normal_switch_count = 0;
    for (int k = 0; k < total; k++) {
        if (g_gates.sequence[k] >= GATE_PLAIN) continue;
        if (k < g_gates.first_count) g_gates.first_switch_count++;
        else g_gates.normal_switch_count++;
    }
}

// The handle lies radius away from the centre along the normalised direction, or along +z when the
// direction has zero length. Example: centre (10, 0), direction (3, 4), radius 5 gives unit (0.6,
// 0.8) and handle (13, 4).
static void gate_handle(const TimingGate *g, float out[2]) {
    float len = sqrtf(g->dx * g->dx + g->dz * g->dz);
    float ux = len > 0 ? g->dx / len : 0, uz = len > 0 ? g->dz / len : 1;
    out[0] = g->x + ux * g->radius;
    out[1] = g->z + uz * g->radius;
}

static void gate_click(const float p[2]) {
    EditorState *e = &g_editor;
    if (g_terrain.locked) return;
    float pick2 = editor_pick_radius() * editor_pick_radius();
    // First pass: a centre or handle within the pick radius starts a drag. A gate's centre is
    // tested before its handle, and the lowest index wins.
    for (int i = 0; i < g_gates.gate_count; i++) {
        const TimingGate *g = &g_gates.gates[i];
        float handle[2];
        gate_handle(g, handle);
        if (dist2(p[0], p[1], g->x, g->z) <= pick2) {
            e->gate = i, e->drag = EDIT_DRAG_FIRST;
            return;
        }
        if (dist2(p[0], p[1], handle[0], handle[1]) <= pick2) {
            e->gate = i, e->drag = EDIT_DRAG_SECOND;
            return;
        }
    }
    // Second pass: with no handle hit, a click inside a gate's circle selects it without a drag.
    // The click must be on the half opposite its direction, where the dot product with (dx, dz) is
    // not positive. A click that hits nothing keeps the old selection.
    for (int i = 0; i < g_gates.gate_count; i++) {
        const TimingGate *g = &g_gates.gates[i];
        bool inside = dist2(p[0], p[1], g->x, g->z) <= g->radius * g->radius;
        bool behind = (p[0] - g->x) * g->dx + (p[1] - g->z) * g->dz <= 0;
        if (inside && behind) {
            e->gate = i, e->drag = EDIT_DRAG_NONE;
            return;
        }
    }
}

static void gate_drag(const float p[2]) {
    EditorState *e = &g_editor;
    if (e->gate < 0 || e->gate >= g_gates.gate_count || g_terrain.locked) return;
    TimingGate *g = &g_gates.gates[e->gate];
    if (e->drag == EDIT_DRAG_FIRST) {
        // Moving the centre also puts y back to 0.
        g->x = p[0], g->y = 0, g->z = p[1];
    } else if (e->drag == EDIT_DRAG_SECOND) {
        // The handle drag sets both direction and radius from the centre to the mouse, so the
        // handle stays under the pointer; a mouse 7 away gives radius 7.
        float dx = p[0] - g->x, dz = p[1] - g->z, len = sqrtf(dx * dx + dz * dz);
        // Written as !(len > 0) so that a NaN length returns too, besides the zero length that
        // would divide by zero.
        if (!(len > 0)) return;
        g->dx = dx / len, g->dy = 0, g->dz = dz / len;
        g->radius = len;
    }
}

// --- billboards ----------------------------------------------------------------------------

static bool billboard_editable(int i) { return i >= g_track.first_file_billboard && i < g_track.billboard_count; }

// The billboard nearest p within the pick radius, searching on from the one
// after the selection; -1 none.
static int billboard_under(const float p[2], int after) {
    float pick2 = editor_pick_radius() * editor_pick_radius();
    int n = g_track.billboard_count, best = -1;
    float best2 = pick2;
    // The search starts one past `after` and wraps modulo n, so each index is visited once. With n
    // 5 and after 3 the order is 4, 0, 1, 2, 3; with after -1 it starts at 0.
    for (int k = 1; k <= n; k++) {
        int i = ((after < 0 ? -1 : after) + k) % n;
        if (!billboard_editable(i)) continue;
        const Billboard *b = &g_track.billboards[i];
        float d2 = dist2(p[0], p[1], b->x, b->z);
        // A later candidate must be strictly nearer. Among equal distances the first visited wins,
        // so repeated clicks on billboards stacked at one spot step through them in turn.
        if (d2 <= best2 && (best < 0 || d2 < best2)) best = i, best2 = d2;
    }
    return best;
}

static void billboard_place(Billboard *b, float x, float z) {
    b->x = x, b->z = z;
    // y follows the ground under (x, z) plus the billboard's own offset.
    b->y = terrain_height(x, z) + b->y_offset;
}

void editor_billboard_height_changed() {
    EditorState *e = &g_editor;
    // A selection that is not editable leaves the height widget's change unused.
    if (!billboard_editable(e->billboard)) return;
    Billboard *b = &g_track.billboards[e->billboard];
    b->y_offset = (float)e->w.height.value;
    billboard_place(b, b->x, b->z);
}

static void billboard_click(const float p[2]) {
    EditorState *e = &g_editor;
    int i = billboard_under(p, e->billboard);
    if (i < 0) return;
    e->billboard = i;
    e->drag = EDIT_DRAG_FIRST;
    // The height widget is set to the picked billboard's offset so the panel shows its value.
    number_set(&e->w.height, g_track.billboards[i].y_offset);
}

// Dragging away from the selected billboard plants copies in a row.
static void billboard_drag(const float p[2]) {
    EditorState *e = &g_editor;
    if (!billboard_editable(e->billboard) || e->drag != EDIT_DRAG_FIRST) return;
    const Billboard *b = &g_track.billboards[e->billboard];
    // The gap counts billboard widths: spacing × height × aspect. With spacing 2, height 3 and
    // aspect 1.5, a copy is planted once the mouse is more than 9 from the selected billboard.
    float gap = (float)e->w.billboard_spacing.value * b->height * b->aspect;
    if (!(dist2(p[0], p[1], b->x, b->z) > gap * gap)) return;
    char name[CONTENT_NAME_BYTES + 16];
    // A billboard that is not pure white is copied under a name with its colour as a hex prefix.
    // Colour (255, 128, 0) on texture "tree" gives "#ff8000#tree"; white keeps the plain texture
    // name.
    bool tinted = b->color[0] != 255 || b->color[1] != 255 || b->color[2] != 255;
    if (!b->texture_name) return;
    if (tinted) snprintf(name, sizeof name, "#%02x%02x%02x#%s", b->color[0], b->color[1], b->color[2], b->texture_name);
    else snprintf(name, sizeof name, "%s", b->texture_name);
    // These values are taken before billboard_add, and b is not read after it.
    float height = b->height, aspect = b->aspect, offset = b->y_offset;
    uint8_t alpha = b->color[3];
    int copy = billboard_add(&g_track, p[0], offset, p[1], height, aspect, name);
    if (copy < 0) return;
    // Alpha is not carried in the name, so it is set on the copy separately.
    g_track.billboards[copy].color[3] = alpha;
    // The selection moves to the copy, so the next drag step measures the gap from it and the
    // copies form a row.
    e->billboard = copy;
}

// --- statues -----------------------------------------------------------------------------

static bool statue_editable(int i) { return i >= g_track.first_file_statue && i < g_track.statue_count; }

// The handle sits four pick radii from the centre on the side given by -(sin, cos) of the angle.
// statue_drag's atan2f(-dx, -dz) inverts this, so dragging the handle turns the statue until the
// handle lies under the mouse.
static void statue_handle(const Statue *s, float out[2]) {
    float reach = 4 * editor_pick_radius();
    out[0] = s->x - sinf(s->angle) * reach;
    out[1] = s->z - cosf(s->angle) * reach;
}

// This is used after every statue move or turn: it sets the height, recomputes the orientation,
// flags the terrain as edited and rebuilds the objects so the view shows the change.
static void statue_refresh(Statue *s) {
    s->y = terrain_height(s->x, s->z) + s->y_offset;
    statue_orientation(s->x, s->z, s->angle, s->orientation);
    g_terrain.edited = true;
    track_objects_rebuild();
}

static void statue_click(const float p[2]) {
    EditorState *e = &g_editor;
    if (g_terrain.locked) return;
    float pick2 = editor_pick_radius() * editor_pick_radius();
    // As with gates, every statue is tested, centre before handle, and the lowest index wins.
    for (int i = 0; i < g_track.statue_count; i++) {
        const Statue *s = &g_track.statues[i];
        float handle[2];
        statue_handle(s, handle);
        if (dist2(p[0], p[1], s->x, s->z) <= pick2) {
            e->statue = i, e->drag = EDIT_DRAG_FIRST;
            return;
        }
        if (dist2(p[0], p[1], handle[0], handle[1]) <= pick2) {
            e->statue = i, e->drag = EDIT_DRAG_SECOND;
            return;
        }
    }
}

static void statue_drag(const float p[2]) {
    EditorState *e = &g_editor;
    if (e->statue < 0 || e->statue >= g_track.statue_count || g_terrain.locked) return;
    Statue *s = &g_track.statues[e->statue];
    if (e->drag == EDIT_DRAG_FIRST) {
        // Moving a statue clears its height offset, so it sits on the ground at the new spot.
        s->x = p[0], s->z = p[1], s->y_offset = 0;
    } else if (e->drag == EDIT_DRAG_SECOND) {
        float dx = p[0] - s->x, dz = p[1] - s->z;
        // A mouse exactly on the centre gives no direction, so the angle is kept.
        if (dx == 0 && dz == 0) return;
        s->angle = atan2f(-dx, -dz);
    } else {
        return;
    }
    statue_refresh(s);
}

static int statue_under(const float p[2]) {
    float pick2 = editor_pick_radius() * editor_pick_radius();
    // The search runs from the last index down, so among overlapping editable statues the latest
    // in the list is found first.
    for (int i = g_track.statue_count - 1; i >= 0; i--) {
        const Statue *s = &g_track.statues[i];
        if (statue_editable(i) && dist2(p[0], p[1], s->x, s->z) <= pick2) return i;
    }
    return -1;
}

// Two null names count as equal; a null name and a set one do not.
static bool same_name(const char *a, const char *b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

// "i": the statues between the selected one and the last spread evenly.
static void statues_interpolate() {
    EditorState *e = &g_editor;
    int first = e->statue, last = g_track.statue_count - 1;
    // At least the selected statue and a later one are needed.
    if (first < 0 || first >= last) return;
    const Statue *a = &g_track.statues[first], *b = &g_track.statues[last];
    for (int i = first + 1; i < last; i++) {
        const Statue *s = &g_track.statues[i];
        // Every statue in between must share the selected one's model and texture. Otherwise a
        // message is shown and nothing moves.
        if (!same_name(s->model_name, a->model_name) || !same_name(s->texture_name, a->texture_name)) {
            editor_message("Bad match for interpolate!");
            return;
        }
    }
    int steps = last - first;
    for (int i = first + 1; i < last; i++) {
        Statue *s = &g_track.statues[i];
        // Example: first 2, last 6, steps 4 puts statues 3, 4 and 5 at 1/4, 1/2 and 3/4 of the way
        // from a to b. Angles and offsets are kept; only the position and the orientation on the
        // new ground change.
        float f = (float)(i - first) / (float)steps;
        s->x = a->x + f * (b->x - a->x);
        s->z = a->z + f * (b->z - a->z);
        s->y = terrain_height(s->x, s->z) + s->y_offset;
        statue_orientation(s->x, s->z, s->angle, s->orientation);
    }
    g_terrain.edited = true;
    track_objects_rebuild();
}

static void statue_duplicate(const float p[2]) {
    EditorState *e = &g_editor;
    if (e->statue < 0 || e->statue >= g_track.statue_count || g_terrain.locked) return;
    // The statue is copied by value, so the values passed on do not depend on what statue_add does
    // to the list.
    const Statue s = g_track.statues[e->statue];
    int copy = statue_add(&g_track, p[0], s.y_offset, p[1], s.angle, s.model_name, s.texture_name, s.shape_name);
    if (copy < 0) return;
    e->statue = copy;
    g_terrain.edited = true;
    track_objects_rebuild();
}

void editor_statue_to_gradient() {
    EditorState *e = &g_editor;
    if (e->statue < 0 || e->statue >= g_track.statue_count || g_terrain.locked) return;
    if (e->gradient < 0 || e->gradient >= e->gradient_count) {
        editor_message("No gradient selected");
        return;
    }
    const EditorGradient *g = &e->gradients[e->gradient];
    Statue *s = &g_track.statues[e->statue];
    float len = gradient_length(g), p[2] = {s->x, s->z};
    // The statue's distance along the gradient is clamped to 0 .. len, then turned into a fraction
    // of the straight line from start to end. With len 100 and t 130, t becomes 100 and f becomes
    // 1, which puts the statue on the end point.
    float t = gradient_linear_distance(g, p);
    t = t < 0 ? 0 : t > len ? len : t;
    float f = len > 0 ? t / len : 0;
    s->x = g->start[0] + f * (g->end[0] - g->start[0]);
    s->z = g->start[1] + f * (g->end[1] - g->start[1]);
    // The offset is the gradient's height minus the ground's, so terrain height plus offset (in
    // statue_refresh) lands exactly on the profile.
    s->y_offset = gradient_profile(g, t) - terrain_height(s->x, s->z);
    statue_refresh(s);
}

// --- decals ------------------------------------------------------------------------------

// The ground pictures over a decal's area are made again.
static void decal_stale(const Decal *d) {
    // The reach is size × (1 + the larger of aspect and 1), which covers the decal at any angle.
    // Size 2 with aspect 3 gives 8. It is then converted to grid cells, with floor and ceil
    // rounding outward.
    float reach = d->size * (1 + (d->aspect > 1 ? d->aspect : 1));
    float s = g_terrain.spacing;
    // Without a positive spacing nothing is marked stale and the edited flags stay as they were.
    if (!(s > 0)) return;
    terrain_mark_stale((int)floorf((d->x - reach) / s), (int)floorf((d->z - reach) / s), (int)ceilf((d->x + reach) / s),
                       (int)ceilf((d->z + reach) / s));
    g_editor.map_stamp++;
    g_editor_decals_edited = true;
}

static bool same_kind(int a, int b) {
    const Decal *x = &g_track.decals[a], *y = &g_track.decals[b];
    // Two decals are the same kind when they share a texture name (null matching null) and a
    // normal_map value.
    return same_name(x->texture_name, y->texture_name) && x->normal_map == y->normal_map;
}

// Decals the selection and marking may take: with "Hide different", only
// those of the selected decal's texture and kind.
static bool decal_visible(int i) {
    EditorState *e = &g_editor;
    // The filter applies only when "Hide different" is at index 1 and a valid decal is selected;
    // otherwise every decal counts.
    if (e->w.hide_different.index != 1 || e->decal < 0 || e->decal >= g_track.decal_count) return true;
    return same_kind(i, e->decal);
}

static bool decal_marked(int i) {
    for (int k = 0; k < g_editor.marked_count; k++)
        if (g_editor.marked[k] == i) return true;
    return false;
}

static void decal_handle(const Decal *d, float out[2]) {
    float reach = 4 * editor_pick_radius();
    out[0] = d->x - sinf(d->angle) * reach;
    out[1] = d->z - cosf(d->angle) * reach;
}

static void decal_click(const float p[2]) {
    EditorState *e = &g_editor;
    float pick2 = editor_pick_radius() * editor_pick_radius();
    // The search runs from the highest index down, so the last decal in the order wins, with its
    // centre tested before its handle. Picking another decal drops the marks; picking the selected
    // one keeps them, so a drag takes them along.
    for (int i = g_track.decal_count - 1; i >= 0; i--) {
        if (!decal_visible(i)) continue;
        const Decal *d = &g_track.decals[i];
        float handle[2];
        decal_handle(d, handle);
        int part = dist2(p[0], p[1], d->x, d->z) <= pick2                   ? EDIT_DRAG_FIRST
                   : dist2(p[0], p[1], handle[0], handle[1]) <= pick2 ? EDIT_DRAG_SECOND
                                                                            : EDIT_DRAG_NONE;
        if (part == EDIT_DRAG_NONE) continue;
        if (i != e->decal) e->marked_count = 0;
        e->decal = i;
        e->drag = part;
        return;
    }
    // Away from every decal: the button stamps a chain from the selected one.
    e->drag = EDIT_DRAG_NONE;
    // A new chain measures its first gap from the selected decal's centre.
    e->stamped = false;
}

// Where a new decal enters the order ("Level").
static int decal_insert_position() {
    EditorState *e = &g_editor;
    int n = g_track.decal_count, sel = e->decal;
    // This expects a valid selection, which decal_stamp checks first. With kinds A A B B B A and
    // the selection at 3 (a B), "under" gives 2 (before the run of B) and "over" gives 5 (after
    // it); bottom gives 0 and any other level the end.
    switch (e->w.level.index) {
    case LEVEL_BOTTOM: return 0;
    case LEVEL_UNDER: {
        int k = sel;
        while (k > 0 && same_kind(k - 1, sel)) k--;
        return k;
    }
    case LEVEL_OVER: {
        int k = sel;
        while (k + 1 < n && same_kind(k + 1, sel)) k++;
        return k + 1;
    }
    default: return n;
    }
}

static float random_angle() {
    // This is a linear congruential step on the same g_editor.random that tile_to_paint advances.
    // The top 24 bits, divided by 2^24, give 0 .. 1, which is scaled to -pi .. pi.
    g_editor.random = g_editor.random * 1664525u + 1013904223u;
    return ((float)(g_editor.random >> 8) / 16777216.0f * 2 - 1) * k_pi;
}

// A copy of the selected decal at p, turned by "Orientation"; the selection
// moves to the copy.
static void decal_stamp(const float p[2]) {
    EditorState *e = &g_editor;
    if (e->decal < 0 || e->decal >= g_track.decal_count) return;
    // The source is copied by value before the insertion.
    const Decal src = g_track.decals[e->decal];
    float x = p[0], z = p[1], angle = src.angle;
    switch (e->w.orientation.index) {
    case ORIENT_RANDOM: angle = random_angle(); break;
    case ORIENT_FLOW:
    case ORIENT_FLOW2: {
        float dx = p[0] - src.x, dz = p[1] - src.z;
        // The copy is turned so that its handle points from the source toward the mouse; a mouse
        // on the source keeps the angle.
        if (dx != 0 || dz != 0) angle = atan2f(-dx, -dz);
        if (e->w.orientation.index == ORIENT_FLOW2) {
            // Continues from the far end of the last one.
            x = src.x - sinf(angle) * src.size * src.aspect;
            z = src.z - cosf(angle) * src.size * src.aspect;
        }
        break;
    }
    case ORIENT_UPHILL: {
        TerrainVec n = terrain_normal(p[0], p[1]);
        float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
        float hx = len > 0 ? n.x / len : 0, hz = len > 0 ? n.z / len : 0;
        // The angle comes from the horizontal part of the unit normal. Ground where that part is
        // shorter than 1/32 counts as flat and gets a random angle.
        angle = hx * hx + hz * hz < 1.0f / 1024.0f ? random_angle() : atan2f(hx, hz);
        break;
    }
    default: break;
    }
    // The position is taken while the selection is still the source, because the level rules look
    // at the source's run of the same kind.
    int at = decal_insert_position();
    int copy = decal_insert_copy(&g_track, e->decal, at);
    if (copy < 0) return;
    Decal *d = &g_track.decals[copy];
    d->x = x, d->z = z, d->angle = angle;
    e->decal = copy;
    e->marked_count = 0;
    // last_stamp is where the next chain gap is measured from.
    e->last_stamp[0] = x, e->last_stamp[1] = z;
    e->stamped = true;
    decal_stale(d);
}

// Moving or turning the selected decal takes the marked ones along.
static void decal_drag(const float p[2]) {
    EditorState *e = &g_editor;
    if (e->decal < 0 || e->decal >= g_track.decal_count) return;
    Decal *d = &g_track.decals[e->decal];
    if (e->drag == EDIT_DRAG_NONE) {
        // A chain: a copy whenever the mouse is a spacing away from the last.
        float gap = (float)e->w.decal_spacing.value * d->size;
        float from[2] = {e->stamped ? e->last_stamp[0] : d->x, e->stamped ? e->last_stamp[1] : d->z};
        bool far = dist2(p[0], p[1], from[0], from[1]) > gap * gap;
        // For ORIENT_FLOW2 the mouse must also be a gap away from the far end of the last copy,
        // since that end is where the next copy goes.
        if (e->w.orientation.index == ORIENT_FLOW2 && e->stamped) {
            float end[2] = {d->x - sinf(d->angle) * d->size * d->aspect, d->z - cosf(d->angle) * d->size * d->aspect};
            far = far && dist2(p[0], p[1], end[0], end[1]) > gap * gap;
        }
        if (far) decal_stamp(p);
        return;
    }
    // A centre drag moves the selected centre onto the mouse and shifts every marked decal by the
    // same dx, dz. A handle drag turns them by the difference between the angle toward the mouse
    // and the current angle.
    float dx = 0, dz = 0, turn = 0;
    if (e->drag == EDIT_DRAG_FIRST) {
        dx = p[0] - d->x, dz = p[1] - d->z;
    } else {
        float ax = p[0] - d->x, az = p[1] - d->z;
        if (ax == 0 && az == 0) return;
        turn = atan2f(-ax, -az) - d->angle;
    }
    float cx = d->x, cz = d->z, c = cosf(turn), s = sinf(turn);
    for (int i = 0; i < g_track.decal_count; i++) {
        if (i != e->decal && !decal_marked(i)) continue;
        Decal *m = &g_track.decals[i];
        // Each decal is marked stale at its old place and again at its new one, so both areas are
        // made again.
        decal_stale(m);
        if (turn != 0) {
            // Turned about the selected decal.
            float rx = m->x - cx, rz = m->z - cz;
            // This rotates about the selected centre in the same sense as angle += turn. The
            // selected decal itself has rx = rz = 0 and stays in place.
            m->x = cx + rx * c + rz * s;
            m->z = cz - rx * s + rz * c;
            m->angle += turn;
        }
        m->x += dx, m->z += dz;
        decal_stale(m);
    }
}

// The selected and marked decals scale about the selected centre, both in place and in size. '{'
// and '}' use 15/16 and 16/15, so one press each way brings size 16 to 15 and back to 16.
static void decals_scale(float factor) {
    EditorState *e = &g_editor;
    if (e->decal < 0 || e->decal >= g_track.decal_count) return;
    const Decal *sel = &g_track.decals[e->decal];
    float cx = sel->x, cz = sel->z;
    for (int i = 0; i < g_track.decal_count; i++) {
        if (i != e->decal && !decal_marked(i)) continue;
        Decal *m = &g_track.decals[i];
        decal_stale(m);
        m->x = cx + (m->x - cx) * factor;
        m->z = cz + (m->z - cz) * factor;
        m->size *= factor;
        decal_stale(m);
    }
}

// Marks ("m", "M") or deletes ("x", "X") the decals within reach of p.
static void decals_within(const float p[2], float reach, bool remove) {
    EditorState *e = &g_editor;
    // The walk goes from the highest index down, so removing index i does not shift the decals
    // still to be visited.
    for (int i = g_track.decal_count - 1; i >= 0; i--) {
        const Decal *d = &g_track.decals[i];
        if (!decal_visible(i) || dist2(p[0], p[1], d->x, d->z) > reach * reach) continue;
        // Removal drops the marks and keeps the selection index pointing at the same decal, or
        // clears it.
        if (remove) {
            decal_stale(d);
            decal_remove(&g_track, i);
            e->marked_count = 0;
            if (e->decal == i) e->decal = -1;
            else if (e->decal > i) e->decal--;
        } else if (!decal_marked(i) && i != e->decal && e->marked_count < EDITOR_MARKED_MAX) {
            e->marked[e->marked_count++] = i;
        } else if (decal_marked(i)) {
            for (int k = 0; k < e->marked_count; k++)
                if (e->marked[k] == i) e->marked[k] = e->marked[--e->marked_count];
        }
    }
}

// --- tiles --------------------------------------------------------------------------------

bool tile_corners(int tile, int out[4]) {
    if (tile < 0 || tile >= g_terrain.tile_count) return false;
    int32_t code = g_terrain.tiles[tile].corner_code;
    if (code < 0) return false;
    // The code packs a "from" material in bits 16-23 and a "to" material in bits 8-15, and each of
    // the low four bits picks "to" for one corner. Code 0x030503 has from 3, to 5 and mask 3,
    // which gives NW 3, NE 3, SW 5, SE 5. A negative code has no corners.
    int from = (code >> 16) & 0xff, to = (code >> 8) & 0xff, mask = code & 15;
    static const int bits[4] = {8, 4, 2, 1};   // north-west, north-east, south-west, south-east
    for (int c = 0; c < 4; c++) out[c] = mask & bits[c] ? to : from;
    return true;
}

static int tile_with_corners(const int want[4]) {
    // The first tile with exactly these four corners is returned, or -1 when none has them.
    for (int t = 0; t < g_terrain.tile_count; t++) {
        int c[4];
        if (tile_corners(t, c) && c[0] == want[0] && c[1] == want[1] && c[2] == want[2] && c[3] == want[3]) return t;
    }
    return -1;
}

// The tile to paint: the widget's, or one of the tiles sharing its corner
// code (its other pictures) at random.
static int tile_to_paint(int tile) {
    // This relies on a valid tile, which editor_paint_tiles checks. Tiles sharing the code (the
    // tile itself included) are collected. With three of them, (random >> 16) % 3 picks one.
    int32_t code = g_terrain.tiles[tile].corner_code;
    int same[TERRAIN_MAX_TILES], n = 0;
    for (int t = 0; t < g_terrain.tile_count; t++)
        if (g_terrain.tiles[t].corner_code == code) same[n++] = t;
    if (n <= 1 || code < 0) return tile;
    g_editor.random = g_editor.random * 1664525u + 1013904223u;
    return same[(g_editor.random >> 16) % (uint32_t)n];
}

static void paint_one(int u, int v, int tile) {
    Terrain *t = &g_terrain;
    // The map holds r × r cells with r = 2^k, stored row by row along v.
    int r = 1 << t->k;
    t->tile_map[(size_t)v * r + u] = (uint8_t)tile_to_paint(tile);
    int painted[4];
    // Neighbours are adjusted only when the painted tile's north-west and south-east corners
    // match. That corner's material is then carried into the touching corners around it.
    if (!tile_corners(tile, painted) || painted[0] != painted[3]) return;
    int material = painted[0];
    // Each neighbour's mask selects its corners that touch the painted cell, with v growing
    // southward. The east neighbour (du 1, dv 0) gets 10 = NW|SW; the north-west one (du -1, dv
    // -1) gets 1 = SE; the painted cell itself gets 0 and is skipped.
    static const int masks[3][3] = {{1, 3, 2}, {5, 0, 10}, {4, 12, 8}};   // [dv + 1][du + 1]
    static const int bits[4] = {8, 4, 2, 1};
    for (int dv = -1; dv <= 1; dv++) {
        for (int du = -1; du <= 1; du++) {
            int mask = masks[dv + 1][du + 1], nu = u + du, nv = v + dv;
            if (mask == 0 || nu < 0 || nv < 0 || nu >= r || nv >= r) continue;
            uint8_t *cell = &t->tile_map[(size_t)nv * r + nu];
            int have[4], want[4];
            if (!tile_corners(*cell, have)) continue;
            // A neighbour becomes the first tile whose corners match with the touching ones set to
            // the material. It is left as it is when it already matches or no such tile exists;
            // unlike the painted cell, it is not varied at random.
            for (int c = 0; c < 4; c++) want[c] = mask & bits[c] ? material : have[c];
            if (memcmp(have, want, sizeof have) == 0) continue;
            int next = tile_with_corners(want);
            if (next >= 0) *cell = (uint8_t)next;
        }
    }
}

void editor_paint_tiles(const float a[2], const float b[2], float radius) {
    Terrain *t = &g_terrain;
    int tile = (int)g_editor.w.tile.value;
    // Nothing is painted without a map, on locked terrain, with the widget's tile out of range or
    // without a positive spacing.
    if (!t->tile_map || t->locked || tile < 0 || tile >= t->tile_count || !(t->spacing > 0)) return;
    int r = 1 << t->k;
    float s = t->spacing;
    float ax = b[0] - a[0], az = b[1] - a[1], len2 = ax * ax + az * az;
    // Cell u covers world 2su .. 2s(u + 1). The box is widened by the radius and one cell, then
    // clamped to the map. Example: s 1, radius 3, a = b = (10, 10) gives u0 = floor(7 / 2) - 1 = 2
    // and u1 = ceil(13 / 2) = 7.
    int u0 = (int)floorf((fminf(a[0], b[0]) - radius) / (2 * s)) - 1, u1 = (int)ceilf((fmaxf(a[0], b[0]) + radius) / (2 * s));
    int v0 = (int)floorf((fminf(a[1], b[1]) - radius) / (2 * s)) - 1, v1 = (int)ceilf((fmaxf(a[1], b[1]) + radius) / (2 * s));
    u0 = u0 < 0 ? 0 : u0, v0 = v0 < 0 ? 0 : v0;
    u1 = u1 >= r ? r - 1 : u1, v1 = v1 >= r ? r - 1 : v1;
    bool changed = false;
    for (int v = v0; v <= v1; v++) {
        for (int u = u0; u <= u1; u++) {
            float cx = (2 * u + 1) * s, cz = (2 * v + 1) * s;
            // A cell is painted when its centre lies within the radius of segment a-b: the centre
            // is projected onto the segment, clamped to its ends, and the distance checked. When a
            // equals b this becomes a test against a single point.
            float f = len2 > 0 ? ((cx - a[0]) * ax + (cz - a[1]) * az) / len2 : 0;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            if (dist2(cx, cz, a[0] + f * ax, a[1] + f * az) > radius * radius) continue;
            paint_one(u, v, tile);
            changed = true;
        }
    }
    if (!changed) return;
    t->edited = true;
    // Tile cells are marked stale in grid steps, two per cell. The range is widened to cover the
    // neighbours that paint_one may change, from 2 × u0 - 2 up to 2 × u1 + 4.
    terrain_mark_stale(2 * u0 - 2, 2 * v0 - 2, 2 * u1 + 4, 2 * v1 + 4);
    g_editor.map_stamp++;
    g_editor_tiles_edited = true;
}

// --- the modes' clicks and keys --------------------------------------------------------

void editor_object_click(const float p[2]) {
    // Modes other than these four ignore the click; editor_object_drag dispatches the same way.
    switch (g_editor.mode) {
    case EDIT_TIMING_GATE: gate_click(p); break;
    case EDIT_BILLBOARDS: billboard_click(p); break;
    case EDIT_STATUES: statue_click(p); break;
    case EDIT_DECALS: decal_click(p); break;
    default: break;
    }
}

void editor_object_drag(const float p[2]) {
    switch (g_editor.mode) {
    case EDIT_TIMING_GATE: gate_drag(p); break;
    case EDIT_BILLBOARDS: billboard_drag(p); break;
    case EDIT_STATUES: statue_drag(p); break;
    case EDIT_DECALS: decal_drag(p); break;
    default: break;
    }
}

void editor_object_release() {
    EditorState *e = &g_editor;
    // Ending the press ends any drag and any decal chain, so the next drag away starts from the
    // selected decal.
    e->drag = EDIT_DRAG_NONE;
    e->stamped = false;
}

bool editor_object_key(int character, bool delete_key) {
    EditorState *e = &g_editor;
    float p[2];
    // Each key acts at the world point under the mouse. The return value tells whether the current
    // mode used the key.
    editor_screen_to_world((float)e->mouse_x, (float)e->mouse_y, p);
    float pick = editor_pick_radius(), brush = editor_brush_radius();
    bool remove = delete_key || character == 'x';
    switch (e->mode) {
    case EDIT_BILLBOARDS:
        if (!remove) return false;
        // The search starts at index 0. After a removal the selection index is kept pointing at
        // the same billboard, or cleared.
        if (int i = billboard_under(p, -1); i >= 0) {
            billboard_remove(&g_track, i);
            if (e->billboard == i) e->billboard = -1;
            else if (e->billboard > i) e->billboard--;
        }
        return true;
    case EDIT_STATUES:
        // On locked terrain the statue keys are taken but do nothing.
        if (g_terrain.locked && (remove || character == 'd' || character == 'i')) return true;
        if (remove) {
            if (int i = statue_under(p); i >= 0) {
                statue_remove(&g_track, i);
                if (e->statue == i) e->statue = -1;
                else if (e->statue > i) e->statue--;
                g_terrain.edited = true;
                track_objects_rebuild();
            }
            return true;
        }
        if (character == 'd') statue_duplicate(p);
        else if (character == 'i') statues_interpolate();
        else return false;
        return true;
    case EDIT_DECALS:
        // Lower-case keys act within the pick radius and upper-case ones within the brush radius;
        // the delete key acts like 'x'.
        if (remove) decals_within(p, pick, true);
        else if (character == 'X') decals_within(p, brush, true);
        else if (character == 'd') decal_stamp(p);
        else if (character == 'm') decals_within(p, pick, false);
        else if (character == 'M') decals_within(p, brush, false);
        else if (character == '{') decals_scale(15.0f / 16.0f);
        else if (character == '}') decals_scale(16.0f / 15.0f);
        else return false;
        return true;
    default: return false;
    }
}
