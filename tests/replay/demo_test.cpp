// Demo files: the recorder's bytes, the header rules, the backups, and the
// player's reading of versions 4, 5 and 6 with its first-block jump, its
// seek and its answers to damaged files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "common/console.h"
#include "files/vfs.h"
#include "files/vfs_internal.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "test_util.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++) out[i] = (char)(v >> (8 * i) & 255);
    return out;
}

// A record whose bytes are all k (what it holds does not matter here).
Bytes record_of(int k) { return Bytes(STATE_RECORD_BYTES, (uint8_t)k); }

std::string entry(int rider, int32_t tick, int k) {
    return std::string(1, (char)rider) + le32((uint32_t)tick) + std::string(STATE_RECORD_BYTES, (char)k);
}

// A block as the format lays it out, its size XORed with previous.
std::string block(uint32_t previous, int32_t tick, int type, const std::string &payload) {
    return le32((uint32_t)payload.size() ^ previous) + le32((uint32_t)tick) + std::string(1, (char)type) + payload;
}

DemoRider rider(const char *model, const char *number, const char *name, int slot) {
    DemoRider r = {};
    snprintf(r.model, sizeof r.model, "%s", model);
    snprintf(r.number, sizeof r.number, "%s", number);
    snprintf(r.name, sizeof r.name, "%s", name);
    r.slot = slot;
    return r;
}

class DemoTest : public testing::Test {
protected:
    void SetUp() override {
        use_data_dirs(dir / "xdg", "");
        history_clear();
        console_clear();
    }
    void TearDown() override {
        demo_record_stop();
        demo_close();
        history_clear();
        vfs_reset();
    }
    std::string home(const std::string &rel) const { return dir / ("xdg/Quorvin/" + rel); }
    // Plays bytes written to a file.
    bool open_bytes(const std::string &bytes) {
        write_file(dir / "play.qvdemo", bytes);
        return demo_open((dir / "play.qvdemo").c_str());
    }
    std::vector<int32_t> ticks_of(int slot) {
        const RiderHistory &h = g_rider_history[slot];
        std::vector<int32_t> out;
        for (int k = HISTORY_LENGTH - 1; k >= 0; k--) {
            int32_t t = h.ticks[(h.head - k + HISTORY_LENGTH) % HISTORY_LENGTH];
            if (t >= 0) out.push_back(t);
        }
        return out;
    }
    ScratchDir dir;
};

const char k_text_part[] = "QV06 2 0 3 1792\nflat\nrm125|@rider_body-alt1.png|||\n7\nAnn\n\nkx125||||\n23\nVorevader\n\n";

DemoHeader header_of(int riders) {
    DemoHeader h = {};
    h.version = 6;
    h.riders = riders;
    h.laps = 3;
    h.start_tick = 1792;
    snprintf(h.track, sizeof h.track, "flat");
    return h;
}

// Two riders in slots 3 and 5 (the text part k_text_part) recorded into a
// scratch stream; none when the recording does not start.
FILE *record_two_riders() {
    FILE *out = tmpfile();
    if (!out) return nullptr;
    DemoRider riders[2] = {rider("rm125", "7", "Ann", 3), rider("kx125", "23", "Vorevader", 5)};
    snprintf(riders[0].rider_texture, DEMO_TEXT_BYTES, "@rider_body-alt1.png");
    DemoHeader h = header_of(2);
    if (demo_record_start_stream(out, &h, riders, 2)) return out;
    fclose(out);
    return nullptr;
}

// What a stream holds (up to most bytes), closing it.
std::string written(FILE *out, size_t most) {
    std::string got(most, '\0');
    rewind(out);
    got.resize(fread(&got[0], 1, got.size(), out));
    fclose(out);
    return got;
}

// Two riders in slots 3 and 5: the text part, then blocks only at every
// sixteenth tick (or forced), each with the entries added since the last,
// oldest first, rider by rider.
TEST_F(DemoTest, RecordsTheTextPartAndBlocksByteForByte) {
    FILE *out = record_two_riders();
    ASSERT_NE(out, nullptr);

    add_state_to_history(3, record_of(1).data(), 12);
    demo_record_tick(15, false);   // not a block tick
    demo_record_tick(16, false);   // one entry: 44 bytes
    add_state_to_history(5, record_of(2).data(), 16);
    add_state_to_history(3, record_of(3).data(), 16);
    add_state_to_history(3, record_of(4).data(), 20);
    demo_record_tick(21, true);    // forced: three entries, 132 bytes
    demo_record_tick(32, false);   // nothing pending: no block
    demo_record_stop();

    std::string want = k_text_part;
    want += block(0, 16, 1, entry(0, 12, 1));
    want += block(44, 21, 1, entry(0, 16, 3) + entry(0, 20, 4) + entry(1, 16, 2));
    EXPECT_EQ(written(out, want.size() + 16), want);
}

