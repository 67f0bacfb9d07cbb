// The engine sound: the file search, the ".braap" and sound-table readers
// with their bad input, the firing rates, the table blend, distance,
// Doppler and pan; then what the default sounds measure like when rendered:
// the firing rate is the strongest low tone, load is louder, and a firing
// boundary never clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/vfs.h"
#include "make_data.h"
#include "platform/log.h"
#include "sound/engine_sound.h"
#include "test_util.h"
#include "tool_sound.h"

namespace {

// A scratch data set with the default sounds, and the log in a file.
class EngineSounds : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOLM_LOGFILE", (dir / "log.txt").c_str(), 1);
        zolm_log_reset();
        std::vector<ArchiveMember> members;
        make_sounds_add_files(&members);
        for (const ArchiveMember &m : members) write_file(dir / ("data/" + m.name), m.bytes);
        use_data_dirs(dir / "xdg", dir / "data");
    }
    void TearDown() override {
        engine_sound_shutdown();
        unsetenv("ZOLM_LOGFILE");
        zolm_log_reset();
    }
    std::string log_text() {
        std::string text;
        read_file(dir / "log.txt", &text);
        return text;
    }
    // A ".braap" file in the data, read over a four-stroke record.
    EngineSound *braap(const std::string &text) {
        write_file(dir / "data/test.braap", text);
        EngineSound *s = engine_sound_create("999f", "", false);   // the four-stroke template; no default file
        VfsFile *f = vfs_open("@test.braap", "rb");
        EXPECT_NE(nullptr, f);
        if (f) {
            engine_sound_read_braap(s, f);
            vfs_close(f);
        }
        return s;
    }
    ScratchDir dir;
};

struct Tried {
    std::vector<std::string> names;
    std::vector<std::string> present;
};

bool tried(const char *name, void *ctx) {
    Tried *t = (Tried *)ctx;
    t->names.push_back(name);
    for (const std::string &p : t->present)
        if (p == name) return true;
    return false;
}

TEST(EngineSoundFind, TheLongestDashPrefixThenTheClassDefault) {
    Tried t;
    t.present = {"@bikes/kx-450.braap", "@bikes/kx.braap"};
    EXPECT_EQ(2, engine_sound_find("@bikes/kx-450-f-2013.png", "450f", tried, &t));
    EXPECT_EQ((std::vector<std::string>{"@bikes/kx-450-f-2013.braap", "@bikes/kx-450-f.braap", "@bikes/kx-450.braap"}),
              t.names);
    // A "-" in the folder is not the name's; then the class default.
    t = Tried{};
    t.present = {"@default125.braap"};
    EXPECT_EQ(1, engine_sound_find("@my-bikes/cr.png", "125", tried, &t));
    EXPECT_EQ((std::vector<std::string>{"@my-bikes/cr.braap", "@default125.braap"}), t.names);
    // A class without a default reads nothing.
    t = Tried{};
    EXPECT_EQ(-1, engine_sound_find("@x.png", "999", tried, &t));
    EXPECT_EQ(1u, t.names.size());
}

TEST_F(EngineSounds, ABraapWithOnlyMinrpmKeepsTheTableAndHasNoEcho) {
    EngineSound *s = braap("minrpm 1500 # idle\n");
    EXPECT_EQ(sound_table_builtin(false), s->table);
    EXPECT_FLOAT_EQ(1500, s->min_rpm);
    for (int i = 0; i < SOUND_TAPS; i++) EXPECT_EQ(0.0f, s->tap_gain[i]);
    EXPECT_EQ(1, s->bias_count);
    EXPECT_EQ(0.0f, s->bias[0]);
    EXPECT_EQ(1, s->scale_count);
    EXPECT_EQ(1.0f, s->scale[0]);
    engine_sound_free(s);

    // One number on the pipe line: the rest keep their defaults.
    s = braap("pipe 3.0\n");
    EngineSound *want = engine_sound_create("999f", "", false);
    SoundPipe pipe = {3.0f, 0.9182072f, -0.85f, 0, 15};
    engine_sound_set_pipe(want, &pipe);
    for (int i = 0; i < SOUND_TAPS; i++) {
        EXPECT_EQ(want->tap_delay[i], s->tap_delay[i]) << i;
        EXPECT_FLOAT_EQ(want->tap_gain[i], s->tap_gain[i]) << i;
    }
    EXPECT_FLOAT_EQ(-0.85f / 16, s->tap_gain[0]);
    EXPECT_EQ(SOUND_RING - (int)lrint(2 * 3.0 * SOUND_RATE / SOUND_SPEED), s->tap_delay[0]);
    engine_sound_free(want);
    engine_sound_free(s);
}

