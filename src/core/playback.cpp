#include "core/playback.h"

#include <cmath>

#include "common/tick.h"
#include "core/race.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "robots/lines.h"
#include "track/gates.h"

// Forgets the gate crossings after tick c: progress goes back to the first
// position passed later than c, and before it past every position skipped
// on the way there (those were given up only by that later crossing).
static void forget_crossings_after(GateProgress *rider, int32_t c) {
    for (int p = 0; p < rider->log_count; p++) {
        if (rider->log[p] > c) {
            while (p > 0 && rider->log[p - 1] == -1) p--;
            rider_reset_progress(rider, p);
            return;
        }
    }
}

bool playback_seekable() {
    if (!demo_playing() || demo_recording()) return false;
    for (const RiderSlot &slot : g_slots) {
        if (slot.bike && slot.kind != RIDER_REPLAYED) return false;
    }
    return true;
}

void playback_seek(float seconds, bool accurate_skip) {
    if (!playback_seekable() || !std::isfinite(seconds)) return;
    int version = g_demo_player.header.version;
    int32_t target = g_race.tick + (int32_t)lroundf(seconds * TICKS_PER_SECOND);
    if (seconds > 0 && (version == 6 || accurate_skip)) {
        // Run the race forward without roost.
        int roost = g_race_tick_options.roost_frequency;
        g_race_tick_options.roost_frequency = 0;
        while (g_race.tick < target) race_step();
        g_race_tick_options.roost_frequency = roost;
        return;
    }
    int32_t c = target - 1 < 0 ? 0 : target - 1;
    if (!demo_play_seek(c)) return;
    if (c < g_race.tick) {
        // Back before crossings already made: the race is not over, no
        // penalty stands, and what the riders recorded for their lines
        // since a switch point now behind them is dropped.
        for (RiderSlot &slot : g_slots) {
            if (!slot.bike) continue;
            forget_crossings_after(&slot.gates, c);
            line_buffers_clear(slot.bike);
            slot.cut_penalty = 0;
            slot.laps_removed = 0;
        }
        g_race.results_written = false;
        g_race.over = false;
        g_race.leaving = false;
        standings_update();
    }
    g_race.tick = c;
    history_clear();
    demo_play_tick(&g_race.tick, false);
    race_step();
}
