// The demo reader on arbitrary bytes: the text part, then the blocks of
// version 6 or the per-tick records of versions 4 and 5. Every rider gets a
// slot; the reading runs over a stretch of ticks, with a seek back and the
// time-trial shift on every other input. Whatever the bytes: nothing is
// stored outside the riders' slots, the rings keep their ticks rising toward
// the head, the marks of the blocks read stay in file order, and a damaged
// size never makes the reader read or keep more than a block can hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_memory_file.h"
#include "replay/demo.h"
#include "replay/history.h"

static void check_rings(int riders) {
    for (int s = 0; s < HISTORY_SLOTS; s++) {
        const RiderHistory &h = g_rider_history[s];
        fuzz_check(h.head >= 0 && h.head < HISTORY_LENGTH && h.pending >= 0 && h.pending <= HISTORY_LENGTH, "ring", s);
        int64_t newer = INT64_MAX;
        int held = 0;
        for (int k = 0; k < HISTORY_LENGTH; k++) {
            int32_t t = h.ticks[(h.head - k + HISTORY_LENGTH) % HISTORY_LENGTH];
            if (t < 0) break;
            fuzz_check(t < newer, "ticks not rising toward the head", s);
            newer = t;
            held++;
        }
        fuzz_check(held == 0 || s < riders, "a record outside the riders' slots", s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool isolated = false;
    if (!isolated) {
        fuzz_isolate_files();
        isolated = true;
    }
    if (size > 1 << 20) return 0;
    history_clear();
    VfsFile *in = fuzz_stream(data, size);
    if (!in || !demo_open_stream(in, "fuzz")) return 0;
    const DemoPlayer &p = g_demo_player;
    fuzz_check(p.header.version >= 4 && p.header.version <= 6, "version", p.header.version);
    fuzz_check(p.header.riders >= 0 && p.header.riders <= DEMO_RIDERS_MAX, "riders", p.header.riders);
    int riders = 0;
    while (demo_give_slot(riders)) riders++;
    fuzz_check(riders == p.header.riders, "slots given", riders);
    bool time_trial = size % 2 == 1;
    int32_t now = time_trial ? 38400 : 0;
    for (int k = 0; k < 400; k++) {
        int32_t before = now;
        demo_play_tick(&now, time_trial);
        fuzz_check(!time_trial || now == before, "the ghost moved the clock", now);
        now++;
        if (k == 300) {
            demo_play_seek(now / 2);
            history_clear();
            now = now / 2;
        }
    }
    check_rings(riders);
    for (int i = 1; i < p.mark_count; i++) fuzz_check(p.marks[i].position > p.marks[i - 1].position, "marks", i);
    demo_close();
    return 0;
}
