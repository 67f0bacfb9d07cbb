// The path a robot rides: the points of the riding lines strung on ahead
// of it, and where on them it is. Shared by the auto pilot's own files.
#pragma once

#include <cstdint>

#include "robots/autopilot.h"
#include "robots/lines.h"

struct BikeState;

// The path point at index i, the nearest end outside the path.
const LinePoint *path_at(const BikeState *bike, int i);
// The path's position at fractional index f (the nearest end outside it).
void path_interpolate(const BikeState *bike, double f, double out[3]);
// The path point nearest the frame, searched from a little behind the
// target to a little past it.
int path_nearest(const BikeState *bike);
// A point on the path about ahead feet past the point nearest the frame.
void path_rejoin_point(const BikeState *bike, double ahead, double out[3]);
// Recovery's target: the point after the one nearest the frame.
void target_anchor(BikeState *bike);
bool path_append(BikeState *bike, const LinePoint *p);
// Strings the next segment's best line onto the path.
void path_plan(BikeState *bike, const AutopilotRace *race);
