#include "robots/autopilot_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "common/debug.h"
#include "common/tick.h"
#include "platform/log.h"
#include "robots/lines.h"

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// (point - frame) . forward, forward being the frame's -z axis.
static double ahead_of(const BikeState *bike, const LinePoint *p) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *pos = dBodyGetPosition(frame);
    dVector3 forward;
    dBodyVectorToWorld(frame, 0, 0, -1, forward);
    return (p->x - pos[0]) * forward[0] + (p->y - pos[1]) * forward[1] + (p->z - pos[2]) * forward[2];
}

// The back search stops this many points behind the target (three seconds
// of riding): a bike turned across its path, or round towards where it came
// from, sees every point before it as ahead, and the search would run back
// to the gate and take its standing speeds for the way on. There the point
// nearest the frame stands for the bike's place.
static const int k_position_window = 12;

double path_position(const BikeState *bike) {
    const LinePoints *path = &bike->path;
    int target = bike->path_target;
    if (path->count <= 0) return 0.0;
    if (target > path->count) target = path->count;
    double ahead = 0.0;   // d' of the point after the one examined
    int stop = target - k_position_window > 0 ? target - k_position_window : 0;
    for (int i = target - 1; i >= stop; i--) {
        double d = ahead_of(bike, &path->points[i]);
        if (d < 0) {
            if (i == target - 1) return target;
            if (ahead <= 0) return i + 1;
            double t = -d / (ahead - d);
            return i + 1 + (t < 0 ? 0 : t > 1 ? 1 : t);
        }
        ahead = d;
    }
    return stop > 0 ? path_nearest(bike) : 0.0;
}

const LinePoint *path_at(const BikeState *bike, int i) {
    const LinePoints *p = &bike->path;
    return &p->points[i < 0 ? 0 : i >= p->count ? p->count - 1 : i];
}

// The path's position at fractional index f (the nearest end outside it).
void path_interpolate(const BikeState *bike, double f, double out[3]) {
    int i = (int)floor(f);
    const LinePoint *a = path_at(bike, i), *b = path_at(bike, i + 1);
    double t = clampd(f - i, 0, 1);
    out[0] = a->x + (b->x - a->x) * t, out[1] = a->y + (b->y - a->y) * t, out[2] = a->z + (b->z - a->z) * t;
}

// The path point nearest the frame, searched from a little behind the
// target to a little past it.
int path_nearest(const BikeState *bike) {
    const LinePoints *path = &bike->path;
    if (path->count <= 0) return 0;
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    int from = bike->path_target - 12 > 0 ? bike->path_target - 12 : 0;
    int to = bike->path_target + 4 < path->count ? bike->path_target + 4 : path->count - 1;
    int nearest = from;
    double best = 0;
    for (int k = from; k <= to; k++) {
        double dx = path->points[k].x - pos[0], dz = path->points[k].z - pos[2], d2 = dx * dx + dz * dz;
        if (k == from || d2 < best) best = d2, nearest = k;
    }
    return nearest;
}

// A point on the path about ahead feet past the point nearest the frame:
// where a robot off its path (knocked aside, turned round, backing out of
// a bale) rejoins it, never behind where it left.
void path_rejoin_point(const BikeState *bike, double ahead, double out[3]) {
    int k = path_nearest(bike);
    double walked = 0;
    const LinePoints *path = &bike->path;
    while (k + 1 < path->count && walked < ahead) {
        const LinePoint *a = &path->points[k], *b = &path->points[k + 1];
        walked += sqrt((b->x - a->x) * (b->x - a->x) + (b->z - a->z) * (b->z - a->z));
        k++;
    }
    const LinePoint *p = path_at(bike, k);
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
}

// Recovery heads for the path where the bike is, never back along it: the
// target becomes the point after the one nearest the frame, searched from
// a little behind the target (the path's kept points included) to a
// little past it. Never further: where the path comes round near itself
// (a hairpin, the far side of a loop) the nearest point may lie hundreds
// of feet on, and heading there cuts the course and its gates.
static const double k_anchor_reach = 80;   // ft along the path past the target

