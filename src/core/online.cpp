/*
 * Connects the network client to the race: online_install fills g_net_hooks with functions that
 * read and change g_race, g_slots and g_settings, and the online_* functions let the game start,
 * tick and stop the client and ask it about remote riders. A race packet from the server reaches
 * hook_race_reset, which builds slot types and race options from the client's riders and params
 * and starts the race. s_no_arcade is set by the server's command, cleared on disconnect and
 * applied again after every reset. s_heard_tick holds the newest history tick seen per slot, so
 * online_remote_update can stamp when a remote rider was last heard.
 */
#include "core/online.h"

#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "common/console.h"
#include "core/cmdline.h"
#include "core/game.h"
#include "core/race.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "replay/history.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

static bool s_no_arcade;
static int32_t s_heard_tick[RACE_SLOTS];   // newest history tick seen per remote slot

// Cut to fit, as the fields are.
static void copy_text(char *out, size_t size, const char *text) {
    // Copies at most size - 1 bytes and always ends the text with 0, so size must be at least 1; a
    // null text gives an empty string. With size 4, "rm125" becomes "rm1".
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

static int64_t hook_tick() { return g_race.tick; }
// The client's 64-bit tick is cut to the race's 32-bit tick.
static void hook_set_tick(int64_t t) { g_race.tick = (int32_t)t; }
static bool hook_fixed_files_ok() { return g_fixed_files_ok; }

// "your info": a server race on the server's track, the known riders in
// their slots (mine local), the start and length from the race packet.
static void hook_race_reset(const NetClient *c) {
    // Unknown riders leave their slot empty, the client's own slot is human, and every other known
    // rider is remote.
    int types[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++)
        types[i] = !c->riders[i].known ? SLOT_EMPTY : (i == (int)c->slot ? SLOT_HUMAN : SLOT_REMOTE);
    // The own slot is human even when its rider entry is not marked known.
    if (c->slot < RACE_SLOTS) types[c->slot] = SLOT_HUMAN;
    RaceOptions o = {};
    o.server = true;
    o.server_start_tick = c->params[0];
    // A race length or lap count of zero or less is stored as 0.
    o.race_ticks = c->params[1] > 0 ? c->params[1] : 0;
    o.laps = c->params[2] > 0 ? c->params[2] : 0;
    o.track = c->track;
    o.skill = g_settings.skill.index;
    // Recording is on only when the record setting's index is 1.
    o.record = g_settings.record.index == 1;
    // Set before the start and again after it, so the own slot and place stand whatever
    // game_start_race does to them.
    g_race.own_slot = (int)c->slot;
    g_race.own_place = (int)c->place;
    // Every byte 0xff makes each entry -1, so the first tick of 0 or more in a slot's history
    // counts as newly heard.
    memset(s_heard_tick, 0xff, sizeof s_heard_tick);
    game_start_race(types, &o, c->place == NET_NONE ? "Online warm-up" : "Online race");
    g_race.own_slot = (int)c->slot;
    g_race.own_place = (int)c->place;
    // A server that turned arcade physics off keeps it off across resets, because the new bikes
    // are cleared here too.
    if (s_no_arcade) {
        for (RiderSlot &s : g_slots)
            if (s.bike) s.bike->arcade = 0;
    }
}

static bool hook_track_digest(uint8_t out[NET_DIGEST_BYTES]) {
    // No digest while no track is loaded (empty name).
    if (!g_track.name[0]) return false;
    memcpy(out, g_track.digest, NET_DIGEST_BYTES);
    return true;
}

static void hook_my_info(NetRiderInfo *out) {
    const BikeSetup *setup = &g_settings.setup;
    copy_text(out->bike, sizeof out->bike, choice_name(&setup->bike));
    copy_text(out->appearance[0], sizeof out->appearance[0], gear_list_file(&g_settings.head_gear, setup->head_texture.index));
    copy_text(out->appearance[1], sizeof out->appearance[1], gear_list_file(&g_settings.rider_gear, setup->rider_texture.index));
    copy_text(out->appearance[2], sizeof out->appearance[2], gear_list_file(&g_settings.bike_gear, setup->bike_texture.index));
    copy_text(out->appearance[3], sizeof out->appearance[3], gear_list_file(&g_settings.wheel_gear, setup->wheel_texture.index));
    copy_text(out->number, sizeof out->number, setup->number.text);
    copy_text(out->name, sizeof out->name, setup->name.text);
}

// Null when the own slot is out of range or has no bike; the record and passage hooks then report
// nothing.
static RiderSlot *own() {
    int s = g_race.own_slot;
    return s >= 0 && s < RACE_SLOTS && g_slots[s].bike ? &g_slots[s] : nullptr;
}

static bool hook_my_record(uint8_t out[NET_STATE_BYTES]) {
    RiderSlot *s = own();
    if (!s) return false;
    state_encode(s->bike, g_terrain.world_size, g_terrain.loaded_min_height, out);
    return true;
}

static bool hook_remote_has_rider(int slot) {
    return slot >= 0 && slot < RACE_SLOTS && g_slots[slot].bike && g_slots[slot].slot_type == SLOT_REMOTE;
}

static int hook_passage_count() {
    RiderSlot *s = own();
    return s ? s->gates.log_count : 0;
}

static int32_t hook_passage(int index) {
    RiderSlot *s = own();
    // -1 for an index outside the log or when there is no own rider.
    return s && index >= 0 && index < s->gates.log_count ? s->gates.log[index] : -1;
}

static void hook_set_passage(int slot, int index, int32_t value) {
    if (slot < 0 || slot >= RACE_SLOTS || index < 0) return;
    // Stored as the rider's own gate check would have, finish included: a
    // rider only heard of finishes too, so the race can be over here.
    GateRace gr = {g_race.tick, g_race.finish_laps, g_race.standings_count > 0 ? g_race.standings[0].progress : -1};
    // The entry is stored through gate_log_store with the current tick, lap count and leader's
    // progress (or -1 when there are no standings).
    gate_log_store(&g_slots[slot].gates, g_slots[slot].bike, index, value, &gr);
}

static void hook_positions() { standings_update(); }

// Returns whether any bike had arcade physics on before this call, and sets s_no_arcade so later
// resets clear it as well.
static bool hook_no_arcade() {
    bool was = false;
    s_no_arcade = true;
    for (RiderSlot &s : g_slots) {
        if (!s.bike) continue;
        was = was || s.bike->arcade;
        s.bike->arcade = 0;
    }
    return was;
}

static void hook_off_course_bias(float v) { g_race.off_course_bias = v; }
static void hook_off_course_scale(float v) { g_race.off_course_scale = v; }
static void hook_knockout(const int table[NET_KNOCKOUT_ENTRIES]) {
    for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++) g_race.crash_delay[i] = table[i];
}

