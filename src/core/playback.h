// Seeking in demo playback: the rewind and skip keys move the replayed
// race by whole seconds, re-reading the demo from the right place.
//
// Placeholder: the demo reader answers g_playback_hooks until it exists;
// then the seek calls it directly (it lives below core/) and the table goes.
// Until then a seek does nothing (no demo can be playing).
#pragma once

#include <cstdint>

struct PlaybackHooks {
    // A demo is being played, nothing is recorded and every bike is replayed.
    bool (*seekable)();
    int (*version)();                     // the demo's format version
    // Positions the reader so that tick c is read next (version 6 walks
    // back through its blocks to one at least 64 ticks before c).
    bool (*seek)(int32_t c);
    void (*read_ahead)();
};
extern PlaybackHooks g_playback_hooks;   // whole process; none until the demo reader lands

// Seconds forward (x > 0) or back (x < 0); accurate_skip is "--accurate-skip".
void playback_seek(float seconds, bool accurate_skip);
