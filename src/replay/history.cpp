/*
 * Packs a bike's physics state into a fixed-size record and back, keeps each rider slot's records
 * in a ring sorted by tick, and drives a bike from that ring. Records enter through
 * add_state_to_history. history_apply picks the two entries around a tick with history_pick and
 * blends them with state_interpolate, or extrapolates past the newest. It decodes the result, then
 * either poses a bike body by body or, for an active bike, pulls it toward the record with forces
 * and controls. The rings in g_rider_history are shared by every caller and emptied by
 * history_clear, which also runs at static start-up. Version 4 records use a shorter layout, which
 * state_decode and set_velocities read at other offsets.
 */
#include "replay/history.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "common/console.h"
#include "common/tick.h"
#include "track/terrain.h"

// One ring per slot, indexed by the slot numbers add_state_to_history and history_apply accept (0
// to HISTORY_SLOTS - 1).
RiderHistory g_rider_history[HISTORY_SLOTS];

// Every ring starts empty, as after a race reset.
[[maybe_unused]] static bool s_history_ready = (history_clear(), true);

static const double k_pi = 3.14159265358979323846;
// The largest value of a 24-, 16- and 8-bit field: the top unit of each encoding.
static const uint32_t k_max24 = 16777215, k_max16 = 65535, k_max8 = 255;
// Float noise just under a step does not drop the encoding by one unit: a
// decoded value set on a body and read back encodes to the same byte.
static const double k_step_slack = 1e-6;
// Upper bound on the length of both the force and the torque that blend adds to the frame.
static const double k_blend_force_max = 2500;

// --- field encodings ------------------------------------------------------------

// v clamped into [lo, hi], scaled to 0..max and truncated.
static uint32_t scale_units(double v, double lo, double hi, uint32_t max) {
    // A zero-width or inverted range encodes everything as 0. Example with lo = -1, hi = 1, max =
    // 65535: v = 0 gives 0.5 * 65535 = 32767.5, floored to 32767. v = 1 gives exactly 65535, which
    // the last line keeps at max.
    if (!(hi > lo)) return 0;
    if (!(v >= lo)) v = lo;   // NaN too
    if (v > hi) v = hi;
    double s = floor((v - lo) / (hi - lo) * max + k_step_slack);
    return s >= max ? max : (uint32_t)s;
}

// Exact only at unit steps. Example: 32767 decodes to about -0.0000153, which scale_units maps
// back to 32767 thanks to the slack.
static double unscale_units(uint32_t u, double lo, double hi, uint32_t max) { return lo + (hi - lo) * u / max; }

// Little-endian readers and writers; the writers keep only the low 16 or 24 bits of v.
static uint32_t get16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }
static uint32_t get24(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
static void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put24(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
}

// Engine speed in radians per second to revolutions per minute; decode_drive applies the inverse.
static double rpm_of(double engine_speed) { return engine_speed * 60.0 / (2.0 * k_pi); }

// Byte 36: gear, dab and throttle, or the crash countdown.
static uint8_t gear_state_byte(const BikeState *bike) {
    // Crashed: the low three bits are all set (7), which no riding byte reaches because gear is
    // clamped to 6. The countdown is scaled into the high nibble. Example: countdown 128 gives
    // (1920 - 15) / 127 = 15, and countdown 1 gives 0. decode_drive turns 15 back into 15 * 127 /
    // 15 + 1 = 128.
    int64_t c = bike->crash_countdown;
    if (c > 0) {
        int64_t high = (c * 15 - 15) / 127;
        if (high > 15) high = 15;
        return (uint8_t)(7 | high << 4);
    }
    // Riding: gear 0..6 in bits 0-2, and bit 3 set while the foot is out at all. Throttle 0..1
    // goes into the high nibble as 0..15; 0.5 gives 7.5, truncated to 7.
    int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
    uint32_t throttle = scale_units(bike->controls.throttle * 15.0, 0, 15, 15);
    return (uint8_t)(gear | (bike->dab_extension > 0 ? 8 : 0) | throttle << 4);
}

// --- quaternions (w, x, y, z) ---------------------------------------------------

static void quat_normalise(double q[4]) {
    // A zero, tiny or non-finite length falls back to the identity rotation, so a collapsed
    // decoded or blended quaternion still gives a usable rotation.
    double n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(n > 1e-9) || !std::isfinite(n)) {
        q[0] = 1, q[1] = q[2] = q[3] = 0;
        return;
    }
    for (int i = 0; i < 4; i++) q[i] /= n;
}

// Hamilton product a * b. The result is built in r first, so out may be a or b, as quat_rotate
// relies on.
static void quat_mul(const double a[4], const double b[4], double out[4]) {
    double r[4] = {
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
        a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
        a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0],
    };
    memcpy(out, r, sizeof r);
}

// Rotates v by q as q * v * conj(q). q must be unit length, which quat_of and quat_normalise see
// to.
static void quat_rotate(const double q[4], const double v[3], double out[3]) {
    double p[4] = {0, v[0], v[1], v[2]}, c[4] = {q[0], -q[1], -q[2], -q[3]}, t[4];
    quat_mul(q, p, t);
    quat_mul(t, c, t);
    out[0] = t[1], out[1] = t[2], out[2] = t[3];
}

// axis must already be unit length; the angle is in radians, right-handed about it.
static void quat_axis_angle(const double axis[3], double angle, double out[4]) {
    double s = sin(angle / 2);
    out[0] = cos(angle / 2), out[1] = axis[0] * s, out[2] = axis[1] * s, out[3] = axis[2] * s;
}

