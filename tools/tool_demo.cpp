// "quorvin-tool demo info|check FILE" and "bench demo": what a demo holds,
// whether its blocks hang together forward and backward, and how fast the
// game reads and seeks in a long one.
#include "tool_demo.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "bike/physics.h"
#include "common/tick.h"
#include "core/playback.h"
#include "core/race.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "platform/clock.h"
#include "replay/demo.h"
#include "track/shapes.h"
#include "track/terrain.h"

// Printed to stderr by tool_demo whenever the arguments are not a known subcommand followed by a
// single file.
const char *const k_demo_help =
    "usage: quorvin-tool demo info FILE\n"
    "  The demo's version, track, riders (model, number, name), race ticks, laps, start\n"
    "  tick, duration, block count and text lines.\n"
    "usage: quorvin-tool demo check FILE\n"
    "  Walks every block forward, then backward through the XOR-linked sizes, and reports\n"
    "  the first inconsistency (exit 1) or \"ok\".\n";

// Writes the message with the tool's prefix to stderr and returns exit status 1, so callers can
// write return fail(...).
static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

// Formats a tick count through a 32-byte buffer; the count is narrowed to int32_t first, so values
// past that range wrap.
static std::string time_text(int64_t ticks) {
    char text[32];
    race_time_text((int32_t)ticks, text, sizeof text);
    return text;
}

// The whole body of a version-6 demo as the forward walk meets it.
struct DemoWalk {
    // One entry per block the forward walk accepted, in file order; walk_backward checks its
    // positions and sizes against these.
    std::vector<DemoBlockInfo> blocks;
    // The contents of text blocks, each cut to at most DEMO_TEXT_MAX bytes.
    std::vector<std::string> texts;
    uint32_t end = 0;            // where the walk stopped
    // Set by the caller before the walk; a 0 here stops walk_forward before its first block.
    uint32_t file_size = 0;
    std::string problem;         // the first inconsistency, empty when none
};