// A rider from elsewhere heard ahead of the recorder's clock: its newer
// states wait for the block whose tick they reach, so no block holds a
// state past its tick; the last (forced) block takes what is left with its
// tick moved up to it.
TEST_F(DemoTest, StatesAheadOfTheClockWaitForTheirBlock) {
    FILE *out = record_two_riders();
    ASSERT_NE(out, nullptr);
    add_state_to_history(3, record_of(1).data(), 12);
    add_state_to_history(5, record_of(2).data(), 14);
    add_state_to_history(5, record_of(3).data(), 28);   // heard 12 ticks ahead
    demo_record_tick(16, false);
    add_state_to_history(5, record_of(4).data(), 40);
    demo_record_tick(32, false);
    demo_record_tick(34, true);   // the last block: tick 40
    demo_record_stop();

    std::string want = k_text_part;
    want += block(0, 16, 1, entry(0, 12, 1) + entry(1, 14, 2));
    want += block(88, 32, 1, entry(1, 28, 3));
    want += block(44, 40, 1, entry(1, 40, 4));
    EXPECT_EQ(written(out, want.size() + 16), want);
}

// Sizes 88, 44, 132 are stored as 88, 88 ^ 44, 44 ^ 132 and read back.
TEST_F(DemoTest, XorLinkedSizesReadBack) {
    std::string body = block(0, 16, 1, entry(0, 16, 1) + entry(1, 16, 1)) + block(88, 32, 1, entry(0, 32, 1)) +
                       block(44, 48, 1, entry(0, 48, 1) + entry(1, 48, 1) + entry(0, 44, 1));
    std::string text = "QV06 2 0 3\nflat\na||||\n1\nA\n\nb||||\n2\nB\n\n";
    std::string file = text + body;
    EXPECT_EQ(le32(88), file.substr(text.size(), 4));
    EXPECT_EQ(le32(88 ^ 44), file.substr(text.size() + 97, 4));
    ASSERT_TRUE(open_bytes(file));
    uint32_t at = g_demo_player.body_start, previous = 0;
    std::vector<uint32_t> sizes;
    DemoBlockInfo b;
    while (demo_read_block(g_demo_player.in, at, previous, &b)) {
        sizes.push_back(b.size);
        at += DEMO_BLOCK_HEADER_BYTES + b.size;
        previous = b.size;
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{88, 44, 132}));
}

