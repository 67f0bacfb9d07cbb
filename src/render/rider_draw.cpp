// Bike and rider drawing: the rigid parts placed by their physics bodies,
// the rider skinned on nine bones posed from the rider body, the grips and
// the foot points, the head turned toward the direction of travel, a lit
// pass and an additive reflection pass.
//
// Owns nothing between frames; every pose is computed again from the
// physics state, which is only read (the lean-back tilt lives in a
// RiderBody of the drawing). Nothing here allocates.
#include "render/rider_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/rider.h"
#include "common/debug.h"
#include "files/model.h"
#include "render/gl_ext.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/view.h"
#include "track/content.h"

const float k_rider_bone_origins[RIDER_BONES][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f}, {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0.0f, -0.88f, 0.01f},
};


// --- vectors -------------------------------------------------------------------

static float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }
static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static float len3(const float a[3]) { return sqrtf(dot3(a, a)); }

static void set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static void sub3(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// out may be a or b.
static void cross3(const float a[3], const float b[3], float out[3]) {
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    set3(out, x, y, z);
}

// Normalises v in place; a vector too short to have a direction becomes
// the fallback, so a degenerate pose never spreads NaN into the bones.
static void unit3(float v[3], const float fallback[3]) {
    float l = len3(v);
    if (l > 1e-12f && std::isfinite(l)) {
        for (int i = 0; i < 3; i++) v[i] /= l;
    } else {
        for (int i = 0; i < 3; i++) v[i] = fallback[i];
    }
}

static const float k_axis_x[3] = {1, 0, 0}, k_axis_y[3] = {0, 1, 0}, k_axis_z[3] = {0, 0, 1};

// --- bodies ----------------------------------------------------------------------

static void body_point(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    set3(out, (float)w[0], (float)w[1], (float)w[2]);
}

static void body_frame(dBodyID body, RiderBody *out) {
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) out->position[i] = (float)p[i];
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++) out->rotation[3 * c + row] = (float)r[4 * row + c];
}

static void drawn_vector(const RiderBody *b, float x, float y, float z, float out[3]) {
    const float *m = b->rotation;
    for (int i = 0; i < 3; i++) out[i] = m[i] * x + m[3 + i] * y + m[6 + i] * z;
}

static void drawn_point(const RiderBody *b, float x, float y, float z, float out[3]) {
    drawn_vector(b, x, y, z, out);
    for (int i = 0; i < 3; i++) out[i] += b->position[i];
}

// --- pose ------------------------------------------------------------------------

void rider_two_segment(const float s[3], const float t[3], float a, float b, const float p[3], float joint[3]) {
    float u[3], q[3];
    sub3(t, s, u);
    float distance = len3(u);
    sub3(p, s, q);
    static const float down[3] = {0, -1, 0};
    if (distance > 1e-12f) {
        for (int i = 0; i < 3; i++) u[i] /= distance;
    } else {
        // A target on the root has no direction of its own: reach toward the hint.
        memcpy(u, q, sizeof u);
        unit3(u, down);
    }
    // Never fully stretched; never nearer than the folded limb, where the
    // circle of joints would have no radius (the square root of a negative).
    float lo = fabsf(a - b), hi = 0.95f * (a + b);
    float l = clampf(distance, lo < hi ? lo : hi, hi);
    if (l < 1e-6f) l = 1e-6f;
    float g = clampf((a * a + l * l - b * b) / (2 * l), -a, a);
    float along = dot3(q, u);
    for (int i = 0; i < 3; i++) q[i] -= along * u[i];
    // A hint on the line of the limb: bend any way at right angles to it.
    float side[3];
    cross3(u, fabsf(u[0]) < 0.9f ? k_axis_x : k_axis_y, side);
    unit3(side, k_axis_z);
    unit3(q, side);
    float h = sqrtf(a * a - g * g > 0 ? a * a - g * g : 0);
    for (int i = 0; i < 3; i++) joint[i] = s[i] + g * u[i] + h * q[i];
}

