// The ground texture cache: which textures exist, which are ready or stale,
// the level windows that follow the camera, the decal bins, the low-detail
// pieces that carry the shading (or the normal map) to the GPU. The GPU
// composition of update methods 2 and 3 lives in ground_render.cpp, the CPU
// composition of method 1 in ground_compose.cpp.
//
// Owns: s_cache (built at the first update after each terrain load, by the
// terrain's serial; emptied by ground_cache_free) and every GL texture in it.
// Never: leaves the caller's viewport, matrices, enables, blending, depth
// state, texture unit, program or framebuffer changed; renders outside the
// field; renders more than one texture set a frame after the block pass.
#include "render/ground_cache.h"
#include "render/terrain_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/console.h"
#include "common/memory.h"
#include "platform/log.h"
#include "render/gl_ext.h"
#include "render/shaders.h"
#include "render/view.h"
#include "track/content.h"
#include "track/terrain.h"

// Counters bumped as textures render and pieces refresh; render_set records the last level and
// cells it rendered.
GroundCacheStats g_ground_stats;

#include "render/ground_internal.h"

static GroundCache s_cache;
// Starts at 1 and skips 0 on wrap, because 0 means not stale in slots and fresh in blocks, and
// blocks use -1 for never rendered. A smaller positive stamp went stale earlier.
static uint32_t s_frame_stamp = 1;
static bool s_ati_checked;   // whole process: the renderer string was looked at
bool g_ground_split_decals;  // whole process: the decal split workaround is on

// --- textures -------------------------------------------------------------------

static bool mipmaps_possible(int method) {
    // Software builds every level on the CPU. Direct needs GenerateMipmapEXT. The copy method
    // depends on automatic mipmap generation, which texture_new turns on for it.
    if (method == TERRAIN_UPDATE_SOFTWARE) return true;
    if (method == TERRAIN_UPDATE_DIRECT) return g_glf.GenerateMipmapEXT != nullptr;
    return g_gl.generate_mipmap;
}

// Uploads size x size RGB as level 0 and, with CPU mipmaps, every smaller
// level averaged down; sub: into the existing texture.
static void texture_fill(const GroundCache *c, const uint8_t *rgb, bool sub) {
    // The copy method gets its smaller levels from GL_GENERATE_MIPMAP_SGIS, so only level 0 is
    // uploaded for it.
    bool chain = c->mipmaps && c->method != TERRAIN_UPDATE_COPY;
    int size = c->size;
    const uint8_t *level = rgb;
    // Smaller levels alternate between the two halves of the scratch buffer.
    uint8_t *halves[2] = {c->buffer, c->buffer + (size_t)c->size * c->size * 3};
    int next = 0;
    // The pushed client pixel-store state keeps the caller's unpack settings. Alignment 1 with row
    // length 0 matches tightly packed 3-byte texels.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (int l = 0;; l++) {
        if (sub) glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, level);
        else glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, level);
        if (!chain || size == 1) break;
        ground_mip_halve(level, size, 3, halves[next]);
        level = halves[next];
        next ^= 1;
        size /= 2;
    }
    glPopClientAttrib();
}

// A texture of the cache's size with the given first contents.
static GLuint texture_new(const GroundCache *c, const uint8_t *rgb) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Without mipmaps only level 0 exists, so the minifying filter must not use levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c->mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (c->mipmaps && c->method == TERRAIN_UPDATE_COPY) {
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    }
    texture_fill(c, rgb, false);
    return id;
}

static void set_delete(GroundSet *s) {
    // Zero names are skipped, and zeroing the set afterwards makes a second call delete nothing.
    GLuint ids[3] = {s->color, s->normal, s->specular};
    for (GLuint id : ids) {
        if (id) glDeleteTextures(1, &id);
    }
    memset(s, 0, sizeof *s);
}

// A set of the first contents: colour as given, a flat lit normal and no
// specular.
static void set_new(const GroundCache *c, GroundSet *s, const uint8_t *color, const uint8_t *normal,
                    const uint8_t *specular) {
    // Without shaders the normal and specular names stay 0, as callers pass a zeroed set.
    s->color = texture_new(c, color);
    if (c->shaders) {
        s->normal = texture_new(c, normal);
        s->specular = texture_new(c, specular);
    }
}

static void fill_rgb(uint8_t *out, size_t texels, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < texels; i++) out[3 * i] = r, out[3 * i + 1] = g, out[3 * i + 2] = b;
}