TEST(DemoHeaderTest, ReadingRules) {
    struct Row {
        const char *line;
        bool ok;
        int version, riders, ticks, laps, start;
    } rows[] = {
        {"QV06 2 0 3 1792", true, 6, 2, 0, 3, 1792},
        {"QV06 2 0 3", true, 6, 2, 0, 3, 1792},         // start defaults to 14 s
        {"QV05 1 76800 2 2000", true, 5, 1, 76800, 2, 2000},
        {"QV04 3 0 1", true, 4, 3, 0, 1, 1792},
        {"QV03 2 0 3 1792", false, 0, 0, 0, 0, 0},
        {"QV07 2 0 3 1792", false, 0, 0, 0, 0, 0},
        {"QV06 2 0", false, 0, 0, 0, 0, 0},             // fewer than three numbers
        {"QV06 -1 0 3", false, 0, 0, 0, 0, 0},
        {"QV06 161 0 3", false, 0, 0, 0, 0, 0},
        {"XV06 2 0 3", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        DemoHeader h = {};
        ASSERT_EQ(demo_parse_header(r.line, &h), r.ok) << r.line;
        if (!r.ok) continue;
        EXPECT_EQ(h.version, r.version) << r.line;
        EXPECT_EQ(h.riders, r.riders) << r.line;
        EXPECT_EQ(h.race_ticks, r.ticks) << r.line;
        EXPECT_EQ(h.laps, r.laps) << r.line;
        EXPECT_EQ(h.start_tick, r.start) << r.line;
    }
}

// The text part: riders with their fields; texture names that are not "@"
// names are dropped, numbers keep three characters; damaged parts fail.
TEST_F(DemoTest, OpensTheTextPartAndRefusesDamagedOnes) {
    ASSERT_TRUE(open_bytes("QV06 2 0 3 1792\nflat\nrm125|@a.png|/etc/x|@w.png|@h.png|extra\n1234\nAnn\n\n"
                           "kx125|||\n23\nBob\n\n"));
    const DemoPlayer &p = g_demo_player;
    EXPECT_STREQ(p.header.track, "flat");
    ASSERT_EQ(p.header.riders, 2);
    EXPECT_STREQ(p.riders[0].model, "rm125");
    EXPECT_STREQ(p.riders[0].rider_texture, "@a.png");
    EXPECT_STREQ(p.riders[0].bike_texture, "");
    EXPECT_STREQ(p.riders[0].wheel_texture, "@w.png");
    EXPECT_STREQ(p.riders[0].helmet_texture, "@h.png");
    EXPECT_STREQ(p.riders[0].number, "123");
    EXPECT_STREQ(p.riders[1].name, "Bob");

    // Versions 4 and 5 have no name and no empty line.
    ASSERT_TRUE(open_bytes("QV05 1 0 3\nflat\nrm125||||\n7\n"));
    EXPECT_STREQ(g_demo_player.riders[0].number, "7");

    const char *bad[] = {
        "QV07 1 0 3\nflat\nrm125||||\n7\nA\n\n",
        "QV06 2 0 3 1792\nflat\nrm125||||\n7\nA\n\n",          // a rider short
        "QV06 1 0 3 1792\n../../etc\nrm125||||\n7\nA\n\n",     // not a track name
        "QV06 1 0 3 1792\nflat\n../rm125||||\n7\nA\n\n",
        "QV06 1 0 3 1792\nflat\nrm125||||\n7\nA\nB\n",          // no empty line
        "QV06 1 0 3",
    };
    for (const char *text : bad) {
        EXPECT_FALSE(open_bytes(text)) << text;
        EXPECT_FALSE(demo_playing());
    }
    EXPECT_FALSE(demo_open((dir / "missing.qvdemo").c_str()));
}

// With "demo_backups" 3: default01 -> default02, default00 -> default01,
// default -> default00; a missing one in the chain takes nothing with it.
TEST_F(DemoTest, BackupRotation) {
    write_file(home("demos/default.qvdemo"), "d");
    write_file(home("demos/default00.qvdemo"), "0");
    write_file(home("demos/default01.qvdemo"), "1");
    demo_rotate_backups(3);
    std::string bytes;
    EXPECT_FALSE(file_exists(home("demos/default.qvdemo")));
    ASSERT_TRUE(read_file(home("demos/default00.qvdemo"), &bytes));
    EXPECT_EQ(bytes, "d");
    ASSERT_TRUE(read_file(home("demos/default01.qvdemo"), &bytes));
    EXPECT_EQ(bytes, "0");
    ASSERT_TRUE(read_file(home("demos/default02.qvdemo"), &bytes));
    EXPECT_EQ(bytes, "1");

    // Nothing to move into default01: default02 stays as it is.
    write_file(home("demos/default.qvdemo"), "e");
    demo_rotate_backups(3);
    ASSERT_TRUE(read_file(home("demos/default02.qvdemo"), &bytes));
    EXPECT_EQ(bytes, "0");
    ASSERT_TRUE(read_file(home("demos/default00.qvdemo"), &bytes));
    EXPECT_EQ(bytes, "e");

    // No backups: the default file is left to be overwritten.
    write_file(home("demos/default.qvdemo"), "f");
    demo_rotate_backups(0);
    EXPECT_TRUE(file_exists(home("demos/default.qvdemo")));
}

// The first block at tick 1800 moves the race there; in time trial the
// ghost is shifted to start now instead.
TEST_F(DemoTest, FirstBlockJumpsOrShiftsTheGhost) {
    std::string file = "QV06 1 0 3\nflat\nrm125||||\n7\nA\n\n" + block(0, 1800, 1, entry(0, 1796, 5) + entry(0, 1800, 6)) +
                       block(88, 1816, 1, entry(0, 1804, 7));
    ASSERT_TRUE(open_bytes(file));
    ASSERT_NE(demo_give_slot(2), nullptr);
    EXPECT_EQ(demo_give_slot(3), nullptr);   // one rider only
    int32_t now = 0;
    demo_play_tick(&now, false);
    EXPECT_EQ(now, 1800);
    EXPECT_EQ(ticks_of(2), (std::vector<int32_t>{1796, 1800, 1804}));

    history_clear();
    ASSERT_TRUE(open_bytes(file));
    demo_give_slot(1);
    now = 500;
    demo_play_tick(&now, true);
    EXPECT_EQ(now, 500);
    EXPECT_EQ(ticks_of(1), (std::vector<int32_t>{496, 500, 504}));
}

// Versions 4 and 5: one record per rider per tick from the tick playing
// starts, eight ticks ahead; riders without a slot are read past.
TEST_F(DemoTest, OldVersionsReadOneRecordPerRiderPerTick) {
    for (int version : {4, 5}) {
        int bytes = version == 4 ? STATE_RECORD_V4_BYTES : STATE_RECORD_BYTES;
        std::string file = "QV0" + std::to_string(version) + " 2 0 3\nflat\nrm125||||\n7\nkx125||||\n8\n";
        for (int t = 0; t < 20; t++) file += std::string((size_t)bytes, (char)(t + 1)) + std::string((size_t)bytes, (char)100);
        history_clear();
        ASSERT_TRUE(open_bytes(file)) << version;
        demo_give_slot(4);
        int32_t now = 0;
        demo_play_tick(&now, false);
        EXPECT_EQ(ticks_of(4), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8})) << version;
        EXPECT_TRUE(ticks_of(5).empty());
        const RiderHistory &h = g_rider_history[4];
        EXPECT_EQ(h.records[h.head][0], 9) << version;
        EXPECT_EQ(h.records[h.head][bytes - 1], 9) << version;
        if (version == 4) {
            EXPECT_EQ(h.records[h.head][bytes], 0);
        }
        // Past the end the playback simply ends.
        now = 100;
        demo_play_tick(&now, false);
        EXPECT_EQ(ticks_of(4).back(), 19) << version;
    }
}

