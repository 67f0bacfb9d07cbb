// The line store and the bookkeeping at the timing gates: recording four
// points a second, cancelling a segment with a fall, offering a clean
// segment's line at the next switch point, blame and credit. Costs, chains
// and the plan are in lines_cost.cpp, the file in lines_file.cpp.
#include "robots/lines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "bike/rider.h"
#include "common/debug.h"
#include "common/memory.h"
#include "common/tick.h"
#include "platform/log.h"
#include "robots/autopilot.h"
#include "track/gates.h"

// loaded_skill starts at -1 so the store reads as never loaded, and slots stays null until
// lines_reset_store sizes the store from the gate table.
LineStore g_lines = {nullptr, 0, 0, 0, {nullptr, nullptr, nullptr}, -1, false, false};

static const int32_t k_picked_never = -1000000;
static const int k_record_period = 32;    // ticks between recorded points: four a second

// The timing gates reach this file only through g_gate_hooks, so until this runs none of these
// functions is called.
void lines_install() {
    g_gate_hooks.tables_reset = lines_reset_store;
    g_gate_hooks.record_tick = line_record_tick;
    g_gate_hooks.canceled_mark = line_canceled_mark;
    g_gate_hooks.switch_passage = line_switch_passage;
    g_gate_hooks.finish_slowdown = line_finish_slowdown;
}

// --- the store ------------------------------------------------------------------

void line_empty(RidingLine *line) {
    // The points are freed before the memset because the memset drops the pointer.
    free(line->points);
    memset(line, 0, sizeof *line);
    // The times are LINE_NO_TIME rather than 0, so line_credit's "smaller than" tests take the
    // first credited time as the minimum.
    line->segment_time = line->two_segment_time = LINE_NO_TIME;
    line->min_segment_time = line->min_two_segment_time = LINE_NO_TIME;
    line->last_picked = k_picked_never;
}

// This is 0 when there is no store, so lines_clear and lines_forget_picks loop over nothing after
// lines_free or a refused reset.
int lines_segment_count() { return g_lines.slots ? g_lines.first_segments + g_lines.normal_segments : 0; }

void lines_clear() {
    int n = lines_segment_count() * LINE_SLOTS;
    for (int i = 0; i < n; i++) line_empty(&g_lines.slots[i]);
    for (int32_t *plan : g_lines.plan) {
        // A plan entry of 0 means no line, so zeroing a plan empties it and keeps its allocation.
        if (plan) memset(plan, 0, (size_t)lines_segment_count() * sizeof *plan);
    }
}

void lines_free() {
    // Clearing first frees each slot's points while the slot array still exists.
    lines_clear();
    free(g_lines.slots);
    g_lines.slots = nullptr;
    for (int32_t *&plan : g_lines.plan) {
        free(plan);
        plan = nullptr;
    }
    g_lines.first_segments = g_lines.normal_segments = 0;
    g_lines.next_id = 0;
}

void lines_reset_store() {
    lines_free();
    int fs = g_gates.first_switch_count, ls = g_gates.normal_switch_count;
    // Without timing, without at least one switch point in each lap list, or above
    // LINE_SEGMENTS_MAX, slots stays null, and the functions here treat that as no store.
    if (!gates_timed() || fs < 1 || ls < 1 || fs + ls > LINE_SEGMENTS_MAX) return;
    int n = fs + ls;
    g_lines.slots = (RidingLine *)mem_calloc((size_t)n * LINE_SLOTS, sizeof(RidingLine));
    for (int32_t *&plan : g_lines.plan) plan = (int32_t *)mem_calloc((size_t)n, sizeof(int32_t));
    g_lines.first_segments = fs;
    g_lines.normal_segments = ls;
    // calloc leaves every time at 0, so the slots are cleared to get LINE_NO_TIME and the
    // never-picked sentinel.
    lines_clear();
}

