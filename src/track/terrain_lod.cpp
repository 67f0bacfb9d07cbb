// The level-of-detail errors of the terrain's quadtree: for every node the
// squared distance from its centre within which the renderer must split it.
//
// Level 0 is one node over the whole field; level d has 2^d x 2^d nodes of
// W = (N - 1) / 2^d cells a side; level k nodes are one tile square. A node's
// own error comes from the largest vertical gap between the field and the
// node's two triangles; a parent's value also covers its children and the
// level-(d+1) nodes beside them, so that neighbouring leaves never differ by
// more than one level and the mesh has no cracks.
//
// The computation runs in slices (terrain_lod_update) so that a deformed
// field is re-measured a little every frame without stalling one; the slice
// position lives in the record. The load runs it without a limit.
//
// Owns nothing: it writes the record's lod_error_next and swaps it in.
#include <climits>
#include <cmath>
#include <cstring>

#include "track/terrain.h"

static const float HALF_DIAGONAL = 0.7071068f;       // half a node's diagonal per unit of side
static const float NEIGHBOUR_DISTANCE = 1.5811388f;  // sqrt(10)/2: parent centre to a child's neighbour
static const float SMALLEST_DETAIL = 1e-6f;
static const int NODE_WORK = 10;                     // work charged per node besides its points

// The stored value of node (a, b) of level d, or 0 outside the field.
static float node_value(const float *values, int d, int a, int b) {
    int side = 1 << d;
    if (a < 0 || b < 0 || a >= side || b >= side) return 0.0f;
    return values[terrain_lod_level_start(d) + a + b * side];
}

// The grid points of row j (0..w, inside the node) that belong to one of the
// node's two triangles, as the inclusive column range first..last (empty when
// last < first). The triangles split the square like the cells: along the
// rising diagonal when a + b is even, and a point on the diagonal belongs to
// the first triangle, so every point is measured exactly once.
static void triangle_row(bool even, int triangle, int w, int j, int *first, int *last) {
    if (even) {
        if (triangle == 0) *first = j, *last = w;      // b <= a
        else *first = 0, *last = j - 1;
    } else {
        if (triangle == 0) *first = 0, *last = w - j;  // a + b <= 1
        else *first = w - j + 1, *last = w;
    }
}

// The largest |H - plane| over the columns first..last of grid row j of the
// node at (i0, j0), the plane being that triangle's.
static float row_gap(const Terrain *t, int i0, int j0, int w, int j, int first, int last, bool even) {
    const float *h = t->heights;
    size_t n = (size_t)t->n;
    float h00 = h[j0 * n + i0], h10 = h[j0 * n + i0 + w];
    float h01 = h[(j0 + w) * n + i0], h11 = h[(j0 + w) * n + i0 + w];
    float step = 1.0f / (float)w;   // exact: w is a power of two
    float b = (float)j * step;
    const float *row = h + (size_t)(j0 + j) * n + i0;
    float gap = 0.0f;
    for (int i = first; i <= last; i++) {
        float plane = terrain_cell_height(h00, h10, h01, h11, (float)i * step, b, even);
        float diff = fabsf(row[i] - plane);
        if (diff > gap) gap = diff;
    }
    return gap;
}

// The stored value of node (a, b) of level d from its gap and, below the
// root's leaves, from the finished level d + 1.
static float node_error(const Terrain *t, const float *next, int d, int a, int b, float gap) {
    // The level-(d+1) nodes beside the 2 x 2 children, from the first child.
    static const int k_beside[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    float detail = t->detail_factor > SMALLEST_DETAIL ? t->detail_factor : SMALLEST_DETAIL;
    float node_size = t->world_size / (float)(1 << d);
    float reach = gap / detail + HALF_DIAGONAL * node_size;
    float value = reach * reach;
    if (d < t->k) {
        int ca = 2 * a, cb = 2 * b;
        float m = 0.0f;
        for (int c = 0; c < 4; c++) value = fmaxf(value, node_value(next, d + 1, ca + (c & 1), cb + (c >> 1)));
        for (const int *o : k_beside) m = fmaxf(m, node_value(next, d + 1, ca + o[0], cb + o[1]));
        float neighbour = sqrtf(m) + NEIGHBOUR_DISTANCE * node_size * 0.5f;
        value = fmaxf(value, neighbour * neighbour);
    }
    return value;
}

static void lod_start(Terrain *t) {
    t->lod_version = -t->version;
    t->lod_level = t->k;
    t->lod_row = 0;
    t->lod_column = 0;
    t->lod_node_row = 0;
    t->lod_triangle = 0;
    t->lod_partial = 0.0f;
}

// Runs the computation in progress until it finishes (true) or the budget
// is used up between two rows (false).
static bool lod_run(Terrain *t, int budget) {
    t->lod_budget = budget > 0 ? budget : INT64_MAX;
    float *next = t->lod_error_next;
    while (t->lod_level >= 0) {
        int d = t->lod_level;
        int side = 1 << d;
        int w = (t->n - 1) >> d;
        while (t->lod_row < side) {
            while (t->lod_column < side) {
                int a = t->lod_column, b = t->lod_row;
                bool even = ((a + b) & 1) == 0;
                // Measure the node row by row, first triangle then second;
                // stop between rows when the work is used up.
                while (t->lod_triangle < 2) {
                    while (t->lod_node_row <= w) {
                        if (t->lod_budget <= 0) return false;
                        int first, last;
                        triangle_row(even, t->lod_triangle, w, t->lod_node_row, &first, &last);
                        if (last >= first) {
                            float gap = row_gap(t, a * w, b * w, w, t->lod_node_row, first, last, even);
                            if (gap > t->lod_partial) t->lod_partial = gap;
                            t->lod_budget -= last - first + 1;
                        }
                        t->lod_node_row++;
                    }
                    t->lod_triangle++;
                    t->lod_node_row = 0;
                }
                next[terrain_lod_level_start(d) + a + b * side] = node_error(t, next, d, a, b, t->lod_partial);
                t->lod_budget -= NODE_WORK;
                t->lod_triangle = 0;
                t->lod_partial = 0.0f;
                t->lod_column++;
            }
            t->lod_column = 0;
            t->lod_row++;
        }
        t->lod_row = 0;
        t->lod_level--;
    }
    float *swap = t->lod_error;
    t->lod_error = t->lod_error_next;
    t->lod_error_next = swap;
    t->lod_version = -t->lod_version;
    return true;
}

bool terrain_lod_update(Terrain *t, int budget) {
    if (!t->heights || !t->lod_error || !t->lod_error_next) return true;
    if (t->lod_version == t->version) return true;
    // A finished computation for an older version, or none yet: start over.
    // (A loaded field's version is at least 1, so a negative value always
    // means a computation in progress.)
    if (t->lod_version >= 0) lod_start(t);
    return lod_run(t, budget) && t->lod_version == t->version;
}

void terrain_lod_compute(Terrain *t) {
    if (!t->heights || !t->lod_error || !t->lod_error_next) return;
    lod_start(t);
    lod_run(t, 0);
    // A field with version 0 (built by hand) still counts as done.
    t->lod_version = t->version;
}
