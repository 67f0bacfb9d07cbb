// Terrain rendering: each frame the split flags of the quadtree are rebuilt
// for the camera (large nodes, the forced ground-texture windows, then the
// error test), and the flagged nodes are drawn near to far as triangle fans
// around their centres. A fan's edge midpoint is there exactly when the
// neighbour across that edge is split too, so both sides of every edge agree
// and the mesh has no cracks. An unsplit child is covered by its parent's fan
// over that quadrant.
//
// Owns: the fan vertex buffer (one fan of at most 10 vertices), the
// per-frame camera cell and view octant, the bound-texture memory of the
// frame and g_terrain_stats.
// Never: allocates while drawing; leaves GL state changed after terrain_draw
// (enables, textures, client arrays and the shader slot are restored).
#include "render/terrain_draw.h"

#include <GL/gl.h>
#include <cstring>

#include "render/gl_ext.h"
#include "render/ground_cache.h"
#include "render/shaders.h"
#include "render/view.h"
#include "track/terrain.h"

TerrainDrawStats g_terrain_stats;

enum {
    FAN_VERTICES = 10,        // centre, eight ring points and the ring's first again
    BLOCK_LEVELS_BELOW = 6,   // a node of level k - 6 has the size of a block texture
};

// The ring of a fan in half-node steps (x, z): midpoints at even directions,
// corners at odd ones; quadrant q spans directions 2q .. 2q + 2.
static const int k_ring[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// The child (x, z) under quadrant q of the ring.
static const int k_quadrant_child[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// The state of one terrain_draw call.
struct DrawFrame {
    const Terrain *t;
    float camera[3];
    float view[3];            // the view direction (minus the camera's third axis)
    int cell_x, cell_z;       // the camera's grid cell
    int octant;               // bit 0: view x >= 0, bit 1: y >= 0, bit 2: z >= 0
    bool immediate;
    bool shaders;
    // What is bound now: 0 untextured (shading colours), 1 textured.
    int textured;             // -1 before the first fan
    TextureId color, normal, specular;
    // The texture of the node being drawn.
    bool has_texture;
    int tex_i0, tex_j0;       // grid origin of the texture
    float tex_scale;          // 1 / cells
};

static DrawFrame s_frame;

// The fan buffer, shared by every fan of every frame.
static float s_positions[FAN_VERTICES][3];
static float s_coords[FAN_VERTICES][2];
static uint8_t s_colors[FAN_VERTICES][4];
static int s_count;

// --- split flags ---------------------------------------------------------------

static inline int node_index(int d, int a, int b) { return terrain_lod_level_start(d) + a + (b << d); }

static inline bool flag_get(const Terrain *t, int index) { return (t->node_flags[index >> 3] >> (index & 7)) & 1; }
static inline void flag_set(Terrain *t, int index) { t->node_flags[index >> 3] |= (uint8_t)(1 << (index & 7)); }

static inline bool inside(int d, int a, int b) {
    int side = 1 << d;
    return a >= 0 && b >= 0 && a < side && b < side;
}

bool terrain_node_split(const Terrain *t, int d, int a, int b) {
    if (!t->node_flags || d < 0 || d > t->k || !inside(d, a, b)) return false;
    return flag_get(t, node_index(d, a, b));
}

// Step 1: every node as large as a block texture or larger (levels 0 to
// k - 6), and node (0, 0) of level k - 5, which follows them in flat order.
// Smaller fields have no block level: only the root.
static void force_large_nodes(Terrain *t) {
    int count = t->k >= BLOCK_LEVELS_BELOW - 1 ? terrain_lod_level_start(t->k - (BLOCK_LEVELS_BELOW - 1)) + 1 : 1;
    int whole = count >> 3;
    memset(t->node_flags, 0xff, (size_t)whole);
    for (int index = whole * 8; index < count; index++) flag_set(t, index);
}

// Step 2: around the camera's cell, the nodes of the size of each ground
// texture level's textures are split over that level's window, each window
// widened where needed so that the finer one lies strictly inside it. Then a
// drawn node never straddles a window border, and the neighbours of a forced
// node always have split parents.
static void force_windows(Terrain *t, int cx, int cz) {
    int prev_x0 = -1, prev_x1 = -1, prev_z0 = -1, prev_z1 = -1;
    for (int i = t->k; i >= 1; i--) {
        int b = t->k - i;
        int side = 1 << i;
        int tx = ground_window_origin(cx, b, t->k);
        int tz = ground_window_origin(cz, b, t->k);
        int x1 = tx + 4 + (2 * tx + 8 == prev_x1 ? 1 : 0);
        int z1 = tz + 4 + (2 * tz + 8 == prev_z1 ? 1 : 0);
        int x0 = tx - (2 * tx == prev_x0 ? 1 : 0);
        int z0 = tz - (2 * tz == prev_z0 ? 1 : 0);
        if (x1 > side) x1 = side;
        if (z1 > side) z1 = side;
        if (x0 < 0) x0 = 0;
        if (z0 < 0) z0 = 0;
        for (int z = z0; z < z1; z++) {
            for (int x = x0; x < x1; x++) flag_set(t, node_index(i, x, z));
        }
        prev_x0 = x0, prev_x1 = x1, prev_z0 = z0, prev_z1 = z1;
    }
}

// Step 3: from the root, a node splits when its error reaches beyond its
// horizontal distance from the camera; split nodes above level k are visited
// further.
static void split_by_error(Terrain *t, const float camera[3], int d, int a, int b) {
    int index = node_index(d, a, b);
    float half = (float)((t->n - 1) >> d) * 0.5f * t->spacing;
    float dx = (float)(2 * a + 1) * half - camera[0];
    float dz = (float)(2 * b + 1) * half - camera[2];
    if (t->lod_error[index] > dx * dx + dz * dz) flag_set(t, index);
    if (d == t->k || !flag_get(t, index)) return;
    for (int c = 0; c < 4; c++) split_by_error(t, camera, d + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
}

static inline int floor_cell(float v, float spacing) {
    float f = v / spacing;
    int i = (int)f;
    return (float)i > f ? i - 1 : i;
}

void terrain_subdivide(Terrain *t, const float camera[3]) {
    if (!t->node_flags || !t->lod_error || t->k < 0) return;
    memset(t->node_flags, 0, ((size_t)terrain_lod_node_count(t->k) + 7) / 8);
    force_large_nodes(t);
    force_windows(t, floor_cell(camera[0], t->spacing), floor_cell(camera[2], t->spacing));
    split_by_error(t, camera, 0, 0, 0);
}

// --- fans -----------------------------------------------------------------------

static void fan_vertex(int i, int j) {
    const DrawFrame *f = &s_frame;
    const Terrain *t = f->t;
    size_t at = (size_t)j * t->n + i;
    float *p = s_positions[s_count];
    p[0] = (float)i * t->spacing;
    p[1] = t->heights[at];
    p[2] = (float)j * t->spacing;
    uint8_t *c = s_colors[s_count];
    if (f->has_texture) {
        s_coords[s_count][0] = (float)(i - f->tex_i0) * f->tex_scale;
        s_coords[s_count][1] = (float)(j - f->tex_j0) * f->tex_scale;
        c[0] = c[1] = c[2] = 255;
    } else {
        // No ground texture (yet): the baked light (2b/255) on a mid grey,
        // which is the shading byte itself; lit ground stays short of white
        // so the relief shows.
        const uint8_t *sh = t->shading ? t->shading + at * 3 : nullptr;
        for (int m = 0; m < 3; m++) c[m] = sh ? sh[m] : 128;
        s_coords[s_count][0] = s_coords[s_count][1] = 0.0f;
    }
    c[3] = 255;
    s_count++;
}

static void fan_flush() {
    if (s_count < 3) {
        s_count = 0;
        return;
    }
    if (s_frame.immediate) {
        glBegin(GL_TRIANGLE_FAN);
        for (int v = 0; v < s_count; v++) {
            glColor4ubv(s_colors[v]);
            glTexCoord2fv(s_coords[v]);
            glVertex3fv(s_positions[v]);
        }
        glEnd();
    } else {
        glDrawArrays(GL_TRIANGLE_FAN, 0, s_count);
    }
    g_terrain_stats.fans++;
    g_terrain_stats.triangles += s_count - 2;
    s_count = 0;
}

// Whether the fan of node (a, b) at level d shows the midpoint of the edge
// in ring direction dir (even): when the node across it is split or outside.
static bool midpoint_shown(int d, int a, int b, int dir) {
    int na = a + k_ring[dir][0], nb = b + k_ring[dir][1];
    if (!inside(d, na, nb)) return true;
    return flag_get(s_frame.t, node_index(d, na, nb));
}

// Appends ring direction dir of the node whose centre is (ci, cj) and half
// side h; midpoints only when shown (or forced: the ends of a quadrant run).
static void ring_vertex(int d, int a, int b, int ci, int cj, int h, int dir, bool force) {
    dir &= 7;
    if ((dir & 1) == 0 && !force && !midpoint_shown(d, a, b, dir)) return;
    fan_vertex(ci + k_ring[dir][0] * h, cj + k_ring[dir][1] * h);
}

// Binds the node's ground texture (or the untextured fallback) and sets the
// texture coordinate origin for its vertices.
static void use_node_texture(int i0, int j0, int cells) {
    DrawFrame *f = &s_frame;
    GroundTexture tex;
    bool ready = ground_texture_for(i0, j0, cells, &tex) && tex.color != 0 && tex.cells > 0;
    f->has_texture = ready;
    if (!ready) {
        if (f->textured != 0) {
            if (f->shaders) shader_use(SHADER_FIXED);
            glDisable(GL_TEXTURE_2D);
            f->textured = 0;
        }
        return;
    }
    f->tex_i0 = i0 / tex.cells * tex.cells;
    f->tex_j0 = j0 / tex.cells * tex.cells;
    f->tex_scale = 1.0f / (float)tex.cells;
    if (f->textured != 1) {
        glEnable(GL_TEXTURE_2D);
        if (f->shaders) shader_use(SHADER_TERRAIN);
        f->textured = 1;
    }
    bool use_maps = f->shaders && g_glf.ActiveTextureARB;
    if (tex.color != f->color || (use_maps && (tex.normal != f->normal || tex.specular != f->specular))) {
        if (use_maps) {
            g_glf.ActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, tex.normal);
            g_glf.ActiveTextureARB(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, tex.specular);
            g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
        }
        glBindTexture(GL_TEXTURE_2D, tex.color);
        f->color = tex.color;
        f->normal = tex.normal;
        f->specular = tex.specular;
        g_terrain_stats.texture_changes++;
    }
}

// The fans of node (a, b) at level d over the quadrants whose bit is set in
// mask (all four: the full fan). A run of neighbouring quadrants is one fan.
static void draw_quadrants(int d, int a, int b, unsigned mask) {
    const Terrain *t = s_frame.t;
    int w = (t->n - 1) >> d, h = w / 2;
    int i0 = a * w, j0 = b * w, ci = i0 + h, cj = j0 + h;
    use_node_texture(i0, j0, w);
    if (mask == 15) {
        fan_vertex(ci, cj);
        for (int dir = 1; dir <= 9; dir++) ring_vertex(d, a, b, ci, cj, h, dir, false);
        fan_flush();
        return;
    }
    for (int q = 0; q < 4; q++) {
        // A run starts at a set quadrant whose predecessor in ring order is clear.
        if (!(mask >> q & 1) || (mask >> ((q + 3) & 3) & 1)) continue;
        int last = q;
        while ((mask >> ((last + 1) & 3) & 1) && ((last + 1) & 3) != q) last++;
        fan_vertex(ci, cj);
        int first_dir = 2 * q, last_dir = 2 * last + 2;
        for (int dir = first_dir; dir <= last_dir; dir++) {
            ring_vertex(d, a, b, ci, cj, h, dir, dir == first_dir || dir == last_dir);
        }
        fan_flush();
    }
}

// Whether the node's box lies wholly behind the plane through the camera
// across the view direction: its corner furthest along the view is behind.
static bool behind_camera(int d, int a, int b) {
    const DrawFrame *f = &s_frame;
    const Terrain *t = f->t;
    float side = (float)((t->n - 1) >> d) * t->spacing;
    float x = (float)(a + (f->octant & 1)) * side;
    float y = (f->octant & 2) ? t->max_height : t->min_height;
    float z = (float)(b + ((f->octant >> 2) & 1)) * side;
    float along = (x - f->camera[0]) * f->view[0] + (y - f->camera[1]) * f->view[1] + (z - f->camera[2]) * f->view[2];
    return along < 0.0f;
}

static void draw_node(int d, int a, int b) {
    const Terrain *t = s_frame.t;
    if (behind_camera(d, a, b)) return;
    if (d == t->k) {
        draw_quadrants(d, a, b, 15);
        return;
    }
    unsigned split = 0;
    for (int q = 0; q < 4; q++) {
        if (flag_get(t, node_index(d + 1, 2 * a + k_quadrant_child[q][0], 2 * b + k_quadrant_child[q][1]))) {
            split |= 1u << q;
        }
    }
    if (split == 0) {
        draw_quadrants(d, a, b, 15);
        return;
    }
    // Near to far: the camera's quadrant, its two neighbours, the opposite.
    float half = (float)((t->n - 1) >> d) * 0.5f * t->spacing;
    int nx = s_frame.camera[0] >= (float)(2 * a + 1) * half ? 1 : 0;
    int nz = s_frame.camera[2] >= (float)(2 * b + 1) * half ? 1 : 0;
    const int order[4][2] = {{nx, nz}, {1 - nx, nz}, {nx, 1 - nz}, {1 - nx, 1 - nz}};
    unsigned unsplit = 15u & ~split;
    bool fans_drawn = false;
    for (const int *o : order) {
        int q = o[0] == 0 ? (o[1] == 0 ? 0 : 1) : (o[1] == 0 ? 3 : 2);
        if (split >> q & 1) {
            draw_node(d + 1, 2 * a + o[0], 2 * b + o[1]);
        } else if (!fans_drawn) {
            // The unsplit quadrants go out together, at the nearest of them.
            draw_quadrants(d, a, b, unsplit);
            fans_drawn = true;
        }
    }
}

// --- the frame --------------------------------------------------------------------

void terrain_draw(const float camera[3], const float rotation[9]) {
    memset(&g_terrain_stats, 0, sizeof g_terrain_stats);
    Terrain *t = &g_terrain;
    if (!t->heights || !t->node_flags || !t->lod_error) return;
    DrawFrame *f = &s_frame;
    memset(f, 0, sizeof *f);
    f->t = t;
    for (int m = 0; m < 3; m++) {
        f->camera[m] = camera[m];
        f->view[m] = -rotation[6 + m];
    }
    f->cell_x = floor_cell(camera[0], t->spacing);
    f->cell_z = floor_cell(camera[2], t->spacing);
    f->octant = (f->view[0] >= 0.0f ? 1 : 0) | (f->view[1] >= 0.0f ? 2 : 0) | (f->view[2] >= 0.0f ? 4 : 0);
    f->immediate = g_render_flags.immediate_mode;
    f->shaders = g_render_flags.terrain_shaders;
    f->textured = -1;

    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    int slot = shader_current();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4ub(255, 255, 255, 255);
    if (!f->immediate) {
        if (g_glf.ClientActiveTextureARB) g_glf.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, s_positions);
        glTexCoordPointer(2, GL_FLOAT, 0, s_coords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_colors);
    }

    terrain_subdivide(t, camera);
    s_count = 0;
    draw_node(0, 0, 0);

    shader_use(slot);
    glPopClientAttrib();
    glPopAttrib();
    ground_cache_next_frame();
}

void terrain_lod_refresh() {
    if (!g_terrain.heights) return;
    terrain_lod_compute(&g_terrain);
    low_detail_refresh(1);
    ground_cache_invalidate();
}
