// Orbit, chase, free and track cameras of the main loop.
#include "core/camera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/loop.h"
#include "core/race.h"
#include "core/settings.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

CameraState g_cameras;

// At full steer this is pi/4 rad/s at 128 ticks a second, so one full orbit takes 8 seconds.
static const float ORBIT_YAW_STEP = 0.0061359f;      // 2 pi / 1024 a tick
static const float ORBIT_MIN_DISTANCE = 0.25f;
static const float CAMERA_GROUND_RADIUS = 10.0f;
static const float ORBIT_GROUND_CLEARANCE = 5.0f;
static const float FREE_GROUND_CLEARANCE = 2.0f;
static const float FREE_YAW_RATE = 3.0f * (float)M_PI / 8.0f;   // rad/s per unit of steer
static const float FREE_PITCH_RATE = (float)M_PI / 4.0f;        // rad/s per unit of lean
static const float FREE_TURN_ACCEL = (float)M_PI;               // rad/s^2
static const float FREE_ACCEL = 80.0f, FREE_DECEL = 60.0f, FREE_MAX_SPEED = 100.0f;
static const float TRACKING_GAIN = 4.0f;                        // rad/s of turn per rad of error
static const float FREE_CAMERA_FOV = 90.0f;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

static void cross3(const float *a, const float *b, float *out) {
    float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    memcpy(out, r, sizeof r);
}

static float approach(float v, float target, float step) {
    if (v < target) return v + step < target ? v + step : target;
    return v - step > target ? v - step : target;
}

static float wrap_angle(float a) {
    while (a > (float)M_PI) a -= 2.0f * (float)M_PI;
    while (a < -(float)M_PI) a += 2.0f * (float)M_PI;
    return a;
}

static void rig_defaults(CameraRig *rig, float x, float y, float z, float fov, float framed) {
    memset(rig, 0, sizeof *rig);
    rig->x = x, rig->y = y, rig->z = z;
    rig->fov = fov;
    rig->framed_size = framed;
}

void camera_reset(const float free_camera[3]) {
    memset(&g_cameras, 0, sizeof g_cameras);
    rig_defaults(&g_cameras.free_rig, free_camera[0], free_camera[1], free_camera[2], FREE_CAMERA_FOV, 0.0f);
    // Tracks with more cameras than CAMERA_TRACK_MAX keep only the first CAMERA_TRACK_MAX as rigs.
    int count = g_track.camera_count < CAMERA_TRACK_MAX ? g_track.camera_count : CAMERA_TRACK_MAX;
    for (int i = 0; i < count; i++) {
        const TrackCamera *c = &g_track.cameras[i];
        rig_defaults(&g_cameras.track_rigs[i], c->x, c->y, c->z, c->fov > 0.0f ? c->fov : CAMERA_DEFAULT_FOV,
                     c->auto_fov_size);
    }
    g_cameras.track_rig_count = count;
    g_cameras.tracking = true;
    // -1 in both fields makes the first free-camera tick treat the viewed rider as new, so it only
    // records progress and switches no camera.
    g_cameras.last_progress = -1;
    g_cameras.last_viewed = -1;
}

float camera_smoothed_ground(float x, float z, float radius) {
    const Terrain *t = &g_terrain;
    // With no terrain loaded the ground is taken as height 0.
    if (!t->heights || t->spacing <= 0.0f) return 0.0f;
    float s = t->spacing, outer = radius + s;
    // The grid box reaches one spacing beyond the radius because points there still get a falling
    // weight.
    int i0 = (int)std::floor((x - outer) / s), i1 = (int)std::ceil((x + outer) / s);
    int j0 = (int)std::floor((z - outer) / s), j1 = (int)std::ceil((z + outer) / s);
    double sum = 0.0, weight = 0.0;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float dx = i * s - x, dz = j * s - z;
            float d = std::sqrt(dx * dx + dz * dz);
            // Example with radius 10 and spacing 5: a grid point 12.5 away weighs 1 - 2.5/5 = 0.5;
            // one 15 or more away weighs 0 and is skipped.
            float w = d <= radius ? 1.0f : 1.0f - (d - radius) / s;
            if (w <= 0.0f) continue;
            double p[3];
            terrain_grid_point(t, i, j, p);
            sum += w * p[1];
            weight += w;
        }
    }
    // Falls back to the exact height when no grid point carried weight.
    return weight > 0.0 ? (float)(sum / weight) : terrain_height(x, z);
}

