/*
 * Builds the HUD's frame record for one frame from the race state: the instruments, pit board,
 * lapping warning, lean, map markers and opening title of the viewed rider, the results panel,
 * statistics and the running-order ticker. Gaps come from each rider's gate log, the tick at which
 * every gate position was passed, so two riders are compared at the last position both reached.
 * hud_build clears the frame and fills each part in turn. statistics zeroes the model and shader
 * counters it reads, so it expects one call per frame; the peak counts persist across frames until
 * cleared.
 */
#include "core/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "common/tick.h"
#include "core/race.h"
#include "core/settings.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/terrain_draw.h"
#include "render/world.h"
#include "replay/series.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// The needle stops at 16000 rpm. Above 36 degrees (0.628 radians) of lean against the ground the
// lean indicator warns. The ticker moves one entry every two seconds.
static const float NEEDLE_MAX_RPM = 16000;
static const float LEAN_WARNING = 0.628f;    // 36 degrees
static const double TICKER_SECONDS = 2;      // one entry on every two seconds

float hud_needle_degrees(float rpm) {
    // Negative and NaN readings both become 0.
    if (!(rpm > 0)) rpm = 0;
    if (rpm > NEEDLE_MAX_RPM) rpm = NEEDLE_MAX_RPM;
    // Maps 0 rpm to -135 degrees, 8000 to 0 and 16000 to +135.
    return (rpm * 0.000046875f - 0.375f) * 360;
}

// The tick at which gate position p was passed, or -1 when p is outside the log or not yet
// reached.
static int32_t passed(const GateProgress *g, int p) {
    return p >= 0 && p < g->log_count && p < g->progress ? g->log[p] : -1;
}

int32_t hud_gap_ticks(int slot, int other) {
    if (slot < 0 || slot >= RACE_SLOTS || other < 0 || other >= RACE_SLOTS) return 0;
    const GateProgress *a = &g_slots[slot].gates, *b = &g_slots[other].gates;
    // Compares the last position both riders passed. For example, with progress 5 and 3, p is 2;
    // if a passed at tick 1000 and b at 1120, the gap is +120, so b is behind.
    int p = (a->progress < b->progress ? a->progress : b->progress) - 1;
    int32_t ta = passed(a, p), tb = passed(b, p);
    return ta < 0 || tb < 0 ? 0 : tb - ta;
}

// "%d:%02d.%d": minutes, seconds, tenths.
static void tenths_text(int32_t ticks, char *out, int size) {
    // Truncates to tenths: a time of 83.47 seconds gives 834 tenths, printed as "1:23.4".
    int64_t tenths = (int64_t)ticks * 10 / TICKS_PER_SECOND;
    if (tenths < 0) tenths = 0;
    snprintf(out, (size_t)size, "%d:%02d.%d", (int)(tenths / 600), (int)(tenths / 10 % 60), (int)(tenths % 10));
}

static int32_t lap_ticks(const GateProgress *g, int lap) {
    // Turns the lap time in seconds back into whole ticks, rounded.
    return (int32_t)lroundf(rider_lap_time(g, lap, g_race.start_tick) * TICKS_PER_SECOND);
}

// The shortest timed lap and its number; 0 when none.
static int32_t best_lap(const GateProgress *g, int *number) {
    int32_t best = 0;
    *number = 0;
    // Laps 1 through the rider's lap count; times of zero or less are skipped, and the first lap
    // wins a tie.
    for (int n = 1, laps = rider_lap(g); n <= laps; n++) {
        int32_t t = lap_ticks(g, n);
        if (t > 0 && (best == 0 || t < best)) {
            best = t;
            *number = n;
        }
    }
    return best;
}