bool rider_lean_back(const BikeState *bike, RiderBody *drawn) {
    const RiderPosePoints *pose = &bike->info.pose;
    body_frame(bike->bodies[BODY_RIDER], drawn);
    float a[3], b[3], d[3];
    drawn_point(drawn, 0, pose->left_hand[1], pose->left_hand[2], a);
    float grips[3] = {0, pose->left_grip[1], pose->left_grip[2]};
    body_point(bike->bodies[BODY_FORK_UPPER], grips, b);
    sub3(a, b, d);
    float w = clampf(1.25f - len3(d), 0, 1);
    if (!(w > 0)) return false;

    // Tip the body back about its x axis, the left hip point held still.
    float hip[3];
    drawn_point(drawn, pose->left_hip[0], pose->left_hip[1], pose->left_hip[2], hip);
    float *x = drawn->rotation, *y = drawn->rotation + 3, *z = drawn->rotation + 6;
    float y1[3], z1[3], y2[3];
    for (int i = 0; i < 3; i++) y1[i] = y[i] + 0.375f * w * z[i];
    unit3(y1, y);
    cross3(x, y1, z1);
    cross3(z1, x, y2);
    memcpy(y, y2, sizeof y2);
    memcpy(z, z1, sizeof z1);
    float moved[3];
    drawn_vector(drawn, pose->left_hip[0], pose->left_hip[1], pose->left_hip[2], moved);
    sub3(hip, moved, drawn->position);
    return true;
}

static void put_bone(RiderBones *out, int bone, const float at[3], const float c0[3], const float c1[3],
                     const float c2[3]) {
    memcpy(out->positions[bone], at, 3 * sizeof(float));
    memcpy(out->rotations[bone], c0, 3 * sizeof(float));
    memcpy(out->rotations[bone] + 3, c1, 3 * sizeof(float));
    memcpy(out->rotations[bone] + 6, c2, 3 * sizeof(float));
}

// A forearm bone at `at`: c0 along from - to, c1 square to it and the bars
// (side), c2 completing the frame; the fallbacks stand in for degenerate axes.
static void forearm_bone(RiderBones *out, int bone, const float at[3], const float from[3], const float to[3],
                         const float side[3], const float fall0[3], const float fall1[3]) {
    float c0[3], c1[3], c2[3];
    sub3(from, to, c0);
    unit3(c0, fall0);
    cross3(side, c0, c1);
    unit3(c1, fall1);
    cross3(c0, c1, c2);
    put_bone(out, bone, at, c0, c1, c2);
}

// An upper-arm bone at `at`: c0 along from - to, c2 square to it and the
// body's up vector, c1 completing the frame.
static void upper_arm_bone(RiderBones *out, int bone, const float at[3], const float from[3], const float to[3],
                           const float up[3], const float fall0[3], const float fall2[3]) {
    float c0[3], c1[3], c2[3];
    sub3(from, to, c0);
    unit3(c0, fall0);
    cross3(c0, up, c2);
    unit3(c2, fall2);
    cross3(c2, c0, c1);
    put_bone(out, bone, at, c0, c1, c2);
}

// Bones 0-3. The elbows sit out, back and down from the shoulders; the one
// on the side of the lower shoulder drops by 1.5 times the difference in
// height, and the throttle elbow drops as the throttle opens.
static void pose_arms(const BikeState *bike, const RiderBody *r, RiderBones *out) {
    const RiderPosePoints *pose = &bike->info.pose;
    const float *lh = pose->left_hand, *rh = pose->right_hand, *lhip = pose->left_hip;
    dBodyID fork = bike->bodies[BODY_FORK_UPPER];
    float sl[3], sr[3], gl[3], gr[3], ds[3], dg[3], v[3];
    drawn_point(r, lh[0], lh[1], lh[2], sl);
    drawn_point(r, rh[0], rh[1], rh[2], sr);
    body_point(fork, pose->left_grip, gl);
    body_point(fork, pose->right_grip, gr);
    sub3(sr, sl, ds);
    sub3(gr, gl, dg);
    drawn_vector(r, 0, lh[1] - lhip[1], lh[2] - lhip[2], v);

    float hint_l[3], hint_r[3];
    float throttle = bike->controls.throttle;
    drawn_point(r, lh[0] - 0.5f, lh[1] - (1.5f * fmaxf(0, ds[1]) + 1.0f), lh[2] + 2.0f, hint_l);
    drawn_point(r, rh[0] + 0.5f, rh[1] - (0.125f * throttle + 1.5f * fmaxf(0, -ds[1]) + 0.9f), rh[2] + 2.0f,
                hint_r);
    for (int i = 0; i < 3; i++) hint_l[i] -= dg[i], hint_r[i] += dg[i];
    float el[3], er[3];
    rider_two_segment(sl, gl, pose->upper_arm, pose->forearm, hint_l, el);
    rider_two_segment(sr, gr, pose->upper_arm, pose->forearm, hint_r, er);

    const float *bx = r->rotation, *by = r->rotation + 3, *bz = r->rotation + 6;
    float ndg[3] = {-dg[0], -dg[1], -dg[2]};
    // Forearms: x from the hand up the forearm (left) or down it (right).
    forearm_bone(out, 0, el, el, gl, ndg, bx, by);
    forearm_bone(out, 1, er, gr, er, dg, bx, by);
    // Upper arms, turned about their length by the body's own up vector.
    upper_arm_bone(out, 2, sl, sl, el, v, bx, bz);
    upper_arm_bone(out, 3, sr, er, sr, v, bx, bz);
}

