/*
 * Reads every ".series" file in the file index into g_series, each with its events and the
 * finishing places kept in its "_standings" file. It also derives round positions from those
 * places. series_load_all calls series_read and then series_read_standings, which ends in
 * series_recompute. series_store_places and series_reset also change the places and recompute, and
 * series_store_places rewrites the standings file as well. series_event_slots and series_table
 * read the places and round positions back out for the next start and for the series screen. Each
 * places array uses competitors + 1 entries, and the last one is the player's.
 */
#include "replay/series.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/console.h"
#include "files/vfs.h"
#include "platform/log.h"

SeriesList g_series;

// --- reading --------------------------------------------------------------------

// A text item: a string in double quotes (up to 1023 characters) or, failing
// that, one word. False at the end of the file or an unended quote.
static bool read_item(VfsFile *f, char *out) {
    int c;
    while ((c = vfs_getc(f)) >= 0 && isspace(c)) {
    }
    if (c < 0) return false;
    int n = 0;
    if (c == '"') {
        while ((c = vfs_getc(f)) >= 0 && c != '"') {
            // Longer text is still read to its closing quote, but only the first 1023 characters
            // are kept.
            if (n < SERIES_TEXT_BYTES - 1) out[n++] = (char)c;
        }
        out[n] = '\0';
        return c == '"';
    }
    do {
        if (n < SERIES_TEXT_BYTES - 1) out[n++] = (char)c;
    } while ((c = vfs_getc(f)) >= 0 && !isspace(c));
    out[n] = '\0';
    return true;
}