// Fills three to five lines: bike number, lap and place (place only in a time trial), gap, then
// the last and best laps when known. Returns 0 when the slot has no bike.
int hud_pitboard(int slot, char lines[HUD_PIT_LINES][HUD_TEXT]) {
    if (slot < 0 || slot >= RACE_SLOTS || !g_slots[slot].bike) return 0;
    const RiderSlot *s = &g_slots[slot];
    int n = 0, place = standings_place(slot);
    snprintf(lines[n++], HUD_TEXT, "%.3s", s->number);
    int laps = race_laps_at(s->gates.progress);
    if (g_race.time_trial) snprintf(lines[n++], HUD_TEXT, "P%d", place + 1);
    else snprintf(lines[n++], HUD_TEXT, "L%d P%d", laps + 1, place + 1);
    // Against the rider ahead; the leader against the second.
    int other = -1;
    if (place > 0) other = g_race.standings[place - 1].slot;
    else if (place == 0 && g_race.standings_count > 1) other = g_race.standings[1].slot;
    int32_t ticks = other >= 0 ? hud_gap_ticks(slot, other) : 0;
    if (other >= 0 && place > 0) {
        // Behind: at least as far as the rider ahead passed the position
        // this one heads for. A rider that stopped after leading at the last
        // gate both passed reads how far behind it is now, never ahead.
        int32_t next = passed(&g_slots[other].gates, s->gates.progress);
        // Negative: how long ago the rider ahead passed the position this rider goes for next. If
        // that is longer than the gate gap, it wins. If the gate gap was -1.2 s but that position
        // was passed 3 s ago, -3.0 shows.
        int32_t live = next >= 0 ? next - g_race.tick : 0;
        if (live < ticks) ticks = live;
        if (ticks > 0) ticks = 0;
    } else if (other >= 0) {
        // The leader, likewise: at least as long ago as it passed the
        // position the second heads for; never behind.
        int32_t next = passed(&s->gates, g_slots[other].gates.progress);
        // For the leader: time since it passed the position the second rider goes for next, when
        // that exceeds the gate gap; clamped so it never reads behind.
        int32_t live = next >= 0 ? g_race.tick - next : 0;
        if (live > ticks) ticks = live;
        if (ticks < 0) ticks = 0;
    }
    double gap = ticks * TICK;
    // Capped at 9999 seconds either way, so the text stays short.
    if (gap > 9999) gap = 9999;
    if (gap < -9999) gap = -9999;
    // The sign always prints, so "+" means ahead and "-" means behind.
    snprintf(lines[n++], HUD_TEXT, "%+.1f ", gap);
    char text[32];
    int32_t last = 0, best = 0;
    if (g_race.time_trial) {
        last = g_race.last_lap;
        best = g_race.best_lap;
    } else if (laps >= 2) {
        int number;
        last = lap_ticks(&s->gates, laps);
        best = best_lap(&s->gates, &number);
    }
    if (last > 0) {
        tenths_text(last, text, sizeof text);
        snprintf(lines[n++], HUD_TEXT, "Last - %s ", text);
    }
    if (best > 0) {
        tenths_text(best, text, sizeof text);
        snprintf(lines[n++], HUD_TEXT, "Best - %s", text);
    }
    return n;
}

// Lists the riders ahead in the standings who are further along the gates and reached their latest
// gate no more than three seconds after this rider passed the same gate a lap or more earlier,
// within the last 15 seconds. Each appears as its number and the lead in seconds.
void hud_lapping_warning(int slot, char *out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    int place = standings_place(slot);
    if (place <= 0 || !gates_timed()) return;
    const GateProgress *own = &g_slots[slot].gates;
    int len = 0;
    for (int k = 0; k < place; k++) {
        const RiderSlot *o = &g_slots[g_race.standings[k].slot];
        if (!o->bike || o->gates.progress <= own->progress) continue;
        int q = o->gates.progress - 1;
        int32_t other_tick = passed(&o->gates, q);
        if (other_tick < 0) continue;
        // The latest earlier time this rider went through the same gate.
        int gate = gate_at(q);
        int32_t own_tick = -1;
        // Steps back one lap of gates at a time and takes the first earlier pass of the same gate
        // that this rider has made.
        for (int p = q - g_gates.normal_count; p >= 0; p -= g_gates.normal_count) {
            if (p < own->progress && gate_at(p) == gate) {
                own_tick = passed(own, p);
                break;
            }
        }
        if (own_tick < 0 || g_race.tick - own_tick > 15 * TICKS_PER_SECOND) continue;
        int32_t d = other_tick - own_tick;
        if (d < 0 || d > 3 * TICKS_PER_SECOND) continue;
        char item[64];
        int n = snprintf(item, sizeof item, " %.5s (%.1f) ", o->number, d * TICK);
        // Stops at the first item that would not fit in size or HUD_WARNING; the memcpy also
        // copies the item's terminator.
        if (n <= 0 || len + n >= size || len + n >= HUD_WARNING) break;
        memcpy(out + len, item, (size_t)n + 1);
        len += n;
    }
}

