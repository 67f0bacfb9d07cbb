// The auto pilot: the controls of a robot rider, written every tick. It
// waits in the gate blipping the throttle, launches a reaction time after
// the drop, and rides a path strung from riding lines a few seconds ahead:
// a lean that puts the bike on an arc through a point ahead, steering to
// reach it, and a target speed from the line, limited by grip, jumps and
// riders in the way. Stuck, it rides slowly and at last walks the bike.
//
// Owns: the robot fields of each BikeState (personality, path, target,
// timers), reset by bike_reset_pose.
// Never: touches a bike whose personality is 0 (not a robot); allocates but
// to grow a path.
#pragma once

#include <cstdint>

struct BikeState;
struct LinePoints;
struct GateProgress;

// What the race tells the auto pilot of one robot's tick.
struct AutopilotRace {
    int32_t tick;                // now
    int32_t start_tick;          // the gate drops
    const GateProgress *rider;   // the robot's own gate progress
    int32_t lead_ticks;          // how far it leads the second rider (0 unless first)
    BikeState *const *others;    // every bike of the race, the robot's own among them (skipped)
    int other_count;
};

enum { PERSONALITIES = 5 };

// One entry of the fixed personality table.
struct Personality {
    const char *name;
    int mode;               // the line cost mode (line_cost)
    int leading_mode;       // the mode while leading by more than lead seconds
    float lead;             // seconds
    float reaction_min, reaction_max;   // seconds after the gate drop
};
extern const Personality k_personalities[PERSONALITIES];

// The first of entries 1 to 4 named name; an unknown name logs "auto pilot
// personality '%s' not found\n" and takes entry 1.
void autopilot_set_personality(BikeState *bike, const char *name);

// f: the index of the first path point ahead of the bike plus the fraction
// of the way from the point behind it (0 with an empty path).
double path_position(const BikeState *bike);

// One tick of a robot (nothing when the personality is 0).
void autopilot_step(BikeState *bike, const AutopilotRace *race);

// --- the pieces, for the tests ------------------------------------------------------

// The cost mode of a personality with the lead in ticks.
int autopilot_mode(int personality, int32_t lead_ticks);
// The start sequence while the race is under 5 s past the drop: true when
// it wrote the controls (the riding controller does not run then).
bool autopilot_start(BikeState *bike, double now, double start);
// The lean limit and target speed near a jump t_j seconds ahead: the
// desired lean, the throttle factor and the target speed after it. The
// speed is kept up for the take-off (never braked in the last second), but
// more than a second out to at most the line's take-off speed + 2.
void autopilot_jump_approach(float t_jump, float speed, float line_speed, float take_off_speed, float *lean,
                             float *throttle_factor, float *target_speed, float *lean_rate);
// The speed a path's approach to the jump at point jump (its first airborne
// point) holds to, from point i: the slower of the line's two points at the
// lip, or, where the line lands well above its lip (a step-up) and the bike
// is on the line and along it, the line's own speed at i when that is faster.
float autopilot_take_off_speed(const LinePoints *path, int i, int jump, bool on_line);
// The desired lean clamped into the grip of friction mu0 around the ground's
// bank (lean - camber); true when it had to be clamped.
bool autopilot_grip_clamp(float *lean_desired, float lean, float camber, float mu0);