void camera_look_at(const float eye[3], const float target[3], float fov, Camera *out) {
    memset(out, 0, sizeof *out);
    memcpy(out->position, eye, sizeof out->position);
    // back points from the target to the eye; an eye on the target gets an arbitrary back axis
    // along +z so the rotation stays orthonormal.
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float l = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    if (l <= 1e-6f) back[0] = 0, back[1] = 0, back[2] = 1, l = 1;
    for (float &v : back) v /= l;
    // right = up x back, kept horizontal; straight down keeps north up.
    float right[3] = {back[2], 0.0f, -back[0]};
    float r = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    if (r <= 1e-6f) right[0] = 1, right[2] = 0, r = 1;
    right[0] /= r, right[2] /= r;
    // up = back x right, completing a right-handed basis; rotation rows are right, up, back.
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    memcpy(out->rotation, right, sizeof right);
    memcpy(out->rotation + 3, up, sizeof up);
    memcpy(out->rotation + 6, back, sizeof back);
    out->fov = fov;
}

void camera_orbit(const BikeState *bike, const float center[3], bool own, bool rigid, float distance, float height,
                  float yaw, float orbit_distance, float orbit_height, float fov, Camera *out) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    dVector3 t;
    dBodyGetRelPointPos(frame, center[0], center[1], center[2], t);
    float target[3] = {(float)t[0], (float)t[1], (float)t[2]};
    float eye[3];
    if (own) {
        const dReal *r = dBodyGetRotation(frame);
        // Column 2 of the frame's rotation is its z axis in world space; only its horizontal x and
        // z parts are kept.
        float back[2] = {(float)r[2], (float)r[10]};
        float bl = std::sqrt(back[0] * back[0] + back[1] * back[1]);
        if (bl > 1e-6f) back[0] /= bl, back[1] /= bl;
        else back[0] = 0, back[1] = 1;
        const dReal *v = dBodyGetLinearVel(frame);
        float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
        // The blend toward the reverse velocity is 0 at 10 ft/s or less and full at 30; at 20 ft/s
        // k is 0.5, halfway between the bike's back axis and the reverse of its motion.
        float k = rigid ? 0.0f : clampf((speed - 10.0f) * 0.05f, 0.0f, 1.0f);
        float dir[2] = {back[0], back[1]};
        if (k > 0.0f && speed > 1e-3f) {
            dir[0] = back[0] + (-(float)v[0] / speed - back[0]) * k;
            dir[1] = back[1] + (-(float)v[2] / speed - back[1]) * k;
            float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
            if (dl > 1e-6f) dir[0] /= dl, dir[1] /= dl;
            else dir[0] = back[0], dir[1] = back[1];
        }
        eye[0] = target[0] + dir[0] * distance;
        eye[1] = target[1] + height;
        eye[2] = target[2] + dir[1] * distance;
    } else {
        // Yaw 0 puts the eye on the +z side of the target, looking toward -z.
        eye[0] = target[0] + std::sin(yaw) * orbit_distance;
        eye[1] = target[1] + orbit_height;
        eye[2] = target[2] + std::cos(yaw) * orbit_distance;
    }
    // Keeps the eye at least 5 above the ground averaged over a radius of 10, so single bumps do
    // not make it jump.
    float ground = camera_smoothed_ground(eye[0], eye[2], CAMERA_GROUND_RADIUS) + ORBIT_GROUND_CLEARANCE;
    if (eye[1] < ground) eye[1] = ground;
    camera_look_at(eye, target, fov, out);
    // The camera moves with the bike frame's velocity, not with the eye's actual motion.
    const dReal *v = dBodyGetLinearVel(frame);
    out->velocity[0] = (float)v[0], out->velocity[1] = (float)v[1], out->velocity[2] = (float)v[2];
}