int line_store_index(int k) {
    int fs = g_lines.first_segments, ls = g_lines.normal_segments;
    if (!g_lines.slots || k < 0) return -1;
    // First-lap segments map one to one, and later segment numbers wrap over the normal segments.
    // With Fs 3 and Ls 5, k 10 gives 3 + 7 % 5 = 5, and k 8 gives 3 again. ls is at least 1
    // whenever slots exist.
    return k < fs ? k : fs + (k - fs) % ls;
}

RidingLine *line_segment(int e) {
    if (!g_lines.slots || e < 0 || e >= lines_segment_count()) return nullptr;
    // A segment's slots lie side by side, LINE_SLOTS to a segment, in one array.
    return &g_lines.slots[(size_t)e * LINE_SLOTS];
}

// Only switch points strictly before progress are counted, so passing one raises the number by
// one.
int line_segment_number(int progress) {
    int k = 0;
    for (int p = 0; p < progress; p++) {
        if (gate_is_switch_point(p)) k++;
    }
    return k;
}

void lines_forget_picks() {
    int n = lines_segment_count() * LINE_SLOTS;
    for (int i = 0; i < n; i++) g_lines.slots[i].last_picked = k_picked_never;
}

static RidingLine *line_find(int k, int32_t id) {
    RidingLine *s = line_segment(line_store_index(k));
    // Id 0 means nothing was followed. Empty slots also hold id 0 after the memset, so 0 must
    // never be searched for.
    if (!s || id == 0) return nullptr;
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (s[i].id == id) return &s[i];
    }
    return nullptr;
}

void line_blame(int k, int32_t id) {
    RidingLine *l = line_find(k, id);
    if (l) l->failure_count++;
}

void line_credit(int k, int32_t id, int32_t segment_time, int32_t two_segment_time) {
    RidingLine *l = line_find(k, id);
    if (!l) return;
    l->follow_count++;
    if (segment_time < l->min_segment_time) l->min_segment_time = segment_time;
    if (two_segment_time < l->min_two_segment_time) l->min_two_segment_time = two_segment_time;
    l->segment_time_sum += segment_time;
    l->two_segment_time_sum += two_segment_time;
}

// --- recording ------------------------------------------------------------------

void line_buffers_clear(BikeState *bike) {
    // Only the counts are reset; each buffer keeps its allocation.
    for (LinePoints &buffer : bike->line_buffers) buffer.count = 0;
    bike->line_canceled = 0;
}

static void buffer_append(LinePoints *buffer, const LinePoint *p) {
    if (buffer->count == buffer->capacity) {
        int capacity = buffer->capacity ? 2 * buffer->capacity : 16;
        LinePoint *grown = (LinePoint *)realloc(buffer->points, (size_t)capacity * sizeof *grown);
        // On a failed realloc the old block and count stay valid, so only this point is lost.
        if (!grown) return;   // the point is dropped
        buffer->points = grown;
        buffer->capacity = capacity;
    }
    buffer->points[buffer->count++] = *p;
}

