// The ground texture cache: the surface tiles, the decals and the baked
// lighting composed into square ground textures that the terrain mesh maps.
// Six nested levels of 4 x 4 textures follow the camera (level l covers
// 2^l x 2^l tiles a texture, 2^(l+1) grid cells); one coarse block texture
// per 64 x 64-tile block covers the whole field. Textures are rendered
// lazily, at most one set a frame, on the CPU (update method 1), by copying
// the frame buffer (method 2) or into framebuffer objects (method 3); with
// terrain shaders each has a normal and a specular companion.
//
// Owns: every GL texture of the cache (level, block and low-detail
// textures), the decal bins and the frame stamp. The cache belongs to the
// terrain that g_terrain holds: it is built at the first update after a
// terrain load (it notices the load by the terrain's serial number) and
// freed by ground_cache_free.
// Never: runs without the window's GL context current; renders more than one
// texture set a frame after the first frame's block pass.
#pragma once

#include <cstdint>

#include "files/texture.h"

enum {
    GROUND_LEVELS = 6,          // levels 0..5 of 4 x 4 textures
    GROUND_WINDOW = 4,          // textures a side of a level's window
    GROUND_BLOCK_LEVEL = 6,     // the level number the block textures stand for
    GROUND_BLOCK_TILES = 64,    // tiles a side of a block texture
    GROUND_BIN_SIDE = 8,        // decal bins a side
};

// The textures the terrain renderer maps onto one quadtree node.
struct GroundTexture {
    int level;                  // 0..5, or GROUND_BLOCK_LEVEL for a block texture
    int cells;                  // grid cells a side the texture covers: 2^(level+1), 128 for a block
    TextureId color, normal, specular;   // normal and specular only with terrain shaders
};

// Counters of the last frames, for the render statistics.
struct GroundCacheStats {
    int rendered;               // texture sets rendered since the counters were cleared
    int low_detail_refreshed;   // low-detail pieces rebuilt
    // The last texture set rendered: its level (GROUND_BLOCK_LEVEL for a
    // block) and the grid cell of its corner.
    int last_level, last_cell_x, last_cell_z;
};
extern GroundCacheStats g_ground_stats;

// Once per frame before the terrain is drawn: builds the cache for a newly
// loaded terrain, renders every block texture never rendered, moves the
// level windows with the camera (x, y, z in feet) and renders at most one
// texture set (the first not ready, coarse levels first, else the oldest
// stale one). Takes the terrain's stale rectangle (terrain_relight) first.
void ground_cache_update(const float camera[3]);
// Deletes every texture of the cache (shut-down, and before a context goes).
void ground_cache_free();

// After the ground changed over the grid rectangle (inclusive): method 1
// stamps the overlapping textures stale; methods 2 and 3 mark the
// overlapping low-detail pieces dirty.
void ground_mark_stale(int i0, int j0, int i1, int j1);
// Methods 2 and 3: rebuilds up to count dirty low-detail pieces and stamps
// the textures over them stale. Once per frame with 1.
void low_detail_refresh(int count);
// Every window is reset (the camera is taken as invalid until the next
// update), so every level texture is rendered again.
void ground_cache_invalidate();

// The texture for the node covering grid cells i0 .. i0+cells-1 and
// j0 .. j0+cells-1: the finest level from the finest level used up to 5
// whose window holds the node and whose texture there is ready, else the
// block texture that holds cell (i0, j0) (128 cells a side, or the whole
// field when it is smaller; a node larger than a block gets that block and
// must be split by the caller). False (out untouched) when there is no cache.
bool ground_texture_for(int i0, int j0, int cells, GroundTexture *out);

// The frame stamp that ages stale textures: the terrain renderer advances
// it once per drawn frame; it wraps from the largest 32-bit value to 1.
void ground_cache_next_frame();
uint32_t ground_cache_frame_stamp();

// The window origin of level l (in level-l texture units) for a camera in
// grid cell c along one axis, for a field of 2^k tiles a side:
// clamp(((c - 2^l) >> (l+1)) - 1, 0, 2^(k-l) - 4).
int ground_window_origin(int cell, int level, int k);

// --- the CPU composition (ground_compose.cpp), for the cache and its tests ---

struct Terrain;
struct Decal;

// One texture's area: grid cells cell_x .. cell_x+cells-1 (and z likewise)
// onto size x size texels; texel (u, v) lies along world +x and +z.
struct GroundArea {
    int cell_x, cell_z, cells, size;
};
// Composes the tiles (nearest, the inner 7/8 of each picture), the listed
// decals in list order (alpha blended) and the shading (texel x shading /
// 128, capped) into size x size RGB bytes, row 0 at the smallest z. False
// (buffer untouched) when the area leaves the field or the terrain lacks
// its maps.
bool ground_compose_software(const Terrain *t, const Decal *decals, const int *list, int list_count,
                             const GroundArea *area, uint8_t *rgb);
// The next smaller mip level of a square picture: each texel the mean of
// 2 x 2 ((a + b + c + d) >> 2).
void ground_mip_halve(const uint8_t *src, int size, int channels, uint8_t *dst);
