#include "core/scene.h"

#include <cmath>

#include <ode/ode.h>

#include "bike/bike.h"
#include "common/tick.h"
#include "core/race.h"
#include "core/settings.h"
#include "replay/history.h"
#include "track/gates.h"

static_assert((int)SCENE_RIDERS == (int)RACE_SLOTS, "a scene holds every slot");

// The drawing alpha of a slot's rider; <= 0 when it is not drawn.
static float rider_alpha(int slot, int player, float fade) {
    const RiderSlot *s = &g_slots[slot];
    if (s->kind == RIDER_REPLAYED && !history_covers(slot, g_race.tick)) return -1.0f;
    // Offline, replayed riders (demo riders raced against, the time trial's
    // ghost) fade near the player as ghosts do.
    bool ghost = rider_is_ghost(slot) || (!g_race.online && s->kind == RIDER_REPLAYED);
    if (player < 0 || slot == player || !ghost) return 1.0f;
    const dReal *a = dBodyGetPosition(s->bike->bodies[BODY_RIDER]);
    const dReal *b = dBodyGetPosition(g_slots[player].bike->bodies[BODY_RIDER]);
    float d = (float)std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    return ghost_alpha(d, fade);
}

// A fallen rider that has not finished waves the flag at the gate it comes
// to next; a remote rider not heard from for a second is left out.
static bool rider_fallen_gate(int slot, int *gate) {
    const RiderSlot *s = &g_slots[slot];
    if (!s->gates.fallen || s->gates.finished) return false;
    if (s->slot_type == SLOT_REMOTE && g_race.tick - s->last_heard > TICKS_PER_SECOND) return false;
    *gate = gate_at(s->gates.progress);
    return *gate >= 0;
}

void scene_build(WorldScene *out) {
    out->tick = g_race.tick;
    out->start_tick = g_race.start_tick;
    int leader = g_race.standings_count > 0 ? g_race.standings[0].slot : -1;
    out->leader_laps = leader >= 0 ? race_laps_at(g_slots[leader].gates.progress) : 0;
    out->finish_laps = g_race.finish_laps;
    out->halfway_laps = g_race.halfway_laps;
    out->model_detail = (float)g_settings.model_detail.value;
    out->billboard_lookahead = g_settings.billboard_optimize_lookahead;
    out->lens_flare = g_settings.lens_flare.index == 1;

    int player = -1;
    for (int i = 0; i < RACE_SLOTS && player < 0; i++) {
        if (g_slots[i].bike && g_slots[i].kind == RIDER_LOCAL) player = i;
    }
    float fade = (float)g_settings.ghost_fade_distance.value;
    out->rider_count = out->fallen_count = 0;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!g_slots[i].bike) continue;
        SceneRider *r = &out->riders[out->rider_count++];
        r->bike = g_slots[i].bike;
        r->slot = i;
        r->alpha = rider_alpha(i, player, fade);
        // Placeholder: the auto pilot's present path, once the robots ride.
        r->path = RiderPath{nullptr, 0, -1};
        int gate;
        if (rider_fallen_gate(i, &gate)) out->fallen_gates[out->fallen_count++] = gate;
    }
}