// Bones 4-7: knees forward and out; a foot put down turns its shin into the
// plane of the leg.
static void pose_legs(const BikeState *bike, const RiderBody *r, RiderBones *out) {
    const RiderPosePoints *pose = &bike->info.pose;
    const float *lhip = pose->left_hip, *rhip = pose->right_hip;
    float hips[2][3], feet[2][3], weights[2], hints[2][3], dh[3];
    drawn_point(r, lhip[0], lhip[1], lhip[2], hips[0]);
    drawn_point(r, rhip[0], rhip[1], rhip[2], hips[1]);
    sub3(hips[1], hips[0], dh);
    rider_foot_points(bike, feet[0], &weights[0], feet[1], &weights[1]);
    drawn_point(r, lhip[0] - 0.5f, lhip[1], lhip[2] - 2.0f, hints[0]);
    drawn_point(r, rhip[0] + 0.5f, rhip[1], rhip[2] - 2.0f, hints[1]);

    const float *bx = r->rotation, *by = r->rotation + 3, *bz = r->rotation + 6;
    for (int side = 0; side < 2; side++) {
        const float *h = hips[side], *f = feet[side];
        float k[3], c0[3], c1[3], c2[3];
        rider_two_segment(h, f, pose->thigh, pose->shin, hints[side], k);
        sub3(h, k, c1);
        unit3(c1, by);
        cross3(dh, c1, c2);
        unit3(c2, bz);
        cross3(c1, c2, c0);
        put_bone(out, 6 + side, h, c0, c1, c2);

        float hk[3], fk[3], n[3], s[3];
        sub3(h, k, hk);
        sub3(f, k, fk);
        cross3(hk, fk, n);
        for (int i = 0; i < 3; i++) s[i] = dot3(n, n) >= 0.001f ? dh[i] + (n[i] - dh[i]) * weights[side] : dh[i];
        sub3(k, f, c1);
        unit3(c1, by);
        cross3(s, c1, c2);
        unit3(c2, bz);
        cross3(c1, c2, c0);
        unit3(c0, bx);
        put_bone(out, 4 + side, k, c0, c1, c2);
    }
}

void rider_pose_bones_of(const BikeState *bike, const RiderBody *drawn, RiderBones *out) {
    const RiderPosePoints *pose = &bike->info.pose;
    pose_arms(bike, drawn, out);
    pose_legs(bike, drawn, out);
    float m[3], a[3], c0[3], c1[3], c2[3];
    drawn_point(drawn, 0, pose->left_hip[1], pose->left_hip[2], m);
    drawn_point(drawn, 0, pose->left_hand[1], pose->left_hand[2], a);
    sub3(a, m, c1);
    unit3(c1, drawn->rotation + 3);
    memcpy(c0, drawn->rotation, sizeof c0);
    cross3(c0, c1, c2);
    put_bone(out, 8, m, c0, c1, c2);
}

void rider_pose_bones(const BikeState *bike, RiderBones *out) {
    RiderBody drawn;
    rider_lean_back(bike, &drawn);
    rider_pose_bones_of(bike, &drawn, out);
}