// "sound --braap FILE --class C" reads the file over the class's built-in
// template: a file without a "soundtable" line sounds with the built-in
// table, not with the class's own default file and its table.
TEST_F(EngineSounds, TheSoundToolReadsAFileOverTheBuiltInTemplate) {
    write_file(dir / "data/own.braap", "minrpm 1200\n");
    EngineSound *from_class = engine_sound_create("450f", "", false);
    ASSERT_NE(sound_table_builtin(false), from_class->table) << "the class's default file sets its own table";
    engine_sound_free(from_class);
    EngineSound *own = engine_sound_from_template("450f");
    EXPECT_EQ(sound_table_builtin(false), own->table);
    VfsFile *f = vfs_open("@own.braap", "rb");
    ASSERT_NE(nullptr, f);
    engine_sound_read_braap(own, f);
    vfs_close(f);
    std::vector<float> want(4410);
    engine_sound_synthesise(own, (int)want.size(), 6000, own->high_torque, want.data());
    engine_sound_free(own);

    SoundRenderArgs a;
    a.braap = dir / "data/own.braap";
    a.klass = "450f";
    a.seconds = 0.1f;
    std::vector<float> got;
    std::string error;
    ASSERT_TRUE(sound_render(a, &got, &error)) << error;
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i += 97) EXPECT_FLOAT_EQ(want[i], got[i]) << "sample " << i;
}

TEST_F(EngineSounds, FiringRatesFollowTheRpmAndNeverFallBelowFive) {
    EngineSound *s = engine_sound_create("450f", "", false);   // four-stroke template, no file
    struct Row {
        float rpm, min_rpm, rate;
    } rows[] = {{6000, 1000, 50}, {1000, 1000, 1000 / 120.0f}, {300, 1000, 1000 / 120.0f}, {200, 0, 5}};
    for (const Row &r : rows) {
        s->min_rpm = r.min_rpm;
        s->previous_rpm = r.rpm;
        engine_sound_synthesise(s, SOUND_MAX_SAMPLES, r.rpm, 0, nullptr);
        engine_sound_synthesise(s, SOUND_MAX_SAMPLES, r.rpm, 0, nullptr);
        EXPECT_NEAR(r.rate, s->firing_rate, 1e-3) << r.rpm;
    }
    engine_sound_free(s);
    s = engine_sound_create("125", "", false);   // two-stroke: one firing a revolution
    s->previous_rpm = 9000;
    engine_sound_synthesise(s, SOUND_MAX_SAMPLES, 9000, 0, nullptr);
    EXPECT_NEAR(150, s->firing_rate, 1e-3);
    engine_sound_free(s);
}

TEST_F(EngineSounds, BelowTheFirstRowOnlyTheFirstRowIsHeard) {
    write_file(dir / "data/one.raw", std::string(400, '\x10'));
    write_file(dir / "data/rows.table", "SOUNDTABLE 2 2\n2000 6000\n0 1\n"
                                        "-1 1 @one.raw\n0 1 -1 2 @one.raw\n-1 1 @one.raw\n-1 1 @one.raw\n");
    EngineSound *s = braap("soundtable  @rows.table  \n");
    ASSERT_NE(nullptr, s->table);
    EXPECT_STREQ("@rows.table", s->table->name);
    s->previous_rpm = 1200;
    engine_sound_synthesise(s, SOUND_MAX_SAMPLES, 1200, (s->low_torque + s->high_torque) / 2, nullptr);
    float heard = 0;
    for (const SoundGrain &g : s->grains) {
        if (g.weight == 0) continue;
        heard += g.weight;
        ASSERT_NE(nullptr, g.cell);
        EXPECT_EQ(2000, g.cell->row_key);
    }
    EXPECT_NEAR(1, heard, 1e-5);
    // The remap list of cell (0, 1) was reduced modulo its two cycles.
    EXPECT_EQ(2, s->table->cells[1].remap_count);
    EXPECT_EQ(0, s->table->cells[1].remap[0]);
    EXPECT_EQ(1, s->table->cells[1].remap[1]);
    engine_sound_free(s);
}