void camera_orbit_tick(LoopState *loop, const float *c) {
    loop->orbit_yaw = wrap_angle(loop->orbit_yaw + c[CHANNEL_STEER] * ORBIT_YAW_STEP);
    // Full throttle adds 1/64 a tick, 2 units a second; full front brake pulls in at the same rate
    // down to ORBIT_MIN_DISTANCE.
    loop->orbit_distance += (c[CHANNEL_THROTTLE] - c[CHANNEL_FRONT_BRAKE]) / 64.0f;
    if (loop->orbit_distance < ORBIT_MIN_DISTANCE) loop->orbit_distance = ORBIT_MIN_DISTANCE;
    loop->orbit_height += c[CHANNEL_SHIFT] * (float)TICK;
}

static CameraRig *current_rig() {
    int n = g_cameras.current;
    // current 0, or a number beyond the track's rigs, falls back to the free rig.
    if (n >= 1 && n <= g_cameras.track_rig_count) return &g_cameras.track_rigs[n - 1];
    return &g_cameras.free_rig;
}

void camera_select(int index) {
    if (index < 0) index = 0;
    if (index > g_cameras.track_rig_count) index = g_cameras.track_rig_count;
    g_cameras.current = index;
}

void camera_free_tick(const float *c, const BikeState *viewed, int viewed_progress, int viewed_slot) {
    const float tick = (float)TICK;
    // Toggles only on the tick the channel rises through 0.5, so holding the control flips
    // tracking once.
    if (c[CHANNEL_DAB] > 0.5f && g_cameras.last_dab <= 0.5f) g_cameras.tracking = !g_cameras.tracking;
    g_cameras.last_dab = c[CHANNEL_DAB];

    // A gate passed by the viewed rider may name the camera that watches it.
    if (viewed_slot != g_cameras.last_viewed) {
        g_cameras.last_viewed = viewed_slot;
        g_cameras.last_progress = viewed_progress;
    } else if (viewed_progress > g_cameras.last_progress) {
        if (g_cameras.tracking) {
            // progress - 1 is the gate just passed; gate_cameras holds a 0-based camera number,
            // current is 1-based, hence the + 1.
            int gate = gate_at(viewed_progress - 1);
            if (gate >= 0 && gate < TRACK_GATE_CAMERAS && g_track.gate_cameras[gate] >= 0 &&
                g_track.gate_cameras[gate] < g_cameras.track_rig_count) {
                g_cameras.current = g_track.gate_cameras[gate] + 1;
            }
        }
        g_cameras.last_progress = viewed_progress;
    } else {
        g_cameras.last_progress = viewed_progress;
    }

    CameraRig *rig = current_rig();
    float max_step = FREE_TURN_ACCEL * tick;
    if (g_cameras.tracking && viewed) {
        // Tracking may turn four times as fast as a player turns the camera
        // by hand: at the manual limits a bike passing close to a track
        // camera runs out of its view.
        const dReal *p = dBodyGetPosition(viewed->bodies[BODY_FRAME]);
        const dReal *v = dBodyGetLinearVel(viewed->bodies[BODY_FRAME]);
        // Aims at where the bike will be one tick later, so the camera does not trail it.
        float target[3] = {(float)(p[0] + v[0] * TICK), (float)(p[1] + v[1] * TICK), (float)(p[2] + v[2] * TICK)};
        float d[3] = {target[0] - rig->x, target[1] - rig->y, target[2] - rig->z};
        float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        float dist = std::sqrt(flat * flat + d[1] * d[1]);
        if (dist > 1e-3f) {
            // Inverts the view direction (-sin yaw, -cos yaw): a bike straight north (-z) gives
            // yaw 0.
            float want_yaw = std::atan2(-d[0], -d[2]);
            float want_pitch = std::atan2(d[1], flat);
            float yaw_error = wrap_angle(want_yaw - rig->yaw), pitch_error = want_pitch - rig->pitch;
            // The wanted rate is four times the error: an error of 0.1 rad asks for 0.4 rad/s,
            // capped at four times the manual maximum.
            float yaw_target = clampf(yaw_error * TRACKING_GAIN, -FREE_YAW_RATE * 4, FREE_YAW_RATE * 4);
            float pitch_target = clampf(pitch_error * TRACKING_GAIN, -FREE_PITCH_RATE * 4, FREE_PITCH_RATE * 4);
            // The rate may change eight times faster than by hand, 8 pi rad/s^2.
            rig->yaw_rate = approach(rig->yaw_rate, yaw_target, max_step * 8);
            rig->pitch_rate = approach(rig->pitch_rate, pitch_target, max_step * 8);
            if (rig->framed_size > 0.0f) {
                // The angle that spans framed_size at this distance: size 10 at distance 100 wants
                // about 11.4 degrees.
                float want = 2.0f * std::atan2(rig->framed_size, dist) * 180.0f / (float)M_PI;
                float diff = want - rig->fov;
                // The step grows with the error plus 1 degree a second, so large zoom changes
                // close quickly and small ones still finish.
                rig->fov = approach(rig->fov, want, tick * (2.0f * std::fabs(diff) + 1.0f));
            }
        }
        // A tracking rig only turns; any speed left from manual flight is dropped.
        rig->speed = 0.0f;
    } else {
        // Manual turn rates reach the steer and lean targets at FREE_TURN_ACCEL, so turns ease in
        // and out.
        rig->yaw_rate = approach(rig->yaw_rate, c[CHANNEL_STEER] * FREE_YAW_RATE, max_step);
        rig->pitch_rate = approach(rig->pitch_rate, c[CHANNEL_LEAN] * FREE_PITCH_RATE, max_step);
        // Full throttle adds 80 ft/s^2 but the constant 60 ft/s^2 drag leaves a net 20; released,
        // the rig coasts to a stop.
        rig->speed += (c[CHANNEL_THROTTLE] - c[CHANNEL_FRONT_BRAKE]) * FREE_ACCEL * tick;
        rig->speed = clampf(rig->speed, -FREE_MAX_SPEED, FREE_MAX_SPEED);
        rig->speed = approach(rig->speed, 0.0f, FREE_DECEL * tick);
    }
    // These steps run for whichever rig is current, so a track camera can also be flown or aimed.
    rig->yaw = wrap_angle(rig->yaw + rig->yaw_rate * tick);
    // Pitch stops at straight up or down so the view cannot flip over.
    rig->pitch = clampf(rig->pitch + rig->pitch_rate * tick, -(float)M_PI / 2, (float)M_PI / 2);
    float cp = std::cos(rig->pitch);
    // Moves along the view direction given in camera_from_angles.
    rig->x += -std::sin(rig->yaw) * cp * rig->speed * tick;
    rig->y += std::sin(rig->pitch) * rig->speed * tick;
    rig->z += -std::cos(rig->yaw) * cp * rig->speed * tick;
    float ground = camera_smoothed_ground(rig->x, rig->z, CAMERA_GROUND_RADIUS) + FREE_GROUND_CLEARANCE;
    // The rig stays at least 2 above the smoothed ground.
    if (rig->y < ground) rig->y = ground;
}

