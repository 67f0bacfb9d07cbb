// The editor's height tools: the brushes (raise, lower, smooth, smudge and
// the four gradient modes), snap, the gradient profiles and the undo ring.
// Every brush reads the snapshot heights (the field at the last commit), so
// one stroke never feeds on itself: passing over the same spot again moves
// it no further than the stroke's target.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "editor/editor.h"
#include "track/terrain.h"

// Brush passes write g_terrain.heights but read g_editor.snapshot_heights, the field as it was at
// the last commit, reset or undo, so a pass measures every change from that fixed base. After a
// pass changes points, heights_changed widens the extremes, relights the touched rectangle, bumps
// the version and sets pending. editor_commit then copies the field into the snapshot and pushes a
// full level (heights, shading and any normal map) into the undo ring, and editor_undo steps the
// ring back and restores it. editor_undo_reset sizes the ring and seeds both the snapshot and the
// first level. Gradient profiles are made of straight pieces, or cubic Hermite curves where
// segment is 1.
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// --- gradients ------------------------------------------------------------------------

float gradient_length(const EditorGradient *g) {
    float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
    return sqrtf(dx * dx + dz * dz);
}

// The dot product with the axis, divided by its length, is the signed distance along the axis:
// negative behind start, above the length past end. Example: start (0,0), end (10,0), p (4,3)
// gives 40 / 10 = 4. A zero-length axis gives 0.
float gradient_linear_distance(const EditorGradient *g, const float p[2]) {
    float len = gradient_length(g);
    if (!(len > 0)) return 0;
    return ((p[0] - g->start[0]) * (g->end[0] - g->start[0]) + (p[1] - g->start[1]) * (g->end[1] - g->start[1])) /
           len;
}

// Points level with or ahead of start get their plain distance from start, and points behind it
// get their distance from the axis line (cross product over length). Example: start (0,0), end
// (10,0): p (4,3) gives 5, and p (-2,3) gives |0 - 30| / 10 = 3.
float gradient_radial_distance(const EditorGradient *g, const float p[2]) {
    float ax = g->end[0] - g->start[0], az = g->end[1] - g->start[1];
    float px = p[0] - g->start[0], pz = p[1] - g->start[1];
    float len = sqrtf(ax * ax + az * az);
    if (px * ax + pz * az >= 0 || !(len > 0)) return sqrtf(px * px + pz * pz);
    return fabsf(px * az - pz * ax) / len;
}

// The slope of the straight piece from point i to i + 1.
static float chord_slope(const EditorGradient *g, int i) {
    // A zero run, from two points at the same distance, gives slope 0 rather than a division by
    // zero.
    float run = g->distance[i + 1] - g->distance[i];
    return run > 0 ? (g->height[i + 1] - g->height[i]) / run : 0;
}

// The slope a curve takes at point k: the chord at the ends; inside, the
// straight piece beside it (before first), else the mean of the two.
static float point_slope(const EditorGradient *g, int k) {
    int last = g->count - 1;
    if (k <= 0) return chord_slope(g, 0);
    if (k >= last) return chord_slope(g, last - 1);
    if (g->segment[k - 1] != 1) return chord_slope(g, k - 1);
    if (g->segment[k] != 1) return chord_slope(g, k);
    return 0.5f * (chord_slope(g, k - 1) + chord_slope(g, k));
}

float gradient_profile(const EditorGradient *g, float t) {
    if (g->count <= 0) return 0;
    // Outside the points the profile stays flat: the first height before distance[0], the last
    // height past the final point.
    if (t <= g->distance[0] || g->count == 1) return g->height[0];
    int last = g->count - 1;
    if (t >= g->distance[last]) return g->height[last];
    int i = 0;
    while (i < last - 1 && t >= g->distance[i + 1]) i++;
    float run = g->distance[i + 1] - g->distance[i];
    // A zero-length piece returns its far height without dividing.
    if (!(run > 0)) return g->height[i + 1];
    float u = (t - g->distance[i]) / run;
    float h0 = g->height[i], h1 = g->height[i + 1];
    if (g->segment[i] != 1) return h0 + u * (h1 - h0);
    // The slopes are scaled by the run into tangents for u in 0..1. Example: h0 0, h1 10, run 10,
    // both slopes 1: m0 = m1 = 10, and u = 0.5 gives 0 + 1.25 + 5 - 1.25 = 5, the same as the
    // straight piece.
    float m0 = point_slope(g, i) * run, m1 = point_slope(g, i + 1) * run;
    float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * h0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * h1 + (u3 - u2) * m1;
}