// The rotation vector (unit axis times angle, world axes) that turns a into
// b the short way.
static void quat_delta(const double a[4], const double b[4], double out[3]) {
    // d = b * conj(a) is the turn from a to b in world axes. Flipping a negative w picks the same
    // rotation by less than half a turn. The angle is 2 * atan2(|vector|, w), and k scales the
    // vector part to axis times angle. For a vanishing vector part, k = 2 is the small-angle
    // limit, so identical inputs give zero.
    double c[4] = {a[0], -a[1], -a[2], -a[3]}, d[4];
    quat_mul(b, c, d);
    if (d[0] < 0) {
        for (double &x : d) x = -x;
    }
    double s = sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    double k = s > 1e-12 ? 2 * atan2(s, d[0]) / s : 2;
    for (int i = 0; i < 3; i++) out[i] = d[i + 1] * k;
}

// Copies into doubles and normalises, so every record quaternion used as a rotation is unit
// length, or the identity.
static void quat_of(const double q[4], double out[4]) {
    for (int i = 0; i < 4; i++) out[i] = q[i];
    quat_normalise(out);
}

// --- the record -----------------------------------------------------------------

static void encode_quat(const dReal *q, uint8_t *out) {
    // Each component of a unit quaternion lies in [-1, 1]: 16 bits per component, w first.
    for (int i = 0; i < 4; i++) put16(out + 2 * i, scale_units(q[i], -1, 1, k_max16));
}

static void decode_quat(const uint8_t *p, double out[4]) {
    for (int i = 0; i < 4; i++) out[i] = unscale_units(get16(p + 2 * i), -1, 1, k_max16);
}

// Record layout for any version but 4: bytes 0-8 hold the frame position at 24 bits per axis, x
// and z over [0, world_size] and y over [min_height, min_height + world_size]. Bytes 9-16 hold the
// frame quaternion and byte 17 the steering over ±π/4. Byte 18 is the swingarm over [-max angle,
// 0] and byte 19 the fork slide over [-travel, 0]. Bytes 20-25 hold rider minus frame position,
// ±16 per axis, and 26-33 the rider quaternion. Bytes 34 and 35 are the axle angles over ±π, 36
// the drive byte, 37-38 the rpm over 0..32768. Values out of range are clamped.
void state_encode(const BikeState *bike, float world_size, float min_height, uint8_t out[STATE_RECORD_BYTES]) {
    double w = world_size, h = min_height;
    const BikeModelInfo *info = &bike->info;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const dReal *pf = dBodyGetPosition(frame), *pr = dBodyGetPosition(rider);
    put24(out + 0, scale_units(pf[0], 0, w, k_max24));
    put24(out + 3, scale_units(pf[1], h, h + w, k_max24));
    put24(out + 6, scale_units(pf[2], 0, w, k_max24));
    encode_quat(dBodyGetQuaternion(frame), out + 9);
    out[17] = (uint8_t)scale_units(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), -k_pi / 4, k_pi / 4, k_max8);
    double m = info->swingarm_max_angle, t = info->fork_travel;
    // The low bit of byte 18 is always 1 here and in state_interpolate. Byte 19's low bit is the
    // marker, always written 0 here. Both fields give up their lowest bit of resolution.
    out[18] = (uint8_t)(scale_units(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM_PIVOT]), -m, 0, k_max8) | 1);
    out[19] = (uint8_t)(scale_units(dJointGetSliderPosition(bike->joints[JOINT_FORK_SLIDE]), -t, 0, k_max8) & ~1u);
    for (int i = 0; i < 3; i++) put16(out + 20 + 2 * i, scale_units(pr[i] - pf[i], -16, 16, k_max16));
    encode_quat(dBodyGetQuaternion(rider), out + 26);
    out[34] = (uint8_t)scale_units(dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]), -k_pi, k_pi, k_max8);
    out[35] = (uint8_t)scale_units(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]), -k_pi, k_pi, k_max8);
    out[36] = gear_state_byte(bike);
    put16(out + 37, scale_units(rpm_of(bike->engine_speed), 0, 32768, k_max16));
}

// Byte 36 and the engine speed, at their places in either layout.
static void decode_drive(uint8_t state, const uint8_t *rpm, StateDecoded *out) {
    // The raw byte is kept as gear_state; a crashed record reports gear 0, no dab and no throttle.
    out->gear_state = state;
    int low = state & 7, high = state >> 4;
    out->crashed = low == 7;
    if (out->crashed) {
        out->gear = 0;
        out->dab = false;
        out->throttle = 0;
        out->crash_countdown = high * 127 / 15 + 1;
    } else {
        // Gear 6 from state_encode reads back as 5, the highest gear record_gear accepts.
        out->gear = low > 5 ? 5 : low;
        out->dab = (state & 8) != 0;
        out->throttle = high / 15.0;
        out->crash_countdown = 0;
    }
    // rpm back to radians per second, with 32768 rpm at the top unit.
    out->engine_speed = unscale_units(get16(rpm), 0, 32768, k_max16) * 2.0 * k_pi / 60.0;
}

