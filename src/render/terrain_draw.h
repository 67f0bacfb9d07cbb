// Terrain rendering: the view-dependent mesh built each frame from the
// quadtree over g_terrain. The split flags come from the squared node errors
// (track/terrain_lod.cpp), restricted so that neighbouring leaves differ by
// at most one level, and the mesh is drawn as triangle fans whose edge
// midpoints follow the neighbours, so it has no cracks. Each node maps one
// texture of the ground texture cache, which holds the lighting.
//
// Owns: the fan vertex buffer, the per-frame camera cell and view octant and
// the frame counters. The split bits live in g_terrain.node_flags.
// Never: draws more than the quadtree asks for; touches GL outside
// terrain_draw and terrain_lod_refresh.
#pragma once

#include <cstdint>

struct Terrain;

// What the last terrain_draw drew ("Ground polygons" of the HUD).
struct TerrainDrawStats {
    int triangles;
    int fans;
    int texture_changes;
    int decals;                    // decals drawn into the ground textures made this frame
};
extern TerrainDrawStats g_terrain_stats;

// The split flag of node (a, b) of level d (false outside the field).
bool terrain_node_split(const Terrain *t, int d, int a, int b);
// Rebuilds every split flag for a camera at (x, y, z): the large nodes, the
// forced ground-texture windows around the camera's cell, then the error
// test from the root. No GL: the tests and tools call it alone. The root is
// always split; fields with k below 5 have no nodes as large as a block
// texture and force only the root besides the windows.
void terrain_subdivide(Terrain *t, const float camera[3]);

// Draws g_terrain for the camera position and rotation (rows are the
// camera's axes in world coordinates; it looks along minus the third row):
// records the camera cell and view octant, subdivides, draws the fans near to
// far with culling behind the camera plane, and advances the ground cache's
// frame stamp. The caller has set the camera transform and called
// ground_cache_update for the same camera.
void terrain_draw(const float camera[3], const float rotation[9]);

// After the whole field changed: the full error computation, one low-detail
// texture refresh and fresh ground texture windows.
void terrain_lod_refresh();
