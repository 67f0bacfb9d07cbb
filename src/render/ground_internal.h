// What the ground texture cache's files share: the cache record with its
// level windows, block textures, low-detail pieces and decal bins, and the
// GPU composition of one texture set. Only src/render/ground_*.cpp include it.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "render/ground_cache.h"

struct Terrain;

enum {
    GROUND_SLOTS = GROUND_WINDOW * GROUND_WINDOW,
    GROUND_BLOCK_CELLS = 2 * GROUND_BLOCK_TILES,
    LOW_DETAIL_STEP = 384,       // grid cells a low-detail piece serves
    LOW_DETAIL_MARGIN = 64,      // cells of margin on each side
    LOW_DETAIL_MAX = 512,        // texels a side at most
    DECAL_PIECE_MAX = 256,       // feet a decal piece with the split workaround
    DECAL_PIECES_MAX = 64,       // pieces a side at most (absurd sizes)
};

// The three textures of one ground texture (normal and specular only with
// terrain shaders).
struct GroundSet {
    GLuint color, normal, specular;
};

struct LevelSlot {
    int tx, tz;          // the texture of the level it holds, in level units; -1: none
    bool ready;
    int64_t stale;       // 0 fresh, else the frame stamp at which it went stale
};

struct GroundLevel {
    bool used;           // finest <= level <= 5 and the level fits the field
    int span;            // textures a side over the field, 2^(k-l)
    int ox, oz;          // the window origin, in level units
    GroundSet tex[GROUND_SLOTS];
    LevelSlot slot[GROUND_SLOTS];
};

struct GroundBlock {
    GroundSet tex;
    int64_t stamp;       // -1 never rendered, 0 fresh, else stale since
};

struct LowDetailPiece {
    GLuint texture;
    int width, height;
    bool dirty;
    int i0, j0, i1, j1;  // the grid rectangle changed since the last refresh
};

struct GroundCache {
    bool built;
    uint32_t serial;             // of the terrain it was built for
    GLuint framebuffer;          // update method 3: the framebuffer object textures are drawn in
    int k, n, method, size, finest;
    bool shaders, mipmaps;
    int block_side, block_cells; // blocks a side, cells a side of one
    GroundBlock *blocks;
    GroundLevel levels[GROUND_LEVELS];
    int piece_side;              // V
    LowDetailPiece *pieces;
    int cursor;
    uint8_t *piece_pixels;       // LOW_DETAIL_MAX^2 RGB scratch
    int bin_start[GROUND_BIN_SIDE * GROUND_BIN_SIDE + 1];
    int *bin_items;
    int decal_count;
    uint8_t *decal_taken;        // scratch for merging the bins
    int *decal_list;
    uint8_t *buffer;             // mip scratch: size^2 RGB twice
    uint8_t *compose;            // method 1: the texture being composed, size^2 RGB
};

// The first grid point texel 0 of low-detail piece p holds.
static inline int piece_base(int p) { return LOW_DETAIL_STEP * p - LOW_DETAIL_MARGIN; }

// Large decals are drawn in pieces (a driver that mishandles big quads).
extern bool g_ground_split_decals;

// Composes one texture set over cells x cells grid cells from (cell_x,
// cell_z) on the GPU: tiles, the listed decals (c->decal_list, decals of
// them) and the lighting, then the normal and specular companions; copied
// (method 2) or drawn into the framebuffer object (method 3). Leaves the
// caller's GL state as it was.
void ground_render_gpu(GroundCache *c, const Terrain *t, int cell_x, int cell_z, int cells, const GroundSet *set,
                       int decals);