float hud_title(char *out, int size) {
    out[0] = '\0';
    double t = g_race.tick * TICK;
    // The title shows only during the first three seconds of a race with a loaded track, and never
    // in a time trial.
    if (g_race.time_trial || t >= 3 || !g_track.name[0]) return 0;
    if (g_race_series.running >= 0 && g_race_series.running < g_series.count) {
        const Series *s = &g_series.series[g_race_series.running];
        if (g_race_series.event >= 0 && g_race_series.event < s->event_count) {
            snprintf(out, (size_t)size, "%.120s", s->events[g_race_series.event].name);
            // Alpha is 1 up to two seconds, then fades to 0 at three: at 2.5 s it is 0.5.
            return (float)(3 - t > 1 ? 1 : 3 - t);
        }
    }
    char length[64];
    // Rounded to whole minutes: a 15-minute, two-lap race reads "15 minutes + 2 laps".
    int minutes = (int)lround(g_race.race_ticks * TICK / 60);
    const char *mins = minutes == 1 ? "minute" : "minutes", *laps = g_race.laps == 1 ? "lap" : "laps";
    if (g_race.race_ticks > 0 && g_race.laps > 0)
        snprintf(length, sizeof length, "%d %s + %d %s", minutes, mins, g_race.laps, laps);
    else if (g_race.race_ticks > 0) snprintf(length, sizeof length, "%d %s", minutes, mins);
    else snprintf(length, sizeof length, "%d %s", g_race.laps, laps);
    snprintf(out, (size_t)size, "%.60s\n%s", g_track.title[0] ? g_track.title : g_track.name, length);
    return (float)(3 - t > 1 ? 1 : 3 - t);
}

void hud_ticker_position(double game_clock, int entries, int *first, float *shift) {
    double h = game_clock / TICKER_SECONDS;
    // A negative or NaN clock counts as 0.
    if (!(h >= 0)) h = 0;
    double whole = floor(h);
    // One blank place follows the entries. At 5 seconds with 3 entries, h is 2.5, first is 2 mod 4
    // = 2 and shift is 0.5 * 21.5 = 10.75.
    int places = entries + 1;
    *first = (int)fmod(whole, (double)places);
    *shift = (float)((h - whole) * 21.5);
}

// --- the frame ---------------------------------------------------------------------

