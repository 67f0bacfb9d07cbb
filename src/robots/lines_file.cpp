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

// The rest of the text line the reader stands in.
static void skip_text_line(VfsFile *f) {
    int c;
    while ((c = vfs_getc(f)) >= 0 && c != '\n') {
    }
}

enum LineRead { LINE_READ_OK, LINE_READ_SKIPPED, LINE_READ_LOST };

// One line's statistics and points into slot (none: read and dropped).
// A point that does not read costs its own line only: the reader skips the
// rest of that text line (the file holds a point a line) and reads the
// line's remaining points to stay in step, and the slot keeps no line
// (LINE_READ_SKIPPED). Statistics that do not read leave nothing to count
// the points by: the rest of the file is not read (LINE_READ_LOST).
static LineRead line_read(VfsFile *f, RidingLine *slot) {
    int32_t v[9];
    if (vfs_scanf(f, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) !=
        9)
        return LINE_READ_LOST;
    int count = v[0];
    if (count < 0 || count > LINE_MAX_POINTS) return LINE_READ_LOST;
    // Points are read in chunks so a count the file does not back cannot
    // take memory it does not fill.
    LinePoint *points = nullptr;
    int capacity = 0, read = 0;
    bool ok = true;
    for (int k = 0; k < count; k++) {
        if (read == capacity) {
            int grown = capacity ? 2 * capacity : 64;
            if (grown > count) grown = count;
            points = (LinePoint *)mem_realloc(points, (size_t)grown * sizeof *points);
            capacity = grown;
        }
        LinePoint *p = &points[read];
        bool parsed = vfs_scanf(f, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) == 5;
        bool good = parsed;
        const float values[5] = {p->x, p->y, p->z, p->speed, p->lean};
        for (float x : values) good = good && std::isfinite(x) && fabsf(x) < 1e7f;
        if (!good) {
            // A point read whole but out of range has taken its text line;
            // one that did not parse stops inside it.
            if (!parsed) {
                int c = vfs_getc(f);
                if (c < 0) {
                    free(points);
                    if (slot) line_empty(slot);
                    return LINE_READ_LOST;
                }
                if (c != '\n') skip_text_line(f);
            }
            ok = false;
            continue;
        }
        if (ok) read++;
    }
    if (!ok || !slot) {
        free(points);
        if (slot) line_empty(slot);
        return ok ? LINE_READ_OK : LINE_READ_SKIPPED;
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
    return LINE_READ_OK;
}

bool lines_read(VfsFile *f) {
    int segments = 0;
    if (!f || !g_lines.slots || vfs_scanf(f, "ct03 %d ", &segments) != 1 || segments != lines_segment_count()) {
        g_lines.read_short = f != nullptr;
        return false;
    }
    for (int e = 0; e < segments; e++) {
        int lines = 0;
        if (vfs_scanf(f, " %d ", &lines) != 1 || lines < 0) {
            // A file that simply ends holds nothing more.
            if (vfs_getc(f) >= 0 || lines < 0) g_lines.read_short = true;
            break;
        }
        RidingLine *seg = line_segment(e);
        int slot = 0;
        for (int i = 0; i < lines; i++) {
            LineRead r = line_read(f, slot < LINE_SLOTS ? &seg[slot] : nullptr);
            if (r == LINE_READ_LOST) {
                g_lines.read_short = true;
                return true;
            }
            if (r == LINE_READ_SKIPPED) {
                g_lines.read_short = true;
                continue;
            }
            slot++;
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
    g_lines.read_short = false;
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
    // A file that did not read whole is kept as it was before the store
    // (which holds only what could be read) replaces it. Learning that
    // cannot be written is lost; the old file stays.
    if (g_lines.read_short) {
        if (!vfs_keep_backup(name)) {
            zolm_log("Can't keep a backup of %s; the lines learned are not written\n", name);
            return;
        }
        g_lines.read_short = false;
    }
    if (!vfs_write_atomic(name, write_stream, nullptr)) zolm_log("Can't write %s\n", name);
}