// Reads four bytes as a little-endian value: the bytes 0x10 0x27 0x00 0x00 give 0x2710, that is
// 10000.
static uint32_t get32(const uint8_t *at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// Steps from body_start block by block, handing demo_read_block the previous block's size (0 for
// the first) so it can resolve the chained size field. It collects blocks and text lines and keeps
// only the first problem. A size running past the file ends the walk at once, while a tick out of
// order or a bad entry is noted and the walk goes on. Bytes left after the last whole block count
// as a truncated block.
static void walk_forward(VfsFile *in, const DemoPlayer *p, DemoWalk *w) {
    uint32_t at = p->body_start, previous = 0;
    // INT32_MIN lets any first tick pass the ordering check.
    int32_t last_tick = INT32_MIN;
    DemoBlockInfo b;
    char where[96];
    while (at < w->file_size && demo_read_block(in, at, previous, &b)) {
        snprintf(where, sizeof where, "block %zu at byte %u", w->blocks.size() + 1, (unsigned)at);
        // The sum is taken in 64 bits so that a size near UINT32_MAX cannot wrap and pass; the
        // walk stops here because the next position can't be trusted.
        if (b.size > DEMO_BLOCK_MAX || (uint64_t)at + DEMO_BLOCK_HEADER_BYTES + b.size > w->file_size) {
            w->problem = std::string(where) + ": size " + std::to_string(b.size) + " runs past the end of the file";
            break;
        }
        // Equal ticks are allowed; only a tick lower than the previous block's is reported, and
        // only if nothing was found earlier.
        if (b.tick < last_tick && w->problem.empty())
            w->problem = std::string(where) + ": tick " + std::to_string(b.tick) + " before the block before it";
        if (b.type == DEMO_BLOCK_STATES) {
            // A state block must hold whole entries; once a remainder is reported, the entry loop
            // below does not run because a problem is already set.
            if (b.size % DEMO_ENTRY_BYTES != 0 && w->problem.empty())
                w->problem = std::string(where) + ": a size of " + std::to_string(b.size) + " is not whole entries";
            uint8_t entry[DEMO_ENTRY_BYTES];
            // Reads entries straight after the block header and stops at the first problem, so
            // only the first bad entry is named.
            for (uint32_t k = 0; k + DEMO_ENTRY_BYTES <= b.size && w->problem.empty(); k += DEMO_ENTRY_BYTES) {
                if (vfs_read(in, entry, sizeof entry) != sizeof entry) break;
                // Byte 0 of an entry is the rider index and bytes 1 to 4 its tick, which must lie
                // between 0 and the block's own tick.
                int32_t t = (int32_t)get32(entry + 1);
                if (entry[0] >= p->header.riders)
                    w->problem = std::string(where) + ": entry for rider " + std::to_string(entry[0]) + " of " +
                                 std::to_string(p->header.riders);
                else if (t < 0 || t > b.tick)
                    w->problem = std::string(where) + ": entry tick " + std::to_string(t) + " outside the block";
            }
        } else if (b.type == DEMO_BLOCK_TEXT) {
            // Reads at most DEMO_TEXT_MAX bytes and cuts the string to the count vfs_read returns,
            // so a short read leaves a shorter line instead of trailing zeros.
            std::string text(b.size < (uint32_t)DEMO_TEXT_MAX ? b.size : (uint32_t)DEMO_TEXT_MAX, '\0');
            text.resize(vfs_read(in, &text[0], text.size()));
            w->texts.push_back(text);
        }
        w->blocks.push_back(b);
        last_tick = b.tick;
        // The next block's size field is resolved against this size, which is what chains the
        // blocks together.
        previous = b.size;
        // Example: with a 120-byte body, the next block starts DEMO_BLOCK_HEADER_BYTES + 120 bytes
        // after this one.
        at += DEMO_BLOCK_HEADER_BYTES + b.size;
    }
    w->end = at;
    // Reported only when nothing else was found; stopping exactly at the file's end means the last
    // block ended cleanly.
    if (w->problem.empty() && at != w->file_size)
        w->problem = "a truncated block at byte " + std::to_string(at) + " (" + std::to_string(w->file_size - at) +
                     " bytes left)";
}

// From the last block back to the first through the stored sizes; the
// first place where it parts from the forward walk.
static std::string walk_backward(VfsFile *in, const DemoWalk &w) {
    if (w.blocks.empty()) return "";
    size_t k = w.blocks.size() - 1;
    // Starts from the last block the forward walk found, whose true size is already known.
    uint32_t at = w.blocks[k].position, size = w.blocks[k].size;
    for (;;) {
        DemoBlockInfo raw;
        // Read with a previous size of 0; the code treats the size this returns as this block's
        // size XOR the previous block's size.
        if (!demo_read_block(in, at, 0, &raw)) return "the backward walk can't read byte " + std::to_string(at);
        // Example: blocks of 100 and then 60 bytes store 100 and 60 XOR 100 = 88; reading the
        // second gives 88, and 88 XOR 60 = 100, the first block's size.
        uint32_t previous = raw.size ^ size;
        if (k == 0) {
            // For the first block the XOR has to leave 0, meaning its stored field equals its own
            // size.
            if (previous != 0) return "the first block's size is not linked to 0";
            return "";
        }
        uint64_t back = (uint64_t)DEMO_BLOCK_HEADER_BYTES + previous;
        // Checked before subtracting, so an oversized previous size cannot wrap the unsigned
        // position.
        if (back > at) return "the backward walk leaves the file before byte " + std::to_string(at);
        at -= (uint32_t)back;
        k--;
        // Both the position reached by stepping back and the recovered size must match what the
        // forward walk recorded for that block.
        if (at != w.blocks[k].position || previous != w.blocks[k].size)
            return "walking back, block " + std::to_string(k + 1) + " is at byte " + std::to_string(at) +
                   " with size " + std::to_string(previous) + ", forward it was at " +
                   std::to_string(w.blocks[k].position) + " with " + std::to_string(w.blocks[k].size);
        size = previous;
    }
}

// Seeks to the end and back to where the stream was, so later reads go on from the same place.
// Returns 0 if the seek fails, or if the file is empty or too large for 32 bits.
static uint32_t file_size_of(VfsFile *in) {
    FILE *f = in->file;
    off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    off_t size = ftello(f);
    fseeko(f, here, SEEK_SET);
    return size > 0 && size < (off_t)UINT32_MAX ? (uint32_t)size : 0;
}

// Parses the header and rider lines into g_demo_player, which the callers then read; after a true
// return the caller closes it with demo_close.
static bool open_demo(const char *file, std::string *error) {
    VfsFile *in = vfs_open(file, "rb");
    if (!in) {
        *error = std::string("demo: can't open ") + file;
        return false;
    }
    if (!demo_open_stream(in, file)) {
        *error = std::string("demo: ") + file + ": not a demo (the header or the rider lines do not parse)";
        return false;
    }
    return true;
}

// Prints the header and riders, then the length: version 6 files are walked block by block, older
// ones are sized from the file length. Returns 0 whenever the file opens; damage shows only as a
// "damaged:" line.
static int demo_info(const char *file) {
    std::string error;
    if (!open_demo(file, &error)) return fail(error);
    const DemoPlayer *p = &g_demo_player;
    const DemoHeader *h = &p->header;
    printf("version %d\ntrack %s\nriders %d\n", h->version, h->track, h->riders);
    for (int i = 0; i < h->riders; i++)
        printf("  %3d  %-20s #%-3s %s\n", i, p->riders[i].model, p->riders[i].number, p->riders[i].name);
    // A race_ticks of 0 is printed as a lap race.
    printf("race ticks %d%s\nlaps %d\nstart tick %d (%s)\n", (int)h->race_ticks,
           h->race_ticks ? (" (" + time_text(h->race_ticks) + ")").c_str() : " (a lap race)", h->laps,
           (int)h->start_tick, time_text(h->start_tick).c_str());
    DemoWalk w;
    w.file_size = file_size_of(p->in);
    int status = 0;
    if (h->version == 6) {
        walk_forward(p->in, p, &w);
        // The duration is the span from the first block's tick to the last one's, and 0 when there
        // are no blocks.
        int64_t first = w.blocks.empty() ? 0 : w.blocks.front().tick, last = w.blocks.empty() ? 0 : w.blocks.back().tick;
        printf("duration %s (ticks %lld to %lld)\nblocks %zu\n", time_text(last - first).c_str(), (long long)first,
               (long long)last, w.blocks.size());
        printf("text lines %zu\n", w.texts.size());
        for (const std::string &t : w.texts) printf("  %s\n", t.c_str());
        if (!w.problem.empty()) printf("damaged: %s\n", w.problem.c_str());
    } else {
        // Older versions hold one fixed-size record per rider per tick, and version 4 has its own
        // record size. Example: 10 riders with 64-byte records and a 64,000-byte body give 64,000
        // / 640 = 100 ticks.
        int bytes = h->version == 4 ? STATE_RECORD_V4_BYTES : STATE_RECORD_BYTES;
        int64_t per_tick = (int64_t)bytes * h->riders;
        // A zero record size, or a body no longer than the header, gives 0 ticks instead of a
        // division by zero or a negative count.
        int64_t ticks = per_tick > 0 && w.file_size > p->body_start ? (w.file_size - p->body_start) / per_tick : 0;
        printf("duration %s (%lld ticks of records)\nblocks 0 (one record per rider per tick)\ntext lines 0\n",
               time_text(ticks).c_str(), (long long)ticks);
    }
    demo_close();
    return status;
}

// Older versions pass when the body is a whole number of ticks. Version 6 must pass the forward
// walk and then the backward walk, and any problem ends with exit status 1.
static int demo_check(const char *file) {
    std::string error;
    if (!open_demo(file, &error)) return fail(error);
    const DemoPlayer *p = &g_demo_player;
    DemoWalk w;
    w.file_size = file_size_of(p->in);
    if (p->header.version != 6) {
        int bytes = p->header.version == 4 ? STATE_RECORD_V4_BYTES : STATE_RECORD_BYTES;
        int64_t per_tick = (int64_t)bytes * p->header.riders, body = (int64_t)w.file_size - p->body_start;
        demo_close();
        // Example: with 640 bytes a tick, a 64,100-byte body ends 100 bytes into a tick.
        if (per_tick > 0 && body % per_tick != 0)
            return fail("demo check: " + std::string(file) + ": the records end " + std::to_string(body % per_tick) +
                        " bytes into a tick");
        printf("ok: version %d, %lld ticks of records\n", p->header.version, per_tick ? (long long)(body / per_tick) : 0LL);
        return 0;
    }
    walk_forward(p->in, p, &w);
    // The backward walk compares against a clean forward walk, so it is skipped after any forward
    // problem.
    std::string back = w.problem.empty() ? walk_backward(p->in, w) : "";
    demo_close();
    if (!w.problem.empty()) return fail("demo check: " + std::string(file) + ": " + w.problem);
    if (!back.empty()) return fail("demo check: " + std::string(file) + ": " + back);
    printf("ok: %zu blocks forward and back, %u bytes\n", w.blocks.size(), (unsigned)w.file_size);
    return 0;
}

// argv starts at the subcommand: argv[0] is "info" or "check" and argv[1] the file; anything else
// prints the usage and returns 1.
int tool_demo(int argc, char **argv) {
    if (argc != 2) {
        fputs(k_demo_help, stderr);
        return 1;
    }
    if (strcmp(argv[0], "info") == 0) return demo_info(argv[1]);
    if (strcmp(argv[0], "check") == 0) return demo_check(argv[1]);
    fputs(k_demo_help, stderr);
    return 1;
}

// --- bench demo -----------------------------------------------------------------------

const char *const k_bench_demo_help =
    "usage: quorvin-tool bench demo [--track NAME] [--robots N] [--minutes M] [--out FILE]\n"
    "  Records a race of N robots (default 40) for M minutes of race time (default 10) on\n"
    "  the track (default vovezuzize) into FILE (default a temporary file), then times in\n"
    "  one run: reading the demo through, playing it to its end, seeking back 60 s from\n"
    "  the end, and seeking to the start. Reports the file size per minute and per rider,\n"
    "  and last \"seek ms: back B, start S\".\n";

// Records a robot race into a demo, then reads it through, plays it and seeks in it, printing the
// times. Options come in pairs: --robots must be 1 to 40 and --minutes above 0 and up to 60,
// otherwise the tool fails naming the option.
int tool_bench_demo(int argc, char **argv) {
    std::string track = "vovezuzize", out;
    int robots = 40;
    double minutes = 10;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            fputs(k_bench_demo_help, stdout);
            return 0;
        }
        if (i + 1 >= argc) return fail("bench: " + opt + " needs a value");
        const char *v = argv[++i];
        if (opt == "--track") track = v;
        else if (opt == "--out") out = v;
        else if (opt == "--robots" && sscanf(v, "%d", &robots) == 1 && robots >= 1 && robots <= 40) continue;
        else if (opt == "--minutes" && sscanf(v, "%lf", &minutes) == 1 && minutes > 0 && minutes <= 60) continue;
        else return fail("bench: bad option " + opt + " " + v);
    }
    // Without --out, mkstemp makes a unique empty file from the template; only its path is kept,
    // and that file is removed at the end.
    char temp[] = "/tmp/quorvin-bench-XXXXXX";
    bool own = out.empty();
    if (own) {
        int fd = mkstemp(temp);
        if (fd < 0) return fail("bench: can't make a temporary file");
        close(fd);
        out = temp;
    }
    if (!physics_init()) return fail("bench: the physics library is not built in double precision");
    settings_init_defaults();

    // Slots from index robots onward stay 0; only the first robots slots race.
    int types[RACE_SLOTS] = {};
    for (int i = 0; i < robots; i++) types[i] = SLOT_ROBOT;
    RaceOptions o = {};
    o.laps = 1000;
    o.skill = 2;
    o.track = track.c_str();
    o.reload = true;
    o.update_method = TERRAIN_UPDATE_SOFTWARE;
    o.record = true;
    o.record_path = out.c_str();
    int status = 0;
    if (!race_reset(types, &o) || !demo_recording()) {
        status = fail("bench: can't start the race on " + track + " recording into " + out);
    } else {
        // Records a fixed span of race time past the start tick: 10 minutes is 600 *
        // TICKS_PER_SECOND ticks after start_tick.
        int32_t end = g_race.start_tick + (int32_t)(minutes * 60 * TICKS_PER_SECOND);
        double t0 = zolm_time_seconds();
        while (g_race.tick < end) race_step();
        double record_s = zolm_time_seconds() - t0;
        // Read before race_free, so the figures are those of the finished recording.
        int64_t bytes = g_demo_recorder.bytes, blocks = g_demo_recorder.blocks;
        race_free();
        FILE *f = fopen(out.c_str(), "rb");
        long size = 0;
        if (f) {
            fseek(f, 0, SEEK_END);
            size = ftell(f);
            fclose(f);
        }
        // Counted from tick 0, so the ticks before the start are included in the per-minute
        // figures.
        double race_minutes = end / (double)TICKS_PER_SECOND / 60;
        printf("recorded %d robots, %.1f minutes of race (%lld blocks) in %.1f s\n", robots, race_minutes,
               (long long)blocks, record_s);
        printf("file: %ld bytes (blocks %lld), %.0f KB a minute, %.1f KB a minute a rider\n", size, (long long)bytes,
               size / race_minutes / 1024, size / race_minutes / robots / 1024);

        // Reading through: the reader alone, every tick's read-ahead.
        t0 = zolm_time_seconds();
        if (demo_open(out.c_str())) {
            for (int i = 0; i < robots; i++) demo_give_slot(i);
            // Feeds every tick from 0 to end to the reader. demo_play_tick may move tick forward,
            // and now becomes one past the larger of the two, so the loop always advances.
            for (int32_t now = 0; now <= end;) {
                int32_t tick = now;
                demo_play_tick(&tick, false);
                now = (tick > now ? tick : now) + 1;
            }
        }
        double read_s = zolm_time_seconds() - t0;
        demo_close();
        history_clear();

        // Played to its end, then the seeks.
        int empty[RACE_SLOTS] = {};
        RaceOptions play = {};
        play.playback = true;
        play.demo = out.c_str();
        play.laps = 10;
        play.update_method = TERRAIN_UPDATE_SOFTWARE;
        // A playback race with no local slots replays the file just written.
        if (!race_reset(empty, &play) || !demo_playing()) {
            status = fail("bench: can't play " + out);
        } else {
            t0 = zolm_time_seconds();
            while (g_race.tick < end - 128) race_step();
            double play_s = zolm_time_seconds() - t0;
            t0 = zolm_time_seconds();
            playback_seek(-60, false);
            double back_s = zolm_time_seconds() - t0;
            int32_t after_back = g_race.tick;
            t0 = zolm_time_seconds();
            // Seeks back by the current tick expressed in seconds, which aims at the start; the
            // tick reached is printed below.
            playback_seek(-(float)g_race.tick / TICKS_PER_SECOND, false);
            double start_s = zolm_time_seconds() - t0;
            printf("reading through: %.3f s (%.2f us a tick)\n", read_s, 1e6 * read_s / end);
            printf("playing through: %.2f s, %.1fx real time\n", play_s, (end - 128) / (double)TICKS_PER_SECOND / play_s);
            printf("seek back 60 s: to tick %d of %d; seek to the start: to tick %d\n", (int)after_back, (int)end - 128,
                   (int)g_race.tick);
            printf("seek ms: back %.2f, start %.2f\n", 1e3 * back_s, 1e3 * start_s);
        }
    }
    // Runs on every path once the options have parsed, and the temporary file is removed only when
    // this run made it.
    race_free();
    shapes_free();
    physics_shutdown();
    settings_free();
    if (own) remove(out.c_str());
    return status;
}