void rider_head_placement_of(const BikeState *bike, const RiderBody *drawn, float position[3], float rotation[9]) {
    const RiderPosePoints *pose = &bike->info.pose;
    drawn_point(drawn, pose->head_point[0], pose->head_point[1], pose->head_point[2], position);
    const float *y = drawn->rotation + 3, *z = drawn->rotation + 6;
    const dReal *velocity = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    float v[3] = {(float)velocity[0], (float)velocity[1], (float)velocity[2]};

    // Moving backward counts as standing still.
    float zv = dot3(z, v);
    if (zv >= 0)
        for (int i = 0; i < 3; i++) v[i] -= zv * z[i];
    // At speed the head follows the direction of travel, standing still the body.
    float d[3];
    sub3(z, v, d);
    float dl = len3(d);
    if (dl < 32) {
        d[0] = z[0] - v[0] * dl / 32;
        d[2] = z[2] - v[2] * dl / 32;
    }
    float m = sqrtf(d[0] * d[0] + d[2] * d[2]);
    float pitch = fmaxf(0, (60 - m) * m * 0.0058333334f) + 0.25f * m;
    float look[3] = {d[0], pitch, d[2]};
    unit3(look, z);

    // The body's up axis tipped 33.7 degrees forward (U) and backward (W).
    float u[3], w[3], up[3] = {0, 1, 0}, e[3];
    for (int i = 0; i < 3; i++) u[i] = 0.5547002f * (1.5f * y[i] - z[i]), w[i] = 0.5547002f * (1.5f * y[i] + z[i]);
    sub3(up, u, e);
    float el = len3(e);
    if (el > 0.5f)
        for (int i = 0; i < 3; i++) up[i] = u[i] + e[i] * 0.5f / el;

    float n[3], lu = dot3(look, u);
    for (int i = 0; i < 3; i++) n[i] = look[i] + 2 * lu * u[i];
    float f[3];
    sub3(n, w, f);
    float fl = len3(f);
    if (fl > 0.75f)
        for (int i = 0; i < 3; i++) n[i] = w[i] + f[i] * 0.75f / fl;
    float nu = dot3(n, u);
    for (int i = 0; i < 3; i++) n[i] -= (2.0f / 3.0f) * nu * u[i];

    float c0[3], c1[3], c2[3] = {n[0], n[1], n[2]};
    unit3(c2, z);
    cross3(up, c2, c0);
    unit3(c0, drawn->rotation);
    cross3(c2, c0, c1);
    unit3(c1, y);
    memcpy(rotation, c0, sizeof c0);
    memcpy(rotation + 3, c1, sizeof c1);
    memcpy(rotation + 6, c2, sizeof c2);
}

void rider_head_placement(const BikeState *bike, float position[3], float rotation[9]) {
    RiderBody drawn;
    rider_lean_back(bike, &drawn);
    rider_head_placement_of(bike, &drawn, position, rotation);
}

// --- drawing ---------------------------------------------------------------------

// The texture sets, in drawing order: textures and programs change only
// from one set to the next.
enum PartSet { SET_BIKE, SET_WHEELS, SET_RIDER, SET_HEAD, SET_PLATE };

enum { MAX_DRAWN_PARTS = 12 };

// One part to draw, placed once and used by both passes.
struct DrawnPart {
    Model *model;
    int set;
    bool skinned;            // posed by the bones (drawn about the rider body's position)
    float matrix[16];        // the part's placement, for glMultMatrixf
    float position[3];       // level-of-detail and reflection reference point
    float reflect[9];        // the inverse rotation in column order, for reflection coordinates
};

struct DrawnRider {
    DrawnPart parts[MAX_DRAWN_PARTS];
    int count;
    RiderBones bones;        // positions relative to the rider body's position
    const float *origins;    // 27 floats
};

TextureId rider_plate_texture(const BikeState *bike) {
    char name[64];
    const uint8_t *b = bike->plate_background, *d = bike->plate_digits;
    snprintf(name, sizeof name, "#plate %.16s %02x%02x%02x %02x%02x%02x", bike->plate_text, b[0], b[1], b[2], d[0], d[1],
             d[2]);
    TextureId id = texture_find(name);
    if (id) return id;
    float digits[3], background[3];
    for (int i = 0; i < 3; i++) digits[i] = d[i] / 255.0f, background[i] = b[i] / 255.0f;
    uint32_t before = texture_memory_used();
    id = number_plate_texture(BIKE_PLATE_SIZE, BIKE_PLATE_SIZE, bike->plate_text, digits, background);
    if (id) texture_add(name, id, texture_memory_used() - before);
    return id;
}

