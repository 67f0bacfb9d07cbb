// What the HUD says, without GL: the needle, the pitboard's lines and
// gaps, the lapping warning, the title card, the results panel, the map's
// sizes and the running order's movement.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/race_fixture.h"
#include "core/hud.h"
#include "render/terrain_draw.h"
#include "render/shaders.h"
#include "core/race.h"
#include "core/settings.h"
#include "track/content.h"
#include "track/gates.h"

namespace {

const int32_t S = 128;

TEST(Hud, NeedleAngle) {
    struct Row {
        float rpm, degrees;
    } rows[] = {{0, -135}, {8000, 0}, {16000, 135}, {1e9f, 135}, {-50, -135}, {NAN, -135}};
    for (const Row &r : rows) EXPECT_FLOAT_EQ(hud_needle_degrees(r.rpm), r.degrees) << r.rpm;
}

TEST(Hud, MapScaleKeepsTheMarkers) {
    float side1, marker1, side2, marker2;
    hud_map_sizes(1, &side1, &marker1);
    hud_map_sizes(2, &side2, &marker2);
    EXPECT_FLOAT_EQ(side2, 2 * side1);
    EXPECT_FLOAT_EQ(marker2, marker1);
    EXPECT_NEAR(side1, 0.2334f, 1e-6);
}

TEST(Hud, TickerMovesAnEntryEveryTwoSeconds) {
    struct Row {
        double clock;
        int entries, first;
        float shift;
    } rows[] = {{0, 3, 0, 0}, {1, 3, 0, 10.75f}, {3, 3, 1, 10.75f}, {8, 3, 0, 0}, {6.5, 3, 3, 5.375f}, {-4, 3, 0, 0}};
    for (const Row &r : rows) {
        int first;
        float shift;
        hud_ticker_position(r.clock, r.entries, &first, &shift);
        EXPECT_EQ(first, r.first) << r.clock;
        EXPECT_FLOAT_EQ(shift, r.shift) << r.clock;
    }
}

// Robots on the practice field, their passages made by hand.
class HudRace : public RaceField {
protected:
    bool start(int riders, int laps, int32_t race_ticks = 0) {
        int t[RACE_SLOTS] = {};
        for (int i = 0; i < riders; i++) t[i] = SLOT_ROBOT;
        RaceOptions o = {};
        o.laps = laps;
        o.race_ticks = race_ticks;
        o.track = "flat";
        return race_reset(t, &o);
    }
    // A passage of the slot through gate 0 or 1, seconds after the start.
    void pass(int slot, double seconds, int gate) {
        gate_pass(slot, g_race.start_tick + (int32_t)lround(seconds * S), gate);
    }
    std::vector<std::string> pitboard(int slot) {
        char lines[HUD_PIT_LINES][HUD_TEXT];
        int n = hud_pitboard(slot, lines);
        return std::vector<std::string>(lines, lines + n);
    }
};

// The leader's gap is to the second (positive), everyone else's to the rider
// ahead (negative); lap times from the second lap on.
TEST_F(HudRace, PitboardLinesAndGaps) {
    ASSERT_TRUE(start(3, 5));
    for (int slot = 0; slot < 3; slot++) {
        pass(slot, 10 + slot * 1.5, 0);
        pass(slot, 20 + slot * 2.0, 1);   // lap 1: 20, 22, 24
    }
    EXPECT_EQ(pitboard(0), (std::vector<std::string>{std::string(g_slots[0].number).substr(0, 3), "L2 P1", "+2.0 "}));
    EXPECT_EQ(pitboard(1)[2], "-2.0 ");
    EXPECT_EQ(pitboard(2)[2], "-2.0 ");
    pass(0, 35, 0);
    EXPECT_EQ(pitboard(1)[2], "-2.0 ");   // still at the last gate both passed
    pass(0, 50, 1);                       // lap 2 in 30 s
    pass(0, 60, 0);
    pass(0, 75.55, 1);                    // lap 3 in 25.55 s
    std::vector<std::string> lines = pitboard(0);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "L4 P1");
    EXPECT_EQ(lines[3], "Last - 0:25.5 ");
    EXPECT_EQ(lines[4], "Best - 0:20.0");
}

// A rider who led at the last gate both passed and then stopped is behind
// now: its gap is how long ago the rider ahead passed the position it heads
// for, negative, growing while it stands (the gap at that last gate read
// +2.0 here, as if it were still ahead).
TEST_F(HudRace, AStoppedRiderOvertakenReadsANegativeGap) {
    ASSERT_TRUE(start(2, 5));
    pass(0, 10, 0), pass(0, 20, 1);                     // leads, then stops
    pass(1, 12, 0), pass(1, 22, 1), pass(1, 30, 0);     // passes it
    ASSERT_EQ(g_race.standings[0].slot, 1);
    g_race.tick = g_race.start_tick + 45 * S;
    EXPECT_EQ(pitboard(0)[2], "-15.0 ");
    EXPECT_EQ(pitboard(1)[2], "+15.0 ");                // and the leader as far ahead
}

