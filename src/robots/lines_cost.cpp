// What a line is worth: its score for admission and eviction, its cost in
// each choosing mode, whether one line can follow another, the cheapest
// chains of lines over consecutive segments, the lap plan and the pruning of
// crowded segments.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/debug.h"
#include "common/memory.h"
#include "common/tick.h"
#include "platform/log.h"
#include "robots/lines.h"

// The penalty for failures, in ticks. line_score and line_cost both scale it by the share of tries
// that failed.
static const int32_t k_five_seconds = 5 * TICKS_PER_SECOND;

// Higher means worse. With no follows the score is 5/4 of two_segment_time, plus the whole penalty
// if any failure is recorded. Otherwise it is the failure share times the penalty plus the mean
// two-segment time. Example: 3 follows, 1 failure and a sum of 3000 give k_five_seconds / 4 +
// 1000. The 64-bit products keep large counts from overflowing.
int32_t line_score(const RidingLine *line) {
    int32_t count = line->follow_count, fails = line->failure_count;
    if (count < 1) return (int32_t)((5 * (int64_t)line->two_segment_time) / 4 + (fails > 0 ? k_five_seconds : 0));
    return (int32_t)((int64_t)fails * k_five_seconds / ((int64_t)count + fails) + line->two_segment_time_sum / count);
}

// Squared, so the caller's comparison with 4 means "within 2 units".
static float distance2(const LinePoint *a, const LinePoint *b) {
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Returns the held slot with the highest adjusted score. It returns -1 when the segment is missing
// or holds no line.
int line_evict_pick(int e) {
    RidingLine *seg = line_segment(e);
    if (!seg) return -1;
    int32_t score[LINE_SLOTS];
    int reliable = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        score[i] = line_score(&seg[i]);
        if (seg[i].point_count > 0) {
            bool alone = true;
            for (int k = 0; k < LINE_SLOTS && alone; k++) {
                // Another held line starting within 2 units (squared distance below 4) means this
                // line is not alone.
                if (k != i && seg[k].point_count > 0 && distance2(&seg[i].points[0], &seg[k].points[0]) < 4) alone = false;
            }
            // A line whose start has no such neighbour scores three quarters. This makes it less
            // likely to be picked, which keeps distinct lines in the segment.
            if (alone) score[i] = score[i] * 3 / 4;
        }
        // Counts slots with fewer failures than follows. An untried 0/0 slot does not count.
        if (seg[i].failure_count < seg[i].follow_count) reliable++;
    }
    int best = -1;
    for (int i = 0; i < LINE_SLOTS; i++) {
        if (seg[i].point_count <= 0) continue;
        // While fewer than 23 slots are reliable, reliable lines are protected and only the others
        // can be picked. From 23 on, any held line can be picked.
        if (reliable < 23 && seg[i].failure_count < seg[i].follow_count) continue;
        // Ties keep the lower slot.
        if (best < 0 || score[i] > score[best]) best = i;
    }
    return best;
}

int32_t line_cost(const RidingLine *line, int mode) {
    double count = line->follow_count, fails = line->failure_count;
    // Mode 3 ignores the times. It costs a line by how often it was tried, with failures counting
    // four times.
    if (mode == 3) {
        // More than five tries with failures above four times the follows makes the line
        // prohibitively dear.
        if (count + fails > 5 && 4 * count < fails) return 100000;
        int64_t n = (int64_t)line->follow_count + 4 * (int64_t)line->failure_count;
        if (n <= 0) return 0;
        int bits = 0;
        while (n > 0) bits++, n >>= 1;
        // The cost is the bit length of follows + 4·failures, plus 4, in thousands. Example: 3
        // follows and 1 failure give n = 7, 3 bits, cost 7000. A line never tried costs 0.
        return (bits + 4) * 1000;
    }
    // The number of follows each mode needs before it trusts the mean. Fewer follows, or a mode
    // outside 0–2, yields LINE_UNTESTED.
    static const int k_tested[3] = {5, 5, 1};
    static const double k_fail_weight[3] = {1.0, 1.1428572, 4.0};
    if (mode < 0 || mode > 2 || count < k_tested[mode]) return LINE_UNTESTED;
    double avg = line->segment_time_sum / count;
    // The failure share, weighted per mode and clamped to [0, 1], scales the penalty added to the
    // mean segment time. Example, mode 2 with 1 follow and 1 failure: 0.5·4 = 2 is clamped to 1,
    // so the full penalty is added.
    double f = fails / (count + fails) * k_fail_weight[mode];
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return (int32_t)(avg + f * k_five_seconds);
}

