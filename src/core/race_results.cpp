// The race's results and points series: "@results.txt" from the final
// standings, the next event of a series started with its grid, and the
// places of the event being raced stored into the series.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/tick.h"
#include "core/race.h"
#include "core/settings.h"
#include "replay/results.h"
#include "replay/series.h"
#include "track/content.h"
#include "track/gates.h"

// Writes the final standings as "@results.txt" and tracks the points series in g_race_series.
// race_series_start resets the race with the next uncompleted event's track, length, laps and
// skill. When scored, it also records which series and event are running. race_series_store turns
// the finishing order into places for the series, then sets running to -1, so one race is stored
// at most once.
RaceSeries g_race_series = {-1, -1, 0};

// Copies at most size - 1 characters and always terminates; a null text gives an empty string.
static void copy_text(char *out, int size, const char *text) {
    int n = 0;
    for (; text && text[n] && n < size - 1; n++) out[n] = text[n];
    out[n] = '\0';
}

void race_results_write() {
    // Slots without a bike are skipped, so n can be below standings_count.
    static ResultsRider riders[RACE_SLOTS];
    int n = 0;
    for (int k = 0; k < g_race.standings_count; k++) {
        const RiderSlot *s = &g_slots[g_race.standings[k].slot];
        if (!s->bike) continue;
        ResultsRider *r = &riders[n++];
        memset(r, 0, sizeof *r);
        // The race is over: a rider still out was passed over.
        r->not_finished = !s->gates.finished;
        copy_text(r->number, sizeof r->number, s->number);
        copy_text(r->bike, sizeof r->bike, s->bike_model);
        int laps = rider_lap(&s->gates);
        // Laps taken away for cutting are subtracted from the laps counted.
        r->laps = laps - s->laps_removed;
        // last_tick already includes the cutting penalty that the standings add to it.
        r->total_ticks = g_race.standings[k].last_tick - g_race.start_tick;
        for (int lap = 1; lap <= laps; lap++) {
            // Each lap's seconds are rounded to ticks, and non-positive times are skipped;
            // best_lap 0 means none yet. For example, laps of 612 and 598 ticks leave best_lap 2
            // and best_ticks 598.
            int32_t t = (int32_t)lroundf(rider_lap_time(&s->gates, lap, g_race.start_tick) * TICKS_PER_SECOND);
            if (t > 0 && (r->best_lap == 0 || t < r->best_ticks)) {
                r->best_lap = lap;
                r->best_ticks = t;
            }
        }
        // gate_ticks points at the rider's own log rather than a copy, so gates is capped at
        // log_count.
        r->gates = s->gates.progress < s->gates.log_count ? s->gates.progress : s->gates.log_count;
        r->gate_ticks = s->gates.log;
    }
    ResultsRace race = {g_race.race_ticks, g_race.laps, g_track.name, (int64_t)time(nullptr),
                        g_race.start_tick, g_gates.first_count, g_gates.normal_count};
    results_write("@results.txt", &race, riders, n);
}

bool race_series_start(int index, const RaceOptions *base, bool scored) {
    // Fails for an index out of range, or when series_event_slots gives no slot types for the
    // event.
    if (index < 0 || index >= g_series.count) return false;
    const Series *series = &g_series.series[index];
    int types[RACE_SLOTS];
    if (!series_event_slots(series, types)) return false;
    const SeriesEvent *e = &series->events[series->completed];
    RaceOptions o = {};
    if (base) o = *base;
    // The base options are overridden so that a series event never plays back a demo.
    o.playback = false;
    o.demo = nullptr;
    o.track = e->track;
    // Minutes become ticks, e.g. 10 minutes gives 600 * TICKS_PER_SECOND.
    o.race_ticks = (int32_t)(e->minutes * 60 * TICKS_PER_SECOND);
    o.laps = e->laps;
    o.skill = series->skill;
    settings_select_track(e->track);
    g_race_series.selected = index;
    // The reset stores the result of the race it leaves; this event is the
    // one being raced only from its own reset on.
    int event = series->completed;
    if (!race_reset(types, &o)) return false;
    // An unscored start selects the series, but nothing here marks it as running.
    if (!scored) return true;
    g_race_series.running = index;
    g_race_series.event = event;
    return true;
}

void race_series_store() {
    int index = g_race_series.running;
    if (index < 0 || index >= g_series.count) return;
    Series *series = &g_series.series[index];
    // Nothing is stored if the series has moved on since this event started or every event is
    // done.
    if (g_race_series.event != series->completed || series->completed >= series->event_count) {
        g_race_series.running = -1;
        return;
    }
    int p = series->competitors;
    int places[RACE_SLOTS];
    // Places 0 to p start at p, meaning unplaced; index p is the local rider, and each lower index
    // is a competitor.
    for (int c = 0; c <= p; c++) places[c] = p;
    static const GateProgress *riders[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++) riders[i] = g_slots[i].bike ? &g_slots[i].gates : nullptr;
    int next = 0;
    for (int k = 0; k < g_race.standings_count; k++) {
        int slot = g_race.standings[k].slot;
        const RiderSlot *s = &g_slots[slot];
        if (s->kind == RIDER_LOCAL) {
            bool clean_finish = s->gates.finished && cutting_penalty(riders, RACE_SLOTS, slot, g_race.start_tick) == 0;
            // The local rider is placed only after a finish with no cutting penalty, unless the
            // results were written, in which case its standing always counts.
            if (g_race.results_written || clean_finish) places[p] = next++;
            continue;
        }
        // Competitors are matched by number text; the first unplaced one gets the next place. For
        // example, standings of local, "7", "12" give places 0, 1, 2.
        for (int c = 0; c < p; c++) {
            char number[16];
            snprintf(number, sizeof number, "%d", series->numbers[c]);
            if (strcmp(number, s->number) == 0 && places[c] == p) {
                places[c] = next++;
                break;
            }
        }
    }
    series_store_places(series, places);
    g_race_series.running = -1;
}
