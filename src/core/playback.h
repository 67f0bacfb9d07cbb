// Seeking in demo playback: the rewind and skip keys move the replayed race
// by whole seconds, re-reading the demo from the right place.
#pragma once

#include <cstdint>

// Whether the race can be moved: a demo is being played, nothing is
// recorded and every bike is replayed ("Playback Only").
bool playback_seekable();
// Seconds forward (x > 0) or back (x < 0); accurate_skip is "--accurate-skip".
void playback_seek(float seconds, bool accurate_skip);