void camera_free_view(Camera *out) {
    const CameraRig *rig = current_rig();
    float p[3] = {rig->x, rig->y, rig->z};
    camera_from_angles(p, rig->yaw, rig->pitch, rig->fov, out);
    // rotation[6..8] is the back axis, so its negative times speed is the velocity along the view.
    for (int i = 0; i < 3; i++) out->velocity[i] = -out->rotation[6 + i] * rig->speed;
}

bool track_camera_view(const WorldScene *scene, int index) {
    // index is 1-based, as in g_cameras.current; 0 or a number beyond the rigs draws nothing.
    if (index < 1 || index > g_cameras.track_rig_count) return false;
    const CameraRig *rig = &g_cameras.track_rigs[index - 1];
    float p[3] = {rig->x, rig->y, rig->z};
    Camera cam;
    camera_from_angles(p, rig->yaw, rig->pitch, rig->fov, &cam);
    // Slot -1 and mode 0 draw every rider normally, with no rider view.
    world_draw(scene, &cam, -1, 0);
    return true;
}

// --- the rider view and aimed cameras -------------------------------------------------

void camera_from_angles(const float position[3], float yaw, float pitch, float fov, Camera *out) {
    memset(out, 0, sizeof *out);
    memcpy(out->position, position, sizeof out->position);
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // Looking along (-sin yaw cos pitch, sin pitch, -cos yaw cos pitch); the
    // back axis is its opposite, the right axis stays horizontal.
    float back[3] = {sy * cp, -sp, cy * cp};
    // The right axis has no vertical part, so the view never rolls.
    float right[3] = {cy, 0.0f, -sy};
    float up[3];
    // back x right gives up: with yaw and pitch 0, back (0,0,1) and right (1,0,0) give up (0,1,0).
    cross3(back, right, up);
    memcpy(out->rotation, right, sizeof right);
    memcpy(out->rotation + 3, up, sizeof up);
    memcpy(out->rotation + 6, back, sizeof back);
    out->fov = fov;
}