static void set_textures(const BikeState *bike, int set, TextureId *colour, TextureId *normal, TextureId *specular) {
    static const int k_set_of[] = {BIKE_TEXTURES_BIKE, BIKE_TEXTURES_WHEELS, BIKE_TEXTURES_RIDER_BODY,
                                   BIKE_TEXTURES_RIDER_HEAD};
    if (set == SET_PLATE) {
        *colour = rider_plate_texture(bike);
        *normal = *specular = 0;
        return;
    }
    *colour = bike->textures[k_set_of[set]];
    *normal = bike->normal_maps[k_set_of[set]];
    *specular = bike->specular_maps[k_set_of[set]];
}

static DrawnPart *add_part(DrawnRider *d, Model *model, int set) {
    if (!model || d->count >= MAX_DRAWN_PARTS) return nullptr;
    DrawnPart *p = &d->parts[d->count++];
    p->model = model;
    p->set = set;
    p->skinned = false;
    return p;
}

static void add_body_part(DrawnRider *d, const BikeState *bike, int model, int body, int set) {
    if (!bike->bodies[body]) return;
    DrawnPart *p = add_part(d, bike->models[model], set);
    if (!p) return;
    const dReal *at = dBodyGetPosition(bike->bodies[body]), *r = dBodyGetRotation(bike->bodies[body]);
    for (int row = 0; row < 3; row++) {
        for (int c = 0; c < 3; c++) {
            p->matrix[4 * c + row] = (float)r[4 * row + c];
            p->reflect[3 * c + row] = (float)r[4 * c + row];
        }
        p->matrix[12 + row] = p->position[row] = (float)at[row];
        p->matrix[4 * row + 3] = 0;
    }
    p->matrix[15] = 1;
}