static void hook_disconnected() {
    // Going offline puts the off-course bias and scale back to 10 and 1.5 and lets arcade physics
    // return.
    g_race.off_course_bias = 10;
    g_race.off_course_scale = 1.5f;
    s_no_arcade = false;
}

void online_install() {
    NetHooks &h = g_net_hooks;
    h.tick = hook_tick;
    h.set_tick = hook_set_tick;
    h.fixed_files_ok = hook_fixed_files_ok;
    h.track_installed = race_track_installed;
    h.race_reset = hook_race_reset;
    h.track_digest = hook_track_digest;
    h.my_info = hook_my_info;
    h.my_record = hook_my_record;
    h.remote_has_rider = hook_remote_has_rider;
    h.passage_count = hook_passage_count;
    h.passage = hook_passage;
    h.set_passage = hook_set_passage;
    h.positions = hook_positions;
    h.no_arcade = hook_no_arcade;
    h.off_course_bias = hook_off_course_bias;
    h.off_course_scale = hook_off_course_scale;
    h.knockout = hook_knockout;
    h.disconnected = hook_disconnected;
}

void online_start() {
    // Fake lag and loss are always set, to 0 when the command line does not give them, so an
    // offline game has neither.
    net_set_fake(g_cmdline.has_fake_lag ? g_cmdline.fake_lag : 0, g_cmdline.has_fake_loss ? (float)g_cmdline.fake_loss : 0);
    // Without "--connect" the game stays offline.
    if (!g_cmdline.connect[0]) return;
    if (!net_connect(g_cmdline.connect, g_cmdline.has_password ? g_cmdline.password : "")) {
        console_message("Can't resolve address\n");
        return;
    }
    zolm_log("Connecting to %s\n", g_cmdline.connect);
}

void online_tick() { net_update(); }

void online_stop() {
    if (!net_connected()) return;
    // What the server has not acknowledged yet (a finish's timing record
    // among it) gets up to a second before the goodbye.
    double until = zolm_time_seconds() + 1.0;
    while (g_net.state == NET_RACING && g_net.out.count > 0 && zolm_time_seconds() < until) {
        net_update();
        zolm_sleep_seconds(0.01);
    }
    net_disconnect();
    net_update();   // the disconnect packet goes at once
    net_shutdown();
}

bool online_no_arcade() { return s_no_arcade; }

bool online_remote_rider(int slot, RiderSlot *s) {
    // Only slots the client knows of give a rider, and the bound is NET_SLOTS rather than
    // RACE_SLOTS.
    if (slot < 0 || slot >= NET_SLOTS || !g_net.riders[slot].known) return false;
    const NetRiderInfo &info = g_net.riders[slot].info;
    // An empty bike name falls back to "rm125".
    copy_text(s->bike_model, sizeof s->bike_model, info.bike[0] ? info.bike : "rm125");
    copy_text(s->number, sizeof s->number, info.number);
    copy_text(s->name, sizeof s->name, info.name);
    copy_text(s->helmet_texture, RACE_TEXT_BYTES, info.appearance[0]);
    copy_text(s->rider_texture, RACE_TEXT_BYTES, info.appearance[1]);
    copy_text(s->bike_texture, RACE_TEXT_BYTES, info.appearance[2]);
    copy_text(s->wheel_texture, RACE_TEXT_BYTES, info.appearance[3]);
    return true;
}

// My own bike starts at the grid place of my place in the race; the others
// where their states put them.
void online_server_place(int slot, float *x, float *z, float *heading) {
    // Only the own slot with a real place is moved; for any other slot x, z and heading stay as
    // the caller set them.
    if (slot != (int)g_net.slot || g_net.place >= NET_SLOTS) return;
    race_grid_place((int)g_net.place, x, z, heading);
}

// A remote rider is heard when its history gained a newer record.
void online_remote_update(int slot, BikeState *bike) {
    if (slot < 0 || slot >= RACE_SLOTS) return;
    // The bike's activity decays on every call, heard or not.
    if (bike) bike_decay_activity(bike);
    const RiderHistory &h = g_rider_history[slot];
    // The newest record sits at the history's head; a negative tick means the slot has none yet.
    int32_t newest = h.ticks[h.head];
    if (newest >= 0 && newest != s_heard_tick[slot]) {
        s_heard_tick[slot] = newest;
        // last_heard is in race ticks, so it compares with g_race.tick.
        g_slots[slot].last_heard = g_race.tick;
    }
}