// The far point sits at the current axis length, so this must run after start and end are set.
void gradient_flatten(EditorGradient *g) {
    g->count = 2;
    g->distance[0] = 0;
    g->distance[1] = gradient_length(g);
    g->height[0] = g->height[1] = 0;
    g->segment[0] = g->segment[1] = 0;
}

// Capacity starts at 8 and doubles, with at most EDITOR_GRADIENTS_MAX gradients. If realloc fails,
// the old array and count stay as they were and -1 is returned. On success the old count is
// returned as the new index.
int gradient_add(const float start[2], const float end[2]) {
    EditorState *e = &g_editor;
    if (e->gradient_count >= EDITOR_GRADIENTS_MAX) return -1;
    if (e->gradient_count == e->gradient_capacity) {
        int room = e->gradient_capacity ? 2 * e->gradient_capacity : 8;
        EditorGradient *grown = (EditorGradient *)realloc(e->gradients, sizeof(EditorGradient) * (size_t)room);
        if (!grown) return -1;
        e->gradients = grown;
        e->gradient_capacity = room;
    }
    EditorGradient *g = &e->gradients[e->gradient_count];
    // Zeroing first leaves the unused point slots and segments at 0.
    memset(g, 0, sizeof *g);
    g->start[0] = start[0], g->start[1] = start[1];
    g->end[0] = end[0], g->end[1] = end[1];
    gradient_flatten(g);
    return e->gradient_count++;
}

// The new point goes after every point at an equal or smaller distance, so distances stay
// ascending. Example: distances {0, 10, 20} and d = 10 give at = 2. It copies the segment flag of
// the point before it, so splitting a curve leaves both halves curved. Returns -1 when full.
int gradient_insert_point(EditorGradient *g, float d, float h) {
    if (g->count >= EDITOR_GRADIENT_POINTS_MAX) return -1;
    int at = 0;
    while (at < g->count && g->distance[at] <= d) at++;
    for (int k = g->count; k > at; k--) {
        g->distance[k] = g->distance[k - 1];
        g->height[k] = g->height[k - 1];
        g->segment[k] = g->segment[k - 1];
    }
    g->distance[at] = d;
    g->height[at] = h;
    g->segment[at] = at > 0 ? g->segment[at - 1] : 0;
    g->count++;
    return at;
}

void gradient_delete_point(EditorGradient *g, int index) {
    // An index out of range is ignored.
    if (index < 0 || index >= g->count) return;
    for (int k = index; k + 1 < g->count; k++) {
        g->distance[k] = g->distance[k + 1];
        g->height[k] = g->height[k + 1];
        g->segment[k] = g->segment[k + 1];
    }
    g->count--;
}

// Douglas-Peucker over the samples first..last: keeps the sample farthest
// from the chord while it lies beyond the tolerance.
static void simplify(const float *d, const float *h, int first, int last, float tolerance, uint8_t *keep) {
    // Nothing to test when there is no sample between first and last. worst starts at the
    // tolerance, so only a gap beyond it picks a sample to keep, and then both halves are split
    // again.
    if (last - first < 2) return;
    float run = d[last] - d[first];
    int far = -1;
    float worst = tolerance;
    for (int k = first + 1; k < last; k++) {
        float line = h[first] + (run > 0 ? (d[k] - d[first]) / run : 0) * (h[last] - h[first]);
        float gap = fabsf(h[k] - line);
        if (gap > worst) worst = gap, far = k;
    }
    if (far < 0) return;
    keep[far] = 1;
    simplify(d, h, first, far, tolerance, keep);
    simplify(d, h, far, last, tolerance, keep);
}