// Fills out from a record of the given version: the inverse of state_encode, to within one step of
// each field.
void state_decode(const uint8_t *record, int version, const BikeModelInfo *info, float world_size,
                  float min_height, StateDecoded *out) {
    // A negative world size decodes every position axis to its lower bound. A null info decodes
    // the swingarm and fork as 0.
    double w = world_size > 0 ? world_size : 0, h = min_height;
    out->frame_pos[0] = unscale_units(get24(record + 0), 0, w, k_max24);
    out->frame_pos[1] = unscale_units(get24(record + 3), h, h + w, k_max24);
    out->frame_pos[2] = unscale_units(get24(record + 6), 0, w, k_max24);
    decode_quat(record + 9, out->frame_quat);
    double m = info ? info->swingarm_max_angle : 0, t = info ? info->fork_travel : 0;
    out->steer_angle = unscale_units(record[17], -k_pi / 4, k_pi / 4, k_max8);
    out->swingarm_angle = unscale_units(record[18], -m, 0, k_max8);
    out->fork_pos = unscale_units(record[19], -t, 0, k_max8);
    // Bit 0 of byte 19 is the marker, which history_apply shifts into the slot's markers.
    out->marker = record[19] & 1;
    // Version 4 has no rider offset or rider rotation. Byte 20 is the fraction of the rider
    // mount's travel, the axles are at 21 and 22, the drive byte at 23 and the rpm at 24-25.
    if (version == 4) {
        // The rider on its mount, carried by the frame, turned with it.
        double local[3] = {0, 0, 0};
        if (info) {
            // Byte 20 places the rider along rider_mount_dir between rider_mount_min and
            // rider_mount_max; a zero direction leaves the rider at its anchor. Rotating by the
            // frame gives the same world-axis offset that the newer layout stores.
            double travel = info->rider_mount_min + (info->rider_mount_max - info->rider_mount_min) * record[20] / 255.0;
            const float *d = info->rider_mount_dir;
            double n = sqrt((double)d[0] * d[0] + (double)d[1] * d[1] + (double)d[2] * d[2]);
            for (int i = 0; i < 3; i++) {
                local[i] = info->rider_anchor_pos[i] - info->frame_pos[i] + (n > 0 ? travel * d[i] / n : 0);
            }
        }
        double q[4], world[3];
        quat_of(out->frame_quat, q);
        quat_rotate(q, local, world);
        for (int i = 0; i < 3; i++) out->rider_offset[i] = world[i];
        memcpy(out->rider_quat, out->frame_quat, sizeof out->rider_quat);
        out->front_axle_angle = unscale_units(record[21], -k_pi, k_pi, k_max8);
        out->rear_axle_angle = unscale_units(record[22], -k_pi, k_pi, k_max8);
        decode_drive(record[23], record + 24, out);
        return;
    }
    // Offsets in world axes relative to the frame position, as state_encode wrote them.
    for (int i = 0; i < 3; i++) out->rider_offset[i] = unscale_units(get16(record + 20 + 2 * i), -16, 16, k_max16);
    decode_quat(record + 26, out->rider_quat);
    out->front_axle_angle = unscale_units(record[34], -k_pi, k_pi, k_max8);
    out->rear_axle_angle = unscale_units(record[35], -k_pi, k_pi, k_max8);
    decode_drive(record[36], record + 37, out);
}

// One body at a bike-frame pose (position local, rotation ql relative to the
// initial pose), carried into the world by the frame's pose.
static void place_body(dBodyID body, const BikeModelInfo *info, const double pf[3], const double qf[4],
                       const double local[3], const double ql[4]) {
    // rel is the body's offset from the frame in the model's initial pose. Turning rel and ql by
    // the frame's rotation gives the world pose. The frame itself, with local = frame_pos and ql =
    // identity, lands exactly at pf with rotation qf.
    double rel[3], world[3], q[4];
    for (int i = 0; i < 3; i++) rel[i] = local[i] - info->frame_pos[i];
    quat_rotate(qf, rel, world);
    quat_mul(qf, ql, q);
    quat_normalise(q);
    dBodySetPosition(body, pf[0] + world[0], pf[1] + world[1], pf[2] + world[2]);
    dQuaternion dq = {q[0], q[1], q[2], q[3]};
    dBodySetQuaternion(body, dq);
}

