// Bike and rider drawing: every rigid part of a bike as a model placed by its
// physics body, and the rider as one skinned model with nine bones posed each
// frame from the rider body, the grips and the foot points; the head turned
// toward the direction of travel; a lit pass and a reflection pass.
//
// Owns nothing between frames: the pose is computed from the bike's physics
// state for each drawing.
// Never: changes the simulation. The drawn rider body leans back when the
// shoulders come close to the bars, but that tilt lives in a RiderBody of
// the drawing alone: the physics body is only read, so a race drawn and the
// same race replayed unseen stay bit for bit the same.
#pragma once

#include "render/model_draw.h"

#include "files/texture.h"

struct BikeState;

enum RiderViewMode {
    RIDER_VIEW_OUTSIDE = 0,      // seen from outside
    RIDER_VIEW_HIDDEN = 1,       // the camera rides on this rider, which is not drawn
    RIDER_VIEW_FIRST_PERSON = 2, // the camera rides on this rider; the first-person body is drawn
};

enum { RIDER_BONES = 9 };

// The rest origins of the nine bones in model space, in bone order: left and
// right forearm (elbows), left and right upper arm (shoulders), left and
// right shin (knees), left and right thigh (hips), torso (pelvis).
extern const float k_rider_bone_origins[RIDER_BONES][3];

// The posed skeleton: per bone a world position and a rotation with its
// three unit columns stored column by column (element (r, c) at 3c + r), as
// model_draw takes them.
struct RiderBones {
    float positions[RIDER_BONES][3];
    float rotations[RIDER_BONES][9];
};

// The rider body as it is drawn: its world position and its rotation with
// the body's x, y and z axes as columns (element (r, c) at 3c + r).
struct RiderBody {
    float position[3];
    float rotation[9];
};

// The two-segment solve of elbows and knees: the joint between root s and
// target t with segment lengths a (root side) and b, bent toward hint p.
// The limb is never fully stretched (at most 0.95 (a + b)); a target nearer
// the root than |a - b| folds the limb shut instead of failing.
void rider_two_segment(const float s[3], const float t[3], float a, float b, const float p[3], float joint[3]);

// The rider body to draw: the physics rider body, tipped back when the
// middle of the shoulders is within 1.25 ft of the middle of the grips
// (fully at 0.25 ft or less), turned about its left hip point so the hips
// stay where they are. Returns whether it was tipped. Reads the bike only.
bool rider_lean_back(const BikeState *bike, RiderBody *drawn);

// The nine bones (arms, legs, torso) of the drawn rider body. The first form
// makes the drawn body itself.
void rider_pose_bones_of(const BikeState *bike, const RiderBody *drawn, RiderBones *out);
void rider_pose_bones(const BikeState *bike, RiderBones *out);
// The head model's world position and rotation (columns c0, c1, c2 at 0, 3,
// 6, element (r, c) at 3c + r) on the drawn rider body; the second form
// makes the drawn body itself.
void rider_head_placement_of(const BikeState *bike, const RiderBody *drawn, float position[3], float rotation[9]);
void rider_head_placement(const BikeState *bike, float position[3], float rotation[9]);

// One point of a robot's riding path, for the debug markers.
struct RiderPathPoint {
    float position[3];
    float speed;            // ft/s; negative where the line is airborne
};
// A robot's present path: its points and the index of the one aimed at
// (-1 for none).
struct RiderPath {
    const RiderPathPoint *points;
    int count;
    int aimed;
};
// The markers of a path: untextured, unblended and unlit squares at each
// point (black 3 ft under a coloured 2 ft pair).
void rider_draw_path(const RiderPathPoint *points, int count, int aimed);

// Draws one bike and rider with the drawing alpha (1, or less for a fading
// ghost): the lit pass, the reflection pass, then the extra texture units
// and programs unbound (unit 0 active, the fixed-function slot current). At
// debug level 2 the rider's robot path (when given) follows as markers.
// camera is the eye position (level-of-detail choice and reflections). The
// caller has set the camera transform, light 0 and the depth state.
// Afterwards lighting, blending, texturing of unit 0 and its texture
// environment are as they were; the material's ambient and diffuse colour
// are white with the drawing alpha, and unit 0 keeps the last texture bound.
void rider_draw(BikeState *bike, int view_mode, const float camera[3], float alpha, const RiderPath *path = nullptr);
// Around a run of rider_draw calls: the GL state the riders change is saved
// once and put back once, and the riders share program and textures from
// one to the next (without them each rider_draw saves and restores itself).
void rider_draw_begin();
void rider_draw_end();
// The number plate texture of the bike's number and plate colours, made at
// its first draw and kept in the texture cache.
TextureId rider_plate_texture(const BikeState *bike);