void gradient_from_terrain(EditorGradient *g) {
    const Terrain *t = &g_terrain;
    float len = gradient_length(g);
    if (!t->heights || !(len > 0)) {
        gradient_flatten(g);
        return;
    }
    // Samples are spaced half a grid spacing apart. Example: length 100 ft, spacing 10 ft gives
    // ceil(20) + 1 = 21 samples, 5 ft apart. The count is capped so every kept sample fits in the
    // profile.
    int samples = (int)ceilf(len / (t->spacing * 0.5f)) + 1;
    if (samples > EDITOR_GRADIENT_POINTS_MAX) samples = EDITOR_GRADIENT_POINTS_MAX;
    if (samples < 2) samples = 2;
    float *d = (float *)mem_alloc(sizeof(float) * (size_t)samples);
    float *h = (float *)mem_alloc(sizeof(float) * (size_t)samples);
    uint8_t *keep = (uint8_t *)mem_calloc((size_t)samples, 1);
    for (int k = 0; k < samples; k++) {
        float f = (float)k / (float)(samples - 1);
        d[k] = f * len;
        h[k] = terrain_height(g->start[0] + f * (g->end[0] - g->start[0]), g->start[1] + f * (g->end[1] - g->start[1]));
    }
    // Both ends are always kept. The tolerance of 1/8192 ft keeps almost every bend, and every
    // kept piece is straight.
    keep[0] = keep[samples - 1] = 1;
    simplify(d, h, 0, samples - 1, 1.0f / 8192.0f, keep);
    g->count = 0;
    for (int k = 0; k < samples; k++) {
        if (!keep[k]) continue;
        g->distance[g->count] = d[k];
        g->height[g->count] = h[k];
        g->segment[g->count] = 0;
        g->count++;
    }
    free(d);
    free(h);
    free(keep);
}

// --- brushes ----------------------------------------------------------------------------

// Distance of p from the segment a-b.
static float segment_distance(const float a[2], const float b[2], float px, float pz) {
    // u is clamped so points past either end measure to the nearer end. A zero-length stroke (a
    // equal to b) measures to a.
    float ax = b[0] - a[0], az = b[1] - a[1];
    float len2 = ax * ax + az * az;
    float u = len2 > 0 ? ((px - a[0]) * ax + (pz - a[1]) * az) / len2 : 0;
    u = clampf(u, 0, 1);
    float dx = px - (a[0] + u * ax), dz = pz - (a[1] + u * az);
    return sqrtf(dx * dx + dz * dz);
}

// The snapshot surface at a world point (bilinear between grid points, the
// edge points beyond the grid).
static float snapshot_height(float x, float z) {
    const Terrain *t = &g_terrain;
    const float *s = g_editor.snapshot_heights;
    // Grid indices are clamped, and i and j are capped at n - 2 so i + 1 and j + 1 stay inside the
    // grid. Example: n = 5 and x = 4 spacings give fi 4, i 3, a 1, which is the edge point itself.
    float fi = clampf(x / t->spacing, 0, (float)(t->n - 1)), fj = clampf(z / t->spacing, 0, (float)(t->n - 1));
    int i = (int)fi, j = (int)fj;
    if (i >= t->n - 1) i = t->n - 2;
    if (j >= t->n - 1) j = t->n - 2;
    float a = fi - i, b = fj - j;
    size_t at = (size_t)j * t->n + i;
    float top = s[at] + a * (s[at + 1] - s[at]);
    float bottom = s[at + t->n] + a * (s[at + t->n + 1] - s[at + t->n]);
    return top + b * (bottom - top);
}

// Smooth: the mean of the snapshot heights over a disc of r grid points.
static float disc_mean(int ci, int cj, int r) {
    const Terrain *t = &g_terrain;
    double sum = 0;
    int count = 0;
    // Rows run from -r + 1 to r - 1, each with its rounded half-width, clipped at the grid edges.
    // Example: r = 2 gives 3 rows of 5 points; r = 1 gives only the centre point.
    for (int dj = -r + 1; dj <= r - 1; dj++) {
        int j = cj + dj;
        if (j < 0 || j >= t->n) continue;
        int reach = (int)lround(sqrt((double)r * r - (double)dj * dj));
        int i0 = ci - reach < 0 ? 0 : ci - reach, i1 = ci + reach >= t->n ? t->n - 1 : ci + reach;
        for (int i = i0; i <= i1; i++) {
            sum += g_editor.snapshot_heights[(size_t)j * t->n + i];
            count++;
        }
    }
    return count ? (float)(sum / count) : g_editor.snapshot_heights[(size_t)cj * t->n + ci];
}