static void frame_point(BikeState *bike, LinePoint *out) {
    // A replayed rider's wheels were set from its history, not simulated:
    // their ground data is found afresh (the roost emitter does so only
    // while it has particles to throw), or every point would read airborne.
    if (!bike_is_active(bike)) {
        for (WheelState &w : bike->wheels) wheel_refresh_contact(&w);
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    float speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    bool airborne = bike->wheels[0].contact_depth <= 0 && bike->wheels[1].contact_depth <= 0;
    out->x = (float)p[0], out->y = (float)p[1], out->z = (float)p[2];
    // A negative speed marks that both wheels are out of contact, so readers take fabs to get the
    // magnitude.
    out->speed = airborne ? -speed : speed;
    out->lean = bike_lean_angle(bike);
}

// The ring of followed lines blames its entry of segment number k and
// forgets it.
static void blame_followed(BikeState *bike, int k) {
    // The ring has four entries, so segments k and k + 4 share one.
    int32_t *entry = &bike->followed_lines[k & 3];
    line_blame(k, *entry);
    *entry = 0;
}

void line_record_tick(BikeState *bike, GateProgress *rider, int32_t tick) {
    if (!bike || rider->finished) return;
    int k = line_segment_number(rider->progress);
    // Only personality 0 records, one point every 32nd tick, into the buffer of the segment's
    // parity. A segment's points wait there until the switch point after the next one, when its
    // two-segment time is known.
    if (bike->personality == 0 && tick % k_record_period == 0) {
        LinePoint p;
        frame_point(bike, &p);
        buffer_append(&bike->line_buffers[k & 1], &p);
    }
    if (rider->fallen != 1) return;
    // fallen 1 is a new fall; setting it to 2 handles each fall once.
    rider->fallen = 2;
    if (bike->personality == 0) return;
    blame_followed(bike, k);
    // The robot also blames the line of the previous position's segment when it passed that
    // position less than a second before the fall.
    int last = rider->progress - 1;
    if (last >= 0 && last < rider->log_count && rider->log[last] >= 0 &&
        tick - rider->log[last] < TICKS_PER_SECOND)
        blame_followed(bike, line_segment_number(last));
    memset(bike->followed_lines, 0, sizeof bike->followed_lines);
}

void line_canceled_mark(BikeState *bike, const GateProgress *rider) {
    if (!bike) return;
    // Setting the bit of the current segment's parity makes line_offer refuse that buffer. The bit
    // is cleared when the buffer is reused.
    bike->line_canceled |= (uint8_t)(1 << (line_segment_number(rider->progress) & 1));
}

// --- the passage of a switch point ----------------------------------------------

// Every log entry from max(a, 0) to b exists and is not skipped.
static bool stretch_clean(const GateProgress *rider, int a, int b) {
    for (int p = a < 0 ? 0 : a; p <= b; p++) {
        // A log entry of -1 marks a skipped position, and a position past log_count counts as not
        // reached.
        if (p >= rider->log_count || rider->log[p] == -1) return false;
    }
    return true;
}

static int32_t logged(const GateProgress *rider, int position) {
    // Out-of-range positions and entries not above 0 read as 0; with no earlier switch point, pos0
    // is -1 and t0 is 0.
    return position >= 0 && position < rider->log_count && rider->log[position] > 0 ? rider->log[position] : 0;
}

// The switch-point position before position p, or -1.
static int switch_before(int p) {
    for (int q = p - 1; q >= 0; q--) {
        if (gate_is_switch_point(q)) return q;
    }
    return -1;
}

static bool lines_equal(const RidingLine *line, const LinePoints *buffer) {
    if (line->point_count != buffer->count) return false;
    for (int i = 0; i < buffer->count; i++) {
        const LinePoint *a = &line->points[i], *b = &buffer->points[i];
        float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
        // Points match when their speeds differ by at most 1/16 and their positions by at most
        // 1/16 ft (a squared distance of 1/256).
        if (fabsf(a->speed - b->speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 1.0f / 256) return false;
    }
    return true;
}

static double average(int32_t sum, int32_t count) { return count > 0 ? (double)sum / count : 0.0; }

// Offers the line of segment number s - 1 (in its recording buffer) to its
// segment, with the ticks of the three switch points around it.
static void line_offer(BikeState *bike, int s, int32_t t0, int32_t t1, int32_t t2) {
    // Segment s - 1 ends at the previous switch point, so t1 - t0 is its own time and t2 - t0 also
    // covers the segment after it.
    int e = line_store_index(s - 1);
    RidingLine *seg = line_segment(e);
    LinePoints *buffer = &bike->line_buffers[(s - 1) & 1];
    if (!seg) return;
    if (buffer->count == 0 || (bike->line_canceled & (1 << ((s - 1) & 1)))) {
        if (g_debug_level >= 1) zolm_log("auto pilot: %d canceled\n", e);
        return;
    }
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (seg[i].point_count > 0 && lines_equal(&seg[i], buffer)) {
            if (g_debug_level >= 1) zolm_log("auto pilot: %d rejected (duplicate)\n", e);
            return;
        }
    }
    int slot = -1;
    for (int i = 0; i < LINE_SLOTS && slot < 0; i++) {
        if (seg[i].point_count == 0) slot = i;
    }
    // With no empty slot, line_evict_pick chooses the slot to give up, and -1 leaves the store
    // unchanged.
    if (slot < 0) slot = line_evict_pick(e);
    if (slot < 0) return;
    RidingLine *old = &seg[slot];
    int32_t two = t2 - t0;
    // The slot is replaced only when its score is at least 5/4 of the new two-segment time. With
    // two at 800 ticks, a score of 1000 is replaced and 999 is kept. The product is taken in 64
    // bits.
    if (line_score(old) < (int32_t)((5 * (int64_t)two) / 4)) {
        if (g_debug_level >= 1) zolm_log("auto pilot: %d rejected (too slow)\n", e);
        return;
    }
    if (g_debug_level >= 1) {
        zolm_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", e,
                 old->segment_time * TICK, old->two_segment_time * TICK, old->follow_count, old->failure_count,
                 average(old->segment_time_sum, old->follow_count) * TICK,
                 average(old->two_segment_time_sum, old->follow_count) * TICK, (t1 - t0) * TICK, two * TICK);
    }
    // The points are copied because the buffer stays the bike's and is reused.
    LinePoint *copy = (LinePoint *)mem_alloc((size_t)buffer->count * sizeof *copy);
    memcpy(copy, buffer->points, (size_t)buffer->count * sizeof *copy);
    // last_picked survives line_empty, so a replaced slot keeps its pick time.
    int32_t last_picked = old->last_picked;
    line_empty(old);
    old->points = copy;
    old->point_count = buffer->count;
    old->segment_time = t1 - t0;
    old->two_segment_time = two;
    old->last_picked = last_picked;
    // The first line offered gets id 1, leaving 0 for none.
    old->id = ++g_lines.next_id;
}