// Sets the bodies directly without stepping the joints. Each body starts from the model's initial
// layout, is turned by the decoded joint values, then carried by the frame pose. qf is normalised
// first because the decoded quaternion carries rounding error.
void state_set_pose(BikeState *bike, const StateDecoded *s) {
    const BikeModelInfo *info = &bike->info;
    static const double x_axis[3] = {1, 0, 0}, identity[4] = {1, 0, 0, 0};
    double pf[3] = {s->frame_pos[0], s->frame_pos[1], s->frame_pos[2]}, qf[4];
    quat_of(s->frame_quat, qf);

    // Steering: fork upper (and with it the lower fork and front wheel)
    // turned about the steering axis through the steering head; the slide
    // moves the lower fork up that axis as it compresses.
    double up[3], lower[3];
    for (int i = 0; i < 3; i++) {
        up[i] = info->fork_upper_pos[i];
        lower[i] = info->fork_lower_pos[i];
    }
    // The steering axis runs from the lower to the upper fork position. With both at one point it
    // stays zero, and the steering turns nothing.
    double axis[3] = {up[0] - lower[0], up[1] - lower[1], up[2] - lower[2]};
    double n = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (n > 0) {
        for (double &a : axis) a /= n;
    }
    double qs[4];
    quat_axis_angle(axis, s->steer_angle, qs);
    place_body(bike->bodies[BODY_FORK_UPPER], info, pf, qf, up, qs);

    double rel[3], turned[3], local[3];
    // fork_pos is 0 or negative, so subtracting it along the axis brings the lower fork closer to
    // the steering head as the slide compresses. The front wheel moves by the same amount.
    for (int i = 0; i < 3; i++) rel[i] = lower[i] - up[i] - s->fork_pos * axis[i];
    quat_rotate(qs, rel, turned);
    for (int i = 0; i < 3; i++) local[i] = up[i] + turned[i];
    place_body(bike->bodies[BODY_FORK_LOWER], info, pf, qf, local, qs);

    double spin[4], qw[4];
    for (int i = 0; i < 3; i++) rel[i] = info->front_wheel_pos[i] - up[i] - s->fork_pos * axis[i];
    quat_rotate(qs, rel, turned);
    for (int i = 0; i < 3; i++) local[i] = up[i] + turned[i];
    // The wheel spins by minus the axle angle about its own x axis, applied after the steering
    // turn, so the spin axis turns with the fork.
    quat_axis_angle(x_axis, -s->front_axle_angle, spin);
    quat_mul(qs, spin, qw);
    place_body(bike->bodies[BODY_FRONT_WHEEL], info, pf, qf, local, qw);

    // Swingarm and rear wheel about the pivot.
    double qa[4];
    // The swingarm turns about the x axis through its pivot; the rear wheel follows the arm and
    // spins within it.
    quat_axis_angle(x_axis, s->swingarm_angle, qa);
    for (int i = 0; i < 3; i++) rel[i] = info->swingarm_pos[i] - info->swingarm_pivot[i];
    quat_rotate(qa, rel, turned);
    for (int i = 0; i < 3; i++) local[i] = info->swingarm_pivot[i] + turned[i];
    place_body(bike->bodies[BODY_SWINGARM], info, pf, qf, local, qa);
    for (int i = 0; i < 3; i++) rel[i] = info->rear_wheel_pos[i] - info->swingarm_pivot[i];
    quat_rotate(qa, rel, turned);
    for (int i = 0; i < 3; i++) local[i] = info->swingarm_pivot[i] + turned[i];
    quat_axis_angle(x_axis, -s->rear_axle_angle, spin);
    quat_mul(qa, spin, qw);
    place_body(bike->bodies[BODY_REAR_WHEEL], info, pf, qf, local, qw);

    double frame_local[3] = {info->frame_pos[0], info->frame_pos[1], info->frame_pos[2]};
    place_body(bike->bodies[BODY_FRAME], info, pf, qf, frame_local, identity);

    // The rider's offset is already in world axes, so it is added to pf without the frame
    // rotation.
    double qr[4];
    quat_of(s->rider_quat, qr);
    dBodySetPosition(bike->bodies[BODY_RIDER], pf[0] + s->rider_offset[0], pf[1] + s->rider_offset[1],
                     pf[2] + s->rider_offset[2]);
    dQuaternion dq = {qr[0], qr[1], qr[2], qr[3]};
    dBodySetQuaternion(bike->bodies[BODY_RIDER], dq);
}

// --- interpolation --------------------------------------------------------------

static uint32_t lerp_units(uint32_t a, uint32_t b, double f, uint32_t max) {
    // Like scale_units, but between two encoded values; the clamp also bounds the fractions above
    // 1 that extrapolation gives. Example: 100 and 200 at fraction 1.5 give 250, while 65000 and
    // 65500 at 1.5 give 65750, clamped to 65535.
    double v = a + ((double)b - a) * f;
    if (!(v >= 0)) v = 0;
    if (v > max) v = max;
    double s = floor(v + k_step_slack);
    return s >= max ? max : (uint32_t)s;
}

static void lerp_quat(const uint8_t *a, const uint8_t *b, double f, uint8_t *out) {
    double qa[4], qb[4], dot = 0;
    for (int i = 0; i < 4; i++) {
        qa[i] = unscale_units(get16(a + 2 * i), -1, 1, k_max16);
        qb[i] = unscale_units(get16(b + 2 * i), -1, 1, k_max16);
        dot += qa[i] * qb[i];
    }
    // q and -q are one rotation: going through the near one keeps the
    // blend away from a zero quaternion.
    double sign = dot < 0 ? -1 : 1, q[4];
    // A normalised linear blend, not a spherical one; with a fraction above 1 it extrapolates
    // along the same line.
    for (int i = 0; i < 4; i++) q[i] = qa[i] + (sign * qb[i] - qa[i]) * f;
    quat_normalise(q);
    for (int i = 0; i < 4; i++) put16(out + 2 * i, scale_units(q[i], -1, 1, k_max16));
}

// Wheel angles turn mostly one way: a newer value more than 1/8 turn below
// the older one has passed a full turn. Worked in byte steps (255 a turn),
// where byte 255 and byte 0 are one angle.
static uint8_t lerp_wheel(uint8_t a, uint8_t b, double f) {
    // Example: from 250 to 5 has passed a turn, so 5 becomes 260, and fraction 0.5 gives 255,
    // which wraps to 0. From 5 to 250 is read as 10 steps backwards (250 - 255 = -5). The result
    // is reduced into [0, 255), with byte 255 returned as 0.
    double x = a, y = b;
    if (y < x - 255.0 / 8) {
        y += 255;
    } else if (y > x + 255.0 * 7 / 8) {
        y -= 255;
    }
    double v = x + (y - x) * f;
    v -= 255 * floor(v / 255);
    double s = floor(v + k_step_slack);
    return s >= 255 || !(s >= 0) ? 0 : (uint8_t)s;
}

