// What the heads-up display says about the race, computed from the slots,
// the standings and the settings: the instruments and pitboard of the viewed
// rider, the lapping warning, the map's markers, the title card, the
// results panel, the statistics lines and the running order. Nothing here
// draws (render/hud_draw.h does); every function can run without GL.
#pragma once

#include <cstdint>

#include "render/hud_draw.h"

struct HudInput {
    int viewed;                    // the slot the view follows; -1 none
    bool instruments;              // rider or orbit view: instruments, map and title
    bool ticker;                   // a view through a track camera
    double game_clock;             // seconds; the ticker moves with it
    int fps;                       // frames a second, last measured
    bool draw_fps, draw_time, draw_render_stats;
    bool draw_ping;                // online: the ping line with these two
    int ping_ms, offset_ms;        // my ping; the server's tick less mine
    bool dabbing;                  // "sticky_dab" on and its toggle set
};

// The whole frame of the HUD.
void hud_build(const HudInput *in, HudFrame *out);
// The render statistics' maxima back to 0 ("renderstats").
void hud_render_stats_clear();

// The needle's turn, clockwise from straight up, for an engine speed: -135
// degrees at 0 rpm, +135 at 16000 (speeds outside are held at the ends).
float hud_needle_degrees(float rpm);
// The other rider's crossing tick minus this one's at the last sequence
// position both have passed; 0 when either has no tick there.
int32_t hud_gap_ticks(int slot, int other);
// The pitboard's lines for a slot: number, "L%d P%d" (or "P%d" in time
// trial), the gap, and from the second lap "Last - ..." and "Best - ...".
int hud_pitboard(int slot, char lines[HUD_PIT_LINES][HUD_TEXT]);
// The lapping warning of a slot: " %.5s (%.1f) " for each rider ahead on a
// later lap who passed this rider's gate 0..3 s after it (within 15 s).
void hud_lapping_warning(int slot, char *out, int size);
// The title card: the text and its opacity (0 once three seconds are past,
// and in time trial).
float hud_title(char *out, int size);
// The running order's state at a game clock: the leftmost entry and the
// shift in columns of the band, over entries + 1 places.
void hud_ticker_position(double game_clock, int entries, int *first, float *shift);