// Skinned parts are drawn about the rider body's position: the bones carry
// them there, and the reflection coordinates of the fixed-function path see
// the true view vector (object position plus the vertex).
static void add_skinned_part(DrawnRider *d, Model *model, int set, const float at[3]) {
    DrawnPart *p = add_part(d, model, set);
    if (!p) return;
    p->skinned = true;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(p->matrix, identity, sizeof p->matrix);
    for (int i = 0; i < 3; i++) p->matrix[12 + i] = p->position[i] = at[i];
    for (int i = 0; i < 9; i++) p->reflect[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

static void add_head(DrawnRider *d, const BikeState *bike, const RiderBody *drawn) {
    DrawnPart *p = add_part(d, bike->models[BIKE_MODEL_RIDER_HEAD], SET_HEAD);
    if (!p) return;
    float rotation[9];
    rider_head_placement_of(bike, drawn, p->position, rotation);
    for (int c = 0; c < 3; c++) {
        for (int row = 0; row < 3; row++) {
            p->matrix[4 * c + row] = rotation[3 * c + row];
            p->reflect[3 * c + row] = rotation[3 * row + c];
        }
        p->matrix[4 * c + 3] = 0;
        p->matrix[12 + c] = p->position[c];
    }
    p->matrix[15] = 1;
}

// The parts of the lit pass in their order, placed, with the bones posed
// when the rider is drawn.
static void collect_parts(const BikeState *bike, int view_mode, DrawnRider *d) {
    d->count = 0;
    bool crashed = bike->crash_countdown > 0;
    bool rear = view_mode == RIDER_VIEW_OUTSIDE || crashed;
    add_body_part(d, bike, BIKE_MODEL_FRAME, BODY_FRAME, SET_BIKE);
    add_body_part(d, bike, BIKE_MODEL_FORK_UPPER, BODY_FORK_UPPER, SET_BIKE);
    add_body_part(d, bike, BIKE_MODEL_FORK_LOWER, BODY_FORK_LOWER, SET_BIKE);
    if (rear) add_body_part(d, bike, BIKE_MODEL_SWINGARM, BODY_SWINGARM, SET_BIKE);
    add_body_part(d, bike, BIKE_MODEL_FRONT_WHEEL, BODY_FRONT_WHEEL, SET_WHEELS);
    if (rear) add_body_part(d, bike, BIKE_MODEL_REAR_WHEEL, BODY_REAR_WHEEL, SET_WHEELS);

    Model *body = nullptr;
    if (view_mode == RIDER_VIEW_FIRST_PERSON) body = bike->models[BIKE_MODEL_RIDER_BODY_FP];
    if (!body && view_mode != RIDER_VIEW_HIDDEN) body = bike->models[BIKE_MODEL_RIDER_BODY];
    bool rider = body && bike->bodies[BODY_RIDER] && bike->bodies[BODY_FORK_UPPER];
    bool outside = view_mode != RIDER_VIEW_HIDDEN && view_mode != RIDER_VIEW_FIRST_PERSON;
    RiderBody drawn;
    if (rider) {
        rider_lean_back(bike, &drawn);
        rider_pose_bones_of(bike, &drawn, &d->bones);
        for (int b = 0; b < RIDER_BONES; b++)
            for (int i = 0; i < 3; i++) d->bones.positions[b][i] -= drawn.position[i];
        d->origins = bike->info.pose.bone_origins ? bike->info.pose.bone_origins : &k_rider_bone_origins[0][0];
        add_skinned_part(d, body, SET_RIDER, drawn.position);
        if (outside) add_head(d, bike, &drawn);
    }
    add_body_part(d, bike, BIKE_MODEL_FRONT_PLATE, BODY_FORK_UPPER, SET_PLATE);
    add_body_part(d, bike, BIKE_MODEL_SIDE_PLATES, BODY_FRAME, SET_PLATE);
    if (rider && outside) add_skinned_part(d, bike->models[BIKE_MODEL_RIDER_PLATE], SET_PLATE, drawn.position);
}

static bool use_programs() { return g_render_flags.shaders && g_glf.ActiveTextureARB != nullptr; }

static void bind_unit(int unit, TextureId texture) {
    g_glf.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

static void draw_part(const DrawnRider *d, const DrawnPart *p, bool reflection, const float camera[3]) {
    glPushMatrix();
    glMultMatrixf(p->matrix);
    int bones = p->skinned ? RIDER_BONES : 0;
    const float *origins = p->skinned ? d->origins : nullptr;
    const float *positions = p->skinned ? &d->bones.positions[0][0] : nullptr;
    const float *rotations = p->skinned ? &d->bones.rotations[0][0] : nullptr;
    if (reflection) model_draw_reflection(p->model, camera, p->position, p->reflect, bones, origins, positions, rotations);
    else model_draw(p->model, p->position, bones, origins, positions, rotations);
    glPopMatrix();
}

// Beyond this distance (scaled and biased as the levels of detail are, and
// where the first coarser level starts) a rider is drawn plainly: without
// his normal and specular maps and the reflection pass, small on the screen
// to show them, and in a few batches lit by vertex (below). The chase
// camera's own rider, 11 ft away by default, keeps everything.
static const float RIDER_PLAIN_DISTANCE = 16.0f;

static bool rider_plain(const DrawnRider *d, const float camera[3]) {
    if (d->count == 0) return false;
    const float *p = d->parts[0].position;
    float dx = p[0] - camera[0], dy = p[1] - camera[1], dz = p[2] - camera[2];
    float switch_at = RIDER_PLAIN_DISTANCE - g_model_options.lod_bias;
    return switch_at <= 0.0f || g_model_options.lod_scale * sqrtf(dx * dx + dy * dy + dz * dz) >= switch_at;
}

// --- far riders in few calls ----------------------------------------------------
//
// A far rider's parts of one picture (the frame, fork and swingarm; the two
// wheels; the body; the head; the plates) are placed and posed in the world
// here and drawn with one call each, lit by vertex under the first piece's
// material and without the shader programs: at that distance the pieces'
// small differences of shine and per-pixel light do not show, and a full
// gate makes far fewer calls, changes of the model matrix and shaded pixels.

enum { BATCH_VERTICES = 8192, BATCH_TRIANGLES = 8192 };

struct PartBatch {
    float positions[3 * BATCH_VERTICES];
    float normals[3 * BATCH_VERTICES];
    float texcoords[2 * BATCH_VERTICES];
    uint32_t indices[3 * BATCH_TRIANGLES];
    int vertices, triangles;
    float specular[4];
    float shininess;
};
static PartBatch s_batch;

// Adds a part's level of detail for the camera to the batch (a skinned one
// posed on the rider's bones); false (and the batch as it was) when it
// cannot go in: not plainly lit, or too big.
static bool batch_add(PartBatch *b, const DrawnRider *d, const DrawnPart *part, const float camera[3]) {
    if (!part->model) return false;
    const float *at = part->position;
    float dx = at[0] - camera[0], dy = at[1] - camera[1], dz = at[2] - camera[2];
    Model *level = model_choose_lod(part->model, sqrtf(dx * dx + dy * dy + dz * dz));
    int vertices = 0, triangles = 0;
    for (const Model *p = level; p && p->kind != MODEL_REFLECTION; p = p->next) {
        if (p->kind != MODEL_LIT || !p->positions || !p->normals || !p->texcoords || !p->triangles) return false;
        if (p->bone_count > 0 && (!part->skinned || p->bone_count != RIDER_BONES)) return false;
        vertices += p->vertex_count;
        triangles += p->triangle_count;
    }
    if (b->vertices + vertices > BATCH_VERTICES || b->triangles + triangles > BATCH_TRIANGLES) return false;
    const float *m = part->matrix;
    for (Model *p = level; p && p->kind != MODEL_REFLECTION; p = p->next) {
        // The pose goes into the piece's own current-pose arrays, copied
        // out at once below.
        if (p->bone_count > 0)
            model_skin(p, RIDER_BONES, d->origins, &d->bones.positions[0][0], &d->bones.rotations[0][0]);
        if (b->vertices == 0) {
            memcpy(b->specular, p->color, sizeof b->specular);
            b->shininess = p->shininess;
        }
        int first = b->vertices;
        for (int v = 0; v < p->vertex_count; v++) {
            const float *x = p->positions + 3 * v, *n = p->normals + 3 * v;
            float *out = b->positions + 3 * (first + v), *out_n = b->normals + 3 * (first + v);
            for (int r = 0; r < 3; r++) {
                out[r] = m[r] * x[0] + m[4 + r] * x[1] + m[8 + r] * x[2] + m[12 + r];
                out_n[r] = m[r] * n[0] + m[4 + r] * n[1] + m[8 + r] * n[2];
            }
        }
        memcpy(b->texcoords + 2 * first, p->texcoords, sizeof(float) * 2 * p->vertex_count);
        uint32_t *idx = b->indices + 3 * b->triangles;
        for (int i = 0; i < 3 * p->triangle_count; i++) idx[i] = (uint32_t)(p->triangles[i] + first);
        b->vertices += p->vertex_count;
        b->triangles += p->triangle_count;
    }
    return true;
}

static void lit_pass(const BikeState *bike, const DrawnRider *d, float alpha, bool programs, bool plain,
                     const float camera[3]) {
    const float white[4] = {1, 1, 1, alpha};
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    int set = -1, set_shader = SHADER_FIXED;
    for (int i = 0; i < d->count; i++) {
        const DrawnPart *p = &d->parts[i];
        if (p->set != set) {
            set = p->set;
            TextureId colour, normal, specular;
            set_textures(bike, set, &colour, &normal, &specular);
            if (plain) normal = specular = 0;
            if (programs) {
                bind_unit(1, normal);
                bind_unit(2, specular);
                bind_unit(0, colour);
                set_shader = normal && specular ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT;
            } else {
                glBindTexture(GL_TEXTURE_2D, colour);
            }
        }
        // A far rider's parts of this picture go in one batch, drawn at the
        // last of them; what cannot go in is drawn as it is.
        bool last_of_set = i + 1 == d->count || d->parts[i + 1].set != set;
        if (plain && batch_add(&s_batch, d, p, camera)) {
            if (!last_of_set) continue;
        } else {
            if (programs) shader_use(set_shader);
            draw_part(d, p, false, nullptr);
        }
        if (s_batch.vertices > 0 && last_of_set) {
            shader_use(SHADER_FIXED);
            model_draw_batch(s_batch.positions, s_batch.normals, s_batch.texcoords, s_batch.vertices,
                             s_batch.indices, s_batch.triangles, s_batch.specular, s_batch.shininess);
            s_batch.vertices = s_batch.triangles = 0;
        }
        // A self-lit piece leaves the diffuse colour opaque; a ghost fades on.
        if (alpha < 1) glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    }
}

static void reflection_pass(const BikeState *bike, const DrawnRider *d, const float camera[3], bool programs) {
    TextureId env = g_track.lighting.sky[SKY_ENV];
    if (!env) return;
    int set = -1;
    for (int i = 0; i < d->count; i++) {
        const DrawnPart *p = &d->parts[i];
        if (!model_has_reflection(p->model)) continue;
        if (set == -1) {
            glDisable(GL_LIGHTING);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            if (programs) g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, env);
        }
        if (p->set != set) {
            set = p->set;
            if (programs) {
                TextureId colour, normal, specular;
                set_textures(bike, set, &colour, &normal, &specular);
                bind_unit(1, normal);
                g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
                shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
            }
        }
        draw_part(d, p, true, camera);
    }
}

void rider_draw_path(const RiderPathPoint *points, int count, int aimed) {
    if (!points || count <= 0) return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; i++) {
        const float *p = points[i].position;
        float lift = i == aimed ? 0.25f : 0.125f;
        glColor3f(0, 0, 0);
        // Both windings of the black square, so it shows from above and below.
        glVertex3f(p[0] - 1.5f, p[1], p[2] - 1.5f);
        glVertex3f(p[0] - 1.5f, p[1], p[2] + 1.5f);
        glVertex3f(p[0] + 1.5f, p[1], p[2] + 1.5f);
        glVertex3f(p[0] + 1.5f, p[1], p[2] - 1.5f);
        glVertex3f(p[0] - 1.5f, p[1], p[2] - 1.5f);
        glVertex3f(p[0] + 1.5f, p[1], p[2] - 1.5f);
        glVertex3f(p[0] + 1.5f, p[1], p[2] + 1.5f);
        glVertex3f(p[0] - 1.5f, p[1], p[2] + 1.5f);
        if (i == aimed) glColor3f(1, 1, 1);
        else if (points[i].speed >= 0) glColor3f(0.5f, 0.5f, 0.5f);
        else glColor3f(0.5f, 0.5f, 1);
        // The upper square faces up, the lower one down.
        float y = p[1] + lift;
        glVertex3f(p[0] - 1, y, p[2] - 1);
        glVertex3f(p[0] - 1, y, p[2] + 1);
        glVertex3f(p[0] + 1, y, p[2] + 1);
        glVertex3f(p[0] + 1, y, p[2] - 1);
        y = p[1] - lift;
        glVertex3f(p[0] - 1, y, p[2] - 1);
        glVertex3f(p[0] + 1, y, p[2] - 1);
        glVertex3f(p[0] + 1, y, p[2] + 1);
        glVertex3f(p[0] - 1, y, p[2] + 1);
    }
    glEnd();
    glPopAttrib();
}

// What the passes change beyond their own business is saved at the start of
// a run of riders and put back at its end, so the riders of one frame share
// their program and textures from one to the next.
static struct {
    bool open;
    bool programs;
    GLboolean lighting, blend, texturing;
    GLint blend_src, blend_dst, env_mode;
} s_run;

void rider_draw_begin() {
    if (s_run.open) return;
    s_run.open = true;
    s_run.lighting = glIsEnabled(GL_LIGHTING);
    s_run.blend = glIsEnabled(GL_BLEND);
    s_run.programs = use_programs();
    if (g_glf.ActiveTextureARB) g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
    s_run.texturing = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_BLEND_SRC, &s_run.blend_src);
    glGetIntegerv(GL_BLEND_DST, &s_run.blend_dst);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s_run.env_mode);
}