void state_interpolate(const uint8_t *older, const uint8_t *newer, float fraction, int version,
                       uint8_t out[STATE_RECORD_BYTES]) {
    // Version 4 records are never blended: the older one is used whole, as it is for any zero or
    // non-finite fraction.
    if (version == 4 || fraction == 0 || !std::isfinite(fraction)) {
        memcpy(out, older, STATE_RECORD_BYTES);
        return;
    }
    double f = fraction;
    for (int i = 0; i < 3; i++) put24(out + 3 * i, lerp_units(get24(older + 3 * i), get24(newer + 3 * i), f, k_max24));
    lerp_quat(older + 9, newer + 9, f, out + 9);
    for (int i = 17; i <= 19; i++) out[i] = (uint8_t)lerp_units(older[i], newer[i], f, k_max8);
    // The swingarm's always-set bit is restored after blending, and the marker bit comes untouched
    // from the older record.
    out[18] |= 1;
    out[19] = (uint8_t)((out[19] & ~1) | (older[19] & 1));
    for (int i = 0; i < 3; i++) {
        put16(out + 20 + 2 * i, lerp_units(get16(older + 20 + 2 * i), get16(newer + 20 + 2 * i), f, k_max16));
    }
    lerp_quat(older + 26, newer + 26, f, out + 26);
    out[34] = lerp_wheel(older[34], newer[34], f);
    out[35] = lerp_wheel(older[35], newer[35], f);
    // The drive byte is discrete: gear, dab, throttle and crash state come from the older record
    // until history_record takes the newer one whole.
    out[36] = older[36];
    put16(out + 37, lerp_units(get16(older + 37), get16(newer + 37), f, k_max16));
}

// --- the ring -------------------------------------------------------------------

static int ring(int i) { return ((i % HISTORY_LENGTH) + HISTORY_LENGTH) % HISTORY_LENGTH; }

// Tick -1 marks an empty entry. history_pick and add_state_to_history stop at it, since every
// stored tick is 0 or above.
void history_clear() {
    for (RiderHistory &h : g_rider_history) {
        for (int32_t &t : h.ticks) t = -1;
        memset(h.records, 0, sizeof h.records);
        h.head = 0;
        h.pending = 0;
        h.markers = 0;
    }
}

// Keeps each ring sorted by tick, with head at the newest entry. k counts the entries newer than
// tick, walking back from head; ring() maps negative indices too, so -1 is the last index.
// Example: ring 10, 20, 30 with head at 30, adding 25: k = 1, 30 moves up to head + 1, 25 takes
// its old place and head moves on, giving 10, 20, 25, 30. The entry at the old head + 1, the
// oldest one in a full ring, is overwritten.
bool add_state_to_history(int slot, const uint8_t record[STATE_RECORD_BYTES], int64_t tick) {
    if (slot < 0 || slot >= HISTORY_SLOTS) {
        console_message("add_state_to_history: slot out of range");
        return false;
    }
    // Ticks are stored as int32 and -1 means empty, so ticks outside 0..INT32_MAX are refused.
    if (tick < 0 || tick > INT32_MAX) return false;
    RiderHistory *h = &g_rider_history[slot];
    int head = ring(h->head), k = 0;
    while (k < HISTORY_LENGTH && h->ticks[ring(head - k)] > tick) k++;
    // Older than every entry of a full ring: it would be the one lost.
    if (k == HISTORY_LENGTH) return false;
    // A tick already present is refused, and the first copy stays.
    if (h->ticks[ring(head - k)] == tick) return false;
    // Copies from the newest entry down, so nothing is overwritten before it is moved.
    for (int m = head; m > head - k; m--) {
        h->ticks[ring(m + 1)] = h->ticks[ring(m)];
        memcpy(h->records[ring(m + 1)], h->records[ring(m)], STATE_RECORD_BYTES);
    }
    int at = ring(head - k + 1);
    h->ticks[at] = (int32_t)tick;
    memcpy(h->records[at], record, STATE_RECORD_BYTES);
    h->head = ring(head + 1);
    // pending counts the entries added, capped at the ring size so it never claims more than the
    // ring holds. A negative count restarts at 1.
    h->pending = h->pending < 0 ? 1 : h->pending >= HISTORY_LENGTH ? HISTORY_LENGTH : h->pending + 1;
    return true;
}

// Walking back from head, older becomes the newest entry strictly before t, and oldest the last
// filled entry seen. A negative tick is treated as 0. An empty ring gives false.
bool history_pick(const RiderHistory *history, int64_t tick, HistoryPick *out) {
    int64_t t = tick < 0 ? 0 : tick;
    int head = ring(history->head);
    if (history->ticks[head] < 0) return false;
    int older = -1, oldest = head;
    for (int k = 0; k < HISTORY_LENGTH; k++) {
        int i = ring(head - k);
        if (history->ticks[i] < 0) break;
        oldest = i;
        if (history->ticks[i] < t) {
            older = i;
            break;
        }
    }
    int newer;
    if (older < 0) {
        older = newer = oldest;   // nothing before t: the oldest entry alone
    } else if (older == head) {
        // Nothing at or after t: the two newest, when there are two.
        newer = head;
        int before = ring(head - 1);
        if (history->ticks[before] >= 0 && history->ticks[before] < history->ticks[head]) older = before;
    } else {
        newer = ring(older + 1);
    }
    int32_t e = history->ticks[older], g = history->ticks[newer];
    out->older = older;
    out->newer = newer;
    out->older_tick = e;
    out->newer_tick = g;
    // Example with entries 100 and 104: t = 102 gives target 102 and fraction 0.5, and t = 104
    // gives fraction 1. Past the newest entry, t = 106 gives fraction 1.5 when 106 is within
    // HISTORY_EXTRAPOLATION of 104; otherwise the target stops at 104 + HISTORY_EXTRAPOLATION.
    // With a single entry, or t at or before the oldest, the older entry is used alone with
    // fraction 0.
    if (t > e && e < g) {
        if (t == g) {
            out->target = g;
            out->fraction = 1;
        } else {
            int64_t target = t < (int64_t)g + HISTORY_EXTRAPOLATION ? t : (int64_t)g + HISTORY_EXTRAPOLATION;
            out->target = (int32_t)target;
            out->fraction = (float)((double)(target - e) / (double)(g - e));
        }
    } else {
        out->target = e;
        out->fraction = 0;
    }
    return true;
}