// Damaged bodies: a truncated last block is read when it is whole, an
// absurd size ends playback, an entry for a rider the header does not list
// is skipped; nothing stored twice.
TEST_F(DemoTest, DamagedBlocks) {
    std::string text = "QV06 1 0 3\nflat\nrm125||||\n7\nA\n\n";
    std::string whole = block(0, 16, 1, entry(0, 16, 1) + entry(5, 16, 1)) + block(88, 32, 1, entry(0, 32, 2));
    std::string file = text + whole;
    ASSERT_TRUE(open_bytes(file.substr(0, file.size() - 20)));
    demo_give_slot(0);
    int32_t now = 0;
    demo_play_tick(&now, false);
    EXPECT_EQ(ticks_of(0), (std::vector<int32_t>{16}));
    demo_play_tick(&now, false);
    EXPECT_EQ(ticks_of(0), (std::vector<int32_t>{16}));

    // The XOR chain broken: a size of 2^31 ends playback without reading it.
    history_clear();
    std::string broken = text + block(0, 16, 1, entry(0, 16, 1)) + le32(0x80000000u ^ 44) + le32(32) + "\x01" + "xyz";
    ASSERT_TRUE(open_bytes(broken));
    demo_give_slot(0);
    demo_play_tick(&now, false);
    EXPECT_TRUE(g_demo_player.ended);
    EXPECT_EQ(ticks_of(0), (std::vector<int32_t>{16}));

    // A first tick near the clock's end would let the race clock overflow:
    // playback ends and the clock stays where it was.
    history_clear();
    ASSERT_TRUE(open_bytes(text + block(0, INT32_MAX, 1, entry(0, INT32_MAX, 1))));
    demo_give_slot(0);
    int32_t clock = 0;
    demo_play_tick(&clock, false);
    EXPECT_TRUE(g_demo_player.ended);
    EXPECT_EQ(clock, 0);
    EXPECT_TRUE(ticks_of(0).empty());

    // A text block becomes a console message, other types are passed over.
    history_clear();
    std::string mixed = text + block(0, 16, 2, "hello from the server") + block(21, 20, 9, "??") +
                        block(2, 24, 1, entry(0, 24, 3));
    ASSERT_TRUE(open_bytes(mixed));
    demo_give_slot(0);
    demo_play_tick(&now, false);
    EXPECT_EQ(ticks_of(0), (std::vector<int32_t>{24}));
    EXPECT_NE(std::string(console_recent_line(0)).find("hello from the server"), std::string::npos);
}

