// The rider's bike setup turned into physical values: suspension rates and
// damping, gearing, brake torques, riding-aid values and option bits, and
// the split of the rider's mass between the frame and the rider body.
//
// Owns: the setting fields of each BikeState, g_setup_out_of_range and the
// time of the last refused setup.
// Never: changes a bike that is moving (the mechanic can't keep up).
#include "bike/bike_setup.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/drivetrain.h"
#include "common/console.h"

// Whole process: raised by the first far-out setup value, never lowered.
bool g_setup_out_of_range;

// The game time of the last refusal; s_refused false until one happened
// (or after bike_setup_reset_refusals).
static bool s_refused;
// Game time of the most recent refusal, in the same game_seconds that bike_apply_setup receives.
// It is updated on every refusal, whether or not the message was shown.
static double s_last_refusal;

// Used to turn the degree settings into radians, and for the default roll limit of k_pi / 4.
static const double k_pi = 3.14159265358979323846;

// Clamps v to lo..hi and raises the flag when v lies further outside than
// one eighth of the range's width.
static double setup_clamp(double v, double lo, double hi) {
    // The tolerance scales with the range. For 0..100 it is 12.5, so 110 is clamped to 100
    // silently while 113 also raises g_setup_out_of_range; nothing in this file ever lowers the
    // flag.
    double margin = (hi - lo) / 8.0;
    if (v < lo - margin || v > hi + margin) g_setup_out_of_range = true;
    // The clamp ignores the margin: any value outside lo..hi is pulled to the nearer end, whether
    // or not the flag was raised.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Blends from lo at t = 0 to hi at t = 1, computed in double and narrowed to float. Every caller
// clamps t to 0..1 first, so the result stays between the two ends, even for ranges where hi is
// below lo.
static float setup_lerp(float lo, float hi, double t) { return (float)(lo + t * (hi - lo)); }

// rear / countershaft teeth, neither below 3.
static float setup_final_drive(float front, float rear) {
    // Flooring rounds fractional tooth counts down, so a stock 13 plus an adjustment of 1.6 gives
    // 14. The floor of 3 keeps the divisor away from zero. Example: 48 rear and 13 front give 48 /
    // 13 ≈ 3.692.
    double f = std::floor(front), r = std::floor(rear);
    if (f < 3.0) f = 3.0;
    if (r < 3.0) r = 3.0;
    return (float)(r / f);
}

// The damping multiplier of a 0..100 setting: 1 in the middle, half at 0,
// double at 100.
static double setup_damping_factor(double v) { return setup_clamp(std::pow(2.0, v / 50.0 - 1.0), 0.5, 2.0); }

// The frame box gets its own mass plus (1 − d) of the rider, and the rider sphere gets d, so the
// total stays frame_mass + rider_mass for any d. With the 450 group and d = 1/3: rider 5.46875 / 3
// ≈ 1.823, frame 4.735 + 3.646 ≈ 8.381. A missing body is skipped, and the other body still gets
// only its own share.
static void setup_set_masses(BikeState *bike) {
    const BikeModelInfo *info = &bike->info;
    float d = bike->rider_mass_distribution;
    dMass m;
    // dMassSetBoxTotal builds the inertia of a solid box of that total mass with frame_size as its
    // side lengths; dBodySetMass then replaces the body's whole mass.
    if (bike->bodies[BODY_FRAME]) {
        dMassSetBoxTotal(&m, info->frame_mass + (1.0f - d) * info->rider_mass, info->frame_size[0],
                         info->frame_size[1], info->frame_size[2]);
        dBodySetMass(bike->bodies[BODY_FRAME], &m);
    }
    if (bike->bodies[BODY_RIDER]) {
        // The rider is a sphere of radius 1 for every model, so only its mass follows the setting.
        dMassSetSphereTotal(&m, d * info->rider_mass, 1.0);
        dBodySetMass(bike->bodies[BODY_RIDER], &m);
    }
}

// Springs and preloads are set to the middle of their ranges and damping to its base, as a setup
// with every suspension adjustment at 50 would give. The air gap starts at its oil-level-0 end.
// This function sets no body masses; in this file only bike_apply_setup calls setup_set_masses.
void bike_setup_defaults(BikeState *bike) {
    const BikeModelInfo *info = &bike->info;

    bike->fork_compression = info->fork_compression_base;
    bike->fork_rebound = info->fork_rebound_base;
    bike->fork_spring = setup_lerp(info->fork_spring_min, info->fork_spring_max, 0.5);
    bike->fork_preload = setup_lerp(info->fork_preload_min, info->fork_preload_max, 0.5);
    bike->fork_air_gap = info->fork_air_gap_min;
    bike->shock_compression = info->shock_compression_base;
    bike->shock_rebound = info->shock_rebound_base;
    bike->shock_spring = setup_lerp(info->shock_spring_min, info->shock_spring_max, 0.5);
    bike->shock_preload = setup_lerp(info->shock_preload_min, info->shock_preload_max, 0.5);

    // The stock sprockets with no adjustment; a 13/48 pair gives 48 / 13 ≈ 3.692.
    bike->final_drive = setup_final_drive(info->front_sprocket, info->rear_sprocket);
    // Gear and engine motion are reset here as well; bike_apply_setup never touches them.
    bike->gear = 0;
    bike->engine_angle = 0.0f;
    bike->engine_speed = 0.0f;
    bike->engine_inertia = info->engine_inertia;

    bike->rider_vertical_spring = 0.5f;
    bike->rider_vertical_damping = 0.5f;
    bike->rider_forward_spring = 0.5f;
    bike->rider_forward_damping = 0.5f;
    // One third of the rider's mass goes on the rider body, just above the 0.33 floor that
    // bike_apply_setup clamps to.
    bike->rider_mass_distribution = 1.0f / 3.0f;

    bike->leveling = 20.0f;
    bike->roll_damping = 60.0f;
    bike->roll_limit_factor = 10.0f;
    // 45 degrees in radians, inside the 0..k_pi range that bike_apply_setup allows.
    bike->roll_limit_angle = (float)(k_pi / 4.0);
    bike->steering_damping = 45.0f;
    bike->steering_strength = 75.0f;
    bike->max_steering_force = 400.0f;
    bike->direct_steering = 1.0f;
    bike->slow_damping_speed = 0.0f;
    bike->slow_damping_factor = 1.0f;
    bike->landing_damping_falloff = 0.25f;
    bike->landing_damping_factor = 2.0f;
    bike->auto_clutch_rpm = 5000.0f;
    bike->front_brake_torque = 250.0f;
    bike->rear_brake_torque = 250.0f;
    bike->max_dab_speed = 30.0f;
    bike->full_lock_speed = 10.0f;
    bike->restricted_lock_speed = 50.0f;
    // 0.0872665 rad, which is 5 degrees under the same degree-to-radian conversion that
    // bike_apply_setup applies to restricted_lock.
    bike->restricted_lock_angle = 0.0872665f;

    // The same bits as a setup with front_brake 1, stop_wheelies 2 and auto_align 1, and every
    // other aid choice off.
    bike->aid_flags = AID_FRONT_ANTILOCK | AID_STOPPIE_LIMIT | AID_REALIGN;
    bike->arcade = 0;
}

// After this, the next refusal shows its message at once, whatever its game_seconds.
void bike_setup_reset_refusals() {
    s_refused = false;
    s_last_refusal = 0.0;
}

// A moving frame makes it refuse before any write, so the previous settings stay whole. Otherwise
// it writes every setting field, clamped into its range, then sets the body masses and returns
// true. A value far enough outside its range also raises g_setup_out_of_range.
bool bike_apply_setup(BikeState *bike, const BikeSetup *setup, double game_seconds, bool arcade_allowed) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    if (frame) {
        const dReal *v = dBodyGetLinearVel(frame);
        // The test uses the magnitude of the frame's linear velocity. With no frame body the check
        // is skipped and the setup is applied.
        if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 0.125) {
            // The first refusal shows the message; later ones show it only once 10 s have passed
            // since the previous refusal. Example: refusals at 0, 5 and 12 s show it only at 0,
            // since 5 − 0 and 12 − 5 are both under 10.
            if (!s_refused || game_seconds - s_last_refusal >= 10.0)
                console_message("Settings not applied.  Mechanic can't keep up error.");
            s_refused = true;
            s_last_refusal = game_seconds;
            return false;
        }
    }
    const BikeModelInfo *info = &bike->info;

    // Riding-aid values are clamped as given, with no rescaling. A 0..100 range tolerates 12.5
    // beyond either end before the flag goes up.
    bike->leveling = (float)setup_clamp(setup->leveling.value, 0.0, 100.0);
    bike->roll_damping = (float)setup_clamp(setup->roll_damping.value, 0.0, 100.0);
    // Degrees are turned into radians, then clamped to 0..k_pi with a tolerance of k_pi / 8. So
    // 200 degrees is clamped to 180 silently, and 210 also raises the flag.
    bike->roll_limit_angle = (float)setup_clamp(setup->roll_limit_angle.value * k_pi / 180.0, 0.0, k_pi);
    bike->roll_limit_factor = (float)setup_clamp(setup->roll_limit_factor.value, 0.0, 64.0);
    bike->steering_damping = (float)setup_clamp(setup->steering_damping.value, 0.0, 100.0);
    bike->steering_strength = (float)setup_clamp(setup->steering_strength.value, 0.0, 100.0);
    bike->max_steering_force = (float)setup_clamp(setup->max_steering_force.value, 0.0, 1000.0);

    // Arcade needs both the choice at index 1 and arcade_allowed; anything else turns it off.
    bike->arcade = (setup->arcade.index == 1 && arcade_allowed) ? 1 : 0;
    // The flags start empty, so every aid not chosen below is cleared, including the defaults from
    // bike_setup_defaults.
    uint8_t flags = 0;
    if (setup->front_brake.index == 1) flags |= AID_FRONT_ANTILOCK;
    if (setup->rear_brake.index == 1) flags |= AID_REAR_ANTILOCK;
    // stop_wheelies index 1 sets both limits, index 2 only the stoppie limit, and any other index
    // neither.
    if (setup->stop_wheelies.index == 1) flags |= AID_WHEELIE_LIMIT | AID_STOPPIE_LIMIT;
    if (setup->stop_wheelies.index == 2) flags |= AID_STOPPIE_LIMIT;
    if (setup->auto_shift.index == 1) flags |= AID_AUTO_SHIFT;
    if (setup->auto_dab.index == 1) flags |= AID_AUTO_DAB;
    if (setup->auto_align.index == 1) flags |= AID_REALIGN;
    bike->aid_flags = flags;

    bike->direct_steering = (float)setup_clamp(setup->direct_steering.value, 0.0, 1.0);
    bike->slow_damping_speed = (float)setup_clamp(setup->slow_damping_speed.value, 0.0, 100.0);
    bike->slow_damping_factor = (float)setup_clamp(setup->slow_damping_factor.value, 1.0, 10.0);
    bike->landing_damping_falloff = (float)setup_clamp(setup->land_damping_falloff.value, 0.0, 0.5);
    bike->landing_damping_factor = (float)setup_clamp(setup->land_damping_factor.value, 1.0, 3.0);
    bike->full_lock_speed = (float)setup_clamp(setup->full_lock_speed.value, 1.0, 100.0);
    bike->restricted_lock_speed = (float)setup_clamp(setup->restricted_lock_speed.value, 1.0, 100.0);
    // Degrees are turned into radians within 0..k_pi / 4, with a tolerance of k_pi / 32. So 50
    // degrees is clamped to 45 without the flag, and 51 raises it.
    bike->restricted_lock_angle = (float)setup_clamp(setup->restricted_lock.value * k_pi / 180.0, 0.0, k_pi / 4.0);
    bike->auto_clutch_rpm = (float)setup_clamp(setup->auto_clutch_rpms.value, 0.0, 5000.0);
    bike->front_brake_torque = (float)setup_clamp(setup->brake_torque.value, 0.0, 500.0);
    bike->rear_brake_torque = (float)setup_clamp(setup->rear_brake_torque.value, 0.0, 500.0);
    // The setting is scaled by 1.4666667 before the 7..100 clamp: 20 becomes about 29.3, while 3
    // gives 4.4 and is raised to 7.
    bike->max_dab_speed = (float)setup_clamp(setup->max_dab_speed.value * 1.4666667, 7.0, 100.0);

    // Offsets of up to two teeth either way are added to the catalogue's stock sprockets, and
    // setup_final_drive drops any fraction. Example: front −1 and rear +2 on 13/48 give 50 / 12 ≈
    // 4.167.
    double front_offset = setup_clamp(setup->front_sprocket_adjustment.value, -2.0, 2.0);
    double rear_offset = setup_clamp(setup->rear_sprocket_adjustment.value, -2.0, 2.0);
    bike->final_drive =
        setup_final_drive((float)(info->front_sprocket + front_offset), (float)(info->rear_sprocket + rear_offset));

    // The factor 2^(v / 50 − 1) is clamped to 0.5..2, with a tolerance of 0.1875 that applies to
    // the factor, not the setting. So 105 (factor ≈ 2.14) is clamped silently, while 110 (≈ 2.30)
    // raises the flag.
    bike->fork_compression = (float)(setup_damping_factor(setup->fork_compression_adjustment.value) *
                                     info->fork_compression_base);
    bike->fork_rebound = (float)(setup_damping_factor(setup->fork_rebound_adjustment.value) * info->fork_rebound_base);
    // A percentage becomes t in 0..1 and is blended across the model's spring range. With the 450
    // fork range, 25 gives 376.3026 + 0.25 × 537.5752 ≈ 510.70. The tolerance is 0.125 of t, so
    // 112 is clamped silently.
    double t = setup_clamp(setup->fork_spring_rate_adjustment.value / 100.0, 0.0, 1.0);
    bike->fork_spring = setup_lerp(info->fork_spring_min, info->fork_spring_max, t);
    t = setup_clamp(setup->fork_preload_adjustment.value / 100.0, 0.0, 1.0);
    bike->fork_preload = setup_lerp(info->fork_preload_min, info->fork_preload_max, t);
    // The catalogue's fork_air_gap_min is the larger end, so a higher oil level gives a smaller
    // gap: 0 gives 0.4166667 and 100 gives 0.25.
    t = setup_clamp(setup->fork_oil_level_adjustment.value / 100.0, 0.0, 1.0);
    bike->fork_air_gap = setup_lerp(info->fork_air_gap_min, info->fork_air_gap_max, t);

    bike->shock_compression = (float)(setup_damping_factor(setup->shock_compression_adjustment.value) *
                                      info->shock_compression_base);
    bike->shock_rebound =
        (float)(setup_damping_factor(setup->shock_rebound_adjustment.value) * info->shock_rebound_base);
    t = setup_clamp(setup->shock_spring_rate_adjustment.value / 100.0, 0.0, 1.0);
    bike->shock_spring = setup_lerp(info->shock_spring_min, info->shock_spring_max, t);
    t = setup_clamp(setup->shock_preload_adjustment.value / 100.0, 0.0, 1.0);
    bike->shock_preload = setup_lerp(info->shock_preload_min, info->shock_preload_max, t);

    // Rider settings stay as 0..1 fractions of their percentages, unlike the suspension values,
    // which are blended across catalogue ranges.
    bike->rider_vertical_spring = (float)setup_clamp(setup->rider_yspring.value / 100.0, 0.0, 1.0);
    bike->rider_vertical_damping = (float)setup_clamp(setup->rider_ydamping.value / 100.0, 0.0, 1.0);
    bike->rider_forward_spring = (float)setup_clamp(setup->rider_zspring.value / 100.0, 0.0, 1.0);
    bike->rider_forward_damping = (float)setup_clamp(setup->rider_zdamping.value / 100.0, 0.0, 1.0);
    // The tolerance here is only 0.02125, so 0.36 and 0.52 are clamped without the flag, but 0.6
    // raises it.
    bike->rider_mass_distribution = (float)setup_clamp(setup->rider_mass_distribution.value, 0.33, 0.5);
    // Must come after the distribution is written, because setup_set_masses reads the new value
    // from the bike.
    setup_set_masses(bike);
    return true;
}

// The fork factor is exactly half the shock factor, so the same lbf-per-ft input gives the fork
// half the kg-per-mm of the shock.
float fork_spring_kg_per_mm(float lbf_per_ft) { return lbf_per_ft * 0.0007440820f; }
float shock_spring_kg_per_mm(float lbf_per_ft) { return lbf_per_ft * 0.001488164f; }
// 304.8 mm per foot is the exact definition of the foot.
float feet_to_mm(float feet) { return feet * 304.8f; }
