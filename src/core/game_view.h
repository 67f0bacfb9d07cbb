// The game's views: which view mode a frame shows, the world drawn from the
// rider, orbit, free or track camera, the keys that change the view (Tab,
// previous and next bike, the track-camera digits, pause and step), and
// where a tick's control channels go (the player's bike or the camera).
//
// Owns: the digit key codes, resolved once after the window opens.
// Never: runs a race tick itself except the single step of the step key.
#pragma once

#include <cstdint>

struct LoopState;
struct ZolmWindow;

// Resolves the digit keys of the track cameras.
void game_view_resolve_keys(ZolmWindow *window);
// Frame step 1: the view mode for this frame.
void game_view_choose_mode(LoopState *loop);
// Frame step 2: the world from the view mode's camera (the caller has set
// the projection's viewport size and cleared nothing); the title picture on
// the title screen. Unless hidden_hud, the free camera names the replayed
// rider it tracks.
void game_view_draw(LoopState *loop, bool print_orientation, bool hidden_hud);
// A pressed key: Tab, pause, step, previous and next bike, the digits.
// True when it was used.
bool game_view_key(LoopState *loop, uint32_t code, bool editor_allowed);
// Tab: rider view, orbit camera, (the editor when allowed,) free camera,
// rider view; the editor goes back to the orbit camera.
void game_view_cycle(LoopState *loop, bool editor_allowed);
// The tick's channels: to the player's bike (true: the caller applies them)
// or to the orbit and free cameras.
bool game_view_tick(LoopState *loop, const float *channels);
// The slot the camera follows, refreshed: the race's viewed slot when it has
// a bike, else the leader's; -1 when nobody rides.
int game_view_followed();
// Whether the viewed rider is the player on this computer.
bool game_view_local_in_view();
