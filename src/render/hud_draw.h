// The heads-up display on screen: what the race computed for one frame
// (HudFrame, filled by the game's HUD module) drawn over the world with the
// 2D text layer. Positions and sizes are fractions of the screen height, so
// the HUD looks the same at any resolution.
//
// Owns: the three instrument textures ("!@tach.png", "!@shifter.png",
// "!@pitboard.png"), loaded by hud_textures_load.
// Never: draws an element whose texture is missing (its texts still draw);
// draws outside the screen.
#pragma once

#include <cstdint>

#include "files/texture.h"

enum {
    HUD_TEXT = 128,                // one line of text
    HUD_WARNING = 1024,            // the lapping warning line
    HUD_PIT_LINES = 5,
    HUD_RIDERS = 160,
    HUD_STAT_LINES = 10,
    HUD_PENALTY_LINES = 160,
};

enum HudMarkerKind { HUD_MARKER_OTHER = 0, HUD_MARKER_LEADER = 1, HUD_MARKER_FINISHED = 2 };

struct HudMarker {
    float u, v;                    // on the map, 0..1 (x and z over the world size)
    int kind;                      // HudMarkerKind
    bool viewed;                   // drawn as a triangle along heading
    float heading;                 // radians: the bike faces (-sin, -cos) on the ground
};

struct HudResultRow {
    char pos[16], number[16], laps[16], gap[24], best[24], best_lap[16];
    bool viewed;
};

struct HudTickerEntry {
    char pos[16], number[16], name[64], gap[24];
};

struct HudFrame {
    // Instruments of the viewed rider (rider and orbit views).
    bool instruments;
    float needle_degrees;          // clockwise from straight up
    int gear;                      // 0 neutral .. 6; its cell in the shifter atlas
    char pit[HUD_PIT_LINES][HUD_TEXT];
    int pit_lines;
    char warning[HUD_WARNING];     // lapping warning; empty none
    char rider_name[HUD_TEXT];     // a replayed rider's name; empty none
    bool lean_shown, lean_warning;
    float lean;                    // radians, the ground's tilt across the bike

    // The map.
    TextureId map;                 // 0: no map
    float map_scale;
    HudMarker markers[HUD_RIDERS]; // in reverse standings order, the viewed one last
    int marker_count;

    // Title card.
    char title[HUD_TEXT];
    float title_alpha;             // 0: not shown

    // Results panel (when the leader has finished).
    bool results;
    bool results_final;
    HudResultRow rows[HUD_RIDERS];
    int row_count;
    char total_time[HUD_TEXT];     // final results only
    char penalties[HUD_PENALTY_LINES][HUD_TEXT];
    int penalty_count;

    // Statistics and "Dabbing!"; the console lines follow them.
    char stats[HUD_STAT_LINES][HUD_TEXT];
    int stat_count;
    bool dabbing;

    // Running order ticker (a view through a track camera).
    bool ticker;
    HudTickerEntry entries[HUD_RIDERS];
    int entry_count;               // riders; one empty entry follows them
    int ticker_first;              // leftmost entry, 0..entry_count
    float ticker_shift;            // columns the band is moved left
    char lap_box[HUD_TEXT];
    bool last_lap, chequered;
};

// The map's side and a marker's half-size, in screen heights, at a
// "map_scale": the map grows with the scale, the markers keep their size.
void hud_map_sizes(float map_scale, float *side, float *marker_half);

// Loads the instrument textures (after the window opens); logs each that
// is missing.
void hud_textures_load();
// Draws the instruments, map and title card (hud_draw of the game), then
// the results, statistics, messages, warning line and ticker.
void hud_draw_frame(const HudFrame *frame);
// The console's shown lines are drawn by hud_draw_frame after the statistics.