TEST_F(EngineSounds, BadTablesAreDroppedWithTheirMessages) {
    write_file(dir / "data/ok.raw", std::string(64, '\x01'));
    write_file(dir / "data/empty.raw", "");
    struct Row {
        const char *text, *message;
    } rows[] = {
        {"SOUNDTABEL 1 1\n0\n0\n-1 1 @ok.raw\n", nullptr},
        {"SOUNDTABLE 0 1\n", nullptr},
        {"SOUNDTABLE 1 1\n0\n0\n1 x -1 1 @ok.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 2\n0\n0 1\n-1 1 @ok.raw\n-1 1 @missing.raw\n", "(0, 1) Error reading '@missing.raw'"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 1 @empty.raw\n", "(0, 0) Error reading '@empty.raw'"},
        {"SOUNDTABLE 2 1\n5 5\n0\n-1 1 @ok.raw\n-1 1 @ok.raw\n", nullptr},   // keys not ascending
    };
    int n = 0;
    for (const Row &r : rows) {
        std::string name = "bad" + std::to_string(n++) + ".table";
        write_file(dir / ("data/" + name), r.text);
        EngineSound *s = braap("soundtable @" + name + "\n");
        EXPECT_EQ(sound_table_builtin(false), s->table) << r.text;   // the line had no effect
        engine_sound_free(s);
        std::string log = log_text();
        if (r.message) {
            EXPECT_NE(std::string::npos, log.find(r.message)) << r.text;
        }
        EXPECT_NE(std::string::npos, log.find("Error reading '@" + name + "'")) << r.text;
    }
}

TEST_F(EngineSounds, AbsurdNumbersAreClampedAndAHugeWaveformRefused) {
    std::string many = "bias";
    for (int i = 0; i < 101; i++) many += " 1";
    EngineSound *s = braap("pipe -5 1e30 nan 99 -3\nminrpm 1e30\nlowtorque 7\nhightorque 7\n" + many +
                           "\nscale 0 nan 1e30\n");
    EXPECT_EQ(SOUND_LIST_MAX, s->bias_count);
    EXPECT_EQ(2, s->scale_count);   // NaN skipped, 1e30 clamped
    EXPECT_LE(s->min_rpm, SOUND_MAX_RPM);
    EXPECT_EQ(15, s->tap_first);
    EXPECT_EQ(15, s->tap_last);
    EXPECT_EQ(0.0f, engine_sound_load(s, 6.9f));
    EXPECT_EQ(1.0f, engine_sound_load(s, 7.0f));
    std::vector<float> out(SOUND_MAX_SAMPLES);
    for (int i = 0; i < 4; i++) engine_sound_synthesise(s, SOUND_MAX_SAMPLES, 1e30f, NAN, out.data());
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    engine_sound_free(s);

    // A 2 GB waveform (a sparse file) is refused without being read whole.
    std::string big = dir / "data/big.raw";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t)2 << 30));
    close(fd);
    write_file(dir / "data/big.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @big.raw\n");
    EXPECT_EQ(nullptr, sound_table_load("@big.table"));
    EXPECT_NE(std::string::npos, log_text().find("(0, 0) Error reading '@big.raw'"));
}