// Fits a circle in the x-z plane through the last three points. The caller must supply at least
// three; line_connects checks this.
void line_end_circle(const LinePoint *p, int count, double centre[2], double *radius) {
    const LinePoint *a = &p[count - 3], *b = &p[count - 2], *c = &p[count - 1];
    // The perpendicular bisectors of ab and bc meet at the centre.
    double m1[2] = {(a->x + b->x) / 2.0, (a->z + b->z) / 2.0}, d1[2] = {(double)b->x - a->x, (double)b->z - a->z};
    double m2[2] = {(b->x + c->x) / 2.0, (b->z + c->z) / 2.0}, d2[2] = {(double)c->x - b->x, (double)c->z - b->z};
    double cross = d1[0] * d2[1] - d1[1] * d2[0];
    // For collinear points the centre is put a million units out along the normal of ab, so the
    // circle is in effect a straight line. If a equals b, the normal defaults to the x axis.
    if (fabs(cross) <= 1e-6) {
        double len = sqrt(d1[0] * d1[0] + d1[1] * d1[1]);
        double nx = len > 0 ? -d1[1] / len : 1.0, nz = len > 0 ? d1[0] / len : 0.0;
        centre[0] = m1[0] + nx * 1000000;
        centre[1] = m1[1] + nz * 1000000;
    } else {
        // Points x with (x - m1).d1 = 0 and (x - m2).d2 = 0.
        double r1 = m1[0] * d1[0] + m1[1] * d1[1], r2 = m2[0] * d2[0] + m2[1] * d2[1];
        // Cramer's rule on the two bisector equations. cross is their determinant.
        centre[0] = (r1 * d2[1] - r2 * d1[1]) / cross;
        centre[1] = (d1[0] * r2 - d2[0] * r1) / cross;
    }
    // The radius is measured to the last point.
    double dx = c->x - centre[0], dz = c->z - centre[1];
    *radius = sqrt(dx * dx + dz * dz);
}

static double distance_from(const double o[2], const LinePoint *p) {
    double dx = p->x - o[0], dz = p->z - o[1];
    return sqrt(dx * dx + dz * dz);
}

// b may follow a only if all of these hold. a's final speed magnitude is at most 15 above b's
// first. b's first point lies within 2.5 of a's end circle. b's first two points lie at radii
// within 2 of each other, so b sets off along the circle rather than across it.
bool line_connects(const RidingLine *a, const RidingLine *b) {
    if (a->point_count < 3 || b->point_count < 2) return false;
    double o[2], r;
    line_end_circle(a->points, a->point_count, o, &r);
    const LinePoint *last = &a->points[a->point_count - 1], *b0 = &b->points[0], *b1 = &b->points[1];
    if (fabsf(last->speed) > fabsf(b0->speed) + 15) return false;
    // The inner bound is kept at or above 0 so that squaring a negative bound cannot let points
    // near the centre pass.
    double lo = r - 2.5 > 0 ? r - 2.5 : 0, hi = r + 2.5;
    double dx = b0->x - o[0], dz = b0->z - o[1], d2 = dx * dx + dz * dz;
    if (d2 < lo * lo || d2 > hi * hi) return false;
    return fabs(distance_from(o, b0) - distance_from(o, b1)) <= 2;
}

