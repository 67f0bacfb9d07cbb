// "@results.txt": the final standings of a race, written whole once its
// results are final. The race hands over its finished riders in standings
// order, then those it passed over (stopped for good, or gone) by the
// distance they covered; this module only formats and writes them.
//
// Never: leaves half a file (it is written beside and renamed over the old).
#pragma once

#include <cstdint>
#include <cstdio>

enum { RESULTS_TEXT_BYTES = 64 };

// One rider as the results show it.
struct ResultsRider {
    char number[RESULTS_TEXT_BYTES];
    char bike[RESULTS_TEXT_BYTES];
    int laps;                      // completed, counted from the gates passed (less laps taken away)
    int32_t total_ticks;           // start to the last gate passed, penalty included
    int best_lap;                  // its number, 0 none
    int32_t best_ticks;
    int gates;                     // positions passed
    const int32_t *gate_ticks;     // tick of each position's passage, -1 skipped
    bool not_finished;             // passed over: classified by distance, its line ends " | DNF"
};

struct ResultsRace {
    int32_t race_ticks;            // time limit, 0: a lap race
    int laps;
    const char *track;
    int64_t date;                  // seconds since 1970
    int32_t start_tick;
    int first_count, normal_count; // F and L: where each lap's gates end
};

// The file's text (lines ended by CR LF) into out.
void results_format(FILE *out, const ResultsRace *race, const ResultsRider *riders, int count);
// Writes "@results.txt" (or path) atomically. False, with the old file left
// whole and a console message, when it cannot be written.
bool results_write(const char *path, const ResultsRace *race, const ResultsRider *riders, int count);
