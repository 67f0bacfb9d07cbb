// Points series: ".series" files that list events (track, race length,
// race points by finishing place, round points by round position) raced one
// after another against numbered robots, the "_standings" file beside each
// that keeps the finishing places of the events run, the round positions
// recomputed from them, and the series screen's table.
//
// Owns: g_series (every series read at start, until series_free), the
// places and round positions inside them.
// Never: keeps part of a series file that fails anywhere; counts a
// standings line that is short or does not parse, or any line after it;
// leaves half a standings file.
#pragma once

#include <cstdint>

struct VfsFile;

enum {
    SERIES_SLOTS = 160,             // competitors at most, the player included
    SERIES_FILE_PLACES = 40,        // places and positions a file gives points for
    SERIES_TEXT_BYTES = 1024,
    SERIES_EVENTS_MAX = 1000,
    SERIES_POINTS_MAX = 100000,
    SERIES_MINUTES_MAX = 600,
    SERIES_LAPS_MAX = 1000,
    SERIES_GATE_ORDER = 40,
    SERIES_BLOCK_ROUNDS = 8,        // rounds in one block of the series screen
};

struct SeriesEvent {
    char name[SERIES_TEXT_BYTES];
    char track[SERIES_TEXT_BYTES];  // the track directory
    int minutes;                    // 0: a lap race
    int laps;
    int race_points[SERIES_SLOTS];  // by finishing place, 0 the first
    int round_points[SERIES_SLOTS]; // by round position; a first above 0 closes a round
    int places[SERIES_SLOTS];       // each competitor's place (0 the first; P not placed), once run
    int round_positions[SERIES_SLOTS];   // each competitor's round position, for a closing event run
};

struct Series {
    char name[SERIES_TEXT_BYTES];
    char file[SERIES_TEXT_BYTES];         // "@" name of the ".series" file
    char standings[SERIES_TEXT_BYTES + 16];   // file + "_standings"
    int skill;                            // 0 novice, 1 amateur, 2 expert
    int competitors;                      // P robots; the player is competitor P
    int numbers[SERIES_SLOTS];            // the robots' race numbers
    int event_count;
    SeriesEvent *events;                  // event_count records (owned)
    int completed;                        // events with results
};

struct SeriesList {
    int count;
    Series *series;                       // count records (owned)
};

extern SeriesList g_series;   // read by series_load_all at start, freed by series_free

// Whether a track directory is installed; the reader drops a series with
// an event on any other. None: every track counts as installed.
typedef bool (*SeriesTrackCheck)(const char *track);

// Reads one series from the stream (name is the file's "@" name). False,
// with series untouched, when anything in it fails.
bool series_read(VfsFile *f, const char *name, SeriesTrackCheck installed, bool debug, Series *series);
// Reads the standings lines into series (the complete ones before the first
// that is not), then recomputes the round positions.
void series_read_standings(VfsFile *f, Series *series);
// Every ".series" file of the file index, with its standings file; sorted
// by name. Returns the count.
int series_load_all(SeriesTrackCheck installed, bool debug);
void series_free();
// The series of that name (letter case ignored), or -1.
int series_find(const char *name);

// The round positions of every completed closing event from the places.
void series_recompute(Series *series);
// The slot types of the next event: robots as 1000 + race number, the
// player (competitor P) as type 1, in the gate order of the previous
// event's places. False when every event is done.
bool series_event_slots(const Series *series, int slot_types[SERIES_SLOTS]);
// Stores the places of the next event (each competitor's 0-based place, P
// for none), recomputes, and rewrites the standings file. False when every
// event is done (nothing changes), or when the file cannot be written: the
// old file stays whole, a console message says so, and the result is kept
// here for the next write.
bool series_store_places(Series *series, const int *places);
// "Reset Points": every result forgotten; the file stays until the next store.
void series_reset(Series *series);

// --- the series screen ------------------------------------------------------------

enum { SERIES_CELL_BYTES = 64 };

struct SeriesRow {
    int competitor;                       // P: the player
    int total;
    char number[SERIES_CELL_BYTES];       // the race number, or the player's own
    char cells[SERIES_BLOCK_ROUNDS][SERIES_CELL_BYTES];
};

// One block of up to eight rounds with its rows, sorted by total.
struct SeriesBlock {
    int first_round;                      // 1-based number of its first round
    int rounds;
    SeriesRow rows[SERIES_SLOTS];
    int row_count;
};

struct SeriesTable {
    char heading[SERIES_TEXT_BYTES + 32];
    int block_count;
    SeriesBlock *blocks;                  // block_count records (owned)
};

// The series screen's content; player_number is the player's "number".
// series_table_free releases it.
bool series_table(const Series *series, const char *player_number, SeriesTable *out);
void series_table_free(SeriesTable *table);