// A seek restarts reading at the last block at or before c - 64, found in
// the marks of the blocks already read.
TEST_F(DemoTest, SeekGoesBackToABlockBeforeTheTarget) {
    std::string file = "QV06 1 0 3\nflat\nrm125||||\n7\nA\n\n";
    std::vector<uint32_t> starts;
    uint32_t previous = 0, at = (uint32_t)file.size();
    for (int32_t t = 16; t <= 1600; t += 16) {
        starts.push_back(at);
        std::string b = block(previous, t, 1, entry(0, t, 1));
        file += b;
        at += (uint32_t)b.size();
        previous = 44;
    }
    ASSERT_TRUE(open_bytes(file));
    demo_give_slot(0);
    int32_t now = 0;
    for (now = 16; now < 1600; now++) demo_play_tick(&now, false);
    ASSERT_TRUE(demo_play_seek(1000));
    // 1000 - 64 = 936: the block of tick 928 (the 58th).
    EXPECT_EQ(g_demo_player.next_block, starts[57]);
    EXPECT_EQ(g_demo_player.last_size, 44u);
    history_clear();
    now = 1000;
    demo_play_tick(&now, false);
    std::vector<int32_t> ticks = ticks_of(0);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 928);
    EXPECT_GE(ticks.back(), 1064);
}

// "namedemo": a plain name with ".qvdemo" added; the stop renames the file.
TEST_F(DemoTest, SaveNameRenamesTheRecording) {
    EXPECT_FALSE(demo_set_save_name("race1"));   // not recording
    DemoRider r = rider("rm125", "7", "A", 0);
    DemoHeader h = header_of(1);
    ASSERT_TRUE(demo_record_start("@demos/default.qvdemo", &h, &r, 1));
    EXPECT_FALSE(demo_set_save_name("../race1"));
    EXPECT_FALSE(demo_set_save_name(""));
    EXPECT_TRUE(demo_set_save_name("race1 and more words"));
    EXPECT_STREQ(g_demo_recorder.save_name, "@demos/race1.qvdemo");
    EXPECT_TRUE(demo_set_save_name("race2.qvdemo"));
    EXPECT_STREQ(g_demo_recorder.save_name, "@demos/race2.qvdemo");
    demo_record_stop();
    EXPECT_FALSE(file_exists(home("demos/default.qvdemo")));
    EXPECT_TRUE(file_exists(home("demos/race2.qvdemo")));
}

// A disk that fills: the block that does not fit is cut off again, the
// recording stops with one message, and the file plays to its last whole block.
TEST_F(DemoTest, AFullDiskStopsTheRecordingCleanly) {
    DemoRider r = rider("rm125", "7", "A", 0);
    DemoHeader h = header_of(1);
    std::string path = dir / "full.qvdemo";
    ASSERT_TRUE(demo_record_start(path.c_str(), &h, &r, 1));
    add_state_to_history(0, record_of(1).data(), 16);
    demo_record_tick(16, false);
    long size = (long)g_demo_recorder.bytes;
    ASSERT_GT(size, 0);

    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    std::string bytes;
    ASSERT_TRUE(read_file(path, &bytes));
    struct rlimit limit = {(rlim_t)bytes.size() + 30, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    for (int t = 20; t <= 32; t += 4) add_state_to_history(0, record_of(2).data(), t);
    demo_record_tick(32, false);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(demo_recording());
    int messages = 0;
    for (int i = 0; i < CONSOLE_LINES; i++) messages += strstr(console_recent_line(i), "recording stopped") != nullptr;
    EXPECT_EQ(messages, 1);
    std::string after;
    ASSERT_TRUE(read_file(path, &after));
    EXPECT_EQ(after, bytes);
    history_clear();
    ASSERT_TRUE(demo_open(path.c_str()));
    demo_give_slot(0);
    int32_t now = 0;
    demo_play_tick(&now, false);
    EXPECT_EQ(ticks_of(0), (std::vector<int32_t>{16}));
}

}  // namespace