// A min-plus product over consecutive segments. On return m[j][i] is the cheapest chain that
// starts with line j of segment first and ends with line i of segment first+count. It sums the
// cost of each line except the last. When back is given, it receives count-1 tables, one per
// intermediate segment, holding the line chosen there. The statics make the function
// non-reentrant.
void line_chain(int first, int count, int mode, int32_t m[LINE_SLOTS][LINE_SLOTS], uint8_t *back) {
    static int32_t s_next[LINE_SLOTS][LINE_SLOTS];
    static int32_t s_cost[LINE_SLOTS];
    RidingLine *sa = line_segment(line_store_index(first)), *sb = line_segment(line_store_index(first + 1));
    for (int j = 0; j < LINE_SLOTS; j++) {
        int32_t cost = sa ? line_cost(&sa[j], mode) : LINE_NO_CHAIN;
        // Pairs that do not connect start at LINE_NO_CHAIN.
        for (int i = 0; i < LINE_SLOTS; i++) m[j][i] = sa && sb && line_connects(&sa[j], &sb[i]) ? cost : LINE_NO_CHAIN;
    }
    for (int n = first + 1; n < first + count; n++) {
        RidingLine *sn = line_segment(line_store_index(n)), *s1 = line_segment(line_store_index(n + 1));
        uint8_t *table = back ? back + (size_t)(n - first - 1) * LINE_SLOTS * LINE_SLOTS : nullptr;
        for (int k = 0; k < LINE_SLOTS; k++) s_cost[k] = sn ? line_cost(&sn[k], mode) : LINE_NO_CHAIN;
        for (int i = 0; i < LINE_SLOTS; i++) {
            bool reach[LINE_SLOTS];
            for (int k = 0; k < LINE_SLOTS; k++) reach[k] = sn && s1 && line_connects(&sn[k], &s1[i]);
            for (int j = 0; j < LINE_SLOTS; j++) {
                int64_t best = LINE_NO_CHAIN;
                int pick = LINE_SLOTS;
                for (int k = 0; k < LINE_SLOTS; k++) {
                    if (!reach[k]) continue;
                    // The sum is 64-bit so that two large costs cannot wrap. Because best starts
                    // at LINE_NO_CHAIN, no sum at or above it is taken, and pick stays LINE_SLOTS
                    // to mark "no path".
                    int64_t c = (int64_t)s_cost[k] + m[j][k];
                    if (c < best) best = c, pick = k;
                }
                s_next[j][i] = (int32_t)best;
                if (table) table[j * LINE_SLOTS + i] = (uint8_t)pick;
            }
        }
        // m is replaced only after the whole step, because every i reads all of m[j][k].
        memcpy(m, s_next, sizeof s_next);
    }
}

// The id written into the plan for a line: none unless tested five times.
static int32_t plan_id(int e, int slot) {
    const RidingLine *seg = line_segment(e);
    if (!seg || slot < 0 || slot >= LINE_SLOTS || seg[slot].follow_count < 5) return 0;
    return seg[slot].id;
}

// Follows the back-pointers of a chain from first over count segments with
// start j and end i, writing each segment's line into the plan.
static void plan_follow(int32_t *plan, const uint8_t *back, int first, int count, int j, int i) {
    int end = i;
    // Walks back from the last intermediate segment. The lines at both ends, j and i, are left for
    // the caller to write.
    for (int n = first + count - 1; n > first; n--) {
        int k = back[(size_t)(n - first - 1) * LINE_SLOTS * LINE_SLOTS + j * LINE_SLOTS + end];
        plan[line_store_index(n)] = k < LINE_SLOTS ? plan_id(line_store_index(n), k) : 0;
        // A LINE_SLOTS entry means no path. That segment gets 0 and the walk stops.
        if (k >= LINE_SLOTS) return;
        end = k;
    }
}