void rider_draw_end() {
    if (!s_run.open) return;
    s_run.open = false;
    if (s_run.programs) {
        bind_unit(2, 0);
        bind_unit(1, 0);
        g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    shader_use(SHADER_FIXED);
    if (s_run.lighting) glEnable(GL_LIGHTING);
    else glDisable(GL_LIGHTING);
    if (s_run.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    if (s_run.texturing) glEnable(GL_TEXTURE_2D);
    else glDisable(GL_TEXTURE_2D);
    glBlendFunc((GLenum)s_run.blend_src, (GLenum)s_run.blend_dst);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, s_run.env_mode);
}

void rider_draw(BikeState *bike, int view_mode, const float camera[3], float alpha, const RiderPath *path) {
    if (!bike) return;
    static const float origin[3] = {0, 0, 0};
    if (!camera) camera = origin;
    DrawnRider d;
    collect_parts(bike, view_mode, &d);

    bool own_run = !s_run.open;
    rider_draw_begin();
    if (d.count > 0) {
        bool plain = rider_plain(&d, camera);
        lit_pass(bike, &d, alpha, s_run.programs, plain, camera);
        if (!plain) reflection_pass(bike, &d, camera, s_run.programs);
    }
    if (g_debug_level >= 2 && path) {
        shader_use(SHADER_FIXED);
        rider_draw_path(path->points, path->count, path->aimed);
    }
    if (own_run) rider_draw_end();
}