// A fraction of exactly 1 at the newer tick copies the newer record, so its drive byte and marker
// take effect at once. Every other pick goes through state_interpolate, where fraction 0 copies
// the older record.
void history_record(const RiderHistory *history, const HistoryPick *pick, int version,
                    uint8_t out[STATE_RECORD_BYTES]) {
    const uint8_t *older = history->records[ring(pick->older)], *newer = history->records[ring(pick->newer)];
    if (pick->fraction == 1.0f && pick->target == pick->newer_tick) {
        memcpy(out, newer, STATE_RECORD_BYTES);
        return;
    }
    state_interpolate(older, newer, pick->fraction, version, out);
}

// True when the picked pair lies within HISTORY_LENGTH ticks of now on both sides: newer_tick -
// HISTORY_LENGTH <= now <= older_tick + HISTORY_LENGTH. An empty ring or a bad slot gives false.
bool history_covers(int slot, int64_t now) {
    if (slot < 0 || slot >= HISTORY_SLOTS) return false;
    HistoryPick pick;
    if (!history_pick(&g_rider_history[slot], now, &pick)) return false;
    return !(now < (int64_t)pick.newer_tick - HISTORY_LENGTH || (int64_t)pick.older_tick + HISTORY_LENGTH < now);
}

// --- applying -------------------------------------------------------------------


// The rider mount takes its anchor from where the rider is when attached:
// the rider goes to its mount point for the attach and back afterwards.
static void reattach_rider(BikeState *bike) {
    // p and q point at the body's own data, which the repositioning below changes, so the pose is
    // copied first.
    const BikeModelInfo *info = &bike->info;
    dBodyID rider = bike->bodies[BODY_RIDER], frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(rider), *q = dBodyGetQuaternion(rider);
    double keep_pos[3] = {p[0], p[1], p[2]};
    dQuaternion keep_q = {q[0], q[1], q[2], q[3]};
    dVector3 anchor;
    dBodyGetRelPointPos(frame, info->rider_anchor_pos[0] - info->frame_pos[0],
                        info->rider_anchor_pos[1] - info->frame_pos[1], info->rider_anchor_pos[2] - info->frame_pos[2],
                        anchor);
    dBodySetPosition(rider, anchor[0], anchor[1], anchor[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], rider, frame);
    dBodySetPosition(rider, keep_pos[0], keep_pos[1], keep_pos[2]);
    dBodySetQuaternion(rider, keep_q);
}

// Gear index from a record, stepped down over gears the model lacks.
static int record_gear(const BikeState *bike, int gear) {
    // A record gear above 5 is read as 5, then stepped down past gears whose ratio is not
    // positive. Gear 0 is kept whatever its ratio.
    if (gear > 5) gear = 5;
    while (gear > 0 && !(bike->info.gear_ratio[gear] > 0)) gear--;
    return gear < 0 ? 0 : gear;
}

// Crash entry and exit as the record says; before the pose is set, so the
// foot points are those of the rider still on the bike.
static void follow_crash(BikeState *bike, const StateDecoded *p, bool before_pose) {
    // The second call, after state_set_pose, reattaches a rider the record shows riding again, so
    // the mount is anchored at the newly posed frame. Attaching the mount to no bodies leaves the
    // rider free for the crash.
    bool was = bike_is_crashed(bike);
    if (before_pose) {
        if (p->crashed && !was) {
            rider_place_feet(bike);   // the crash pose starts from the feet on the bike
            dJointAttach(bike->joints[JOINT_RIDER_MOUNT], 0, 0);
        }
        return;
    }
    if (!p->crashed && was) reattach_rider(bike);
}

static double rotation_rate_wheel(uint8_t a, uint8_t b) {
    // The byte difference as an angle, wrapped into [-π, π]. Example: 250 to 5 is 10 steps, about
    // 0.246 rad, not -245 steps. This is the turn over the whole pair; the caller divides it by
    // the pair's duration.
    double d = ((int)b - (int)a) * 2 * k_pi / 255;
    while (d > k_pi) d -= 2 * k_pi;
    while (d < -k_pi) d += 2 * k_pi;
    return d;
}