// After heights changed inside the rectangle: the extremes, the light, the
// version, and the message.
static void heights_changed(int i0, int j0, int i1, int j1) {
    // The extremes only widen here, while editor_undo scans them again in full. The relight goes
    // one point past the rectangle because the neighbours' slopes change too.
    Terrain *t = &g_terrain;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float h = t->heights[(size_t)j * t->n + i];
            if (h > t->max_height) t->max_height = h;
            if (h < t->min_height) t->min_height = h;
        }
    }
    t->edited = true;
    terrain_relight_track(i0 - 1, j0 - 1, i1 + 1, j1 + 1);
    t->version++;
    g_editor.pending = true;
    g_editor.map_stamp++;
    editor_message("Update needed!");
}

void editor_brush_pass(const float a[2], const float b[2]) {
    EditorState *e = &g_editor;
    Terrain *t = &g_terrain;
    if (!t->heights || !e->snapshot_heights || t->locked) return;
    int mode = e->mode;
    // Only the raise, lower, smooth, smudge and four gradient modes brush; Snap goes through
    // editor_snap.
    if (mode < EDIT_RAISE || mode > EDIT_GRADIENT_RADIAL_ADD || mode == EDIT_SNAP) return;
    bool gradient_mode = mode >= EDIT_GRADIENT_LINEAR_PAINT;
    const EditorGradient *g =
        e->gradient >= 0 && e->gradient < e->gradient_count ? &e->gradients[e->gradient] : nullptr;
    if (gradient_mode && !g) return;
    // Full weight lies inside Ri, the radius times Focus. From Ri to R the weight falls 1 to 0
    // along 2u³ - 3u² + 1. Example: R 10, Ri 5, d 7.5 gives u 0.5 and w 0.5.
    float R = editor_brush_radius(), Ri = R * (float)e->w.focus.value, amount = editor_brush_amount();
    if (!(R > 0)) return;
    int top = t->n - 1;
    float s = t->spacing;
    // The stroke's bounding box, grown by R and clipped to the grid. It is empty when the stroke
    // lies wholly off the field.
    int i0 = (int)floorf((fminf(a[0], b[0]) - R) / s), i1 = (int)ceilf((fmaxf(a[0], b[0]) + R) / s);
    int j0 = (int)floorf((fminf(a[1], b[1]) - R) / s), j1 = (int)ceilf((fmaxf(a[1], b[1]) + R) / s);
    i0 = i0 < 0 ? 0 : i0, j0 = j0 < 0 ? 0 : j0;
    i1 = i1 > top ? top : i1, j1 = j1 > top ? top : j1;
    if (i0 > i1 || j0 > j1) return;
    // Smooth's disc radius in grid points is the amount rounded, from 1 to 1024. limit is the
    // fraction of the way a gradient mode moves in one pass.
    int smooth_r = (int)lround(amount);
    smooth_r = smooth_r < 1 ? 1 : smooth_r > 1024 ? 1024 : smooth_r;
    float limit = clampf(amount, 0, 1);
    bool changed = false;
    // Starts inverted so the first changed point sets the rectangle.
    int ci0 = top, cj0 = top, ci1 = 0, cj1 = 0;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float px = i * s, pz = j * s;
            float d = segment_distance(a, b, px, pz);
            if (d > R) continue;
            float w = 1;
            if (d >= Ri && R > Ri) {
                float u = (d - Ri) / (R - Ri);
                w = 2 * u * u * u - 3 * u * u + 1;
            }
            size_t at = (size_t)j * t->n + i;
            // h0 is the snapshot height and h the current one.
            float h0 = e->snapshot_heights[at], h = t->heights[at], target = h0;
            float p[2] = {px, pz};
            switch (mode) {
            case EDIT_RAISE: target = h0 + amount; break;
            case EDIT_LOWER: target = h0 - amount; break;
            case EDIT_SMOOTH: target = disc_mean(i, j, smooth_r); break;
            case EDIT_SMUDGE: {
                // Samples of the snapshot surface behind the point along the drag.
                float sum = 0;
                for (int k = 1; k <= 4; k++) {
                    float back = R * 0.125f * k;
                    sum += snapshot_height(px - e->smudge_dir[0] * back, pz - e->smudge_dir[1] * back);
                }
                target = sum / 4;
                break;
            }
            case EDIT_GRADIENT_LINEAR_PAINT: target = gradient_profile(g, gradient_linear_distance(g, p)); break;
            case EDIT_GRADIENT_LINEAR_ADD: target = h0 + gradient_profile(g, gradient_linear_distance(g, p)); break;
            case EDIT_GRADIENT_RADIAL_PAINT: target = gradient_profile(g, gradient_radial_distance(g, p)); break;
            case EDIT_GRADIENT_RADIAL_ADD: target = h0 + gradient_profile(g, gradient_radial_distance(g, p)); break;
            default: break;
            }
            float n = h0 + (target - h0) * w;
            if (e->w.submode.index == SUBMODE_RAISE_ONLY && n < h0) n = h0;
            if (e->w.submode.index == SUBMODE_LOWER_ONLY && n > h0) n = h0;
            // Skipped unless the new value lies farther from the snapshot than the current height.
            // This is why passes never stack: raising by 4 at full weight sets h0 + 4, and the
            // next pass finds |4| not above |4|. A point already moved farther keeps its larger
            // change.
            if (!(fabsf(n - h0) > fabsf(h - h0))) continue;
            if (gradient_mode) {
                // A limited step a pass, never past the target.
                float step = limit * (n - h0);
                float moved = h + step;
                n = (step > 0) == (moved > n) ? n : moved;
            }
            // A non-finite result is skipped.
            if (n == h || !std::isfinite(n)) continue;
            t->heights[at] = n;
            changed = true;
            ci0 = i < ci0 ? i : ci0, ci1 = i > ci1 ? i : ci1;
            cj0 = j < cj0 ? j : cj0, cj1 = j > cj1 ? j : cj1;
        }
    }
    // Only the rectangle of points that changed is passed on.
    if (changed) heights_changed(ci0, cj0, ci1, cj1);
}