// A robot is on its line when its frame lies within 4 ft of the line
// through the path points either side of it and it is not more than 1/15
// faster than one of them.
static bool line_on_path(const BikeState *bike) {
    int i = (int)floor(path_position(bike));
    // i is the floor of the path position and the segment runs from point i - 1 to point i; below
    // 1 or at path.count there is no such segment.
    if (i < 1 || i >= bike->path.count) return false;
    const LinePoint *a = &bike->path.points[i - 1], *b = &bike->path.points[i];
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    double ab[3] = {b->x - a->x, b->y - a->y, b->z - a->z}, ap[3] = {p[0] - a->x, p[1] - a->y, p[2] - a->z};
    double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // t is not clamped, so the distance is to the infinite line through a and b; a zero-length
    // segment measures from a.
    double t = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0.0;
    double off2 = 0;
    for (int k = 0; k < 3; k++) off2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // 16 is 4 ft squared and 0.9375 is 15/16; fabs undoes the airborne sign.
    return off2 <= 16 && (0.9375 * speed <= fabs(a->speed) || 0.9375 * speed <= fabs(b->speed));
}

void line_finish_slowdown(BikeState *bike) {
    if (!bike || bike->personality == 0) return;
    int first = (int)floor(path_position(bike));
    if (first < 0) first = 0;
    int n = bike->path.count - first;
    // Each speed from the current point to the path's end is scaled from 1 down to 0.25 + 0.75 /
    // n, so with n = 4 the factors are 1, 0.8125, 0.625 and 0.4375. A position past the end makes
    // n 0 or less, and nothing changes.
    for (int m = 0; m < n; m++) bike->path.points[first + m].speed *= (float)(n - m) / n * 0.75f + 0.25f;
}