// Body velocities from the step between the two history records.
static void set_velocities(BikeState *bike, const uint8_t *older, const uint8_t *newer, int ticks, int version,
                           float w, float h) {
    // Every body starts at rest, and a pick with one entry (ticks 0) leaves it so.
    for (dBodyID b : bike->bodies) {
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
    if (ticks <= 0) return;
    StateDecoded o, n;
    state_decode(older, version, &bike->info, w, h, &o);
    state_decode(newer, version, &bike->info, w, h, &n);
    // dt spans the two records (ticks times TICK). Linear velocities are finite differences of
    // positions. Angular ones are the shortest turn between the two rotations, divided by dt.
    double dt = ticks * TICK, v[3], vr[3], qo[4], qn[4], omega[3], omega_r[3];
    for (int i = 0; i < 3; i++) {
        v[i] = ((double)n.frame_pos[i] - o.frame_pos[i]) / dt;
        // The rider's velocity follows its world position, the frame position plus the offset.
        vr[i] = ((double)n.frame_pos[i] + n.rider_offset[i] - o.frame_pos[i] - o.rider_offset[i]) / dt;
    }
    quat_of(o.frame_quat, qo);
    quat_of(n.frame_quat, qn);
    quat_delta(qo, qn, omega);
    quat_of(o.rider_quat, qo);
    quat_of(n.rider_quat, qn);
    quat_delta(qo, qn, omega_r);
    for (int i = 0; i < 3; i++) {
        omega[i] /= dt;
        omega_r[i] /= dt;
    }
    for (int b = 0; b < BIKE_BODIES; b++) {
        dBodyID body = bike->bodies[b];
        if (b == BODY_RIDER) {
            dBodySetLinearVel(body, vr[0], vr[1], vr[2]);
            dBodySetAngularVel(body, omega_r[0], omega_r[1], omega_r[2]);
            continue;
        }
        // Every other body takes the frame's linear velocity and rotation rate. The wheels add
        // their spin about their own x axis, read from the axle bytes at the version's offsets: 21
        // and 22 in version 4, 34 and 35 otherwise.
        dBodySetLinearVel(body, v[0], v[1], v[2]);
        double spin = 0;
        int at = version == 4 ? 21 : 34;
        if (b == BODY_FRONT_WHEEL) spin = rotation_rate_wheel(older[at], newer[at]);
        if (b == BODY_REAR_WHEEL) spin = rotation_rate_wheel(older[at + 1], newer[at + 1]);
        // The wheel turns by minus the axle angle about its own x axis.
        dVector3 x;
        dBodyVectorToWorld(body, 1, 0, 0, x);
        double s = -spin / dt;
        dBodySetAngularVel(body, omega[0] + x[0] * s, omega[1] + x[1] * s, omega[2] + x[2] * s);
    }
}

// Raises the whole bike when the bottom of the rear wheel is in the ground.
static void lift_from_ground(BikeState *bike) {
    // Without a loaded height map nothing is lifted. The lowest wheel point is taken along the
    // frame's down direction at the ring plus section radius. Only a point below the terrain
    // raises the bodies, all by the same amount, so the pose keeps its shape.
    if (!g_terrain.heights) return;
    const WheelState *rear = &bike->wheels[1];
    double r = rear->ring_radius + rear->section_radius;
    dVector3 down;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, -1, 0, down);
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    double bottom[3] = {c[0] + r * down[0], c[1] + r * down[1], c[2] + r * down[2]};
    double ground = terrain_height((float)bottom[0], (float)bottom[2]);
    double lift = ground - bottom[1];
    if (!(lift > 0)) return;
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0], p[1] + lift, p[2]);
    }
}

static void set_drive(BikeState *bike, const StateDecoded *p) {
    // While the record shows a crash, the bike's gear is left as it was.
    bike->crash_countdown = p->crash_countdown;
    if (!p->crashed) bike->gear = record_gear(bike, p->gear);
    bike_set_throttle(bike, p->throttle);
    bike_set_dab(bike, p->dab ? 1.0f : 0.0f);
    bike->engine_speed = p->engine_speed;
}

static void clamp_length(double v[3], double max) {
    // Scales v down to length max, keeping its direction; a NaN length leaves it unchanged.
    double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(l2 > max * max)) return;
    double k = max / sqrt(l2);
    for (int i = 0; i < 3; i++) v[i] *= k;
}

