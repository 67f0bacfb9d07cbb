// The points-series reader on arbitrary bytes: the first half as a ".series"
// file, the rest as its standings file. Whatever the bytes: a series that
// reads has its counts within the limits and its tracks named, the completed
// count never passes the events, every place and round position lies among
// the competitors, and the grid and the series screen's table build from it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_memory_file.h"
#include "replay/series.h"

static bool any_track(const char *track) { return track[0] != '\0'; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool isolated = false;
    if (!isolated) {
        fuzz_isolate_files();
        isolated = true;
    }
    if (size > 1 << 16) return 0;
    size_t half = size / 2;
    VfsFile *f = fuzz_stream(data, half);
    if (!f) return 0;
    Series s;
    bool ok = series_read(f, "@fuzz.series", any_track, false, &s);
    vfs_close(f);
    if (!ok) return 0;
    int p = s.competitors;
    fuzz_check(p >= 1 && p < SERIES_SLOTS, "competitors", p);
    fuzz_check(s.event_count >= 1 && s.event_count <= SERIES_EVENTS_MAX, "events", s.event_count);
    VfsFile *st = fuzz_stream(data + half, size - half);
    series_read_standings(st, &s);
    if (st) vfs_close(st);
    fuzz_check(s.completed >= 0 && s.completed <= s.event_count, "completed", s.completed);
    for (int e = 0; e < s.event_count; e++) {
        for (int c = 0; c <= p; c++) {
            fuzz_check(s.events[e].places[c] >= 0 && s.events[e].places[c] <= p, "place", e);
            fuzz_check(s.events[e].round_positions[c] >= 0 && s.events[e].round_positions[c] <= p, "round position", e);
        }
    }
    int types[SERIES_SLOTS];
    if (series_event_slots(&s, types)) {
        int player = 0;
        for (int i = 0; i < SERIES_SLOTS; i++) player += types[i] == 1;
        fuzz_check(player == 1, "one player on the grid", player);
    }
    SeriesTable t;
    if (series_table(&s, "7", &t)) series_table_free(&t);
    free(s.events);
    return 0;
}