static bool read_int(VfsFile *f, int lo, int hi, int *out) {
    int v;
    // Either a scan failure or a value outside [lo, hi] fails the whole read.
    if (vfs_scanf(f, "%d", &v) != 1 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

static int skill_of(const char *name) {
    if (strcasecmp(name, "Novice") == 0) return 0;
    if (strcasecmp(name, "Amateur") == 0) return 1;
    // Any other word, misspellings included, gives skill 2.
    return 2;
}

// One event; false when any field fails.
static bool read_event(VfsFile *f, SeriesTrackCheck installed, bool debug, SeriesEvent *e) {
    memset(e, 0, sizeof *e);
    if (!read_item(f, e->name) || !read_item(f, e->track)) return false;
    if (installed && !installed(e->track)) {
        zolm_log("series: track %s of event %s is not installed\n", e->track, e->name);
        return false;
    }
    if (!read_int(f, 0, SERIES_MINUTES_MAX, &e->minutes) || !read_int(f, 0, SERIES_LAPS_MAX, &e->laps)) return false;
    // An event with neither a time limit nor a lap count is rejected.
    if (e->minutes == 0 && e->laps == 0) return false;
    // Only the first SERIES_FILE_PLACES entries of each points table come from the file. The
    // memset leaves the rest at 0, so places past the 40th score nothing.
    for (int i = 0; i < SERIES_FILE_PLACES; i++) {
        if (!read_int(f, 0, SERIES_POINTS_MAX, &e->race_points[i])) return false;
    }
    for (int i = 0; i < SERIES_FILE_PLACES; i++) {
        if (!read_int(f, 0, SERIES_POINTS_MAX, &e->round_points[i])) return false;
    }
    if (debug) zolm_log("  event %s (%s)\n", e->track, e->name);
    return true;
}

bool series_read(VfsFile *f, const char *name, SeriesTrackCheck installed, bool debug, Series *series) {
    if (!f) return false;
    Series s;
    memset(&s, 0, sizeof s);
    char skill[SERIES_TEXT_BYTES];
    if (!read_item(f, s.name)) return false;
    if (debug) zolm_log("series %s (%s)\n", name, s.name);
    // The upper bound leaves room for the player in slot competitors, within SERIES_SLOTS.
    if (!read_int(f, 1, SERIES_SLOTS - 1, &s.competitors) || !read_item(f, skill)) return false;
    s.skill = skill_of(skill);
    for (int i = 0; i < s.competitors; i++) {
        if (!read_int(f, 0, 999, &s.numbers[i])) return false;
        // Each race number is checked against every earlier one, and a repeated number rejects the
        // series.
        for (int k = 0; k < i; k++) {
            if (s.numbers[k] == s.numbers[i]) return false;
        }
    }
    if (!read_int(f, 1, SERIES_EVENTS_MAX, &s.event_count)) return false;
    SeriesEvent *events = (SeriesEvent *)calloc((size_t)s.event_count, sizeof *events);
    if (!events) return false;
    for (int i = 0; i < s.event_count; i++) {
        if (!read_event(f, installed, debug, &events[i])) {
            free(events);
            return false;
        }
        // Every competitor, the player included, starts unplaced (place = competitors) until a
        // result is stored.
        for (int c = 0; c <= s.competitors; c++) events[i].places[c] = s.competitors;
    }
    s.events = events;
    snprintf(s.file, sizeof s.file, "%s", name);
    snprintf(s.standings, sizeof s.standings, "%s_standings", name);
    *series = s;
    return true;
}

void series_read_standings(VfsFile *f, Series *series) {
    series->completed = 0;
    char line[4096];
    int p = series->competitors;
    // Reading stops at end of file, once every event has places, or when f is null. A null f
    // therefore leaves completed at 0.
    while (f && series->completed < series->event_count && vfs_gets(f, line, sizeof line)) {
        // A line that fills the buffer without a newline is taken as overlong and ends the
        // reading. A short last line with no newline still parses.
        if (!strchr(line, '\n') && strlen(line) == sizeof line - 1) break;   // overlong
        SeriesEvent *e = &series->events[series->completed];
        const char *at = line;
        int places[SERIES_SLOTS];
        bool ok = true;
        for (int c = 0; c <= p && ok; c++) {
            char *end;
            long v = strtol(at, &end, 10);
            // Each of the competitors + 1 values must be a 1-based place from 1 to competitors +
            // 1. With 3 robots, "2 1 4 3" becomes places {1, 0, 3, 2}.
            ok = end != at && v >= 1 && v <= p + 1;
            places[c] = (int)v - 1;
            at = end;
        }
        while (ok && (*at == ' ' || *at == '\t' || *at == '\r')) at++;
        // Trailing text other than blanks ends the reading at this line. The line is copied only
        // after it has fully checked out, so a bad line leaves its event as it was.
        if (!ok || (*at != '\n' && *at != '\0')) break;
        memcpy(e->places, places, sizeof(int) * (size_t)(p + 1));
        series->completed++;
    }
    series_recompute(series);
}

static bool series_name_before(const Series &a, const Series &b) { return strcasecmp(a.name, b.name) < 0; }

int series_load_all(SeriesTrackCheck installed, bool debug) {
    series_free();
    const char *const *names = vfs_list();
    int capacity = 0;
    for (int i = 0; names && names[i]; i++) {
        size_t n = strlen(names[i]);
        // The name must end in ".series" (7 characters), in any letter case.
        if (n < 7 || strcasecmp(names[i] + n - 7, ".series") != 0) continue;
        char file[SERIES_TEXT_BYTES];
        snprintf(file, sizeof file, "@%s", names[i]);
        VfsFile *f = vfs_open(file, "rb");
        if (!f) continue;
        if (g_series.count == capacity) {
            // The array grows 8, 16, 32 and so on. If realloc fails, loading stops and the series
            // already read are kept.
            int grown = capacity ? capacity * 2 : 8;
            Series *list = (Series *)realloc(g_series.series, sizeof *list * (size_t)grown);
            if (!list) {
                vfs_close(f);
                break;
            }
            g_series.series = list;
            capacity = grown;
        }
        // The series is read straight into the next free slot, and count only grows on success. A
        // series that fails to read is therefore overwritten by the next one.
        Series *s = &g_series.series[g_series.count];
        bool ok = series_read(f, file, installed, debug, s);
        vfs_close(f);
        if (!ok) {
            zolm_log("series: %s does not read; left out\n", names[i]);
            continue;
        }
        // A missing standings file gives a null stream, and the series then starts with no events
        // completed.
        VfsFile *st = vfs_open(s->standings, "rb");
        series_read_standings(st, s);
        if (st) vfs_close(st);
        g_series.count++;
    }
    if (g_series.count > 1) std::sort(g_series.series, g_series.series + g_series.count, series_name_before);
    return g_series.count;
}

void series_free() {
    for (int i = 0; i < g_series.count; i++) free(g_series.series[i].events);
    free(g_series.series);
    g_series = SeriesList{};
}

int series_find(const char *name) {
    for (int i = 0; name && i < g_series.count; i++) {
        if (strcasecmp(g_series.series[i].name, name) == 0) return i;
    }
    return -1;
}

// --- rounds ------------------------------------------------------------------------

static bool closes_round(const SeriesEvent *e) { return e->round_points[0] != 0; }

void series_recompute(Series *s) {
    // n counts the robots plus the player.
    int n = s->competitors + 1;
    int64_t sums[SERIES_SLOTS] = {};
    for (int i = 0; i < s->completed && i < s->event_count; i++) {
        SeriesEvent *e = &s->events[i];
        for (int c = 0; c < n; c++) {
            int place = e->places[c];
            // Race points add up over each event until a closing event, and the sums are reset
            // after each round is ranked.
            if (place >= 0 && place < SERIES_SLOTS) sums[c] += e->race_points[place];
        }
        if (!closes_round(e)) continue;
        int order[SERIES_SLOTS];
        for (int c = 0; c < n; c++) order[c] = c;
        // Equal sums are split by the closing event's own place. The stable sort keeps competitor
        // order when both are equal.
        std::stable_sort(order, order + n, [&](int a, int b) {
            if (sums[a] != sums[b]) return sums[a] > sums[b];
            return e->places[a] < e->places[b];
        });
        // round_positions[c] is competitor c's 0-based rank in this round.
        for (int k = 0; k < n; k++) e->round_positions[order[k]] = k;
        for (int c = 0; c < n; c++) sums[c] = 0;
    }
}

bool series_event_slots(const Series *s, int slot_types[SERIES_SLOTS]) {
    for (int i = 0; i < SERIES_SLOTS; i++) slot_types[i] = 0;
    if (s->completed >= s->event_count) return false;
    int p = s->competitors;
    // Robots get 1000 + their race number, and the player gets type 1.
    auto type_of = [&](int c) { return c == p ? 1 : 1000 + s->numbers[c]; };
    if (s->completed == 0) {
        // For the first event, competitor c takes slot c.
        for (int c = 0; c <= p; c++) slot_types[c] = type_of(c);
        return true;
    }
    int gates[SERIES_SLOTS], count = 0;
    if (p <= 14) {
        // Up to 15 competitors line up on gates 6, 8, up to 34.
        for (int g = 6; g <= 34; g += 2) gates[count++] = g;
    } else {
        // 10, 9, 11, 8, 12, ... 1, 19, 0, 20, then 21 onward.
        gates[count++] = 10;
        for (int k = 1; k <= 10; k++) {
            gates[count++] = 10 - k;
            gates[count++] = 10 + k;
        }
        for (int g = 21; g < SERIES_SLOTS; g++) gates[count++] = g;
    }
    const SeriesEvent *previous = &s->events[s->completed - 1];
    int order[SERIES_SLOTS];
    for (int c = 0; c <= p; c++) order[c] = c;
    auto place = [&](int c) { return previous->places[c] > p ? p : previous->places[c]; };
    // Sorting by place from last to first gives the worst-placed competitor the first gate in the
    // list. Unplaced competitors clamp to competitors and so go first. With previous places {0, 2,
    // 1}, competitors 1, 2 and 0 take gates 6, 8 and 10.
    std::stable_sort(order, order + p + 1, [&](int a, int b) { return place(a) > place(b); });
    for (int k = 0; k <= p && k < count; k++) slot_types[gates[k]] = type_of(order[k]);
    return true;
}

static bool write_standings(const Series *s) {
    struct Ctx {
        const Series *s;
    } ctx = {s};
    return vfs_write_atomic(
        s->standings,
        [](VfsFile *f, void *c) {
            const Series *s = ((Ctx *)c)->s;
            for (int i = 0; i < s->completed; i++) {
                // Places are written 1-based with a trailing blank. series_read_standings skips
                // that blank before it checks for the end of the line.
                for (int k = 0; k <= s->competitors; k++) vfs_printf(f, "%d ", s->events[i].places[k] + 1);
                vfs_printf(f, "\n");
            }
        },
        &ctx);
}

bool series_store_places(Series *s, const int *places) {
    if (s->completed >= s->event_count) return false;
    SeriesEvent *e = &s->events[s->completed];
    for (int c = 0; c <= s->competitors; c++) {
        int v = places[c];
        // Any place outside 0 to competitors is stored as unplaced.
        e->places[c] = v < 0 || v > s->competitors ? s->competitors : v;
    }
    // completed grows before the write, so a failed write still keeps the result in memory.
    s->completed++;
    series_recompute(s);
    if (write_standings(s)) return true;
    console_message("Can't write %s; the standings before stay\n", s->standings + 1);
    return false;
}

void series_reset(Series *s) {
    s->completed = 0;
    for (int i = 0; i < s->event_count; i++) {
        for (int c = 0; c <= s->competitors; c++) s->events[i].places[c] = s->competitors;
    }
    series_recompute(s);
}

// --- the series screen -----------------------------------------------------------------

bool series_table(const Series *s, const char *player_number, SeriesTable *out) {
    memset(out, 0, sizeof *out);
    if (s->completed < s->event_count)
        snprintf(out->heading, sizeof out->heading, "Next Event: %.900s", s->events[s->completed].name);
    else
        snprintf(out->heading, sizeof out->heading, "%.900s Final Standings", s->name);

    // Rounds: the closing events, each with the events since the last one.
    int closing[SERIES_EVENTS_MAX], first[SERIES_EVENTS_MAX], rounds = 0, from = 0;
    for (int i = 0; i < s->event_count; i++) {
        if (!closes_round(&s->events[i])) continue;
        closing[rounds] = i;
        first[rounds] = from;
        rounds++;
        // Events after the last closing event belong to no round.
        from = i + 1;
    }
    // Rounds are grouped in blocks of SERIES_BLOCK_ROUNDS. With 10 rounds there are 2 blocks,
    // holding rounds 1 to 8 and 9 to 10.
    int blocks = (rounds + SERIES_BLOCK_ROUNDS - 1) / SERIES_BLOCK_ROUNDS;
    // A series with no closing event gives an empty table and still succeeds.
    if (blocks == 0) return true;
    out->blocks = (SeriesBlock *)calloc((size_t)blocks, sizeof *out->blocks);
    if (!out->blocks) return false;
    out->block_count = blocks;
    int n = s->competitors + 1;
    for (int b = 0; b < blocks; b++) {
        SeriesBlock *block = &out->blocks[b];
        int r0 = b * SERIES_BLOCK_ROUNDS, r1 = std::min(rounds, r0 + SERIES_BLOCK_ROUNDS) - 1;
        block->first_round = r0 + 1;
        block->rounds = r1 - r0 + 1;
        block->row_count = n;
        int latest = -1;   // the latest completed round of the block
        for (int r = r0; r <= r1; r++) {
            if (closing[r] < s->completed) latest = r;
        }
        for (int c = 0; c < n; c++) {
            SeriesRow *row = &block->rows[c];
            row->competitor = c;
            if (c == s->competitors) snprintf(row->number, sizeof row->number, "%.30s", player_number ? player_number : "");
            else snprintf(row->number, sizeof row->number, "%d", s->numbers[c]);
            // A row's total counts every completed round from the first round up to the end of
            // this block, so each block shows running totals.
            for (int r = 0; r <= r1; r++) {
                const SeriesEvent *e = &s->events[closing[r]];
                if (closing[r] < s->completed) row->total += e->round_points[e->round_positions[c]];
            }
            for (int r = r0; r <= r1; r++) {
                char *cell = row->cells[r - r0];
                const SeriesEvent *e = &s->events[closing[r]];
                int events = closing[r] - first[r] + 1;
                const int *pl[3] = {};
                for (int k = 0; k < events && k < 3; k++) pl[k] = &s->events[first[r] + k].places[c];
                int points = e->round_points[e->round_positions[c]];
                // A run round of 2 or 3 events shows its points and then each event's 1-based
                // place, for example "20 (3-1)". A single-event round shows its round position
                // instead.
                if (closing[r] < s->completed && events == 1)
                    snprintf(cell, SERIES_CELL_BYTES, "%d (%d)", points, e->round_positions[c] + 1);
                else if (closing[r] < s->completed && events == 2)
                    snprintf(cell, SERIES_CELL_BYTES, "%d (%d-%d)", points, *pl[0] + 1, *pl[1] + 1);
                else if (closing[r] < s->completed && events == 3)
                    snprintf(cell, SERIES_CELL_BYTES, "%d (%d-%d-%d)", points, *pl[0] + 1, *pl[1] + 1, *pl[2] + 1);
                else if (events == 2 && first[r] < s->completed)
                    snprintf(cell, SERIES_CELL_BYTES, "- (%d-)", *pl[0] + 1);
                else
                    snprintf(cell, SERIES_CELL_BYTES, "-");
            }
        }
        const SeriesEvent *last = latest >= 0 ? &s->events[closing[latest]] : nullptr;
        // Equal totals are ordered by the block's latest completed round position. With no round
        // run yet, the stable sort keeps competitor order.
        std::stable_sort(block->rows, block->rows + n, [&](const SeriesRow &a, const SeriesRow &b) {
            if (a.total != b.total) return a.total > b.total;
            if (last) return last->round_positions[a.competitor] < last->round_positions[b.competitor];
            return false;
        });
    }
    return true;
}

void series_table_free(SeriesTable *table) {
    // Blocks is reset so that a second free does nothing.
    free(table->blocks);
    table->blocks = nullptr;
    table->block_count = 0;
}