void editor_snap(float x, float z) {
    EditorState *e = &g_editor;
    Terrain *t = &g_terrain;
    if (!t->heights || !e->snapshot_heights || t->locked) return;
    float amount = editor_brush_amount();
    int level = 0;
    while (level < t->k + 1 && t->spacing * (float)(1 << level) < amount) level++;
    int m = 1 << level, top = t->n - 1;
    int ci = (int)floorf(x / t->spacing), cj = (int)floorf(z / t->spacing);
    // The block is aligned to multiples of m, and floor keeps negative positions aligned.
    int I0 = (int)floorf((float)ci / m) * m, J0 = (int)floorf((float)cj / m) * m;
    // A block that would run past the last grid point is left unchanged.
    if (I0 < 0 || J0 < 0 || I0 + m > top || J0 + m > top) return;
    const float *s = e->snapshot_heights;
    float h00 = s[(size_t)J0 * t->n + I0], h10 = s[(size_t)J0 * t->n + I0 + m];
    float h01 = s[(size_t)(J0 + m) * t->n + I0], h11 = s[(size_t)(J0 + m) * t->n + I0 + m];
    // The block's checkerboard parity is passed to terrain_cell_height along with the four
    // snapshot corners.
    bool even = ((I0 / m) + (J0 / m)) % 2 == 0;
    bool changed = false;
    for (int j = J0; j <= J0 + m; j++) {
        for (int i = I0; i <= I0 + m; i++) {
            float h = terrain_cell_height(h00, h10, h01, h11, (float)(i - I0) / m, (float)(j - J0) / m, even);
            float *p = &t->heights[(size_t)j * t->n + i];
            if (*p != h) *p = h, changed = true;
        }
    }
    if (changed) heights_changed(I0, J0, I0 + m, J0 + m);
}

// --- undo -------------------------------------------------------------------------------

