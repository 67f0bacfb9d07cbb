/*
 * Turns a race's results into CR LF text and writes it through vfs_write_atomic. The text has a
 * header line, a table row per rider in the order the array gives, then one block per rider of
 * gate passage times counted from the race's start tick. results_write packs its arguments into a
 * ResultsWrite so that the callback write_results can hand them on to results_format.
 */
#include "replay/results.h"

#include <cinttypes>

#include "common/console.h"
#include "common/tick.h"
#include "files/vfs.h"

// "%3d:%02d.%03d" of a tick count (minutes, seconds, milliseconds).
static void clock_text(int32_t ticks, char *out, size_t size) {
    // The product is taken in 64 bits, so a large tick count times 1000 cannot overflow int32. For
    // example, 65432 ms prints as "  1:05.432".
    int64_t ms = (int64_t)ticks * 1000 / TICKS_PER_SECOND;
    // A negative tick count prints as 0:00.000.
    if (ms < 0) ms = 0;
    snprintf(out, size, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

void results_format(FILE *out, const ResultsRace *race, const ResultsRider *riders, int count) {
    fprintf(out, "Time=%.2f|Laps=%d|Track=%s|Date=%" PRId64 "\r\n", race->race_ticks * TICK, race->laps,
            race->track ? race->track : "", race->date);
    fprintf(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    for (int i = 0; i < count; i++) {
        const ResultsRider *r = &riders[i];
        char total[32], best[32];
        clock_text(r->total_ticks, total, sizeof total);
        clock_text(r->best_ticks, best, sizeof best);
        fprintf(out, "%4s | %12s | %4d | %s | %4d | %s%s\r\n", r->number, r->bike, r->laps, total, r->best_lap, best,
                r->not_finished ? " | DNF" : "");
    }
    for (int i = 0; i < count; i++) {
        const ResultsRider *r = &riders[i];
        // Each rider's block opens with a blank line and then the count of gates that follow.
        fprintf(out, "\r\n%d\r\n", r->gates);
        for (int p = 0; p < r->gates; p++) {
            // With no gate_ticks array, every gate prints as -1, the same as a skipped gate.
            int32_t t = r->gate_ticks ? r->gate_ticks[p] : -1;
            if (t < 0) fprintf(out, "%8d", -1);
            else fprintf(out, "%8.3f", (t - race->start_tick) * TICK);
            // The last gate of a lap ends its line; the others are spaced.
            bool lap_end = race->normal_count > 0 && p + 1 >= race->first_count &&
                           (p + 1 - race->first_count) % race->normal_count == 0;
            // With first_count 5 and normal_count 4, the lines end after gates 5, 9, 13 and so on.
            // With normal_count 0, only the rider's last gate ends a line.
            fputs(lap_end || p + 1 == r->gates ? "\r\n" : " ", out);
        }
    }
}

struct ResultsWrite {
    const ResultsRace *race;
    const ResultsRider *riders;
    int count;
};

static void write_results(VfsFile *f, void *ctx) {
    const ResultsWrite *w = (const ResultsWrite *)ctx;
    results_format(f->file, w->race, w->riders, w->count);
}

bool results_write(const char *path, const ResultsRace *race, const ResultsRider *riders, int count) {
    ResultsWrite w = {race, riders, count};
    if (vfs_write_atomic(path, write_results, &w)) return true;
    // The leading '@' of the file's name is left out of the message.
    console_message("Can't write %s; the results before stay\n", path[0] == '@' ? path + 1 : path);
    return false;
}