void line_switch_passage(BikeState *bike, const GateProgress *rider, int position, int scan_offset) {
    if (!bike) return;
    int s = line_segment_number(position);
    int pos2 = position, pos1 = switch_before(pos2), pos0 = pos1 >= 0 ? switch_before(pos1) : -1;
    int32_t t0 = logged(rider, pos0), t1 = logged(rider, pos1), t2 = logged(rider, pos2);
    if (bike->personality == 0) {
        // A passage with a nonzero scan_offset discards both buffers instead of offering them.
        if (scan_offset != 0) {
            line_buffers_clear(bike);
            return;
        }
        if (s > 0 && g_lines.slots && stretch_clean(rider, pos0, pos2)) line_offer(bike, s, t0, t1, t2);
        // The buffer just offered is the next segment's by parity.
        LinePoints *next = &bike->line_buffers[(s + 1) & 1];
        next->count = 0;
        bike->line_canceled &= (uint8_t)~(1 << ((s + 1) & 1));
        return;
    }
    // The robot blames this segment's ring entry when it is off its path, or when it is on its
    // path but a position between pos0 and pos1 was skipped. A clean run over both segments
    // credits the line of segment s - 1.
    if (s >= 1 && g_lines.slots) {
        if (line_on_path(bike)) {
            if (!stretch_clean(rider, pos0 + 1, pos1)) {
                blame_followed(bike, s);
                memset(bike->followed_lines, 0, sizeof bike->followed_lines);
            } else if (stretch_clean(rider, pos0, pos2)) {
                line_credit(s - 1, bike->followed_lines[(s - 1) & 3], t1 - t0, t2 - t0);
            }
        } else {
            blame_followed(bike, s);
            memset(bike->followed_lines, 0, sizeof bike->followed_lines);
        }
    }
    // Nonzero personalities never record, so clearing here only resets their buffers and bits.
    line_buffers_clear(bike);
}

// --- the realignment ------------------------------------------------------------

static bool next_gate_centre(const GateProgress *rider, float out[3]) {
    int gate = gate_at(rider->progress);
    if (gate < 0 || gate >= g_gates.gate_count) return false;
    const TimingGate *g = &g_gates.gates[gate];
    out[0] = g->x, out[1] = g->y, out[2] = g->z;
    return true;
}

// The line of segment number k with the smallest segment time among those
// holding points (the first on ties); none when there is none.
static const RidingLine *fastest_line(int k) {
    const RidingLine *seg = line_segment(line_store_index(k)), *best = nullptr;
    for (int i = 0; seg && i < LINE_SLOTS; i++) {
        if (seg[i].point_count > 0 && (!best || seg[i].segment_time < best->segment_time)) best = &seg[i];
    }
    return best;
}

static void point_out(const LinePoint *p, float out[3]) { out[0] = p->x, out[1] = p->y, out[2] = p->z; }

bool line_target_point(const BikeState *bike, const GateProgress *rider, float out[3]) {
    // A nonzero personality aims at its path target, or at the next gate's centre when the target
    // index is outside the path.
    if (bike->personality != 0) {
        if (bike->path_target >= 0 && bike->path_target < bike->path.count) {
            point_out(&bike->path.points[bike->path_target], out);
            return true;
        }
        return next_gate_centre(rider, out);
    }
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    int k = line_segment_number(rider->progress);
    // d counts segments ahead. Being nearest the last point of a line moves on to the next
    // segment's fastest line, and a third try falls back to the gate centre.
    for (int d = 0;; d++) {
        const RidingLine *line = fastest_line(k + d);
        if (!line || line->point_count < 2 || d > 1) return next_gate_centre(rider, out);
        int nearest = 0;
        double best = -1;
        for (int i = 0; i < line->point_count; i++) {
            const LinePoint *p = &line->points[i];
            double dx = p->x - pos[0], dy = p->y - pos[1], dz = p->z - pos[2], d2 = dx * dx + dy * dy + dz * dz;
            if (best < 0 || d2 < best) best = d2, nearest = i;
        }
        if (nearest == line->point_count - 1) continue;
        // Four points ahead is one second at four points a second. Past the end the count carries
        // into the next segment's fastest line and is clamped to its last point: with 10 points
        // and nearest 8, ahead is 12, giving the next line's point 2. With no next line the
        // function returns false.
        int ahead = nearest + 4;
        if (ahead < line->point_count) {
            point_out(&line->points[ahead], out);
            return true;
        }
        const RidingLine *next = fastest_line(k + d + 1);
        if (!next || next->point_count <= 0) return false;
        int i = ahead - line->point_count;
        point_out(&next->points[i < next->point_count - 1 ? i : next->point_count - 1], out);
        return true;
    }
}
