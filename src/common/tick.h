// The simulation's clock. Every race time is a count of fixed ticks of
// exactly 1/128 s; nothing in a tick reads the wall clock.
#pragma once

static const double TICK = 0.0078125;    // seconds of one tick, exactly 1/128
static const int TICKS_PER_SECOND = 128;
