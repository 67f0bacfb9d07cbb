// Points series: the file's reading rules, the standings file, round
// positions with their tie rules, the grid of the next event, storing a
// result, and the series screen's cells; and "@results.txt" byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "files/vfs.h"
#include "files/vfs_internal.h"
#include "replay/results.h"
#include "replay/series.h"
#include "test_util.h"

namespace {

std::string points(const std::vector<int> &first) {
    std::string out;
    for (int i = 0; i < 40; i++) out += std::to_string(i < (int)first.size() ? first[i] : 0) + " ";
    return out + "\n";
}

struct EventText {
    std::string name, track;
    int minutes, laps;
    std::vector<int> race, round;
};

std::string series_text(const std::string &name, const std::vector<int> &numbers, const std::vector<EventText> &events,
                        const char *skill = "Amateur") {
    std::string out = "\"" + name + "\"\n" + std::to_string(numbers.size()) + " " + skill + "\n";
    for (int n : numbers) out += std::to_string(n) + " ";
    out += "\n" + std::to_string(events.size()) + "\n";
    for (const EventText &e : events)
        out += "\"" + e.name + "\" " + e.track + " " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n" +
               points(e.race) + points(e.round);
    return out;
}

bool installed(const char *track) { return std::string(track) == "ring" || std::string(track) == "hill"; }

class SeriesTest : public testing::Test {
protected:
    void SetUp() override {
        use_data_dirs(dir / "xdg", dir / "data");
        console_clear();
    }
    void TearDown() override {
        for (Series &s : read) free(s.events);
        series_free();
        vfs_reset();
    }
    // Reads text as a series; false when the reader refuses it.
    bool parse(const std::string &text, Series *out, const std::string &standings = "") {
        write_file(dir / "data/s.series", text);
        VfsFile *f = vfs_open((dir / "data/s.series").c_str(), "rb");
        bool ok = series_read(f, "@s.series", installed, false, out);
        vfs_close(f);
        if (!ok) return false;
        read.push_back(*out);
        VfsFile *st = nullptr;
        if (!standings.empty()) {
            write_file(dir / "data/s.series_standings", standings);
            st = vfs_open((dir / "data/s.series_standings").c_str(), "rb");
        }
        series_read_standings(st, out);
        if (st) vfs_close(st);
        return true;
    }
    std::vector<Series> read;
    ScratchDir dir;
};

const std::vector<int> k_points = {25, 22, 20, 18, 16};

TEST_F(SeriesTest, ReadingRules) {
    EventText ring = {"One", "ring", 0, 3, k_points, k_points};
    Series s;
    ASSERT_TRUE(parse(series_text("Summer Cup", {20, 31}, {ring, {"Two", "hill", 5, 1, k_points, k_points}}), &s));
    EXPECT_STREQ(s.name, "Summer Cup");
    EXPECT_EQ(s.competitors, 2);
    EXPECT_EQ(s.skill, 1);
    EXPECT_EQ(s.event_count, 2);
    EXPECT_STREQ(s.events[1].track, "hill");
    EXPECT_EQ(s.events[1].minutes, 5);
    EXPECT_EQ(s.events[0].race_points[1], 22);
    EXPECT_EQ(s.events[0].race_points[40], 0);
    EXPECT_STREQ(s.standings, "@s.series_standings");
    ASSERT_TRUE(parse("Word 1 Pro 20 1 Only ring 0 1 " + points({}) + points({1}), &s));
    EXPECT_STREQ(s.name, "Word");
    EXPECT_EQ(s.skill, 2);   // an unknown skill name

    std::vector<int> many(160);
    for (int i = 0; i < 160; i++) many[i] = i + 1;
    struct Row {
        const char *what;
        std::string text;
    } bad[] = {
        {"the second event's track is not installed", series_text("A", {20}, {ring, {"Two", "nowhere", 0, 3, k_points, k_points}})},
        {"160 robots and the player", series_text("A", many, {ring})},
        {"a word for a number", "\"A\" 1 Novice 20 1 One ring zero 3 " + points(k_points) + points(k_points)},
        {"negative points", series_text("A", {20}, {{"One", "ring", 0, 3, {25, -1}, k_points}})},
        {"absurd points", series_text("A", {20}, {{"One", "ring", 0, 3, {25, 100001}, k_points}})},
        {"no laps and no minutes", series_text("A", {20}, {{"One", "ring", 0, 0, k_points, k_points}})},
        {"the same robot twice", series_text("A", {20, 20}, {ring})},
        {"cut short", series_text("A", {20}, {ring}).substr(0, 60)},
        {"no events", "\"A\" 1 Novice 20 0\n"},
    };
    for (const Row &row : bad) EXPECT_FALSE(parse(row.text, &s)) << row.what;
}

// Standings lines: each the 1-based places of competitors 0..P; the count of
// complete lines before the first that is not one is the completed count.
TEST_F(SeriesTest, StandingsFileCountsCompleteLines) {
    EventText e = {"E", "ring", 0, 3, k_points, k_points};
    std::string text = series_text("S", {20, 31}, {e, e, e, e});
    Series s;
    ASSERT_TRUE(parse(text, &s, "1 2 3\n3 1 2\n2 1 3\n"));
    EXPECT_EQ(s.completed, 3);
    EXPECT_EQ(s.events[1].places[0], 2);
    ASSERT_TRUE(parse(text, &s, "1 2 3\n3 1\n2 1 3\n"));
    EXPECT_EQ(s.completed, 1);
    ASSERT_TRUE(parse(text, &s, "1 2 3\n1 2 x\n"));
    EXPECT_EQ(s.completed, 1);
    ASSERT_TRUE(parse(text, &s, "1 2 4\n"));
    EXPECT_EQ(s.completed, 0);
    ASSERT_TRUE(parse(text, &s, "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n"));
    EXPECT_EQ(s.completed, 4);   // no more than there are events
}

// A two-event round with race points 25, 22, 20: A 2nd then 1st (47), B 1st
// then 3rd (45), C 3rd then 2nd (42); the first event's round points are 0,
// so it adds to the round the second closes.
TEST_F(SeriesTest, RoundPositionsAndTheirCells) {
    Series s;
    std::string text = series_text("S", {10, 20}, {{"M1", "ring", 0, 3, {25, 22, 20}, {}},
                                                   {"M2", "ring", 0, 3, {25, 22, 20}, {50, 40, 30}},
                                                   {"M3", "ring", 0, 3, {25, 22, 20}, {50, 40, 30}}});
    // Competitors: A robot 10, B robot 20, C the player.
    ASSERT_TRUE(parse(text, &s, "2 1 3\n1 3 2\n"));
    EXPECT_EQ(s.events[1].round_positions[0], 0);
    EXPECT_EQ(s.events[1].round_positions[1], 1);
    EXPECT_EQ(s.events[1].round_positions[2], 2);
    SeriesTable t;
    ASSERT_TRUE(series_table(&s, "7", &t));
    EXPECT_STREQ(t.heading, "Next Event: M3");
    ASSERT_EQ(t.block_count, 1);
    ASSERT_EQ(t.blocks[0].rounds, 2);   // M1 has no column of its own
    const SeriesRow *rows = t.blocks[0].rows;
    EXPECT_STREQ(rows[0].number, "10");
    EXPECT_EQ(rows[0].total, 50);
    EXPECT_STREQ(rows[0].cells[0], "50 (2-1)");
    EXPECT_STREQ(rows[0].cells[1], "-");
    EXPECT_STREQ(rows[2].number, "7");
    EXPECT_STREQ(rows[2].cells[0], "30 (3-2)");
    series_table_free(&t);

    // Equal sums go to the better place in the round's last event; one
    // without points still gets exactly one position, after them.
    ASSERT_TRUE(parse(series_text("T", {10, 20}, {{"M1", "ring", 0, 3, {25, 22}, {}}, {"M2", "ring", 0, 3, {25, 22}, {50, 40, 30}}}),
                      &s, "1 2 3\n2 1 3\n"));
    EXPECT_EQ(s.events[1].round_positions[1], 0);   // 47 each; B won the second
    EXPECT_EQ(s.events[1].round_positions[0], 1);
    EXPECT_EQ(s.events[1].round_positions[2], 2);   // no points at all

    // A round half run shows the first event's place; a one-event round its position.
    ASSERT_TRUE(parse(text, &s, "2 1 3\n"));
    ASSERT_TRUE(series_table(&s, "7", &t));
    EXPECT_STREQ(t.blocks[0].rows[0].cells[0], "- (2-)");   // A, 2nd in the first moto
    series_table_free(&t);
    ASSERT_TRUE(parse(text, &s, "2 1 3\n1 3 2\n3 2 1\n"));
    ASSERT_TRUE(series_table(&s, "7", &t));
    EXPECT_STREQ(t.heading, "S Final Standings");
    for (int r = 0; r < 3; r++) {
        if (t.blocks[0].rows[r].competitor == 2) {
            EXPECT_STREQ(t.blocks[0].rows[r].cells[1], "50 (1)");
        }
    }
    series_table_free(&t);
}

// Rounds beyond eight go to a second block, whose totals count every round
// before its last.
TEST_F(SeriesTest, BlocksOfEightRounds) {
    std::vector<EventText> events(10, EventText{"E", "ring", 0, 1, {25, 22}, {10, 5}});
    Series s;
    std::string nine;
    for (int i = 0; i < 9; i++) nine += "1 2\n";
    ASSERT_TRUE(parse(series_text("S", {10}, events), &s, nine));
    EXPECT_EQ(s.completed, 9);
    SeriesTable t;
    ASSERT_TRUE(series_table(&s, "7", &t));
    ASSERT_EQ(t.block_count, 2);
    EXPECT_EQ(t.blocks[1].first_round, 9);
    EXPECT_EQ(t.blocks[1].rounds, 2);
    EXPECT_EQ(t.blocks[0].rows[0].total, 80);
    EXPECT_EQ(t.blocks[1].rows[0].total, 90);
    EXPECT_STREQ(t.blocks[1].rows[0].cells[1], "-");
    series_table_free(&t);
}

// The grid: the first event in slot order, the player last; later events
// from the last place of the one before, into gates 6, 8, 10 ... (P <= 14)
// or 10, 9, 11, 8 ... (more).
TEST_F(SeriesTest, TheNextEventsGrid) {
    EventText e = {"E", "ring", 0, 3, k_points, k_points};
    Series s;
    ASSERT_TRUE(parse(series_text("S", {20, 31, 42}, {e, e, e}), &s));
    int types[SERIES_SLOTS];
    ASSERT_TRUE(series_event_slots(&s, types));
    EXPECT_EQ(types[0], 1020);
    EXPECT_EQ(types[2], 1042);
    EXPECT_EQ(types[3], 1);
    // The player 1st, the robots 2nd, 3rd, 4th.
    ASSERT_TRUE(parse(series_text("S", {20, 31, 42}, {e, e, e}), &s, "2 3 4 1\n"));
    ASSERT_TRUE(series_event_slots(&s, types));
    EXPECT_EQ(types[6], 1042);
    EXPECT_EQ(types[8], 1031);
    EXPECT_EQ(types[10], 1020);
    EXPECT_EQ(types[12], 1);
    EXPECT_EQ(types[0], 0);

    std::vector<int> numbers;
    std::string places;
    for (int i = 0; i < 15; i++) numbers.push_back(20 + i), places += std::to_string(i + 1) + " ";
    ASSERT_TRUE(parse(series_text("S", numbers, {e, e}), &s, places + "16\n"));
    ASSERT_TRUE(series_event_slots(&s, types));
    EXPECT_EQ(types[10], 1);          // the player was last
    EXPECT_EQ(types[9], 1034);
    EXPECT_EQ(types[11], 1033);
    EXPECT_EQ(types[17], 1021);
    EXPECT_EQ(types[2], 1020);        // the winner in the sixteenth gate of the order
    EXPECT_EQ(types[20], 0);

    ASSERT_TRUE(parse(series_text("S", {20}, {e}), &s, "1 2\n"));
    EXPECT_FALSE(series_event_slots(&s, types));   // all done
}

// Storing a result writes every completed event's line; a standings file
// that cannot be written leaves the old one and says so.
TEST_F(SeriesTest, StoringWritesTheStandingsFile) {
    EventText e = {"E", "ring", 0, 3, k_points, k_points};
    write_file(dir / "data/cup.series", series_text("Cup", {20, 31}, {e, e}));
    ASSERT_EQ(series_load_all(installed, false), 1);
    Series *s = &g_series.series[0];
    int places[3] = {1, 2, 0};
    ASSERT_TRUE(series_store_places(s, places));
    std::string bytes;
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/cup.series_standings", &bytes));
    EXPECT_EQ(bytes, "2 3 1 \n");
    EXPECT_EQ(s->events[0].round_positions[2], 0);

    // Read back at the next start.
    ASSERT_EQ(series_load_all(installed, false), 1);
    EXPECT_EQ(g_series.series[0].completed, 1);

    // "Reset Points": forgotten, the file kept until the next store.
    series_reset(&g_series.series[0]);
    EXPECT_EQ(g_series.series[0].completed, 0);
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/cup.series_standings", &bytes));
    EXPECT_EQ(bytes, "2 3 1 \n");

    // A directory where the temporary file would go: the write fails.
    write_file(dir / "xdg/Quorvin/cup.series_standings.tmp/x", "");
    EXPECT_FALSE(series_store_places(&g_series.series[0], places));
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/cup.series_standings", &bytes));
    EXPECT_EQ(bytes, "2 3 1 \n");
    EXPECT_NE(std::string(console_recent_line(0)).find("Can't write"), std::string::npos);
}

// "@results.txt" of two finished riders over a first lap of two gates and
// laps of two, with a skipped gate.
TEST(ResultsTest, WritesTheFileByteForByte) {
    const int32_t a_log[] = {1000 + 128, 1000 + 640, 1000 + 1280, 1000 + 1920};
    const int32_t b_log[] = {1000 + 200, -1, 1000 + 1400, 1000 + 2100};
    ResultsRider riders[2] = {{"7", "crf450(2013)", 2, 1920, 2, 1280, 4, a_log, false},
                              {"42", "rm125", 2, 2100 + 640, 1, 1400, 4, b_log, false}};
    ResultsRace race = {0, 2, "ring", 1700000000, 1000, 2, 2};
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    results_format(out, &race, riders, 2);
    fclose(out);
    std::string want =
        "Time=0.00|Laps=2|Track=ring|Date=1700000000\r\n"
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   7 | crf450(2013) |    2 |   0:15.000 |    2 |   0:10.000\r\n"
        "  42 |        rm125 |    2 |   0:21.406 |    1 |   0:10.937\r\n"
        "\r\n4\r\n"
        "   1.000    5.000\r\n"
        "  10.000   15.000\r\n"
        "\r\n4\r\n"
        "   1.562       -1\r\n"
        "  10.938   16.406\r\n";
    EXPECT_EQ(std::string(text, size), want);
    free(text);
}

}  // namespace
