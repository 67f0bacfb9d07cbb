/*
 * Fills each lower layer's hook table by calling every module's install function in turn.
 */
#include "core/modules.h"

#include "core/game.h"
#include "core/online.h"
#include "core/race.h"
#include "render/render_setup.h"
#include "robots/lines.h"

void modules_install() {
    lines_install();
    render_install();
    race_install();
    game_install();
    online_install();
}