static void ms_text(int32_t ticks, char *out, int size) {
    // Truncates to milliseconds: 83.4567 seconds prints "1:23.456".
    int64_t ms = (int64_t)ticks * 1000 / TICKS_PER_SECOND;
    if (ms < 0) ms = 0;
    snprintf(out, (size_t)size, "%d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

static void results_panel(int viewed, HudFrame *f) {
    // The panel appears once the leader has finished. Before the results are written it lists only
    // finished riders; afterwards every rider with a bike.
    f->results = g_race.standings_count > 0 && g_slots[g_race.standings[0].slot].gates.finished;
    if (!f->results) return;
    f->results_final = g_race.results_written;
    f->row_count = f->penalty_count = 0;
    int ahead = -1;
    for (int k = 0; k < g_race.standings_count && f->row_count < HUD_RIDERS; k++) {
        int slot = g_race.standings[k].slot;
        const RiderSlot *s = &g_slots[slot];
        if (!s->bike || (!f->results_final && !s->gates.finished)) continue;
        HudResultRow *r = &f->rows[f->row_count++];
        snprintf(r->pos, sizeof r->pos, "%d", k + 1);
        snprintf(r->number, sizeof r->number, "%3.3s", s->number);
        snprintf(r->laps, sizeof r->laps, "L%d", race_laps_at(s->gates.progress) - s->laps_removed);
        // Each gap is to the row listed above, not to the winner; the first row shows 0.
        double gap = ahead >= 0 ? hud_gap_ticks(ahead, slot) * TICK : 0.0;
        if (gap > 99999) gap = 99999;
        snprintf(r->gap, sizeof r->gap, "%7.3f", gap);
        // Passed over when the race ended (stopped for good, or left).
        if (!s->gates.finished) snprintf(r->gap, sizeof r->gap, "%7s", "DNF");
        int number = 0;
        int32_t best = race_laps_at(s->gates.progress) >= 2 ? best_lap(&s->gates, &number) : 0;
        r->best[0] = r->best_lap[0] = '\0';
        if (best > 0) {
            ms_text(best, r->best, sizeof r->best);
            snprintf(r->best_lap, sizeof r->best_lap, "(%d)", number);
        }
        r->viewed = slot == viewed;
        ahead = slot;
        // Penalty lines are gathered only for final results, up to HUD_PENALTY_LINES.
        if (f->results_final && f->penalty_count < HUD_PENALTY_LINES &&
            race_penalty_text(slot, f->penalties[f->penalty_count], HUD_TEXT))
            f->penalty_count++;
    }
    f->total_time[0] = '\0';
    if (f->results_final) {
        const RiderSlot *w = &g_slots[g_race.standings[0].slot];
        char text[32];
        // The winner's finishing tick, less its cut penalty, counted from the race start.
        ms_text(g_race.standings[0].last_tick - w->cut_penalty - g_race.start_tick, text, sizeof text);
        snprintf(f->total_time, sizeof f->total_time, "Total Race Time: %s", text);
    }
}

// Peak render counts, kept across frames for the statistics lines.
static int max_ground, max_model, max_billboards, max_decals, max_textures, max_shaders;

void hud_render_stats_clear() {
    max_ground = max_model = max_billboards = max_decals = max_textures = max_shaders = 0;
}

static void statistics(const HudInput *in, HudFrame *f) {
    f->stat_count = 0;
    if (in->draw_fps) snprintf(f->stats[f->stat_count++], HUD_TEXT, "FPS - %d", in->fps);
    if (in->draw_time) {
        int32_t t = g_race.tick - g_race.start_tick;
        char text[32];
        tenths_text(t < 0 ? 0 : t, text, sizeof text);
        snprintf(f->stats[f->stat_count++], HUD_TEXT, "Time - %s ", text);
    }
    if (in->draw_ping) snprintf(f->stats[f->stat_count++], HUD_TEXT, "Ping - %dms (%dms offset)", in->ping_ms, in->offset_ms);
    int ground = g_terrain_stats.triangles, model = (int)g_model_stats.triangles;
    int billboards = g_world_stats.billboards, textures = g_terrain_stats.texture_changes;
    // Reads this frame's counts, then zeroes the model and shader counters so the next frame
    // starts from nothing.
    int decals = g_terrain_stats.decals, shaders = shader_changes();
    g_model_stats = ModelDrawStats{};
    shader_changes_reset();
    if (!in->draw_render_stats) {
        // Hiding the statistics forgets the peaks, so showing them again starts fresh.
        max_ground = max_model = max_billboards = max_decals = max_textures = max_shaders = 0;
        return;
    }
    if (ground > max_ground) max_ground = ground;
    if (model > max_model) max_model = model;
    if (billboards > max_billboards) max_billboards = billboards;
    if (decals > max_decals) max_decals = decals;
    if (textures > max_textures) max_textures = textures;
    if (shaders > max_shaders) max_shaders = shaders;
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Ground polygons - %d max=%d", ground, max_ground);
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Model polygons - %d max=%d", model, max_model);
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Billboards - %d max=%d", billboards, max_billboards);
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Decals - %d max=%d", decals, max_decals);
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Texture Changes - %d max=%d", textures, max_textures);
    snprintf(f->stats[f->stat_count++], HUD_TEXT, "Shader Changes - %d max=%d", shaders, max_shaders);
}

static float frame_heading(const BikeState *bike) {
    dVector3 fwd;
    // The frame's local -Z axis is its forward direction.
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
    return bike_heading((float)fwd[0], (float)fwd[2]);
}

static void map_markers(int viewed, HudFrame *f) {
    f->map = g_track.has_minimap ? g_track.minimap : 0;
    f->map_scale = g_settings.map_scale > 0 ? g_settings.map_scale : 1;
    f->marker_count = 0;
    // Side length of the map's square in world units: the track's map window, else the terrain
    // size, else 1, so the division below never divides by zero.
    float w = g_track.map_window[2] > 0 ? g_track.map_window[2] : g_terrain.world_size > 0 ? g_terrain.world_size : 1;
    HudMarker viewed_marker = {};
    bool have_viewed = false;
    // Markers are added from last place to first. The viewed rider's marker is held back and
    // appended at the end.
    for (int k = g_race.standings_count - 1; k >= 0; k--) {
        int slot = g_race.standings[k].slot;
        const RiderSlot *s = &g_slots[slot];
        if (!s->bike || rider_is_ghost(slot)) continue;
        const dReal *p = dBodyGetPosition(s->bike->bodies[BODY_FRAME]);
        HudMarker m;
        // World x and z become 0..1 map coordinates, clamped to the map's edges.
        m.u = fminf(fmaxf(((float)p[0] - g_track.map_window[0]) / w, 0.0f), 1.0f);
        m.v = fminf(fmaxf(((float)p[2] - g_track.map_window[1]) / w, 0.0f), 1.0f);
        m.kind = s->gates.finished ? HUD_MARKER_FINISHED : k == 0 ? HUD_MARKER_LEADER : HUD_MARKER_OTHER;
        m.viewed = slot == viewed;
        m.heading = frame_heading(s->bike);
        if (m.viewed) {
            viewed_marker = m;
            have_viewed = true;
        } else {
            f->markers[f->marker_count++] = m;
        }
    }
    if (have_viewed) f->markers[f->marker_count++] = viewed_marker;
}

static void lean_indicator(const BikeState *bike, HudFrame *f) {
    f->lean_shown = g_settings.setup.lean_indicator.index == 1;
    if (!f->lean_shown) return;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float x = (float)p[0], z = (float)p[2];
    // The ground normal from central differences two units apart, left unnormalised; atan2 only
    // needs its direction.
    float n[3] = {terrain_height(x - 1, z) - terrain_height(x + 1, z), 2, terrain_height(x, z - 1) - terrain_height(x, z + 1)};
    dVector3 local;
    dBodyVectorFromWorld(bike->bodies[BODY_FRAME], n[0], n[1], n[2], local);
    // The angle of the ground normal in the frame's sideways-up plane: 0 when the bike stands
    // square to the ground.
    f->lean = (float)atan2(local[0], local[1]);
    f->lean_warning = fabsf(f->lean) > LEAN_WARNING;
}

static void ticker(const HudInput *in, HudFrame *f) {
    f->entry_count = 0;
    int leader = g_race.standings_count > 0 ? g_race.standings[0].slot : -1;
    bool spectator = g_race.online && g_race.own_place == RACE_NONE;
    for (int k = 0; k < g_race.standings_count && f->entry_count < HUD_RIDERS; k++) {
        int slot = g_race.standings[k].slot;
        const RiderSlot *s = &g_slots[slot];
        // Spectators of an online race do not see their own local slot in the ticker.
        if (!s->bike || (spectator && s->kind == RIDER_LOCAL)) continue;
        HudTickerEntry *e = &f->entries[f->entry_count++];
        // Positions count listed entries, so skipped slots leave no holes.
        snprintf(e->pos, sizeof e->pos, "%d", f->entry_count);
        snprintf(e->number, sizeof e->number, "%3.3s", s->number);
        snprintf(e->name, sizeof e->name, "%.60s", s->name);
        e->gap[0] = '\0';
        int32_t gap = slot != leader ? hud_gap_ticks(leader, slot) : 0;
        // Only positive gaps to the leader print; the leader and ties leave the gap blank.
        if (gap > 0) snprintf(e->gap, sizeof e->gap, "%7.3f", gap * TICK > 99999 ? 99999 : gap * TICK);
    }
    hud_ticker_position(in->game_clock, f->entry_count, &f->ticker_first, &f->ticker_shift);
    int laps = leader >= 0 ? race_laps_at(g_slots[leader].gates.progress) : 0;
    snprintf(f->lap_box, sizeof f->lap_box, "Lap %d", laps + 1 > 999999 ? 999999 : laps + 1);
    f->chequered = leader >= 0 && g_slots[leader].gates.finished;
    // Set once the leader is on the final lap or beyond.
    f->last_lap = laps + 1 >= g_race.finish_laps;
}

void hud_build(const HudInput *in, HudFrame *f) {
    // Every part is cleared first, so parts that are not built this frame show nothing.
    f->instruments = false;
    f->pit_lines = f->marker_count = f->row_count = f->stat_count = 0;
    f->warning[0] = f->rider_name[0] = f->title[0] = '\0';
    f->title_alpha = 0;
    f->map = 0;
    f->lean_shown = false;
    f->results = f->ticker = false;
    f->dabbing = in->dabbing;
    int v = in->viewed;
    const RiderSlot *s = v >= 0 && v < RACE_SLOTS ? &g_slots[v] : nullptr;
    if (in->instruments && s && s->bike) {
        f->instruments = true;
        f->needle_degrees = hud_needle_degrees(bike_engine_rpm(s->bike));
        int gear = bike_gear(s->bike);
        // Gear is clamped to 0..8 for the display.
        f->gear = gear < 0 ? 0 : gear > 8 ? 8 : gear;
        f->pit_lines = hud_pitboard(v, f->pit);
        hud_lapping_warning(v, f->warning, HUD_WARNING);
        if (s->kind == RIDER_REPLAYED) snprintf(f->rider_name, HUD_TEXT, "%.60s", s->name);
        lean_indicator(s->bike, f);
        map_markers(v, f);
        f->title_alpha = hud_title(f->title, HUD_TEXT);
    }
    // The results panel and statistics are built every frame, with or without instruments.
    results_panel(v, f);
    statistics(in, f);
    f->ticker = in->ticker;
    if (f->ticker) ticker(in, f);
}
