// The lines file of a track and skill ("lines_novice", "lines_amateur",
// "lines_expert" in the track's directory): "ct03" and the segment count,
// then per segment its lines, each nine statistics and its points.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/debug.h"
#include "common/memory.h"
#include "files/vfs.h"
#include "platform/log.h"
#include "robots/lines.h"
#include "track/content.h"

static const int32_t k_sum_max = 100000000, k_count_max = 65535;

const char *line_skill_file(int skill) {
    static const char *const k_files[LINE_SKILLS] = {"lines_novice", "lines_amateur", "lines_expert"};
    return skill >= 0 && skill < LINE_SKILLS ? k_files[skill] : nullptr;
}

// Halves the follow count (keeping the averages) and the failure count
// while the statistics are too large, then clamps them.
static void line_normalise(RidingLine *l) {
    for (int pass = 0; pass < 16; pass++) {
        if (l->two_segment_time_sum <= k_sum_max && l->follow_count <= k_count_max && l->failure_count <= k_count_max)
            break;
        int32_t h = l->follow_count / 2;
        if (h > 0) {
            l->segment_time_sum = h * (l->segment_time_sum / l->follow_count);
            l->two_segment_time_sum = h * (l->two_segment_time_sum / l->follow_count);
            l->follow_count = h;
        }
        l->failure_count /= 2;
    }
    if (l->segment_time_sum > k_sum_max) l->segment_time_sum = k_sum_max;
    if (l->two_segment_time_sum > k_sum_max) l->two_segment_time_sum = k_sum_max;
    if (l->follow_count > k_count_max) l->follow_count = k_count_max;
    if (l->failure_count > k_count_max) l->failure_count = k_count_max;
}

// One line's statistics and points into slot (none: read and dropped).
// False when the line could not be read; the rest of the file is not read
// then.
static bool line_read(VfsFile *f, RidingLine *slot) {
    int32_t v[9];
    if (vfs_scanf(f, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) !=
        9)
        return false;
    int count = v[0];
    if (count < 0 || count > LINE_MAX_POINTS) return false;
    // Points are read in chunks so a count the file does not back cannot
    // take memory it does not fill.
    LinePoint *points = nullptr;
    int capacity = 0, read = 0;
    bool ok = true;
    while (read < count) {
        if (read == capacity) {
            int grown = capacity ? 2 * capacity : 64;
            if (grown > count) grown = count;
            points = (LinePoint *)mem_realloc(points, (size_t)grown * sizeof *points);
            capacity = grown;
        }
        LinePoint *p = &points[read];
        if (vfs_scanf(f, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) != 5) {
            ok = false;
            break;
        }
        const float values[5] = {p->x, p->y, p->z, p->speed, p->lean};
        for (float x : values) ok = ok && std::isfinite(x) && fabsf(x) < 1e7f;
        if (!ok) break;
        read++;
    }
    if (!ok || !slot) {
        // A point that does not read leaves the slot without a line, and
        // nothing after it can be trusted.
        free(points);
        if (slot) line_empty(slot);
        return ok;
    }
    line_empty(slot);
    slot->points = points;
    slot->point_count = count;
    slot->segment_time = v[1];
    slot->two_segment_time = v[2];
    slot->follow_count = v[3] > 0 ? v[3] : 0;
    slot->min_segment_time = v[4];
    slot->min_two_segment_time = v[5];
    slot->segment_time_sum = v[6] > 0 ? v[6] : 0;
    slot->two_segment_time_sum = v[7] > 0 ? v[7] : 0;
    slot->failure_count = v[8] > 0 ? v[8] : 0;
    slot->id = ++g_lines.next_id;
    line_normalise(slot);
    return true;
}

bool lines_read(VfsFile *f) {
    int segments = 0;
    if (!f || !g_lines.slots || vfs_scanf(f, "ct03 %d ", &segments) != 1 || segments != lines_segment_count())
        return false;
    for (int e = 0; e < segments; e++) {
        int lines = 0;
        if (vfs_scanf(f, " %d ", &lines) != 1 || lines < 0) break;
        RidingLine *seg = line_segment(e);
        for (int i = 0; i < lines; i++) {
            if (!line_read(f, i < LINE_SLOTS ? &seg[i] : nullptr)) return true;
        }
        if (g_debug_level >= 1) zolm_log("%d: %d\n", e, lines);
    }
    return true;
}

bool lines_write(VfsFile *f) {
    bool ok = vfs_printf(f, "ct03 %d\n", lines_segment_count()) > 0;
    for (int e = 0; e < lines_segment_count(); e++) {
        const RidingLine *seg = line_segment(e);
        int held = 0;
        for (int i = 0; i < LINE_SLOTS; i++) held += seg[i].point_count > 0;
        ok = vfs_printf(f, "%d\n", held) > 0 && ok;
        for (int i = 0; i < LINE_SLOTS; i++) {
            const RidingLine *l = &seg[i];
            if (l->point_count <= 0) continue;
            ok = vfs_printf(f, "%d %d %d %d %d %d %d %d %d\n", l->point_count, l->segment_time, l->two_segment_time,
                            l->follow_count, l->min_segment_time, l->min_two_segment_time, l->segment_time_sum,
                            l->two_segment_time_sum, l->failure_count) > 0 &&
                 ok;
            for (int k = 0; k < l->point_count; k++) {
                const LinePoint *p = &l->points[k];
                ok = vfs_printf(f, "[%f %f %f] %f %f\n", p->x, p->y, p->z, p->speed, p->lean) > 0 && ok;
            }
        }
    }
    return ok;
}

static bool lines_file_name(int skill, char *out, int size) {
    const char *file = line_skill_file(skill);
    if (!file || !g_track.name[0]) return false;
    int n = snprintf(out, (size_t)size, "@%s/%s", g_track.name, file);
    return n > 0 && n < size;
}

void lines_load(int skill) {
    g_lines.loaded_skill = skill;
    char name[VFS_PATH_MAX];
    if (!lines_file_name(skill, name, sizeof name)) return;
    VfsFile *f = vfs_open(name, "rb");
    if (f) {
        lines_read(f);
        vfs_close(f);
    }
    lines_prune();
    lines_plan();
}

static void write_stream(VfsFile *f, void *) { lines_write(f); }

void lines_save() {
    char name[VFS_PATH_MAX];
    if (!g_lines.learning || !g_lines.slots || !lines_file_name(g_lines.loaded_skill, name, sizeof name)) return;
    // Learning that cannot be written is lost; the old file stays.
    if (!vfs_write_atomic(name, write_stream, nullptr)) zolm_log("Can't write %s\n", name);
}
