// Where every module that answers a lower layer's hooks is plugged in. A
// lower layer that must call up declares a hook table (XxxHooks
// g_xxx_hooks) whose entries may each be none; the module above fills its
// entries in its own *_install(), and modules_install() calls every one of
// them, here and nowhere else. The game, the companion command and the tests
// call it once at start.
//
// The tables and who fills them:
//   g_texture_hooks, g_model_hooks (files/)  render_install: GL textures and display lists
//   g_rider_hooks (bike/rider.h)             race_install: the gates a bike has passed
//   g_race_hooks (core/race.h)               game_install: the loading message
//   g_memory_hooks (common/memory.h)         game_install: closing the window and audio
// Entries marked "placeholder" wait for a module not written yet; when it
// lands it installs them here or, where the layers let the caller use the
// module directly, the entry goes and the caller calls it.
#pragma once

void modules_install();