TEST(EngineSoundMix, DistanceDopplerAndPan) {
    EngineSound s = {};
    s.volume_factor = 1;
    EngineSoundInput in = {};
    in.volume = 1;
    in.camera_right[0] = 1;   // the camera looks along -z with +x to its right
    // Within a foot: full volume; 49 ft: half.
    in.position[0] = 0.5f;
    EngineSoundMix near = engine_sound_mix(&s, &in);
    in.position[0] = 49;
    EngineSoundMix far = engine_sound_mix(&s, &in);
    EXPECT_EQ(32767, near.volume);
    EXPECT_NEAR(far.volume, 32767 / 2.0, 1);
    // To the right of the camera: panned right.
    EXPECT_EQ(32767, far.pan);
    in.position[0] = -49;
    EXPECT_EQ(-32767, engine_sound_mix(&s, &in).pan);
    // Coming at 100 ft/s straight for a still camera, then going away.
    in.position[0] = 0;
    in.position[2] = -200;
    in.velocity[2] = 100;
    EXPECT_NEAR(engine_sound_mix(&s, &in).rate, SOUND_RATE / (1 - 100 / SOUND_SPEED), 1);
    in.velocity[2] = -100;
    EXPECT_NEAR(engine_sound_mix(&s, &in).rate, SOUND_RATE / (1 + 100 / SOUND_SPEED), 1);
    // A camera chasing the bike at its own speed hears no shift.
    in.camera_velocity[2] = -100;
    EXPECT_EQ(SOUND_RATE, engine_sound_mix(&s, &in).rate);
    // At the camera: no direction, no shift, centred.
    EngineSoundInput at = {};
    at.volume = 1;
    at.velocity[0] = 500;
    EngineSoundMix m = engine_sound_mix(&s, &at);
    EXPECT_EQ(SOUND_RATE, m.rate);
    EXPECT_EQ(0, m.pan);
}

// The strength of frequency f in samples (Goertzel).
double strength(const std::vector<float> &x, size_t from, double f) {
    double w = 2 * M_PI * f / SOUND_RATE, c = 2 * cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < x.size(); i++) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

double rms(const std::vector<float> &x) {
    double sum = 0;
    for (float v : x) sum += (double)v * v;
    return sqrt(sum / x.size());
}

TEST_F(EngineSounds, TheDefaultSoundsFireAtTheirRateLouderUnderLoadWithoutClicks) {
    struct Row {
        const char *bike;
        float rpm, firing_rate;
    } rows[] = {{"kx450f(2013)", 6000, 50}, {"rm125", 9000, 150}};
    for (const Row &r : rows) {
        SoundRenderArgs a;
        a.bike = r.bike;
        a.rpm0 = a.rpm1 = r.rpm;
        a.seconds = 1.5f;
        std::vector<float> full, idle;
        std::string error;
        ASSERT_TRUE(sound_render(a, &full, &error)) << error;
        a.load = 0;
        ASSERT_TRUE(sound_render(a, &idle, &error)) << error;
        // The strongest tone from 20 Hz to 2.5 times the firing rate.
        double best = 0, at = 0;
        for (double f = 20; f <= 2.5 * r.firing_rate; f += 0.5) {
            double m = strength(full, SOUND_RATE / 2, f);
            if (m > best) {
                best = m;
                at = f;
            }
        }
        printf("%s at %.0f rpm: strongest low tone %.1f Hz; rms %.3f at load 1, %.3f at load 0\n", r.bike, r.rpm, at,
               rms(full), rms(idle));
        EXPECT_NEAR(at, r.firing_rate, 0.03 * r.firing_rate) << r.bike;
        EXPECT_GT(rms(full), 1.5 * rms(idle)) << r.bike;
    }
    // A rev from idle to near the limit and back: the largest step between
    // two samples stays far below a click.
    for (const char *bike : {"kx450f(2013)", "rm125", "rs50yz", "cr250(2007)", "yz250f(2013)"}) {
        for (float load : {0.0f, 1.0f}) {
            SoundRenderArgs a;
            a.bike = bike;
            a.rpm0 = 1500;
            a.rpm1 = 12000;
            a.load = load;
            a.seconds = 3;
            std::vector<float> x;
            std::string error;
            ASSERT_TRUE(sound_render(a, &x, &error)) << error;
            float jump = 0;
            for (size_t i = 1; i < x.size(); i++) jump = std::max(jump, std::fabs(x[i] - x[i - 1]));
            EXPECT_LT(jump, 0.2f) << bike << " load " << load;
            printf("%s load %.0f: largest step %.3f\n", bike, load, jump);
        }
    }
}

}  // namespace