// The checkerboard a level's textures show until rendered: squares 64 >> l
// texels wide, the white darker for coarser levels.
static void checkerboard(uint8_t *out, int size, int level) {
    // At level 0 squares are 64 texels, at level 3 they are 8. At level 0, texel (70, 10) lies in
    // square (1, 0), an odd sum, so it is white 255; texel (10, 10) is black.
    static const uint8_t k_white[GROUND_LEVELS] = {255, 212, 170, 127, 85, 42};
    int square = 64 >> level;
    for (int v = 0; v < size; v++) {
        for (int u = 0; u < size; u++) {
            uint8_t value = ((u / square + v / square) & 1) ? k_white[level] : 0;
            uint8_t *p = out + ((size_t)v * size + u) * 3;
            p[0] = p[1] = p[2] = value;
        }
    }
}

// --- low-detail pieces ----------------------------------------------------------

static int pow2_at_least(int v, int cap) {
    // Doubles from 1 while below both v and cap: v 200 with cap 256 gives 256, and v 600 with cap
    // 256 stops at 256.
    int p = 1;
    while (p < v && p < cap) p *= 2;
    return p;
}

// The first grid point texel 0 of piece p holds.

// Rebuilds texels x0..x1, y0..y1 of piece (p, q) from the shading (or the
// normal map) and uploads them.
static void piece_upload(GroundCache *c, const Terrain *t, int p, int q, int x0, int y0, int x1, int y1) {
    // Grid indices are piece_base plus the texel offset, clamped to 0..n-1, so margin texels
    // beyond the field repeat the edge point. Rows are packed w texels apart, matching unpack
    // alignment 1 and row length 0. The piece texture stays bound; callers restore the binding.
    LowDetailPiece *piece = &c->pieces[q * c->piece_side + p];
    const uint8_t *src = c->shaders ? t->normal_map : t->shading;
    int top = t->n - 1;
    int w = x1 - x0 + 1;
    for (int y = y0; y <= y1; y++) {
        int j = piece_base(q) + y;
        j = j < 0 ? 0 : j > top ? top : j;
        uint8_t *out = c->piece_pixels + (size_t)(y - y0) * w * 3;
        for (int x = x0; x <= x1; x++, out += 3) {
            int i = piece_base(p) + x;
            i = i < 0 ? 0 : i > top ? top : i;
            memcpy(out, src + ((size_t)j * t->n + i) * 3, 3);
        }
    }
    glBindTexture(GL_TEXTURE_2D, piece->texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, y1 - y0 + 1, GL_RGB, GL_UNSIGNED_BYTE, c->piece_pixels);
    glPopClientAttrib();
}

