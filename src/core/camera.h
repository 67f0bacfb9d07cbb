// The main loop's cameras: the rider view, the orbit camera (a chase camera
// behind the player's own bike, an orbit around anyone else's), the free
// camera with its tracking and zoom, and the track's fixed cameras that the
// free camera can become.
//
// Owns: g_cameras (the free camera rig, one rig per track camera, the
// current choice), reset with every race reset by camera_reset.
// Never: changes the simulation; reads the terrain only for heights.
#pragma once

#include "render/world.h"

struct BikeState;
struct LoopState;

enum { CAMERA_TRACK_MAX = 64 };

// A camera that flies or turns by itself.
struct CameraRig {
    float x, y, z;
    float yaw, pitch;             // radians; yaw 0 looks north, positive turns left; pitch positive looks up
    float yaw_rate, pitch_rate;   // rad/s
    float fov;                    // degrees
    float framed_size;            // > 0: zoom so this size (ft) fills the view while tracking
    float speed;                  // ft/s along the view (the free camera only)
};

struct CameraState {
    CameraRig free_rig;                      // the default free camera
    CameraRig track_rigs[CAMERA_TRACK_MAX];  // one per track camera
    int track_rig_count;
    int current;                             // 0 the free camera, n the n-th track camera
    bool tracking;                           // aim at the viewed bike
    float last_dab;                          // the sit/dab channel of the previous tick
    int last_progress;                       // the viewed rider's gate progress last tick
    int last_viewed;
};
extern CameraState g_cameras;   // whole process; camera_reset at every race reset

// After a race reset: the free camera above the viewed bike (the race's
// free camera point), one rig per track camera, tracking on, the free camera
// current.
void camera_reset(const float free_camera[3]);

// The average terrain height within radius of (x, z): weight 1 inside,
// falling linearly to 0 over one grid spacing beyond.
float camera_smoothed_ground(float x, float z, float radius);

// The orbit camera on a bike. For the player's own bike it is the chase
// camera: behind the bike at distance, at least height above the point it
// looks at (center, in the frame's coordinates), along the bike's backward
// axis (rigid) or blended toward the reverse of its horizontal velocity by
// speed. For anyone else it orbits at the loop's yaw, distance and height.
void camera_orbit(const BikeState *bike, const float center[3], bool own, bool rigid, float distance, float height,
                  float yaw, float orbit_distance, float orbit_height, float fov, Camera *out);
// One tick of the orbit controls (another rider's bike): steer turns the
// yaw, front brake and throttle change the distance, shift the height.
void camera_orbit_tick(LoopState *loop, const float *channels);

// One tick of the free camera with the control channels (CHANNEL_* order):
// sit/dab toggles tracking; without tracking steer and lean turn it and
// throttle and front brake move it; with tracking it aims at the bike
// (none: it just holds) and zooms; a gate passed by the viewed rider that
// names a track camera makes that camera current.
void camera_free_tick(const float *channels, const BikeState *viewed, int viewed_progress, int viewed_slot);
// The current free or track camera as a Camera.
void camera_free_view(Camera *out);
// Draws the world from the n-th track camera (1-based, as the digits choose
// it), turned by its rig's yaw and pitch, with its field of view (the HUD
// draws the running-order ticker over it; the keyframe camera, when on,
// takes the free view's place before this). False when the track has no
// such camera.
bool track_camera_view(const WorldScene *scene, int index);
// Selects the free camera (0) or the n-th track camera (clamped to those the
// track has).
void camera_select(int index);

// The rider view: the camera on the rider body of the slot's bike (the
// "1st Person Height" and "1st Person Angle" settings, the "Field Of View"),
// then world_draw of the scene. With print_orientation, the orientation line
// goes to standard output. The camera used is stored in *out when given.
void first_person_view(const WorldScene *scene, int slot, bool print_orientation, Camera *out);
// The camera of the first-person view without drawing.
void first_person_camera(const BikeState *bike, float height, float angle_degrees, float fov, Camera *out);

// A camera aimed by yaw and pitch (radians; yaw 0 looks north, positive
// turns left; pitch positive looks up) with its field of view.
void camera_from_angles(const float position[3], float yaw, float pitch, float fov, Camera *out);

// The camera rotation looking from eye to target with the world's up.
void camera_look_at(const float eye[3], const float target[3], float fov, Camera *out);
