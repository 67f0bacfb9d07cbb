// The console: every command with its message and effect (bad arguments
// included) in one table, the chat guard, the keyframe camera's
// interpolation, and names that never leave their folders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/console.h"
#include "core/console_commands.h"
#include "core/game.h"
#include "core/race.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "render/world.h"
#include "replay/demo.h"
#include "test_util.h"

namespace {

class ConsoleCommands : public ::testing::Test {
protected:
    void SetUp() override {
        use_data_dirs(dir / "xdg", dir / "data");
        settings_init_defaults();
        console_clear();
        console_reset();
        g_race.tick = 0;
    }
    void TearDown() override {
        demo_record_stop();
        settings_free();
        console_reset();
        vfs_reset();
    }
    static std::string last() {
        const char *line = console_recent_line(0);
        std::string s = line ? line : "";
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    ScratchDir dir;
};

// Each row: the line, whether it is accepted, the newest message after it
// (empty: not checked), and a check of its effect.
TEST_F(ConsoleCommands, EveryCommandWithItsMessageAndEffect) {
    Settings *s = &g_settings;
    g_loop.histogram[0] = 5;
    g_loop.histogram[3] = 2;
    struct Row {
        const char *line;
        bool accepted;
        const char *message;
        bool (*effect)();
    } rows[] = {
        {"/togglespy", true, "Spy mode ON", [] { return g_settings.spy == 1; }},
        {"/togglespy", true, "Spy mode OFF", [] { return g_settings.spy == 0; }},
        {"/togglespy now", false, "", nullptr},
        {"/bbopt 7", true, "Billboard optimization window is now 7", [] { return g_settings.billboard_optimize_lookahead == 7; }},
        {"/bbopt seven", true, "Billboard optimization window is now 7", nullptr},
        {"/fov 75", true, "fov set", [] { return g_settings.fov.value == 75; }},
        {"/fov wide", true, "Usage: fov <degrees>", [] { return g_settings.fov.value == 75; }},
        {"/camangle 90 -10", true, "Camera aimed",
         [] { return fabsf(g_console_state.key_yaw - 1.5707964f) < 1e-5f && fabsf(g_console_state.key_pitch + 0.17453292f) < 1e-5f; }},
        {"/camangle 5", true, "Usage: camangle <yaw> <pitch>", [] { return fabsf(g_console_state.key_yaw - 1.5707964f) < 1e-5f; }},
        {"/fpshist", true, "128=5 64=0 32=0 16=2 8=0 4=0 2=0 1=0", nullptr},
        {"/fpshist", true, "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0", nullptr},
        {"/forcereload", true, "Track will be reloaded on next restart", [] { return g_console_state.force_reload; }},
        {"/togglefps", true, "FPS display ON", [] { return g_settings.draw_fps == 1; }},
        {"/toggletime", true, "Time display ON", [] { return g_settings.draw_time == 1; }},
        {"/toggleping", true, "Ping display ON", [] { return g_settings.draw_ping == 1; }},
        {"/togglekeycam", true, "Keycam mode ON", [] { return g_console_state.keycam; }},
        {"/messagelines 9", true, "Maximum showing messages is now 9", [] { return g_console.max_shown == 9; }},
        {"/messagelines   12", true, "Maximum showing messages is now 12", nullptr},
        {"/demobackups 3", true, "Now keeping 3 demo backups", [] { return g_settings.demo_backups == 3; }},
        {"/mapscale 20", true, "Map scale set to 8.000000", [] { return g_settings.map_scale == 8; }},
        {"/mapscale 0.01", true, "Map scale set to 0.125000", nullptr},
        {"/mapscale big", true, "Map scale set to 0.125000", nullptr},
        {"/renderstats", true, "", [] { return g_cmdline.has_draw_render_stats && g_cmdline.draw_render_stats == 1; }},
        {"/pipe 1 0.5 -0.5 0 7", true, "Pipe updated", nullptr},
        {"/namedemo race1", true, "Not currently recording a demo", nullptr},
        {"/addkey", true, "Keyframe added", [] { return g_console_state.key_count == 1; }},
        {"/listkeys", true, "pos = { ", nullptr},
        {"/clearkeys", true, "Keyframes cleared", [] { return g_console_state.key_count == 0; }},
        {"/deletekey", true, "No keyframe to delete", nullptr},
        {"/randdump", true, "", nullptr},
        {"/listfiles zz-no-such-file", true, "0 of ", nullptr},
        {"/writesetup mine", true, "Setup written", nullptr},
        {"/readsetup mine  ", true, "Setup updated", nullptr},
        {"/readsetup ../config", true, "Error reading setup", nullptr},
        {"/writesetup ../../escape", true, "Error writing setup", nullptr},
        {"/help", true, "Anything else is chat to the server", nullptr},
        {"/nosuch", false, "", nullptr},
        {"\\togglefps", true, "FPS display OFF", [] { return g_settings.draw_fps == 0; }},
    };
    (void)s;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(console_line(row.line, 100), row.accepted);
        if (row.message[0]) {
            EXPECT_EQ(last().compare(0, strlen(row.message), row.message), 0) << last();
        }
        if (row.effect) {
            EXPECT_TRUE(row.effect());
        }
    }
    EXPECT_TRUE(file_exists(dir / "xdg/Quorvin/setups/mine"));
    EXPECT_FALSE(file_exists(dir / "xdg/escape"));
}

// Chat: refused within 2 s of the last accepted line (it stays in the
// line), said "Not connected" offline (but taken); a very long line is cut.
TEST_F(ConsoleCommands, ChatIsGuardedAgainstSpam) {
    EXPECT_FALSE(console_line("", 9));   // nothing said, nothing guarded
    EXPECT_EQ(last(), "");
    EXPECT_TRUE(console_line("hello", 10));
    EXPECT_EQ(last(), "Not connected to server");
    EXPECT_FALSE(console_line("again", 11));
    EXPECT_EQ(last(), "No one likes a spammer");
    EXPECT_TRUE(console_line("later", 12.5));
    std::string huge(10000, 'x');
    EXPECT_TRUE(console_line(huge.c_str(), 20));
    std::string long_number = "/mapscale " + std::string(200, ' ') + "3";
    EXPECT_TRUE(console_line(long_number.c_str(), 30));
    EXPECT_EQ(g_settings.map_scale, 1.0f);   // the number was past the line's end
}

// "namedemo" while recording names the demo, refusing names that would
// leave the demos folder.
TEST_F(ConsoleCommands, NameDemoWhileRecording) {
    DemoHeader h = {};
    h.version = 6;
    snprintf(h.track, sizeof h.track, "flat");
    DemoRider r = {};
    snprintf(r.model, sizeof r.model, "rm125");
    r.slot = 0;
    ASSERT_TRUE(demo_record_start("@demos/default.qvdemo", &h, &r, 1));
    EXPECT_TRUE(console_line("/namedemo race1 extra", 0));
    EXPECT_EQ(last(), "Demo name updated");
    EXPECT_NE(std::string(g_demo_recorder.save_name).find("race1.qvdemo"), std::string::npos);
    console_line("/namedemo ../outside", 0);
    EXPECT_EQ(last(), "Bad demo name");
    // A name longer than the line is cut with the line.
    std::string too_long = "/namedemo " + std::string(1100, 'n');
    console_line(too_long.c_str(), 0);
    EXPECT_NE(std::string(g_demo_recorder.save_name).find(std::string(110, 'n') + ".qvdemo"), std::string::npos);
}

// Keyframes at ticks 100 and 200: tick 150 is halfway in position, turn
// and field of view; tick 50 holds the first, 300 the last; the turn takes
// the short way even when a quaternion's sign is flipped.
TEST_F(ConsoleCommands, TheKeyframeCameraInterpolatesByTick) {
    Camera cam;
    EXPECT_FALSE(console_keyframe_camera(150, &cam));   // off
    const float yaw_a = 0.2f, yaw_b = 1.0f;
    float qa[4] = {cosf(yaw_a / 2), 0, sinf(yaw_a / 2), 0};
    float qb[4] = {-cosf(yaw_b / 2), 0, -sinf(yaw_b / 2), 0};   // the same turn, negated
    const float pa[3] = {0, 10, 0}, pb[3] = {100, 30, -50};
    ASSERT_TRUE(console_keyframe_add(pb, qb, 90, 200));
    ASSERT_TRUE(console_keyframe_add(pa, qa, 60, 100));
    g_console_state.keycam = true;
    ASSERT_TRUE(console_keyframe_camera(150, &cam));
    EXPECT_NEAR(cam.position[0], 50, 1e-4);
    EXPECT_NEAR(cam.position[1], 20, 1e-4);
    EXPECT_NEAR(cam.position[2], -25, 1e-4);
    EXPECT_NEAR(cam.fov, 75, 1e-4);
    // Halfway round the vertical axis: the right axis turned by 0.6 rad.
    float yaw = atan2f(-cam.rotation[6], cam.rotation[0]);
    EXPECT_NEAR(fabsf(yaw), 0.6f, 1e-4);
    ASSERT_TRUE(console_keyframe_camera(50, &cam));
    EXPECT_EQ(cam.position[0], 0);
    EXPECT_EQ(cam.fov, 60);
    ASSERT_TRUE(console_keyframe_camera(300, &cam));
    EXPECT_EQ(cam.position[0], 100);
    EXPECT_EQ(cam.fov, 90);
    // Deleting forward from tick 150 takes the one at 200, backward the one at 100.
    g_race.tick = 150;
    console_line("/deletekey", 0);
    ASSERT_EQ(g_console_state.key_count, 1);
    EXPECT_EQ(g_console_state.keys[0].tick, 100);
    console_line("\\rmkey", 0);
    EXPECT_EQ(g_console_state.key_count, 0);
}

// "listfiles" over thousands of matching files shows every one and counts
// them, ignoring letter case.
TEST_F(ConsoleCommands, ListFilesTakesThousands) {
    for (int i = 0; i < 3000; i++) write_file(dir / ("data/many/File" + std::to_string(i) + ".txt"), "x");
    use_data_dirs(dir / "xdg", dir / "data");
    EXPECT_TRUE(console_line("/listfiles MANY/file", 0));
    EXPECT_EQ(last().compare(0, 13, "3000 of 3000 "), 0) << last();
    EXPECT_TRUE(console_line("/listfiles", 0));
    EXPECT_EQ(last().compare(0, 5, "3000 "), 0) << last();
}

}  // namespace