static void pieces_build(GroundCache *c, const Terrain *t) {
    // k 9 gives 1024 cells and (8 + 2) / 3 = 3 pieces a side; k 7 gives 256 cells and 1 piece.
    int cells = 2 << c->k;
    // Fields under 128 cells would get no piece from (cells/128 + 2) / 3.
    c->piece_side = (cells / 128 + 2) / 3;
    if (c->piece_side < 1) c->piece_side = 1;
    int count = c->piece_side * c->piece_side;
    c->pieces = (LowDetailPiece *)mem_calloc((size_t)count, sizeof(LowDetailPiece));
    c->piece_pixels = (uint8_t *)mem_alloc((size_t)LOW_DETAIL_MAX * LOW_DETAIL_MAX * 3);
    // Column p covers the cells left after p steps plus a margin on each side, rounded up to a
    // power of two and capped at LOW_DETAIL_MAX. A piece is sides[p] wide and sides[q] high.
    int sides[64];
    for (int p = 0; p < c->piece_side && p < 64; p++) {
        sides[p] = pow2_at_least(cells - LOW_DETAIL_STEP * p + 2 * LOW_DETAIL_MARGIN, LOW_DETAIL_MAX);
    }
    for (int q = 0; q < c->piece_side; q++) {
        for (int p = 0; p < c->piece_side; p++) {
            LowDetailPiece *piece = &c->pieces[q * c->piece_side + p];
            piece->width = sides[p];
            piece->height = sides[q];
            glGenTextures(1, &piece->texture);
            glBindTexture(GL_TEXTURE_2D, piece->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Storage is allocated empty, then filled over the whole piece by piece_upload.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, piece->width, piece->height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
            piece_upload(c, t, p, q, 0, 0, piece->width - 1, piece->height - 1);
        }
    }
}

// --- decal bins -------------------------------------------------------------------

static bool decal_usable(const Decal *d) {
    // Rejects any non-finite field, a size or aspect that is not positive, and a product that
    // overflows, so bounds and bins only see finite rectangles.
    float v[5] = {d->x, d->z, d->angle, d->size, d->aspect};
    for (float f : v) {
        if (!std::isfinite(f)) return false;
    }
    return d->size > 0.0f && d->aspect > 0.0f && std::isfinite(d->size * d->aspect);
}

// The world rectangle a decal's rotated rectangle fits in: x0, z0, x1, z1.
static void decal_bounds(const Decal *d, double b[4]) {
    // The rectangle is size * aspect long along the angle and size wide. Its axis-aligned half
    // extents mix both lengths by |cos| and |sin|. Size 2 and aspect 3 give ex 3, ez 1 at angle 0,
    // and ex 1, ez 3 after a quarter turn.
    double ca = std::fabs(std::cos(d->angle)), sa = std::fabs(std::sin(d->angle));
    double la = (double)d->size * d->aspect, lb = d->size;
    double ex = (ca * la + sa * lb) * 0.5, ez = (sa * la + ca * lb) * 0.5;
    b[0] = d->x - ex, b[1] = d->z - ez, b[2] = d->x + ex, b[3] = d->z + ez;
}

static int bin_of(double v, double world) {
    // A world size that is not positive, or is NaN, sends everything to bin 0. Otherwise the index
    // is clamped to 0..GROUND_BIN_SIDE-1, so points outside the field land in edge bins. Half the
    // world size falls in bin floor(GROUND_BIN_SIDE / 2).
    if (!(world > 0.0)) return 0;
    double f = std::floor(v / world * GROUND_BIN_SIDE);
    return f < 0 ? 0 : f > GROUND_BIN_SIDE - 1 ? GROUND_BIN_SIDE - 1 : (int)f;
}

// Each bin lists, ascending, the decals whose bounding rectangle overlaps it.
static void bins_build(GroundCache *c, const Terrain *t) {
    // A two-pass counting sort. Pass 0 counts entries per bin. Pass 1 turns the counts into
    // bin_start offsets (one entry more than there are bins) and writes decal indices there.
    // Decals are visited in ascending order in both passes, so each bin's list ascends. Each
    // allocation has one spare element, so none is zero-sized when there are no decals.
    const Decal *decals = g_track.decals;
    c->decal_count = decals ? g_track.decal_count : 0;
    int counts[GROUND_BIN_SIDE * GROUND_BIN_SIDE] = {};
    for (int pass = 0; pass < 2; pass++) {
        int fill[GROUND_BIN_SIDE * GROUND_BIN_SIDE];
        if (pass == 1) {
            c->bin_start[0] = 0;
            for (int b = 0; b < GROUND_BIN_SIDE * GROUND_BIN_SIDE; b++) {
                c->bin_start[b + 1] = c->bin_start[b] + counts[b];
                fill[b] = c->bin_start[b];
            }
            c->bin_items = (int *)mem_alloc(((size_t)c->bin_start[GROUND_BIN_SIDE * GROUND_BIN_SIDE] + 1) * sizeof(int));
        }
        for (int i = 0; i < c->decal_count; i++) {
            if (!decal_usable(&decals[i])) continue;
            double b[4];
            decal_bounds(&decals[i], b);
            int bx0 = bin_of(b[0], t->world_size), bx1 = bin_of(b[2], t->world_size);
            int bz0 = bin_of(b[1], t->world_size), bz1 = bin_of(b[3], t->world_size);
            for (int z = bz0; z <= bz1; z++) {
                for (int x = bx0; x <= bx1; x++) {
                    int bin = z * GROUND_BIN_SIDE + x;
                    if (pass == 0) counts[bin]++;
                    else c->bin_items[fill[bin]++] = i;
                }
            }
        }
    }
    // decal_taken starts all zero, and decals_over needs it all zero between calls.
    c->decal_taken = (uint8_t *)mem_calloc((size_t)c->decal_count + 1, 1);
    c->decal_list = (int *)mem_alloc(((size_t)c->decal_count + 1) * sizeof(int));
}

// The decals over a grid area, ascending and without duplicates, into
// c->decal_list; returns how many.
static int decals_over(GroundCache *c, const Terrain *t, int cell_x, int cell_z, int cells) {
    // Returns 0 when the track's decals are gone or fewer than when the bins were built, since bin
    // entries index that array.
    if (c->decal_count == 0 || !g_track.decals || g_track.decal_count < c->decal_count) return 0;
    double s = t->spacing;
    // The grid area in world units. The bins it touches are scanned, and each decal's bounds are
    // tested again, because sharing a bin does not mean meeting the area.
    double x0 = cell_x * s, z0 = cell_z * s, x1 = (cell_x + cells) * s, z1 = (cell_z + cells) * s;
    int bx0 = bin_of(x0, t->world_size), bx1 = bin_of(x1, t->world_size);
    int bz0 = bin_of(z0, t->world_size), bz1 = bin_of(z1, t->world_size);
    int found = 0;
    for (int z = bz0; z <= bz1; z++) {
        for (int x = bx0; x <= bx1; x++) {
            int bin = z * GROUND_BIN_SIDE + x;
            for (int k = c->bin_start[bin]; k < c->bin_start[bin + 1]; k++) {
                int i = c->bin_items[k];
                // A decal listed in several bins is taken once.
                if (c->decal_taken[i]) continue;
                double b[4];
                decal_bounds(&g_track.decals[i], b);
                if (b[2] < x0 || b[0] > x1 || b[3] < z0 || b[1] > z1) continue;
                c->decal_taken[i] = 1;
                c->decal_list[found++] = i;
            }
        }
    }
    // Ascending: bins hold ascending lists, but several bins interleave.
    for (int a = 1; a < found; a++) {
        int v = c->decal_list[a], b = a;
        for (; b > 0 && c->decal_list[b - 1] > v; b--) c->decal_list[b] = c->decal_list[b - 1];
        c->decal_list[b] = v;
    }
    // Clears only the flags set above, returning decal_taken to all zero without a full pass.
    for (int a = 0; a < found; a++) c->decal_taken[c->decal_list[a]] = 0;
    return found;
}

// --- building and freeing -----------------------------------------------------------

static void cache_free(GroundCache *c) {
    // Deletes every GL texture and the framebuffer, frees every buffer and zeroes the cache, which
    // clears built. On an already zeroed cache nothing is deleted or freed.
    if (c->blocks) {
        for (int b = 0; b < c->block_side * c->block_side; b++) set_delete(&c->blocks[b].tex);
    }
    for (GroundLevel &level : c->levels) {
        for (GroundSet &s : level.tex) set_delete(&s);
    }
    if (c->pieces) {
        for (int p = 0; p < c->piece_side * c->piece_side; p++) {
            if (c->pieces[p].texture) glDeleteTextures(1, &c->pieces[p].texture);
        }
    }
    if (c->framebuffer && g_glf.DeleteFramebuffersEXT) g_glf.DeleteFramebuffersEXT(1, &c->framebuffer);
    free(c->blocks);
    free(c->pieces);
    free(c->piece_pixels);
    free(c->bin_items);
    free(c->decal_taken);
    free(c->decal_list);
    free(c->buffer);
    free(c->compose);
    memset(c, 0, sizeof *c);
}

static void cache_build(GroundCache *c, const Terrain *t) {
    memset(c, 0, sizeof *c);
    c->built = true;
    c->serial = t->serial;
    c->k = t->k;
    c->n = t->n;
    // The method, texture size, shader use and level range stay fixed until the terrain's serial
    // changes.
    c->method = t->update_method;
    if (c->method == TERRAIN_UPDATE_DIRECT && g_glf.GenFramebuffersEXT) g_glf.GenFramebuffersEXT(1, &c->framebuffer);
    if (c->method == TERRAIN_UPDATE_DIRECT && !c->framebuffer) zolm_log("Can't make the framebuffer object\n");
    c->size = t->ground_texture_size > 0 ? t->ground_texture_size : TERRAIN_GROUND_TEXTURE_SIZE;
    // Shaders need the terrain's flag, its normal map and a GPU update method.
    c->shaders = t->terrain_shaders && t->normal_map && c->method != TERRAIN_UPDATE_SOFTWARE;
    c->mipmaps = g_render_flags.ground_mipmaps && mipmaps_possible(c->method);
    int f = g_render_flags.ground_finest_level;
    // finest is clamped to 0..10. Levels below it, or above k, stay unused.
    c->finest = f < 0 ? 0 : f > 10 ? 10 : f;
    // k 8 gives 4 blocks a side of GROUND_BLOCK_CELLS each; below k 6, one block covers all 2 << k
    // cells.
    c->block_side = c->k >= 6 ? 1 << (c->k - 6) : 1;
    c->block_cells = c->k >= 6 ? GROUND_BLOCK_CELLS : 2 << c->k;

    size_t texels = (size_t)c->size * c->size;
    c->buffer = (uint8_t *)mem_alloc(texels * 6);
    if (c->method == TERRAIN_UPDATE_SOFTWARE) c->compose = (uint8_t *)mem_alloc(texels * 3);
    uint8_t *first = (uint8_t *)mem_alloc(texels * 3);
    uint8_t *normal = (uint8_t *)mem_alloc(texels * 3);
    uint8_t *specular = (uint8_t *)mem_alloc(texels * 3);
    fill_rgb(normal, texels, 128, 255, 128);
    fill_rgb(specular, texels, 0, 255, 255);

    // Each texture_new binds its new texture, so the caller's binding is saved here and restored
    // after the pieces.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Blocks start black and stamped -1, so the next update's block pass renders all of them.
    fill_rgb(first, texels, 0, 0, 0);
    int blocks = c->block_side * c->block_side;
    c->blocks = (GroundBlock *)mem_calloc((size_t)blocks, sizeof(GroundBlock));
    for (int b = 0; b < blocks; b++) {
        set_new(c, &c->blocks[b].tex, first, normal, specular);
        c->blocks[b].stamp = -1;
    }
    for (int l = 0; l < GROUND_LEVELS; l++) {
        GroundLevel *level = &c->levels[l];
        for (LevelSlot &s : level->slot) s.tx = s.tz = -1;
        // span is the number of textures across the field at this level: k 8 at level 2 gives 64
        // textures of 8 cells, 512 cells in all.
        level->used = l >= c->finest && l <= c->k;
        if (!level->used) continue;
        level->span = 1 << (c->k - l);
        // Drawn once per level and shared by all of that level's slot sets as their first
        // contents.
        checkerboard(first, c->size, l);
        for (GroundSet &s : level->tex) set_new(c, &s, first, normal, specular);
    }
    if (c->method != TERRAIN_UPDATE_SOFTWARE) pieces_build(c, t);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    free(first);
    free(normal);
    free(specular);
    bins_build(c, t);
}

// --- rendering one texture set ----------------------------------------------------------

static void render_set(GroundCache *c, const Terrain *t, int level, int cell_x, int cell_z, int cells,
                       const GroundSet *set) {
    // The decal list is gathered once for both paths. Software composes into c->compose and
    // sub-uploads it only when composition succeeds, keeping the caller's binding.
    int decals = decals_over(c, t, cell_x, cell_z, cells);
    if (c->method == TERRAIN_UPDATE_SOFTWARE) {
        GroundArea area = {cell_x, cell_z, cells, c->size};
        if (ground_compose_software(t, g_track.decals, c->decal_list, decals, &area, c->compose)) {
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glBindTexture(GL_TEXTURE_2D, set->color);
            texture_fill(c, c->compose, true);
            glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        }
    } else {
        ground_render_gpu(c, t, cell_x, cell_z, cells, set, decals);
    }
    g_ground_stats.rendered++;
    g_ground_stats.last_level = level;
    g_terrain_stats.decals += decals;
    g_ground_stats.last_cell_x = cell_x;
    g_ground_stats.last_cell_z = cell_z;
}

static void render_block(GroundCache *c, const Terrain *t, int b) {
    int bx = b % c->block_side, bz = b / c->block_side;
    render_set(c, t, GROUND_BLOCK_LEVEL, bx * c->block_cells, bz * c->block_cells, c->block_cells, &c->blocks[b].tex);
    // 0 marks the block fresh, so stamp_textures may now stamp it stale.
    c->blocks[b].stamp = 0;
}

static void render_slot(GroundCache *c, const Terrain *t, int l, int s) {
    GroundLevel *level = &c->levels[l];
    LevelSlot *slot = &level->slot[s];
    // A level-l texture covers 2 << l cells: level 0 covers 2 cells, level 3 covers 16.
    int cells = 2 << l;
    render_set(c, t, l, slot->tx * cells, slot->tz * cells, cells, &level->tex[s]);
    slot->ready = true;
    slot->stale = 0;
}

// --- windows and staleness --------------------------------------------------------------

// Moves every level's window to the camera's cell; a slot whose texture
// changes is not ready until rendered again.
static void windows_move(GroundCache *c, const Terrain *t, const float camera[3]) {
    if (!camera || !std::isfinite(camera[0]) || !std::isfinite(camera[2]) || !(t->spacing > 0.0f)) return;
    double fx = camera[0] / t->spacing, fz = camera[2] / t->spacing;
    // The clamp keeps the floor within int range for any finite camera position.
    const double limit = 1e8;
    fx = fx < -limit ? -limit : fx > limit ? limit : fx;
    fz = fz < -limit ? -limit : fz > limit ? limit : fz;
    int cx = (int)std::floor(fx), cz = (int)std::floor(fz);
    for (int l = GROUND_LEVELS - 1; l >= 0; l--) {
        GroundLevel *level = &c->levels[l];
        if (!level->used) continue;
        level->ox = ground_window_origin(cx, l, c->k);
        level->oz = ground_window_origin(cz, l, c->k);
        for (int s = 0; s < GROUND_SLOTS; s++) {
            int sx = s % GROUND_WINDOW, sz = s / GROUND_WINDOW;
            // The window column that maps to this slot (column x lives in slot x mod 4).
            int x = level->ox + ((sx - level->ox) & (GROUND_WINDOW - 1));
            int z = level->oz + ((sz - level->oz) & (GROUND_WINDOW - 1));
            LevelSlot *slot = &level->slot[s];
            // Columns past the level's span leave the slot empty (-1).
            if (x >= level->span || z >= level->span) x = z = -1;
            // A slot whose column and row are unchanged keeps its texture, readiness and stale
            // stamp.
            if (slot->tx == x && slot->tz == z) continue;
            slot->tx = x;
            slot->tz = z;
            slot->ready = false;
            slot->stale = 0;
        }
    }
}

static inline bool overlaps(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }

// Stamps stale every block and level texture whose grid points meet the
// rectangle (inclusive) and that is not stale already.
static void stamp_textures(GroundCache *c, int i0, int j0, int i1, int j1) {
    // Blocks are stamped only at 0 and slots only when holding a texture and not stale, so an
    // older stamp is never replaced by a newer one. overlaps includes the far edge, so an edit on
    // the border shared by two textures makes both stale.
    int64_t stamp = s_frame_stamp;
    for (int b = 0; b < c->block_side * c->block_side; b++) {
        int x0 = (b % c->block_side) * c->block_cells, z0 = (b / c->block_side) * c->block_cells;
        GroundBlock *block = &c->blocks[b];
        if (block->stamp != 0) continue;   // never rendered, or stale already
        if (overlaps(x0, x0 + c->block_cells, i0, i1) && overlaps(z0, z0 + c->block_cells, j0, j1)) block->stamp = stamp;
    }
    for (int l = 0; l < GROUND_LEVELS; l++) {
        GroundLevel *level = &c->levels[l];
        if (!level->used) continue;
        int cells = 2 << l;
        for (LevelSlot &slot : level->slot) {
            if (slot.tx < 0 || slot.stale != 0) continue;
            int x0 = slot.tx * cells, z0 = slot.tz * cells;
            if (overlaps(x0, x0 + cells, i0, i1) && overlaps(z0, z0 + cells, j0, j1)) slot.stale = stamp;
        }
    }
}

// --- the interface -------------------------------------------------------------------------

void ground_cache_update(const float camera[3]) {
    Terrain *t = &g_terrain;
    GroundCache *c = &s_cache;
    // Without heights, shading or tile map there is nothing to compose, so a built cache is freed.
    if (!t->heights || !t->shading || !t->tile_map) {
        if (c->built) cache_free(c);
        return;
    }
    if (!c->built || c->serial != t->serial) {
        cache_free(c);
        cache_build(c, t);
    }
    // Runs once per process: when the renderer string contains the listed name,
    // g_ground_split_decals is set for the decal code.
    if (!s_ati_checked) {
        s_ati_checked = true;
        const char *renderer = (const char *)glGetString(GL_RENDERER);
        if (renderer && strstr(renderer, "ATI Radeon X1270")) {
            zolm_log("Working around ATI Radeon X1270 bug\n");
            g_ground_split_decals = true;
        }
    }
    // A pending terrain edit is cleared before it is marked, so it is taken once.
    if (t->stale) {
        t->stale = false;
        ground_mark_stale(t->stale_i0, t->stale_j0, t->stale_i1, t->stale_j1);
    }
    // All never-rendered blocks render in this call rather than spread over frames.
    for (int b = 0; b < c->block_side * c->block_side; b++) {
        if (c->blocks[b].stamp == -1) render_block(c, t, b);
    }
    windows_move(c, t, camera);
    // Slots missing a texture come first, coarsest level first. Rendering one returns, so at most
    // one slot renders per frame.
    for (int l = GROUND_LEVELS - 1; l >= c->finest; l--) {
        GroundLevel *level = &c->levels[l];
        if (!level->used) continue;
        for (int s = 0; s < GROUND_SLOTS; s++) {
            if (level->slot[s].tx >= 0 && !level->slot[s].ready) {
                render_slot(c, t, l, s);
                return;
            }
        }
    }
    // Nothing missing: the texture that went stale first.
    int64_t oldest = 0;
    int pick_level = -1, pick = -1;
    for (int l = GROUND_LEVELS - 1; l >= c->finest; l--) {
        GroundLevel *level = &c->levels[l];
        if (!level->used) continue;
        for (int s = 0; s < GROUND_SLOTS; s++) {
            const LevelSlot *slot = &level->slot[s];
            if (slot->tx < 0 || slot->stale <= 0) continue;
            if (oldest == 0 || slot->stale < oldest) oldest = slot->stale, pick_level = l, pick = s;
        }
    }
    for (int b = 0; b < c->block_side * c->block_side; b++) {
        int64_t stamp = c->blocks[b].stamp;
        // Ties keep the slot found first: both tests use strict less-than, and blocks are checked
        // after the slots.
        if (stamp > 0 && (oldest == 0 || stamp < oldest)) oldest = stamp, pick_level = GROUND_BLOCK_LEVEL, pick = b;
    }
    if (pick_level == GROUND_BLOCK_LEVEL) render_block(c, t, pick);
    else if (pick_level >= 0) render_slot(c, t, pick_level, pick);
}

void ground_cache_free() { cache_free(&s_cache); }

// Reversed corners are swapped and the rectangle is clamped to 0..n-1; a rectangle wholly outside
// the field is dropped.
void ground_mark_stale(int i0, int j0, int i1, int j1) {
    GroundCache *c = &s_cache;
    if (!c->built) return;
    if (i0 > i1) std::swap(i0, i1);
    if (j0 > j1) std::swap(j0, j1);
    int top = c->n - 1;
    if (i1 < 0 || j1 < 0 || i0 > top || j0 > top) return;
    i0 = i0 < 0 ? 0 : i0, j0 = j0 < 0 ? 0 : j0;
    i1 = i1 > top ? top : i1, j1 = j1 > top ? top : j1;
    // Software composes from the terrain directly, so its textures are stamped at once. GPU
    // methods mark the overlapping pieces dirty instead, and low_detail_refresh stamps the
    // textures when it uploads the piece.
    if (c->method == TERRAIN_UPDATE_SOFTWARE) {
        stamp_textures(c, i0, j0, i1, j1);
        return;
    }
    for (int q = 0; q < c->piece_side; q++) {
        for (int p = 0; p < c->piece_side; p++) {
            int x0 = piece_base(p), z0 = piece_base(q);
            int x1 = x0 + LOW_DETAIL_STEP + 2 * LOW_DETAIL_MARGIN, z1 = z0 + LOW_DETAIL_STEP + 2 * LOW_DETAIL_MARGIN;
            if (!overlaps(x0, x1, i0, i1) || !overlaps(z0, z1, j0, j1)) continue;
            LowDetailPiece *piece = &c->pieces[q * c->piece_side + p];
            // A piece that is already dirty grows to the union: (10,10)-(20,20) then
            // (15,5)-(30,12) gives (10,5)-(30,20).
            if (!piece->dirty) {
                piece->dirty = true;
                piece->i0 = i0, piece->j0 = j0, piece->i1 = i1, piece->j1 = j1;
            } else {
                piece->i0 = i0 < piece->i0 ? i0 : piece->i0;
                piece->j0 = j0 < piece->j0 ? j0 : piece->j0;
                piece->i1 = i1 > piece->i1 ? i1 : piece->i1;
                piece->j1 = j1 > piece->j1 ? j1 : piece->j1;
            }
        }
    }
}

// Refreshes up to count dirty pieces. The search runs round robin from the piece after the cursor,
// so each dirty piece gets a turn, and it reaches the cursor itself last. It stops early when no
// piece is dirty and restores the texture binding.
void low_detail_refresh(int count) {
    GroundCache *c = &s_cache;
    const Terrain *t = &g_terrain;
    if (!c->built || !c->pieces || t->serial != c->serial || !t->shading) return;
    if (c->shaders && !t->normal_map) return;
    int total = c->piece_side * c->piece_side;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (int done = 0; done < count; done++) {
        int found = -1;
        for (int step = 1; step <= total; step++) {
            int at = (c->cursor + step) % total;
            if (c->pieces[at].dirty) {
                found = at;
                break;
            }
        }
        if (found < 0) break;
        c->cursor = found;
        LowDetailPiece *piece = &c->pieces[found];
        piece->dirty = false;
        // Only what changed: the textures over the rectangle, and its texels.
        stamp_textures(c, piece->i0, piece->j0, piece->i1, piece->j1);
        int p = found % c->piece_side, q = found / c->piece_side;
        int top = t->n - 1;
        // Grid indices become texels relative to piece_base: base 100 with columns 120..140 gives
        // texels 20..40. A rectangle touching the field's edge extends to the piece's edge, so
        // margin texels that repeat the edge point are refreshed too.
        int x0 = piece->i0 == 0 ? 0 : piece->i0 - piece_base(p), x1 = piece->i1 == top ? piece->width - 1 : piece->i1 - piece_base(p);
        int y0 = piece->j0 == 0 ? 0 : piece->j0 - piece_base(q), y1 = piece->j1 == top ? piece->height - 1 : piece->j1 - piece_base(q);
        x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
        x1 = x1 > piece->width - 1 ? piece->width - 1 : x1;
        y1 = y1 > piece->height - 1 ? piece->height - 1 : y1;
        if (x0 <= x1 && y0 <= y1) piece_upload(c, t, p, q, x0, y0, x1, y1);
        g_ground_stats.low_detail_refreshed++;
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// Only level slots are emptied; blocks keep their textures. The next update's windows_move assigns
// the slots again, and they render one per frame.
void ground_cache_invalidate() {
    for (GroundLevel &level : s_cache.levels) {
        for (LevelSlot &slot : level.slot) {
            slot.tx = slot.tz = -1;
            slot.ready = false;
            slot.stale = 0;
        }
    }
}

bool ground_texture_for(int i0, int j0, int cells, GroundTexture *out) {
    const GroundCache *c = &s_cache;
    if (!c->built || i0 < 0 || j0 < 0) return false;
    // Takes the finest used level whose textures cover at least cells and whose slot holds exactly
    // this texture, ready. i0 >> (l + 1) is i0 / (2 << l): i0 37 and j0 5 at level 1 give texture
    // (9, 1) in slot 1 * 4 + 1 = 5.
    for (int l = c->finest; l < GROUND_LEVELS; l++) {
        const GroundLevel *level = &c->levels[l];
        if (!level->used || (2 << l) < cells) continue;
        int x = i0 >> (l + 1), z = j0 >> (l + 1);
        int s = (z & (GROUND_WINDOW - 1)) * GROUND_WINDOW + (x & (GROUND_WINDOW - 1));
        const LevelSlot *slot = &level->slot[s];
        if (slot->tx != x || slot->tz != z || !slot->ready) continue;
        out->level = l;
        out->cells = 2 << l;
        out->color = level->tex[s].color;
        out->normal = level->tex[s].normal;
        out->specular = level->tex[s].specular;
        return true;
    }
    // Falls back to the block under the point, clamped to the last block, so a built cache always
    // answers true.
    int bx = i0 / c->block_cells, bz = j0 / c->block_cells;
    if (bx > c->block_side - 1) bx = c->block_side - 1;
    if (bz > c->block_side - 1) bz = c->block_side - 1;
    const GroundBlock *block = &c->blocks[bz * c->block_side + bx];
    out->level = GROUND_BLOCK_LEVEL;
    out->cells = c->block_cells;
    out->color = block->tex.color;
    out->normal = block->tex.normal;
    out->specular = block->tex.specular;
    return true;
}

void ground_cache_next_frame() {
    s_frame_stamp = s_frame_stamp == 0xffffffffu ? 1 : s_frame_stamp + 1;
}
uint32_t ground_cache_frame_stamp() { return s_frame_stamp; }

int ground_window_origin(int cell, int level, int k) {
    // Places the camera's texture inside the window. Cell 100 at level 2 gives ((100 - 4) >> 3) -
    // 1 = 11, a window of textures 11..14 over cells 88..119. The result is clamped to span minus
    // the window, then to 0, so a level with fewer than four textures starts at 0.
    int o = ((cell - (1 << level)) >> (level + 1)) - 1;
    int top = (1 << (k - level)) - GROUND_WINDOW;
    if (o > top) o = top;
    if (o < 0) o = 0;
    return o;
}
