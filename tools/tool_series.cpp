/*
 * Turns "series list" and "series standings NAME" into text reports on the points series the game
 * loads. tool_series checks the arguments, sets up default settings and loads every series against
 * the installed tracks. It then either lists each series with its events or prints one series'
 * table through series_print_table. After loading, the series and then the settings are freed on
 * both paths.
 */
#include "tool_series.h"

#include <cstring>
#include <string>

#include "core/race.h"
#include "core/settings.h"
#include "replay/series.h"

const char *const k_series_help =
    "usage: quorvin-tool series list\n"
    "  Every points series the game finds: its events (track, length) and how many are done.\n"
    "usage: quorvin-tool series standings NAME\n"
    "  The series' table as the series screen shows it: rounds in blocks of eight, totals.\n"
    "  \"quorvin-tool race --series NAME\" races its next event.\n";

// Prints the message with the tool's prefix and gives exit status 1, so callers can return it
// directly.
static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

void series_print_table(FILE *out, const Series *series, const char *player_number) {
    SeriesTable table;
    // When series_table fails, nothing is printed and nothing is freed, so the table is freed only
    // after a successful build.
    if (!series_table(series, player_number, &table)) return;
    fprintf(out, "%s\n", table.heading);
    for (int b = 0; b < table.block_count; b++) {
        const SeriesBlock *block = &table.blocks[b];
        // Cells padded to a common width but the last of a line.
        fprintf(out, "\n%-5s %5s", "No.", "Total");
        for (int k = 0; k < block->rounds; k++) {
            char head[16];
            snprintf(head, sizeof head, "Rd %d", block->first_round + k);
            // The last round's cell has no padding, so no line ends in trailing spaces.
            fprintf(out, k + 1 < block->rounds ? "  %-14s" : "  %s", head);
        }
        fprintf(out, "\n");
        for (int r = 0; r < block->row_count; r++) {
            const SeriesRow *row = &block->rows[r];
            fprintf(out, "%-5s %5d", row->number, row->total);
            for (int k = 0; k < block->rounds; k++) fprintf(out, k + 1 < block->rounds ? "  %-14s" : "  %s", row->cells[k]);
            fprintf(out, "\n");
        }
    }
    series_table_free(&table);
}

static int series_list() {
    for (int i = 0; i < g_series.count; i++) {
        const Series *s = &g_series.series[i];
        // Indexed by s->skill, so the skill is expected to be 0, 1 or 2.
        static const char *const k_skills[3] = {"novice", "amateur", "expert"};
        printf("%s: %d events, %d done; %d robots, %s\n", s->name, s->event_count, s->completed, s->competitors,
               k_skills[s->skill]);
        for (int e = 0; e < s->event_count; e++) {
            const SeriesEvent *ev = &s->events[e];
            // An event with minutes, e.g. 20 minutes and 2 laps, reads "20 minutes + 2 laps"; one
            // without reads just "2 laps".
            std::string length = ev->minutes > 0 ? std::to_string(ev->minutes) + " minutes + " + std::to_string(ev->laps) + " laps"
                                                 : std::to_string(ev->laps) + " laps";
            printf("  %d. %s: %s, %s%s%s\n", e + 1, ev->name, ev->track, length.c_str(),
                   ev->round_points[0] ? "" : " (the round goes on)", e < s->completed ? ", done" : "");
        }
    }
    if (g_series.count == 0) printf("no points series\n");
    return 0;
}

int tool_series(int argc, char **argv) {
    // Standings needs exactly one name and list takes none: "list X" fails because the standings
    // test (false) differs from argc == 2 (true).
    if (argc < 1 || (strcmp(argv[0], "list") != 0 && strcmp(argv[0], "standings") != 0) ||
        (strcmp(argv[0], "standings") == 0) != (argc == 2) || argc > 2) {
        fputs(k_series_help, stderr);
        return 1;
    }
    // Settings come first because the standings table reads the player's number from them.
    settings_init_defaults();
    series_load_all(race_track_installed, false);
    int status = 0;
    if (strcmp(argv[0], "list") == 0) {
        status = series_list();
    } else {
        int index = series_find(argv[1]);
        if (index < 0) status = fail(std::string("series: no points series \"") + argv[1] + "\" (series list names them)");
        else series_print_table(stdout, &g_series.series[index], g_settings.setup.number.text);
    }
    series_free();
    settings_free();
    return status;
}