static void body_point(dBodyID body, float x, float y, float z, float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, x, y, z, w);
    out[0] = (float)w[0], out[1] = (float)w[1], out[2] = (float)w[2];
}

void first_person_camera(const BikeState *bike, float height, float angle_degrees, float fov, Camera *out) {
    memset(out, 0, sizeof *out);
    dBodyID rider = bike->bodies[BODY_RIDER];
    // height 0 puts the eye at (0, 0.5, -0.4) on the rider body and 1 at (0, 1.0583830,
    // -1.1933695), linearly between; 0.5 gives about (0, 0.779, -0.797).
    float h = clampf(height, 0.0f, 1.0f);
    body_point(rider, 0.0f, 0.5f + h * (1.0583830f - 0.5f), -0.4f + h * (-1.1933695f + 0.4f), out->position);
    const dReal *r = dBodyGetRotation(rider);
    // ODE rotation is 3x4 row-major; stride 4 picks the columns, the rider body's x, y and z axes
    // in world space.
    float x[3] = {(float)r[0], (float)r[4], (float)r[8]};
    float y[3] = {(float)r[1], (float)r[5], (float)r[9]};
    float z[3] = {(float)r[2], (float)r[6], (float)r[10]};
    float a = angle_degrees * (float)M_PI / 180.0f, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 3; i++) {
        out->rotation[i] = x[i];
        out->rotation[3 + i] = c * y[i] - s * z[i];   // tipped forward: the view looks down by the angle
        // Up and back turn together about the body's x axis, which stays the right axis; angle 0
        // gives the body's own axes.
        out->rotation[6 + i] = c * z[i] + s * y[i];
    }
    out->fov = fov;
    const dReal *v = dBodyGetLinearVel(rider);
    out->velocity[0] = (float)v[0], out->velocity[1] = (float)v[1], out->velocity[2] = (float)v[2];
}

void first_person_view(const WorldScene *scene, int slot, bool print_orientation, Camera *out) {
    // A bad slot or an empty one draws nothing and leaves *out untouched.
    if (slot < 0 || slot >= RACE_SLOTS || !g_slots[slot].bike) return;
    BikeState *bike = g_slots[slot].bike;
    Camera cam;
    first_person_camera(bike, (float)g_settings.first_person_height.value, (float)g_settings.first_person_angle.value,
                        (float)g_settings.fov.value, &cam);
    if (print_orientation) {
        const dReal *r = dBodyGetRotation(bike->bodies[BODY_RIDER]);
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_race.tick * TICK,
               cam.position[0], cam.position[1], cam.position[2], (double)r[0], (double)r[4], (double)r[8],
               (double)r[2], (double)r[6], (double)r[10]);
    }
    // Only index 1 of hide_rider hides the rider; any other index draws the first-person rider.
    int mode = g_settings.hide_rider.index == 1 ? RIDER_VIEW_HIDDEN : RIDER_VIEW_FIRST_PERSON;
    world_draw(scene, &cam, slot, mode);
    if (out) *out = cam;
}