void target_anchor(BikeState *bike) {
    const LinePoints *path = &bike->path;
    bike->way_point_tick = 0;
    if (path->count <= 0) return;
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    int from = bike->path_target - 8 > 0 ? bike->path_target - 8 : 0, nearest = from;
    double best = 0, walked = 0;
    for (int k = from; k < path->count && walked <= k_anchor_reach; k++) {
        double dx = path->points[k].x - pos[0], dz = path->points[k].z - pos[2], d2 = dx * dx + dz * dz;
        if (k == from || d2 < best) best = d2, nearest = k;
        if (k >= bike->path_target && k + 1 < path->count)
            walked += hypot(path->points[k + 1].x - path->points[k].x, path->points[k + 1].z - path->points[k].z);
    }
    bike->path_target = nearest + 1 < path->count ? nearest + 1 : path->count - 1;
}

bool path_append(BikeState *bike, const LinePoint *p) {
    LinePoints *path = &bike->path;
    if (path->count == path->capacity) {
        int capacity = path->capacity ? 2 * path->capacity : 64;
        LinePoint *grown = (LinePoint *)realloc(path->points, (size_t)capacity * sizeof *grown);
        if (!grown) return false;
        path->points = grown;
        path->capacity = capacity;
    }
    path->points[path->count++] = *p;
    return true;
}

// The cubic Hermite join from path point a into path point k.
static void path_join(BikeState *bike, int a, int k) {
    if (k >= bike->path.count || a < 0 || k - a < 2) return;
    LinePoint *pts = bike->path.points;
    if (pts[a].speed < 0 || pts[k].speed < 0) return;
    double n = k - a, p0[3], t0[3], p1[3] = {pts[k].x, pts[k].y, pts[k].z}, t1[3];
    const LinePoint *after = &pts[k + 1 < bike->path.count ? k + 1 : k];
    t1[0] = (after->x - pts[k].x) * n, t1[1] = (after->y - pts[k].y) * n, t1[2] = (after->z - pts[k].z) * n;
    if (a == 0) {
        dBodyID frame = bike->bodies[BODY_FRAME];
        const dReal *pos = dBodyGetPosition(frame);
        dVector3 fwd;
        dBodyVectorToWorld(frame, 0, 0, -1, fwd);
        for (int c = 0; c < 3; c++) p0[c] = pos[c], t0[c] = fwd[c] * 7.5 * n;
    } else {
        p0[0] = pts[a].x, p0[1] = pts[a].y, p0[2] = pts[a].z;
        t0[0] = (pts[a].x - pts[a - 1].x) * n, t0[1] = (pts[a].y - pts[a - 1].y) * n;
        t0[2] = (pts[a].z - pts[a - 1].z) * n;
    }
    float sa = pts[a].speed, sk = pts[k].speed, la = pts[a].lean, lk = pts[k].lean;
    for (int m = 1; m < k - a; m++) {
        double t = m / n, t2 = t * t, t3 = t2 * t, v[3];
        for (int c = 0; c < 3; c++)
            v[c] = p0[c] + t0[c] * t + (3 * (p1[c] - p0[c]) - 2 * t0[c] - t1[c]) * t2 +
                   (2 * (p0[c] - p1[c]) + t0[c] + t1[c]) * t3;
        LinePoint *q = &pts[a + m];
        q->x = (float)v[0], q->y = (float)v[1], q->z = (float)v[2];
        float s = (float)(sa + (sk - sa) * t);
        q->speed = q->speed < s ? q->speed : s;
        q->lean = (float)(la + (lk - la) * t);
    }
}

