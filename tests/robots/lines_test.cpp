// Riding lines: the store's segments, admission at the switch points with
// its cancel, duplicate and too-slow rules, scores and costs, the "ct03"
// file with its normalisation and bad input, pruning, chains and the plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/debug.h"
#include "files/vfs.h"
#include "files/vfs_internal.h"
#include "robots/lines.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/track_fixture.h"
#include "test_util.h"

namespace {

// Gates on a line along +x; the switch points are the entries below
// GATE_PLAIN.
void use_gates(const std::vector<int> &first, const std::vector<int> &normal) {
    timing_gates_free(&g_gates);
    g_gates.gate_count = 8;
    for (int k = 0; k < 8; k++) g_gates.gates[k] = TimingGate{20.0f * k + 20.0f, 0, 100, 1, 0, 0, 4, 0};
    int n = 0;
    for (int e : first) g_gates.sequence[n++] = e;
    for (int e : normal) g_gates.sequence[n++] = e;
    g_gates.first_count = (int)first.size();
    g_gates.normal_count = (int)normal.size();
    g_gates.first_switch_count = g_gates.normal_switch_count = 0;
    for (int e : first) g_gates.first_switch_count += e < GATE_PLAIN;
    for (int e : normal) g_gates.normal_switch_count += e < GATE_PLAIN;
    lines_reset_store();
}

// A line of count points from (x, z) along +x, every point at speed.
std::vector<LinePoint> straight(int count, float x, float z, float speed) {
    std::vector<LinePoint> p;
    for (int i = 0; i < count; i++) p.push_back(LinePoint{x + 10.0f * i, 0, z, speed, 0});
    return p;
}

// count points on a circle of radius r around (cx, cz), from angle a0 on
// by step radians.
std::vector<LinePoint> arc(int count, float cx, float cz, float r, float a0, float step, float speed) {
    std::vector<LinePoint> p;
    for (int i = 0; i < count; i++) {
        float a = a0 + step * i;
        p.push_back(LinePoint{cx + r * cosf(a), 0, cz + r * sinf(a), speed, 0});
    }
    return p;
}

void put_line(int e, int slot, const std::vector<LinePoint> &points, int32_t two_time = 1000, int follows = 0,
              int fails = 0, int32_t two_sum = 0) {
    RidingLine *l = &line_segment(e)[slot];
    line_empty(l);
    l->points = (LinePoint *)malloc(points.size() * sizeof(LinePoint));
    memcpy(l->points, points.data(), points.size() * sizeof(LinePoint));
    l->point_count = (int32_t)points.size();
    l->segment_time = two_time / 2;
    l->two_segment_time = two_time;
    l->follow_count = follows;
    l->failure_count = fails;
    l->two_segment_time_sum = two_sum;
    l->segment_time_sum = two_sum / 2;
    l->id = ++g_lines.next_id;
}

int held(int e) {
    int n = 0;
    for (int i = 0; i < LINE_SLOTS; i++) n += line_segment(e)[i].point_count > 0;
    return n;
}

VfsFile *stream_of(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return vfs_open_stream(f, 0, VFS_LOOSE_LENGTH, false, false);
}

std::string written() {
    FILE *f = tmpfile();
    VfsFile *v = vfs_open_stream(f, 0, VFS_LOOSE_LENGTH, false, false);
    EXPECT_TRUE(lines_write(v));
    vfs_flush(v);
    rewind(f);
    std::string text;
    int c;
    while ((c = fgetc(f)) != EOF) text += (char)c;
    vfs_close(v);
    return text;
}

bool read_text(const std::string &text) {
    VfsFile *v = stream_of(text);
    bool ok = lines_read(v);
    vfs_close(v);
    return ok;
}

class LinesTest : public TrackFixture {
public:
    void SetUp() override {
        TrackFixture::SetUp();
        g_debug_level = 1;   // the admission messages go to the log
        use_gates({0, 1, 2}, {3, 4});   // Fs 3, Ls 2
    }
    void TearDown() override {
        lines_free();
        timing_gates_free(&g_gates);
        gate_progress_free(&rider);
        for (LinePoints &b : bike.line_buffers) free(b.points);
        g_debug_level = 0;
        TrackFixture::TearDown();
    }
    // The rider's buffer of segment number k holds count points.
    void record(int k, int count, float z = 100) {
        LinePoints *b = &bike.line_buffers[k & 1];
        for (const LinePoint &p : straight(count, 0, z, 30)) {
            if (b->count == b->capacity) {
                b->capacity = b->capacity ? 2 * b->capacity : 16;
                b->points = (LinePoint *)realloc(b->points, (size_t)b->capacity * sizeof(LinePoint));
            }
            b->points[b->count++] = p;
        }
    }
    // The rider passes position p at tick t (every position before logged).
    void pass(int p, int32_t t, int scan_offset = 0) {
        while (rider.log_count <= p) {
            rider.log = (int32_t *)realloc(rider.log, sizeof(int32_t) * (size_t)(rider.log_count + 1));
            rider.log[rider.log_count++] = -1;
        }
        rider.log[p] = t;
        rider.progress = p + 1;
        if (gate_is_switch_point(p)) line_switch_passage(&bike, &rider, p, scan_offset);
    }
    std::string log_text() {
        std::string text;
        read_file(dir / "log.txt", &text);
        return text;
    }

