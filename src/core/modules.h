// Where every module that answers a lower layer's hooks is plugged in. A
// lower layer that must call up declares a hook table (XxxHooks
// g_xxx_hooks) whose entries may each be none; the module above fills its
// entries in its own *_install(), and modules_install() calls every one of
// them, here and nowhere else. The game, the companion command and the tests
// call it once at start.
//
// The tables and who fills them:
//   g_texture_hooks, g_model_hooks (files/)  render_install: GL textures and display lists
//   g_rider_hooks (bike/rider.h)             race_install: the gates a bike has passed and
//                                            its riding-line point
//   g_race_hooks (core/race.h)               game_install: the loading message
//   g_net_hooks (net/client.h)               online_install: the race as the network client
//                                            sees it
//   g_memory_hooks (common/memory.h)         game_install: closing the window and audio
//   g_gate_hooks (track/gates.h)             lines_install: the riding lines' bookkeeping
// An entry marked "Placeholder" waits for a module not written yet. When it
// lands it fills the entry in its *_install() called here or, where the
// layers let the caller use the module directly (core/ over everything,
// bike/ over track/), the entry goes and the caller calls the module.
//
// The main loop's LoopHooks are not a seam of this kind: they hand the
// game's own per-tick and per-key work to the timing code in the same layer
// (game.cpp), so tests can drive the loop with a made-up clock.
#pragma once

void modules_install();