// The start funnels: a line learned from a gate heads for the racing line
// as soon as it can, so from a full gate forty lines cross each other in
// the first hundred feet. Each robot keeps its lane off the gate instead
// and closes on its line along the start straight, all at the same rate:
// the side-by-side order of the gate holds and the field narrows into the
// first corner. The funnel closes by the fastest point of the first
// segment (where the riders brake for the corner), a little before it.
static const double k_funnel_close = 0.8;   // of the way to the fastest point
static const double k_funnel_least = 40;    // ft: a shorter straight is not bent
static const double k_funnel_launch = 10;   // ft off the gate before the speeds tell

static void path_funnel(BikeState *bike) {
    LinePoints *path = &bike->path;
    if (path->count < 3) return;
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    dVector3 fwd;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
    double h = hypot(fwd[0], fwd[2]);
    if (!(h > 0.5)) return;
    double fx = fwd[0] / h, fz = fwd[2] / h;
    // The fastest point on the ground before the line brakes for the
    // corner (or turns back towards the gate).
    double fastest = 0, close = 0;
    for (int k = 0; k < path->count; k++) {
        const LinePoint *p = &path->points[k];
        double along = (p->x - pos[0]) * fx + (p->z - pos[2]) * fz;
        if (along < k_funnel_launch) continue;   // the gate and the launch
        if (along < close - 1) break;
        if (p->speed >= fastest) fastest = p->speed, close = along;
    }
    close *= k_funnel_close;
    if (close < k_funnel_least) return;
    for (int k = 0; k < path->count; k++) {
        LinePoint *p = &path->points[k];
        double dx = p->x - pos[0], dz = p->z - pos[2];
        double along = dx * fx + dz * fz;
        if (along >= close) break;
        double side = dx * -fz + dz * fx;
        double t = clampd(along / close, 0, 1), w = t * t * (3 - 2 * t);
        double shift = side * (w - 1);   // back towards the gate's own lane
        p->x = (float)(p->x - shift * fz), p->z = (float)(p->z + shift * fx);
    }
}

// Strings the next segment's best line onto the path.
static const double k_start_ahead = 20;   // ft: the first target lies this far ahead of the gate