    BikeState bike = {};
    GateProgress rider = {};
};

TEST_F(LinesTest, SegmentsMapTheFirstLapOnceAndTheNormalLapForEver) {
    EXPECT_EQ(5, lines_segment_count());
    const int expected[] = {0, 1, 2, 3, 4, 3, 4, 3};
    for (int k = 0; k < 8; k++) EXPECT_EQ(expected[k], line_store_index(k)) << k;
    use_gates({0}, {1});
    EXPECT_EQ(2, lines_segment_count());
    EXPECT_EQ(1, line_store_index(5));
    use_gates({0, 100001, 2}, {3, 100004});   // plain gates are not segments
    EXPECT_EQ(3, lines_segment_count());
    EXPECT_EQ(2, line_segment_number(3));
}

// A clean ride offers segment 0's line at the second switch point, timed
// from tick 0, and segment 1's at the third.
TEST_F(LinesTest, ACleanRideOffersEachSegmentAtTheSwitchPointAfterTheNext) {
    record(0, 6);
    pass(0, 400);
    EXPECT_EQ(0, held(0));
    record(1, 5, 120);
    pass(1, 900);
    ASSERT_EQ(1, held(0));
    const RidingLine *l = &line_segment(0)[0];
    EXPECT_EQ(6, l->point_count);
    EXPECT_EQ(400, l->segment_time);
    EXPECT_EQ(900, l->two_segment_time);
    EXPECT_EQ(1, l->id);
    EXPECT_EQ(0, bike.line_buffers[0].count);   // the offered buffer now serves segment 2
    pass(2, 1300);
    ASSERT_EQ(1, held(1));
    EXPECT_EQ(500, line_segment(1)[0].segment_time);
    EXPECT_EQ(900, line_segment(1)[0].two_segment_time);
}

TEST_F(LinesTest, AFallCancelsItsSegmentAndASkippedGateEmptiesBoth) {
    record(0, 6);
    bike.line_canceled = 1;   // a passage while fallen in segment 0
    pass(0, 400);
    record(1, 5);
    pass(1, 900);
    EXPECT_EQ(0, held(0));
    EXPECT_NE(std::string::npos, log_text().find("auto pilot: 0 canceled"));

    record(0, 4);
    pass(2, 1300, 1);   // found at a scan offset: a skipped or re-passed gate
    EXPECT_EQ(0, bike.line_buffers[0].count);
    EXPECT_EQ(0, bike.line_buffers[1].count);
    EXPECT_EQ(0, held(1));
}

TEST_F(LinesTest, TheSameTrailIsADuplicateAndASlowLineCannotTakeAFullSegment) {
    put_line(0, 0, straight(6, 0, 100, 30));
    record(0, 6);
    bike.line_buffers[0].points[2].speed += 0.05f;   // within 1/16 ft/s
    pass(0, 400);
    record(1, 3);
    pass(1, 900);
    EXPECT_EQ(1, held(0));
    EXPECT_NE(std::string::npos, log_text().find("auto pilot: 0 rejected (duplicate)"));

    // 45 tested lines of 1000 ticks: the worst scores 1000; a new two-segment
    // time of 900 scores 1125.
    for (int i = 0; i < LINE_SLOTS; i++) put_line(1, i, straight(3, 0, 50.0f + 3 * i, 30), 1000, 4, 0, 4000);
    gate_progress_free(&rider);
    rider = GateProgress{};
    pass(0, 100);
    record(1, 3, 10);
    pass(1, 500);
    record(2, 2);
    pass(2, 1000);
    EXPECT_EQ(LINE_SLOTS, held(1));
    EXPECT_NE(std::string::npos, log_text().find("auto pilot: 1 rejected (too slow)"));
}

TEST_F(LinesTest, ScoresAndCosts) {
    struct Row {
        int32_t two_time, follows, fails, sum;
        int32_t score;
        int32_t cost[LINE_MODES];
    } rows[] = {
        {1000, 0, 0, 0, 1250, {LINE_UNTESTED, LINE_UNTESTED, LINE_UNTESTED, 0}},
        {1000, 0, 2, 0, 1250 + 640, {LINE_UNTESTED, LINE_UNTESTED, LINE_UNTESTED, 8000}},
        {1000, 4, 1, 4000, 128 + 1000, {LINE_UNTESTED, LINE_UNTESTED, 500 + 512, 8000}},
        {1000, 8, 0, 8000, 1000, {500, 500, 500, 8000}},
        {1000, 6, 2, 6000, 160 + 1000, {500 + 160, 500 + 182, 500 + 640, 8000}},
        {1000, 1, 9, 1000, 576 + 1000, {LINE_UNTESTED, LINE_UNTESTED, 500 + 640, 100000}},
    };
    for (const Row &r : rows) {
        RidingLine l = {};
        l.two_segment_time = r.two_time;
        l.follow_count = r.follows;
        l.failure_count = r.fails;
        l.two_segment_time_sum = r.sum;
        l.segment_time_sum = r.sum / 2;
        EXPECT_EQ(r.score, line_score(&l)) << r.follows << "/" << r.fails;
        for (int m = 0; m < LINE_MODES; m++) EXPECT_EQ(r.cost[m], line_cost(&l, m)) << r.follows << "/" << r.fails << " mode " << m;
    }
}

TEST_F(LinesTest, OnlyALineContinuingTheCurveNotMuchSlowerFollows) {
    std::vector<LinePoint> a = arc(4, 0, 0, 50, 0, 0.1f, 40);
    const float next = 0.4f;
    struct Row {
        std::vector<LinePoint> b;
        bool follows;
    } rows[] = {
        {arc(3, 0, 0, 50, next, 0.1f, 40), true},
        {arc(3, 0, 0, 51.5f, next, 0.1f, 30), true},     // within 2.5 ft and 15 ft/s
        {arc(3, 0, 0, 50, next, 0.1f, 20), false},       // 20 ft/s slower
        {arc(3, 0, 0, 56, next, 0.1f, 40), false},       // starts 6 ft off the circle
        {straight(3, 50 * cosf(next), 50 * sinf(next), 40), false},   // leaves the curve outward
    };
    RidingLine la = {}, lb = {};
    la.points = a.data(), la.point_count = (int)a.size();
    for (const Row &r : rows) {
        lb.points = const_cast<LinePoint *>(r.b.data()), lb.point_count = (int)r.b.size();
        EXPECT_EQ(r.follows, line_connects(&la, &lb));
    }
    la.point_count = 2;
    EXPECT_FALSE(line_connects(&la, &lb));
}

TEST_F(LinesTest, WrittenLinesReadBackTheSame) {
    put_line(0, 0, {LinePoint{1.5f, 2, -3, -40.25f, 0.5f}, LinePoint{2, 2, -3, 41, -0.125f}}, 900, 3, 1, 2700);
    put_line(4, 2, straight(3, 0, 10, 20), 700);
    std::string text = written();
    EXPECT_EQ(0u, text.find("ct03 5\n1\n2 450 900 3 1000000 1000000 1350 2700 1\n[1.500000 2.000000 -3.000000] -40.250000 0.500000\n"))
        << text;
    lines_clear();
    ASSERT_TRUE(read_text(text));
    EXPECT_EQ(1, held(0));
    EXPECT_EQ(1, held(4));
    EXPECT_EQ(3, line_segment(4)[0].point_count);
    EXPECT_EQ(text, written());
}

// Statistics too large are halved with their averages kept, then clamped.
TEST_F(LinesTest, LargeStatisticsAreHalved) {
    ASSERT_TRUE(read_text("ct03 5\n1\n1 10 20 100 5 6 7 300000000 400\n[0 0 0] 1 0\n"));
    const RidingLine *l = &line_segment(0)[0];
    EXPECT_EQ(25, l->follow_count);
    EXPECT_EQ(75000000, l->two_segment_time_sum);
    EXPECT_EQ(100, l->failure_count);
}

TEST_F(LinesTest, BadFilesKeepWhatWasRead) {
    struct Row {
        const char *text;
        bool header_ok;
        int lines_in_0;
    } rows[] = {
        {"ct03 4\n1\n1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n", false, 0},            // wrong segment count
        {"ct02 5\n", false, 0},
        {"ct03 5\n2\n1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n1 1 1", true, 1},      // truncated second line
        {"ct03 5\n1\n2 1 1 0 0 0 0 0 0\n[0 0 0] nan 0\n[0 0 0] 1 0\n", true, 0},   // a NaN point
        {"ct03 5\n1\n1 1 1 0 0 0 0 0 0\n[1e30 0 0] 1 0\n", true, 0},          // an absurd coordinate
        {"ct03 5\n1\n1000000000 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n", true, 0},   // a billion points promised
        {"ct03 5\n-3\n", true, 0},
        {"ct03 5\n2\n-1 1 1 0 0 0 0 0 0\n1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n", true, 0},
    };
    for (const Row &r : rows) {
        lines_clear();
        EXPECT_EQ(r.header_ok, read_text(r.text)) << r.text;
        EXPECT_EQ(r.lines_in_0, held(0)) << r.text;
    }
    // Lines beyond the 45th are read and dropped.
    std::string many = "ct03 5\n50\n";
    for (int i = 0; i < 50; i++) many += "1 1 1 0 0 0 0 0 0\n[" + std::to_string(i) + " 0 0] 1 0\n";
    many += "1\n1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n";
    lines_clear();
    ASSERT_TRUE(read_text(many));
    EXPECT_EQ(LINE_SLOTS, held(0));
    EXPECT_EQ(1, held(1));
}

// A point that does not read costs only its own line: the lines after it,
// in its segment and the next, are still read.
TEST_F(LinesTest, ABadPointSkipsItsLineOnly) {
    std::string line = "1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n";
    struct Row {
        const char *what, *bad;
    } rows[] = {
        {"a word for a number", "2 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n[0 zero 0] 1 0\n"},
        {"a missing bracket", "2 1 1 0 0 0 0 0 0\n[0 0 0 1 0\n[0 0 0] 1 0\n"},
        {"a NaN", "2 1 1 0 0 0 0 0 0\n[0 0 0] nan 0\n[0 0 0] 1 0\n"},
    };
    for (const Row &r : rows) {
        lines_clear();
        g_lines.read_short = false;
        ASSERT_TRUE(read_text("ct03 5\n3\n" + line + r.bad + line + "1\n" + line)) << r.what;
        EXPECT_EQ(2, held(0)) << r.what;
        EXPECT_EQ(1, held(1)) << r.what;
        EXPECT_TRUE(g_lines.read_short) << r.what;
    }
    lines_clear();
    g_lines.read_short = false;
    ASSERT_TRUE(read_text("ct03 5\n1\n" + line));
    EXPECT_FALSE(g_lines.read_short);
}

// Learning never loses lines it could not read: saving over a file that did
// not read whole keeps the old one as its "~" backup first.
TEST_F(LinesTest, SavingOverAFileThatDidNotReadWholeKeepsItsBackup) {
    std::string line = "1 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n";
    std::string old = "ct03 5\n3\n" + line + "1 1 1 0 0 0 0 0 0\n[0 0 x] 1 0\n" + line;
    write_file(dir / "xdg/Quorvin/tst/lines_novice", old);
    snprintf(g_track.name, sizeof g_track.name, "tst");
    g_lines.learning = true;
    lines_load(0);
    EXPECT_EQ(2, held(0));
    lines_save();
    std::string kept, now;
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/tst/lines_novice.~1~", &kept));
    EXPECT_EQ(old, kept);
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/tst/lines_novice", &now));
    EXPECT_EQ(0u, now.find("ct03 5\n2\n"));
    // A file that read whole is written over without another backup.
    lines_load(0);
    lines_save();
    EXPECT_FALSE(read_file(dir / "xdg/Quorvin/tst/lines_novice.~2~", &kept));
    g_lines.learning = false;
    g_track.name[0] = '\0';
}

TEST_F(LinesTest, CrowdedFirstLapSegmentsArePrunedByTwo) {
    struct Row {
        int e, lines, after;
    } rows[] = {{0, 45, 43}, {1, 44, 43}, {2, 43, 43}, {3, 45, 45}};   // segment 3 is of the normal lap
    for (const Row &r : rows) {
        for (int i = 0; i < r.lines; i++) put_line(r.e, i, straight(3, 0, 10.0f * i, 30), 1000 + i);
    }
    // One line crosses all the others in segment 0: it goes first, then the
    // worst line; without crossings only the worst goes.
    put_line(0, 7, {LinePoint{5, 0, -10, 30, 0}, LinePoint{6, 0, 1000, 30, 0}});
    lines_prune();
    for (const Row &r : rows) EXPECT_EQ(r.after, held(r.e)) << "segment " << r.e;
    EXPECT_EQ(0, line_segment(0)[7].point_count);
}

TEST_F(LinesTest, WithoutConnectableLinesThereIsNoChainAndNoPlan) {
    for (int e = 0; e < 5; e++) {
        for (int i = 0; i < 3; i++) put_line(e, i, straight(4, 0, 100.0f * e + 10 * i, 30), 1000, 9, 0, 9000);
    }
    // Straight lines end on a far circle none of the others starts on.
    static int32_t m[LINE_SLOTS][LINE_SLOTS];
    std::vector<uint8_t> back(4 * LINE_SLOTS * LINE_SLOTS);
    line_chain(0, 5, 0, m, back.data());
    for (int j = 0; j < LINE_SLOTS; j++) {
        for (int i = 0; i < LINE_SLOTS; i++) ASSERT_EQ(LINE_NO_CHAIN, m[j][i]);
    }
    lines_plan();
    for (int mode = 0; mode < LINE_PLAN_MODES; mode++) {
        for (int e = 0; e < 5; e++) EXPECT_EQ(0, g_lines.plan[mode][e]);
    }
}

// Lines that join into a closed lap give the lap plan their ids, the
// fastest tested one in each segment.
TEST_F(LinesTest, ThePlanTakesTheCheapestClosedLap) {
    use_gates({0}, {1, 2});   // Fs 1, Ls 2: the normal lap goes round a circle in two halves
    const float pi = 3.14159265f;
    const float start[3] = {-pi / 2, 0, pi}, span[3] = {pi / 2, pi, pi};
    for (int e = 0; e < 3; e++) {
        put_line(e, 0, arc(8, 0, 0, 80, start[e], span[e] / 8, 40), 1000, 9, 0, 9 * 1000);
        put_line(e, 1, arc(8, 0, 0, 80, start[e], span[e] / 8, 40), 1000, 9, 0, 9 * 1400);
    }
    lines_plan();
    for (int e = 0; e < 3; e++) EXPECT_EQ(line_segment(e)[0].id, g_lines.plan[0][e]) << e;
}

}  // namespace
