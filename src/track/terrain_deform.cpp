// Deformation of the height field: the smooth bump that erosion digs and
// heaps with (and the editor raises and lowers with), the re-lighting of
// what it changed, and the height-field version the renderer follows.
#include <cmath>

#include "track/content.h"
#include "track/terrain.h"

// Rectangles of grid points waiting to be re-lit by terrain_deform_flush:
// deformations next to each other (a bike's samples along its path, a dig
// and its heap) share one.
enum { PENDING_RECTS = 64 };
struct GridRect {
    int i0, j0, i1, j1;
};
static GridRect s_pending[PENDING_RECTS];
static int s_pending_count;

static void relight(const GridRect &r) {
    const Lighting *l = &g_track.lighting;
    TerrainLight light;
    for (int c = 0; c < 3; c++) {
        light.sun[c] = l->sun[c];
        light.sun_color[c] = l->sun_color[c];
        light.ambient[c] = l->ambient[c];
    }
    terrain_relight(r.i0, r.j0, r.i1, r.j1, &light);
}

void terrain_relight_track(int i0, int j0, int i1, int j1) { relight(GridRect{i0, j0, i1, j1}); }

void terrain_deform_flush() {
    for (int k = 0; k < s_pending_count; k++) relight(s_pending[k]);
    s_pending_count = 0;
}

static void pend(GridRect r) {
    for (int k = 0; k < s_pending_count; k++) {
        GridRect &p = s_pending[k];
        if (r.i0 > p.i1 + 1 || r.i1 < p.i0 - 1 || r.j0 > p.j1 + 1 || r.j1 < p.j0 - 1) continue;
        p.i0 = p.i0 < r.i0 ? p.i0 : r.i0;
        p.j0 = p.j0 < r.j0 ? p.j0 : r.j0;
        p.i1 = p.i1 > r.i1 ? p.i1 : r.i1;
        p.j1 = p.j1 > r.j1 ? p.j1 : r.j1;
        return;
    }
    if (s_pending_count == PENDING_RECTS) terrain_deform_flush();
    s_pending[s_pending_count++] = r;
}

// The deformation; the changed points and their neighbours are re-lit at
// once, or with later set, at the next terrain_deform_flush.
static void deform(float x, float z, float radius, float amount, bool later) {
    Terrain *t = &g_terrain;
    if (amount == 0 || !t->heights || !(t->spacing > 0)) return;
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !std::isfinite(amount)) return;
    if (!(radius > 0)) return;
    double rho = radius / t->spacing;
    double cx = x / t->spacing, cz = z / t->spacing;
    int top = t->n - 1;
    // Far outside the grid nothing can be reached; the bounds keep the
    // integers in range.
    if (cx + rho < 0 || cz + rho < 0 || cx - rho > top || cz - rho > top) return;
    // A bump wider than the field reaches every point: the window is held to
    // the grid so the integers stay in range.
    int m = rho > t->n ? t->n + 1 : (int)ceil(rho);
    int w = (int)floor(cx < -1 ? -1 : cx > top + 1 ? top + 1 : cx);
    int v = (int)floor(cz < -1 ? -1 : cz > top + 1 ? top + 1 : cz);
    int i0 = w - m + 1 < 0 ? 0 : w - m + 1, i1 = w + m > top ? top : w + m;
    int j0 = v - m + 1 < 0 ? 0 : v - m + 1, j1 = v + m > top ? top : v + m;
    if (i0 > i1 || j0 > j1 || t->locked) return;
    bool changed = false;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            double d = sqrt((cx - i) * (cx - i) + (cz - j) * (cz - j));
            if (d > rho) continue;
            double s = d / rho;
            double weight = 2 * s * s * s - 3 * s * s + 1;
            float *h = &t->heights[(size_t)j * t->n + i];
            float raised = (float)(*h + amount * weight);
            if (raised == *h) continue;
            *h = raised;
            changed = true;
            if (raised > t->max_height) t->max_height = raised;
            if (raised < t->min_height) t->min_height = raised;
        }
    }
    if (!changed) return;
    t->edited = true;
    // The neighbours' vertex normals change too.
    GridRect lit = {i0 - 1, j0 - 1, i1 + 1, j1 + 1};
    if (later) pend(lit);
    else relight(lit);
    t->version++;
}

void terrain_deform(float x, float z, float radius, float amount) { deform(x, z, radius, amount, false); }

void terrain_deform_later(float x, float z, float radius, float amount) { deform(x, z, radius, amount, true); }