// A rider being lapped sees the lapper once it is within 3 s behind at
// the same gate; a rider ahead on the same lap is not listed when a lap
// takes longer than 15 s.
TEST_F(HudRace, LappingWarning) {
    ASSERT_TRUE(start(3, 10));
    pass(0, 10, 0), pass(0, 20, 1), pass(0, 30, 0), pass(0, 40, 1);   // leader: two laps
    pass(1, 10.5, 0), pass(1, 20.5, 1), pass(1, 30.5, 0);            // second: into its second lap
    pass(2, 12, 0), pass(2, 38, 1);                                   // last: slow, through gate 1 at 38
    char warning[HUD_WARNING];
    g_race.tick = g_race.start_tick + 41 * S;
    hud_lapping_warning(2, warning, sizeof warning);
    std::string want = " " + std::string(g_slots[0].number) + " (2.0) ";
    EXPECT_EQ(std::string(warning), want);
    hud_lapping_warning(0, warning, sizeof warning);
    EXPECT_STREQ(warning, "");
    // 16 s later the passage is too old.
    g_race.tick = g_race.start_tick + 55 * S;
    hud_lapping_warning(2, warning, sizeof warning);
    EXPECT_STREQ(warning, "");
}

TEST_F(HudRace, TitleCard) {
    char text[HUD_TEXT];
    ASSERT_TRUE(start(1, 5));
    g_race.tick = 0;
    EXPECT_FLOAT_EQ(hud_title(text, sizeof text), 1.0f);
    EXPECT_STREQ(text, (std::string(g_track.title) + "\n5 laps").c_str());
    g_race.tick = (int32_t)(2.5 * S);
    EXPECT_FLOAT_EQ(hud_title(text, sizeof text), 0.5f);
    g_race.tick = 3 * S;
    EXPECT_FLOAT_EQ(hud_title(text, sizeof text), 0.0f);
    ASSERT_TRUE(start(1, 2, 10 * 60 * S));
    g_race.tick = 0;
    hud_title(text, sizeof text);
    EXPECT_NE(std::string(text).find("\n10 minutes + 2 laps"), std::string::npos);
    ASSERT_TRUE(start(1, 0, 10 * 60 * S));
    g_race.tick = 0;
    hud_title(text, sizeof text);
    EXPECT_NE(std::string(text).find("\n10 minutes"), std::string::npos);
    ASSERT_TRUE(start(1, 1, 60 * S));
    g_race.tick = 0;
    hud_title(text, sizeof text);
    EXPECT_NE(std::string(text).find("\n1 minute + 1 lap"), std::string::npos) << text;
    ASSERT_TRUE(start(1, 1));
    g_race.tick = 0;
    hud_title(text, sizeof text);
    EXPECT_EQ(std::string(text).substr(std::string(text).find('\n')), "\n1 lap") << text;
    RaceOptions o = {};
    o.track = "flat";
    ASSERT_TRUE(race_reset(nullptr, &o));   // time trial: its clock starts at 300 s
    EXPECT_FLOAT_EQ(hud_title(text, sizeof text), 0.0f);
}

// The panel: finished riders only until the results are final, then all,
// with the total race time.
TEST_F(HudRace, ResultsPanel) {
    ASSERT_TRUE(start(3, 1));
    HudInput in = {};
    in.viewed = 1;
    static HudFrame f;
    hud_build(&in, &f);
    EXPECT_FALSE(f.results);
    pass(0, 10, 0), pass(0, 20, 1);
    pass(1, 11, 0), pass(1, 21.5, 1);
    hud_build(&in, &f);
    ASSERT_TRUE(f.results);
    EXPECT_FALSE(f.results_final);
    ASSERT_EQ(f.row_count, 2);
    EXPECT_STREQ(f.rows[0].pos, "1");
    EXPECT_STREQ(f.rows[0].laps, "L1");
    EXPECT_STREQ(f.rows[0].gap, "  0.000");
    EXPECT_STREQ(f.rows[1].gap, "  1.500");
    EXPECT_TRUE(f.rows[1].viewed);
    pass(2, 12, 0), pass(2, 25, 1);
    hud_build(&in, &f);
    EXPECT_TRUE(f.results_final);
    EXPECT_EQ(f.row_count, 3);
    EXPECT_STREQ(f.total_time, "Total Race Time: 0:20.000");
}

// The render statistics count the decals drawn into ground textures and
// the shader program changes of the frame, with their maxima.
TEST_F(HudRace, RenderStatisticsCountDecalsAndShaderChanges) {
    ASSERT_TRUE(start(1, 1));
    HudInput in = {};
    in.viewed = 0;
    in.draw_render_stats = true;
    static HudFrame f;
    for (int frame : {0, 1}) {
        g_terrain_stats.decals = frame == 0 ? 7 : 2;
        shader_use(1), shader_use(2), shader_use(0);
        hud_build(&in, &f);
        std::vector<std::string> stats(f.stats, f.stats + f.stat_count);
        auto has = [&](const std::string &line) {
            return std::find(stats.begin(), stats.end(), line) != stats.end();
        };
        EXPECT_TRUE(has(frame == 0 ? "Decals - 7 max=7" : "Decals - 2 max=7")) << "frame " << frame;
        EXPECT_TRUE(has("Shader Changes - 3 max=3")) << "frame " << frame;
    }
    // Online, the ping line: all the statistics fit.
    in.draw_fps = in.draw_time = in.draw_ping = true;
    in.ping_ms = 47;
    in.offset_ms = -8;
    hud_build(&in, &f);
    EXPECT_EQ(f.stat_count, 9);
    EXPECT_STREQ(f.stats[2], "Ping - 47ms (-8ms offset)");
}

}  // namespace
