// The world's scene of one frame, made from the race, its slots and the
// settings: which riders are drawn and how faded, what the flaggers show.
// The renderer draws the scene and reads nothing else of the race.
#pragma once

#include "render/world.h"

// Fills the scene from the race as it stands. The player's own rider is the
// first local one; other riders that are ghosts to it fade with their
// distance from it.
void scene_build(WorldScene *out);