// For each mode, the normal lap is the cheapest closed chain over the normal segments, one that
// starts and ends on the same line f. The first lap is then the cheapest chain over the first
// segments that ends on f, so that it joins the normal lap. back is sized for the longer chain,
// and only count-1 tables are needed.
void lines_plan() {
    int fs = g_lines.first_segments, ls = g_lines.normal_segments;
    if (!g_lines.slots) return;
    static int32_t m[LINE_SLOTS][LINE_SLOTS];
    int most = fs > ls ? fs : ls;
    uint8_t *back = (uint8_t *)mem_alloc((size_t)(most > 1 ? most - 1 : 1) * LINE_SLOTS * LINE_SLOTS);
    for (int mode = 0; mode < LINE_PLAN_MODES; mode++) {
        int32_t *plan = g_lines.plan[mode];
        // Clearing the plan leaves every segment the walk does not reach with id 0.
        memset(plan, 0, (size_t)(fs + ls) * sizeof *plan);
        line_chain(fs, ls, mode, m, back);
        int f = 0;
        for (int j = 1; j < LINE_SLOTS; j++) {
            // Only the diagonal is a closed lap: the same line at both ends.
            if (m[j][j] < m[f][f]) f = j;
        }
        double normal_cost = m[f][f];
        // Without a closed lap there is nothing to plan.
        if (m[f][f] >= LINE_NO_CHAIN) continue;
        plan_follow(plan, back, fs, ls, f, f);
        plan[fs] = plan_id(fs, f);
        // This reuses m and back, so the normal lap must be walked before this call overwrites
        // them.
        line_chain(0, fs, mode, m, back);
        int w = 0;
        for (int j = 1; j < LINE_SLOTS; j++) {
            // The start w is free, but the end must be f.
            if (m[j][f] < m[w][f]) w = j;
        }
        double first_cost = m[w][f];
        if (m[w][f] < LINE_NO_CHAIN) {
            plan_follow(plan, back, 0, fs, w, f);
            plan[0] = plan_id(0, w);
        }
        if (g_debug_level >= 1) {
            // Costs are in ticks; TICK converts them for the log.
            zolm_log("First lap: %f\n", first_cost * TICK);
            zolm_log("Normal lap: %f\n", normal_cost * TICK);
        }
    }
    free(back);
}

// --- pruning --------------------------------------------------------------------

// The side of point p of the line through a and b: the sign of the 2-D
// cross product in x and z.
static int side(const LinePoint *a, const LinePoint *b, const LinePoint *p) {
    double c = ((double)b->x - a->x) * ((double)p->z - a->z) - ((double)b->z - a->z) * ((double)p->x - a->x);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

static bool segments_cross(const LinePoint *a, const LinePoint *b, const LinePoint *c, const LinePoint *d) {
    // Only proper crossings count. A touching or collinear end (side 0) is not a crossing.
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

static bool lines_cross(const RidingLine *x, const RidingLine *y) {
    for (int i = 0; i + 1 < x->point_count; i++) {
        for (int k = 0; k + 1 < y->point_count; k++) {
            if (segments_cross(&x->points[i], &x->points[i + 1], &y->points[k], &y->points[k + 1])) return true;
        }
    }
    return false;
}

// Whether line a goes before line b among lines crossed equally often.
static bool removed_first(const RidingLine *a, const RidingLine *b) {
    // Tested lines come before untested ones. Among tested lines the lower mean two-segment time
    // comes first; among untested ones the lower two_segment_time comes first.
    bool ca = a->follow_count > 0, cb = b->follow_count > 0;
    if (ca != cb) return ca;
    if (ca) return (double)a->two_segment_time_sum / a->follow_count < (double)b->two_segment_time_sum / b->follow_count;
    return a->two_segment_time < b->two_segment_time;
}

// Only the first segments are pruned, and the loop stops at the first missing segment. A segment
// with 44 or more held lines loses the line that crosses the most others. It then also loses
// line_evict_pick's choice, so up to two lines go per call.
void lines_prune() {
    for (int e = 0; e < g_lines.first_segments; e++) {
        RidingLine *seg = line_segment(e);
        if (!seg) return;
        int held = 0;
        for (int i = 0; i < LINE_SLOTS; i++) held += seg[i].point_count > 0;
        if (held < 44) continue;
        int crossings[LINE_SLOTS] = {};
        for (int i = 0; i < LINE_SLOTS; i++) {
            if (seg[i].point_count < 2) continue;
            for (int k = 0; k < LINE_SLOTS; k++) {
                if (k != i && seg[k].point_count >= 2 && lines_cross(&seg[i], &seg[k])) crossings[i]++;
            }
        }
        int worst = -1;
        for (int i = 0; i < LINE_SLOTS; i++) {
            // A line that crosses no other is never the crossing pick.
            if (crossings[i] == 0) continue;
            if (worst < 0 || crossings[i] > crossings[worst] ||
                (crossings[i] == crossings[worst] && removed_first(&seg[i], &seg[worst])))
                worst = i;
        }
        if (worst >= 0) line_empty(&seg[worst]);
        // This runs after the crossing removal, so it sees the slot already emptied.
        int evicted = line_evict_pick(e);
        if (evicted >= 0) line_empty(&seg[evicted]);
    }
}
