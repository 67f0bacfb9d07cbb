// The world renderer: one view of the loaded track for a camera — the
// flaggers' pictures and the gates they watch, the sky box, fog and the sun,
// the terrain, the riders, the statues, the billboards (trees, banners,
// flaggers and roost) sorted far to near, fading ghosts and the lens flares.
// The riders and the race's state come in a WorldScene the game builds.
//
// Owns: the sorted billboard order (in g_track.billboard_order) and the
// render counters.
// Never: changes the simulation (the statues' facing orientation is the
// only track data it turns); reads the race's records; draws without a
// loaded track.
#pragma once

#include <cstdint>

#include "render/rider_draw.h"

struct Billboard;
struct BikeState;

// A camera: position, rotation (rows are the camera's axes in world
// coordinates; it looks along minus the third row), field of view in
// degrees and velocity (for the engine sound's Doppler shift).
struct Camera {
    float position[3];
    float rotation[9];
    float fov;
    float velocity[3];
};

// Counters of the last drawn frame (the HUD's render statistics).
struct WorldDrawStats {
    int riders, statues, billboards, billboard_batches, flares;
    int riders_culled;       // outside the view, not drawn
};
extern WorldDrawStats g_world_stats;

// The camera of the last world_draw (the engine sound reads its position
// and velocity).
extern Camera g_world_camera;

// Whether a sphere can show in a view of these half-extents at distance 1
// (g_view.hx, hy) and near plane.
bool world_sphere_visible(const Camera *cam, const float centre[3], float radius, float hx, float hy,
                          float near_plane);

enum { SCENE_RIDERS = 160 };   // one per rider slot

// One rider of the frame.
struct SceneRider {
    BikeState *bike;
    int slot;                // the race's slot number (the followed rider is found by it)
    float alpha;             // 1; below 1 a fading ghost, drawn after the opaque riders; <= 0 not drawn
    RiderPath path;          // the robot's present path for the debug markers; count 0 for none
};

// Everything the world draws besides the loaded track and its content: the
// game builds it from the race and the settings for each frame. The renderer
// reads nothing else of the race.
struct WorldScene {
    int32_t tick;                    // the race's tick: the starter and the animations
    int32_t start_tick;              // the gate drops
    int leader_laps, finish_laps, halfway_laps;   // the lap flagger's flag
    int fallen_gates[SCENE_RIDERS];  // the gate each fallen, unfinished rider is at next
    int fallen_count;
    SceneRider riders[SCENE_RIDERS]; // every rider with a bike, in slot order
    int rider_count;
    float model_detail;              // "Model Detail": statues far away are left out below 10
    int billboard_lookahead;         // "billboard_optimize_lookahead"
    bool lens_flare;                 // "Lens Flare"
};

// Draws one frame of the world's scene from the camera; followed is the slot
// whose rider the camera rides on in a first-person view (drawn hidden or in
// its first-person body), or -1. view_mode_followed is the rider view mode
// for that slot. The caller has set the viewport; the projection follows the
// camera's field of view and the track's planes.
void world_draw(const WorldScene *scene, const Camera *camera, int followed, int view_mode_followed);

// --- the pieces, for the tests --------------------------------------------

// The drawing alpha of a ghost at distance d from the player's rider with
// the fade distance f: clamp((d - f/2) / (f/2), 0, 1).
float ghost_alpha(float distance, float fade_distance);

// Sort keys and the far-to-near order of the billboards in front of a camera
// whose backward axis is back[3]: keys k = floor(v.p * 1024 + 2^24) (plus
// height x aspect for the first `roost` billboards); billboards with a key
// below the camera's are kept, sorted by key ascending (farthest first) with
// a stable four-pass byte radix sort. order gets the indices (room for
// count), scratch room for count too; returns how many.
int billboard_sort(Billboard *billboards, int count, int roost, const float camera[3], const float back[3],
                   int32_t *order, int32_t *scratch);
// The look-ahead batching: for each position R, a billboard within the next
// window - 1 that has the same texture as the one at R moves to R + 1 when
// none of those between overlaps it as seen from the camera. right[3] is
// the camera's horizontal right vector.
void billboard_batch(const Billboard *billboards, int32_t *order, int count, int window, const float camera[3],
                     const float right[3]);

// The fraction of the way from the near to the far plane of a depth-buffer
// value z.
float depth_fraction(float z, float near_plane, float far_plane);
// The lens-flare intensity of a point projected to (px, py) (in units of
// the frustum's half-extents at distance 1, hx and hy): 1 inside, falling to
// 0 over a margin of 1/32 of the smaller half-extent at each edge.
float flare_edge_intensity(float px, float py, float hx, float hy);
