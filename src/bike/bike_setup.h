// The bike setup: what a setup file holds, and what the physics takes from
// the settings when a setup is applied to a bike (bike_setup.cpp).
#pragma once

#include "common/setting.h"

struct BikeState;

struct BikeSetup {
    ChoiceSetting bike;
    TextSetting name;
    TextSetting number;
    ChoiceSetting rider_texture, head_texture, bike_texture, wheel_texture;
    NumberSetting stability;
    NumberSetting leveling, roll_damping, roll_limit_angle, roll_limit_factor;
    NumberSetting steering_damping, steering_strength, max_steering_force, direct_steering;
    NumberSetting slow_damping_speed, slow_damping_factor;
    NumberSetting land_damping_falloff, land_damping_factor;
    NumberSetting full_lock_speed, restricted_lock_speed, restricted_lock;
    ChoiceSetting arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab;
    ChoiceSetting auto_align, sticky_dab, reverse_steering, lean_indicator;
    NumberSetting auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
    NumberSetting front_sprocket_adjustment, rear_sprocket_adjustment;
    NumberSetting fork_compression_adjustment, fork_rebound_adjustment, fork_spring_rate_adjustment;
    NumberSetting fork_preload_adjustment, fork_oil_level_adjustment;
    NumberSetting shock_compression_adjustment, shock_rebound_adjustment;
    NumberSetting shock_spring_rate_adjustment, shock_preload_adjustment;
    NumberSetting rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    NumberSetting rider_mass_distribution;
};

// Raised when any setup value was applied from further than one eighth of
// its range outside it; stays raised for the rest of the run.
extern bool g_setup_out_of_range;

// Writes every setup value into the bike, clamped, when the frame moves no
// faster than 0.125 ft/s; otherwise refuses with "Settings not applied.
// Mechanic can't keep up error." (shown at most once per 10 s of game time).
// arcade_allowed is false while the race server forbids arcade physics.
bool bike_apply_setup(BikeState *bike, const BikeSetup *setup, double game_seconds, bool arcade_allowed);
// The creation defaults of the setting fields (suspension midpoints,
// damping bases, aid values, brake torques, auto clutch).
void bike_setup_defaults(BikeState *bike);
// Forgets the last refusal time (a new process or test).
void bike_setup_reset_refusals();
