// What the wheels do to the ground: roost and splash particles from the
// roost types of the tile under each wheel, and erosion, which digs where
// the wheels pushed and heaps the soil a little way off against the push
// once the bike has moved 10 ft on. The particles themselves live in
// track/roost.h; the deformation is terrain_deform.
#pragma once

#include <cstdint>

struct BikeState;
struct RoostType;
struct WheelState;

// One wheel's roost for this tick: up to `emissions` particles of each of
// the tile's roost types (a count's fraction is a chance), a roost thrown
// within the spread behind the contact (pi/64 for a skidding tyre), a
// splash sprayed to both sides. Without valid contacts the wheel's contact
// is found first.
void roost_emit(WheelState *wheel, bool contacts_valid, int emissions, float spread, int64_t tick);
// The spread a roost type throws at: for wheelspin, from slow_angle at
// slow_speed to fast_angle at fast_speed (rad/s), never above spread;
// pi/64 otherwise.
float roost_spread(const RoostType *type, float spread, float spin, bool wheelspin);
// The spray's own random numbers, reseeded by every race reset. They are
// not the race's generator: the roost a wheel throws never changes what the
// robots do, and a recorded race plays back the same.
void roost_random_seed(uint32_t seed);
uint32_t roost_random();
// One tick of a bike's erosion at an amount of 0-100: a sample of each
// wheel queued, then up to four of the oldest consumed. The ground is
// re-lit by terrain_deform_flush (the tick calls it once for every bike).
void erosion_step(BikeState *bike, float amount);
