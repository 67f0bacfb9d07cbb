// The riding-lines reader on arbitrary bytes, then pruning, the plan, the
// writer and the reader again. Whatever the bytes, nothing may crash, read
// past a buffer or take memory the file does not fill, and the store must
// hold what the auto pilot relies on: each slot empty or with 1 to
// LINE_MAX_POINTS finite points and an id, statistics clamped. A written
// store reads back with the same lines.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/vfs.h"
#include "files/vfs_internal.h"
#include "fuzz_memory_file.h"
#include "robots/lines.h"
#include "track/gates.h"

enum { FUZZ_INPUT_MAX = 1 << 18 };

static void check_store() {
    for (int e = 0; e < lines_segment_count(); e++) {
        const RidingLine *seg = line_segment(e);
        for (int i = 0; i < LINE_SLOTS; i++) {
            const RidingLine *l = &seg[i];
            fuzz_check(l->point_count >= 0 && l->point_count <= LINE_MAX_POINTS, "point count", e);
            fuzz_check((l->point_count > 0) == (l->points != nullptr), "points", e);
            for (int k = 0; k < l->point_count; k++) {
                const LinePoint *p = &l->points[k];
                fuzz_check(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z) &&
                               std::isfinite(p->speed) && std::isfinite(p->lean),
                           "finite point", e);
            }
            fuzz_check(l->point_count == 0 || l->id >= 1, "id", e);
            fuzz_check(l->follow_count >= 0 && l->follow_count <= 65535, "follow count", e);
            fuzz_check(l->failure_count >= 0 && l->failure_count <= 65535, "failure count", e);
            fuzz_check(l->two_segment_time_sum >= 0 && l->two_segment_time_sum <= 100000000, "sum", e);
        }
    }
}

static int held() {
    int n = 0;
    for (int e = 0; e < lines_segment_count(); e++) {
        for (int i = 0; i < LINE_SLOTS; i++) n += line_segment(e)[i].point_count > 0;
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > FUZZ_INPUT_MAX) return 0;
    // The first two bytes size the store: 1..4 switch points a lap list.
    memset(&g_gates, 0, sizeof g_gates);
    g_gates.gate_count = 1;
    g_gates.first_count = g_gates.first_switch_count = 1 + data[0] % 4;
    g_gates.normal_count = g_gates.normal_switch_count = 1 + data[1] % 4;
    lines_reset_store();
    VfsFile *f = fuzz_stream(data + 2, size - 2);
    if (!f) return 0;
    lines_read(f);
    vfs_close(f);
    check_store();
    lines_prune();
    lines_plan();
    check_store();
    int before = held();

    VfsFile *out = fuzz_scratch_stream();
    if (out) {
        lines_write(out);
        vfs_flush(out);
        vfs_seek(out, 0);
        lines_clear();
        lines_read(out);
        vfs_close(out);
        check_store();
        fuzz_check(held() == before, "written lines read back", before);
    }
    lines_free();
    return 0;
}