// An awake replayed bike simulates on; it is pulled toward the record, the
// harder the longer since the collision that woke it.
static void blend(BikeState *bike, const StateDecoded *p, const uint8_t *older, const uint8_t *newer, int ticks,
                  int version, float w, float h) {
    // Gains by activity: above 0.75 the bike is left to its own physics. From 0.75 down to 0.5, kp
    // rises from 0 to 5000 and kd from 0 to -500. Below 0.5, kp rises to 50000 at activity 0.
    // Example: activity 0.625 gives kp 2500 and kd -250; activity 0.25 gives kp 27500 and kd -500.
    double a = bike->activity, kp, kd;
    if (a > 0.75) {
        kp = kd = 0;
    } else if (a > 0.5) {
        double q = fmin(fmax((0.75 - a) * 4, 0), 1);
        kp = 5000 * q;
        kd = -500 * q;
    } else {
        double q = fmin(fmax((0.5 - a) * 2, 0), 1);
        kp = 5000 + 45000 * q;
        kd = -500;
    }
    StateDecoded o, n;
    state_decode(older, version, &bike->info, w, h, &o);
    state_decode(newer, version, &bike->info, w, h, &n);
    // A pick with one entry still gets one tick of time, so its target velocity is zero rather
    // than a division by zero.
    double dt = (ticks < 1 ? 1 : ticks) * TICK;
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *x = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame), *omega = dBodyGetAngularVel(frame);
    double force[3], torque[3], e[3], qf[4], qp[4];
    for (int i = 0; i < 3; i++) {
        double target_v = ((double)n.frame_pos[i] - o.frame_pos[i]) / dt;
        // A spring toward the interpolated position plus damping toward the pair's own velocity.
        // kd is negative, so it opposes the velocity difference.
        force[i] = kp * (p->frame_pos[i] - x[i]) + kd * (v[i] - target_v);
    }
    clamp_length(force, k_blend_force_max);
    dBodyAddForce(frame, force[0], force[1], force[2]);
    const dReal *fq = dBodyGetQuaternion(frame);
    for (int i = 0; i < 4; i++) qf[i] = fq[i];
    quat_normalise(qf);
    quat_of(p->frame_quat, qp);
    quat_delta(qf, qp, e);
    // The orientation error e is a rotation vector. The damping term pulls the angular velocity
    // toward zero, not toward the record's.
    for (int i = 0; i < 3; i++) torque[i] = kp * TICK * e[i] + kd * omega[i];
    clamp_length(torque, k_blend_force_max);
    dBodyAddTorque(frame, torque[0], torque[1], torque[2]);

    dJointID steering = bike->joints[JOINT_STEERING];
    // The steering input is a quarter of the angle error, less the hinge's current rate.
    double steer = 0.25 * (p->steer_angle - dJointGetHingeAngle(steering) - dJointGetHingeAngleRate(steering));
    bike_set_steer(bike, (float)steer);

    // Crash state follows the record as in follow_crash and set_drive, but on the live bike,
    // without moving its bodies.
    if (p->crashed) {
        if (!bike_is_crashed(bike)) {
            rider_place_feet(bike);   // the crash pose starts from the feet on the bike
            dJointAttach(bike->joints[JOINT_RIDER_MOUNT], 0, 0);
        }
        bike->crash_countdown = p->crash_countdown;
        bike_set_throttle(bike, 0);
        bike_set_dab(bike, 0);
    } else {
        if (bike_is_crashed(bike)) reattach_rider(bike);
        bike->crash_countdown = 0;
        bike->gear = record_gear(bike, p->gear);
        bike_set_throttle(bike, p->throttle);
        bike_set_dab(bike, p->dab ? 1.0f : 0.0f);
    }

    // Lean from where the record has the rider on the frame.
    float lean = 0;
    if (!p->crashed) {
        // The record's rider offset is brought into the frame's axes by the inverse of the
        // record's frame rotation, then compared with the mount anchor. The lean input is the y
        // difference, weighted from half to full by the dab control, minus the z difference. A
        // crashed record leans 0.
        double c[4] = {qp[0], -qp[1], -qp[2], -qp[3]}, d[3], local[3];
        for (int i = 0; i < 3; i++) d[i] = p->rider_offset[i];
        quat_rotate(c, d, local);
        const BikeModelInfo *info = &bike->info;
        double dy = (info->rider_anchor_pos[1] - info->frame_pos[1]) - local[1];
        double dz = (info->rider_anchor_pos[2] - info->frame_pos[2]) - local[2];
        lean = (float)(dy * (0.5 + 0.5 * bike->controls.dab) - dz);
    }
    bike_set_lean(bike, lean);
    bike->engine_speed = p->engine_speed;
}

// A null bike, a slot out of range or an empty ring does nothing. The record for tick is picked
// and interpolated, and its marker bit is shifted into markers: newest in bit 0, one bit per call.
// An active bike is then blended. Any other bike is posed directly, given the pair's velocities,
// lifted clear of the ground and given the record's controls.
void history_apply(int slot, BikeState *bike, int64_t tick, int version) {
    if (!bike || slot < 0 || slot >= HISTORY_SLOTS) return;
    RiderHistory *h = &g_rider_history[slot];
    HistoryPick pick;
    if (!history_pick(h, tick, &pick)) return;
    uint8_t record[STATE_RECORD_BYTES];
    history_record(h, &pick, version, record);
    float w = g_terrain.world_size, hmin = g_terrain.loaded_min_height;
    StateDecoded p;
    state_decode(record, version, &bike->info, w, hmin, &p);
    h->markers = h->markers << 1 | (uint32_t)p.marker;
    // pick.older and pick.newer are already ring indices.
    const uint8_t *older = h->records[pick.older], *newer = h->records[pick.newer];
    int ticks = pick.newer_tick - pick.older_tick;
    if (bike_is_active(bike)) {
        blend(bike, &p, older, newer, ticks, version, w, hmin);
        return;
    }
    // The order matters: crash detachment comes before the pose and reattachment after it.
    // Velocities follow the pose because the wheel spin axes are read from the posed bodies, and
    // the ground lift comes after both.
    follow_crash(bike, &p, true);
    state_set_pose(bike, &p);
    follow_crash(bike, &p, false);
    set_velocities(bike, older, newer, ticks, version, w, hmin);
    lift_from_ground(bike);
    set_drive(bike, &p);
    // The foot goes out while the record shows a dab or a crash, and comes
    // back in at the rider update's pace otherwise.
    float step = (float)TICK;
    // At one call per tick of TICK seconds, the foot goes fully out in an eighth of a second and
    // back in within a quarter.
    if (p.crashed || p.dab) {
        bike->dab_extension = fminf(bike->dab_extension + 8 * step, 1.0f);
    } else {
        bike->dab_extension = fmaxf(bike->dab_extension - 4 * step, 0.0f);
    }
}