void path_plan(BikeState *bike, const AutopilotRace *race) {
    int n = bike->path_next_segment, e = line_store_index(n);
    RidingLine *seg = line_segment(e);
    if (!seg) return;
    bool any = false;
    for (int j = 0; j < LINE_SLOTS && !any; j++) any = seg[j].point_count > 0;
    if (!any) return;
    int mode = autopilot_mode(bike->personality, race->lead_ticks);
    static int32_t m[LINE_SLOTS][LINE_SLOTS];
    line_chain(n, 8, mode, m, nullptr);
    double c[LINE_SLOTS], best = 0, q[LINE_SLOTS], match[LINE_SLOTS];
    for (int j = 0; j < LINE_SLOTS; j++) {
        c[j] = m[j][0];
        for (int i = 1; i < LINE_SLOTS; i++) c[j] = m[j][i] < c[j] ? m[j][i] : c[j];
        if (j == 0 || c[j] < best) best = c[j];
    }
    double now_s = race->tick * TICK;
    int32_t planned = mode < LINE_PLAN_MODES && g_lines.plan[mode] ? g_lines.plan[mode][e] : 0;
    for (int j = 0; j < LINE_SLOTS; j++) {
        q[j] = c[j] > 0 ? best / c[j] : 1;
        if (mode <= 2 && planned != 0 && seg[j].id == planned) q[j] += (1 - q[j]) * clampd((now_s - 40) * 0.05, 0, 1);
        if (e == 0) q[j] = 0.8 + 0.2 * q[j];
    }
    // How well each line continues the present path.
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const LinePoints *path = &bike->path;
    double o[2] = {0, 0}, r = 0, s = 0;
    if (path->count >= 3) {
        line_end_circle(path->points, path->count, o, &r);
        s = fabs(path->points[path->count - 1].speed);
    }
    for (int j = 0; j < LINE_SLOTS; j++) {
        const RidingLine *l = &seg[j];
        match[j] = 0;
        if (path->count < 3) {
            if (l->point_count < 1) continue;
            double dx = l->points[0].x - pos[0], dy = l->points[0].y - pos[1], dz = l->points[0].z - pos[2];
            double d = sqrt(dx * dx + dy * dy + dz * dz), w = clampd((100 - d) / 96, 0, 1);
            match[j] = 10 * w * w * w;
        } else if (l->point_count >= 2) {
            double d0 = hypot(l->points[0].x - o[0], l->points[0].z - o[1]);
            double d1 = hypot(l->points[1].x - o[0], l->points[1].z - o[1]);
            double a = clampd((s - fabs(l->points[0].speed) - 15) * -0.2, 0, 1);
            double b = clampd((fabs(r - d0) - 5) * (-2.0 / 7), 0, 1);
            double c2 = clampd((fabs(d1 - d0) - 3) * -0.5, 0, 1);
            double bc = b * c2;
            match[j] = a * bc * bc * bc;
        }
    }
    int pick = 0;
    double pick_value = 0;
    for (int j = 0; j < LINE_SLOTS; j++) {
        double recency = clampd((race->tick - seg[j].last_picked) * TICK / 3, 0, 1);
        double value = q[j] * recency + match[j];
        if (value > pick_value) pick_value = value, pick = j;
    }
    RidingLine *chosen = &seg[pick];
    if (g_debug_level >= 1)
        zolm_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, q[pick], match[pick],
                 (race->tick - chosen->last_picked) * TICK);
    chosen->last_picked = race->tick;
    if (chosen->point_count > 0) {
        const LinePoint *end = &chosen->points[chosen->point_count - 1];
        for (int j = 0; j < LINE_SLOTS; j++) {
            const RidingLine *l = &seg[j];
            if (j == pick || l->point_count <= 0) continue;
            const LinePoint *e2 = &l->points[l->point_count - 1];
            double dx = e2->x - end->x, dy = e2->y - end->y, dz = e2->z - end->z;
            if (dx * dx + dy * dy + dz * dz < 9) seg[j].last_picked = race->tick;
        }
    }
    if (chosen->point_count <= 0) return;
    bike->followed_lines[n & 3] = chosen->id;
    bike->path_next_segment = n + 1;
    // Keep at most 30 points behind the target.
    int x = bike->path_target - 30;
    if (x > 0) {
        LinePoints *p = &bike->path;
        if (x >= p->count) {
            p->count = 0;
        } else {
            memmove(p->points, p->points + x, (size_t)(p->count - x) * sizeof *p->points);
            p->count -= x;
        }
        bike->path_target = 30;
    }
    if (bike->path.count == 0) {
        for (int i = 0; i < 5; i++) path_append(bike, &chosen->points[0]);
    }
    int k = bike->path.count;
    for (int i = 0; i < chosen->point_count; i++) path_append(bike, &chosen->points[i]);
    int a = k - 5 > bike->path_target ? k - 5 : bike->path_target;
    path_join(bike, a, k);
    if (n == 0) {
        path_funnel(bike);
        int t = 1;
        const LinePoint *p0 = &bike->path.points[0];
        for (; t < bike->path.count; t++) {
            const LinePoint *p = &bike->path.points[t];
            double dx = p->x - p0->x, dy = p->y - p0->y, dz = p->z - p0->z;
            if (dx * dx + dy * dy + dz * dz > 100) break;
        }
        // From a gate far from where the line was learned its first points
        // may lie beside or behind the bike: the robot would launch
        // straight and stop to turn round. It heads for the first point
        // well ahead of its gate instead.
        dVector3 fwd;
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
        for (int k = t; k < bike->path.count && k < t + 200; k++) {
            const LinePoint *p = &bike->path.points[k];
            if ((p->x - pos[0]) * fwd[0] + (p->z - pos[2]) * fwd[2] >= k_start_ahead) {
                t = k;
                break;
            }
        }
        bike->path_target = t;
        bike->path_progress_tick = 30 * TICKS_PER_SECOND;
    }
}
