// The auto pilot: the controls of a robot rider, written every tick from the
// riding lines it strings into a path. Here so far: the personalities and
// where a robot stands on its path.
//
// Owns: the robot fields of each BikeState (personality, path, target).
// Never: touches a bike whose personality is 0 (not a robot).
#pragma once

struct BikeState;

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
