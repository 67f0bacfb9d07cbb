// The pieces of the screens that tests and the drawing use on their own:
// the slot types a race start builds, the line-up rotation, and the texts
// the Graphics/Sound screen shows besides its items.
#pragma once

#include "core/race.h"

// The "playback_mode" values.
enum { PLAYBACK_ONLY = 0, PLAYBACK_RACE_AGAINST = 1 };

// New Race "Start": the 40 gate choices, the other slots empty.
void menu_new_race_types(int types[RACE_SLOTS]);
// After a race started from the menu: the value of gate i moves to gate
// (i + n) mod 160, and gates 1-40 take the first 40 values.
void menu_rotate_lineup(int n);
// A demo's slot types: all empty for "Playback Only"; for "Race Against"
// the first "Human" gate (gate 1 if none) is the player's.
void menu_race_against_types(int types[RACE_SLOTS]);
// "Current Settings: ..." for the twelve preset-controlled settings.
const char *menu_current_settings_text();
