// "quorvin-tool series list|standings": the points series the game finds,
// and one series' table as the series screen shows it.
#pragma once

#include <cstdio>

struct Series;

extern const char *const k_series_help;
int tool_series(int argc, char **argv);

// The series screen's table as text (the player's number as given).
void series_print_table(FILE *out, const Series *series, const char *player_number);