static void snapshot_push() {
    // Each slot's buffers are allocated once and reused; the normal map is copied only when the
    // terrain has one. The slot at undo_index is written and the index advances, so a full ring
    // overwrites its oldest level while the count stays at undo_levels.
    EditorState *e = &g_editor;
    const Terrain *t = &g_terrain;
    size_t points = (size_t)t->n * t->n;
    EditorSnapshot *s = &e->undo[e->undo_index];
    if (!s->heights) s->heights = (float *)mem_alloc(points * sizeof(float));
    if (!s->shading) s->shading = (uint8_t *)mem_alloc(points * 3);
    memcpy(s->heights, t->heights, points * sizeof(float));
    memcpy(s->shading, t->shading, points * 3);
    if (t->normal_map) {
        if (!s->normal_map) s->normal_map = (uint8_t *)mem_alloc(points * 3);
        memcpy(s->normal_map, t->normal_map, points * 3);
    }
    e->undo_index = (e->undo_index + 1) % e->undo_levels;
    if (e->undo_count < e->undo_levels) e->undo_count++;
}

void editor_undo_reset() {
    EditorState *e = &g_editor;
    // One level costs a float plus 6 bytes (shading and normal map) per point. The level count is
    // 768 MB divided by that, clamped to 2..8. Example: n 4097 gives about 160 MB a level, so 4
    // levels.
    double level_mb = (double)g_terrain.n * g_terrain.n * (sizeof(float) + 6) / (1024.0 * 1024.0);
    int levels = (int)(EDITOR_UNDO_BUDGET_MB / (level_mb > 0 ? level_mb : 1));
    e->undo_levels = levels > EDITOR_UNDO_LEVELS ? EDITOR_UNDO_LEVELS : levels < 2 ? 2 : levels;
    // Earlier levels are dropped, and the current field becomes the only one held.
    e->undo_index = e->undo_count = 0;
    size_t points = (size_t)g_terrain.n * g_terrain.n;
    memcpy(e->snapshot_heights, g_terrain.heights, points * sizeof(float));
    snapshot_push();
}

void editor_commit() {
    EditorState *e = &g_editor;
    // Does nothing unless heights changed. Refreshing the snapshot makes the next stroke build on
    // this field.
    if (!e->pending || !g_terrain.heights) return;
    e->pending = false;
    memcpy(e->snapshot_heights, g_terrain.heights, (size_t)g_terrain.n * g_terrain.n * sizeof(float));
    snapshot_push();
}

void editor_undo() {
    EditorState *e = &g_editor;
    Terrain *t = &g_terrain;
    // Pending edits are committed first, so the undo goes back to the state before them.
    if (e->pending) editor_commit();
    // A count of 1 means only the current state is held.
    if (e->undo_count <= 1 || !t->heights) {
        editor_message("No more undo levels!");
        return;
    }
    // The index steps back onto the current state's slot, which the next push will overwrite, and
    // the slot before it is restored. Example: after a reset and two commits the index is 3 and
    // the count 3; undo makes them 2 and 2 and restores slot 1.
    e->undo_index = (e->undo_index + e->undo_levels - 1) % e->undo_levels;
    e->undo_count--;
    const EditorSnapshot *s = &e->undo[(e->undo_index + e->undo_levels - 1) % e->undo_levels];
    size_t points = (size_t)t->n * t->n;
    memcpy(e->snapshot_heights, s->heights, points * sizeof(float));
    memcpy(t->heights, s->heights, points * sizeof(float));
    memcpy(t->shading, s->shading, points * 3);
    if (t->normal_map && s->normal_map) memcpy(t->normal_map, s->normal_map, points * 3);
    // The extremes are scanned again in full, since restored heights may lie inside the old range.
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t p = 1; p < points; p++) lo = fminf(lo, t->heights[p]), hi = fmaxf(hi, t->heights[p]);
    t->min_height = lo, t->max_height = hi;
    t->version++;
    // Shading comes back from the snapshot, so no relight runs here; the whole grid goes to
    // terrain_mark_stale instead.
    terrain_mark_stale(0, 0, t->n - 1, t->n - 1);
    e->map_stamp++;
    editor_message("Undo!");
}

void editor_undo_free() {
    for (EditorSnapshot &s : g_editor.undo) {
        free(s.heights);
        free(s.shading);
        free(s.normal_map);
        // Zeroing each slot makes the next snapshot_push allocate again.
        s = EditorSnapshot{};
    }
}
