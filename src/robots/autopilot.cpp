#include "robots/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "common/mt19937.h"
#include "common/tick.h"
#include "platform/log.h"
#include "robots/autopilot_path.h"
#include "robots/lines.h"
#include "track/gates.h"
#include "track/shapes.h"
#include "track/terrain.h"

const Personality k_personalities[PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},  {"bram", 0, 0, 1.0f, 0.2f, 0.4f},   {"corvo", 2, 1, 10.0f, 0.2f, 0.4f},
    {"dunn", 1, 0, 10.0f, 0.0f, 0.1f},  {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

void autopilot_set_personality(BikeState *bike, const char *name) {
    for (int i = 1; i < PERSONALITIES; i++) {
        if (name && strcmp(name, k_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    }
    zolm_log("auto pilot personality '%s' not found\n", name ? name : "");
    bike->personality = 1;
}

// --- the step ---------------------------------------------------------------------

static const double k_pi = 3.14159265358979323846;
static const double k_gravity = 32.0;

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// A uniform number in [0, 1) from the race's generator.
static double uniform() { return (double)(mt_next(&g_random) & 0x7fffffffu) * (1.0 / 2147483648.0); }

static void set_controls(BikeState *bike, float throttle, float clutch, float front, float rear, float steer,
                         float dab) {
    bool crashed = bike_is_crashed(bike);
    bike_set_throttle(bike, crashed ? 0 : throttle);
    bike_set_clutch(bike, clutch);
    bike_set_front_brake(bike, front);
    bike_set_rear_brake(bike, rear);
    bike_set_steer(bike, steer);
    bike_set_dab(bike, crashed ? 0 : dab);
}

int autopilot_mode(int personality, int32_t lead_ticks) {
    if (personality < 0 || personality >= PERSONALITIES) personality = 0;
    const Personality *p = &k_personalities[personality];
    return lead_ticks * TICK <= p->lead ? p->mode : p->leading_mode;
}

static float frame_speed(const BikeState *bike) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static bool off_line_clear(const BikeState *bike, double f);

// Reaching the target point: within 60 ft (30 in the deepest recovery),
// unless its leg points back against the bike's way.
static void target_advance(BikeState *bike, int32_t now) {
    if (bike->path_target >= bike->path.count) return;
    const LinePoint *p = &bike->path.points[bike->path_target];
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double dx = p->x - pos[0], dz = p->z - pos[2], d2 = dx * dx + dz * dz;
    double radius = bike->recovery == 3 ? 30 : 60;
    if (d2 >= radius * radius) return;
    if (d2 > 16 && bike->path_target > 0) {
        const LinePoint *q = &bike->path.points[bike->path_target - 1];
        double lx = p->x - q->x, lz = p->z - q->z;
        dVector3 fwd;
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
        if (lx * lx + lz * lz > 1 && lx * fwd[0] + lz * fwd[2] < 0) return;
    }
    bike->path_target++;
    // The first plan's guard stands until it runs out.
    if (now > bike->path_progress_tick) bike->path_progress_tick = now;
    if (bike->path_target >= bike->path.count) {
        bike->path.count = 0;
        bike->path_target = 0;
    }
    // Recovery counts down only while the robot rides on again: reaching
    // points as it stands among them, or passes them outside a row of
    // bales, is no way back.
    if (bike->recovery > 0 && frame_speed(bike) >= 8 && off_line_clear(bike, path_position(bike))) bike->recovery--;
}

// --- the start ----------------------------------------------------------------------

static const double k_idle_end = 5.0;   // G: the idle phase in the gate ends

static void hold(BikeState *bike, float throttle) {
    set_controls(bike, throttle, 0, 1, 1, 0, 1);
    bike->aid_flags &= (uint8_t)~AID_AUTO_SHIFT;
    bike->gear = bike->info.gear_ratio[1] > 0 ? 1 : 0;
}

bool autopilot_start(BikeState *bike, double now, double start) {
    const Personality *p = &k_personalities[bike->personality];
    float &r = bike->start_timer;
    if (r == 0) r = (float)(2 * uniform());
    if (now < k_idle_end) {
        if (r < 0) {
            hold(bike, 1);
            if (now > -r) r = (float)std::min(now + 2 + uniform() / 2, k_idle_end);
        } else {
            hold(bike, 0);
            if (now > r) r = (float)-(now + 0.25 + uniform() / 2);
        }
        return true;
    }
    if (r <= k_idle_end) r = (float)(k_idle_end + 0.125 + 0.375 * uniform());
    if (r < start) {
        if (now < r) {
            hold(bike, 0);
            return true;
        }
        r = (float)(start + p->reaction_min + (p->reaction_max - p->reaction_min) * uniform());
    }
    if (now < r) {
        hold(bike, 1);
        return true;
    }
    if (now < r + 2) {
        double a = 4 * (now - r);
        if (a >= 0.75) {
            bike->aid_flags |= AID_AUTO_SHIFT;
        } else {
            bike->aid_flags &= (uint8_t)~AID_AUTO_SHIFT;
            bike->gear = bike->info.gear_ratio[1] > 0 ? 1 : 0;
        }
        a = a < 1 ? a : 1;
        set_controls(bike, 1, (float)clampd(a, 0, 1), 0, 0, 0, (float)clampd(1 - a, 0, 1));
        return true;
    }
    return false;
}

// --- speed --------------------------------------------------------------------------


// Throttle, brakes and clutch towards the target speed; in the air, the
// rear wheel's spin pitches the bike.
static void speed_control(BikeState *bike, double v, double target) {
    bool crashed = bike_is_crashed(bike);
    if (bike->wheels[1].contact_depth <= 0) {
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
        dBodyID frame = bike->bodies[BODY_FRAME];
        dVector3 w;
        const dReal *omega = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, omega[0], omega[1], omega[2], w);
        double q = w[0];
        double yf = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL])[1];
        double yr = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL])[1];
        if ((yr <= yf || q >= 0) && q >= -k_pi / 4) {
            bike_set_throttle(bike, 0);
            if (yr + 1 < yf && q >= -k_pi / 8) {
                bike_set_clutch(bike, 0);
                bike_set_rear_brake(bike, 1);
            } else {
                bike_set_clutch(bike, 0.125f);
            }
        } else {
            bike_set_throttle(bike, crashed ? 0 : 1);
            bike_set_clutch(bike, 0.125f);
        }
        return;
    }
    float throttle, brake;
    if (v < target - 1) {
        throttle = 1, brake = 0;
    } else {
        double d = v - target + 1;
        if (d < 1) throttle = (float)(1 - d), brake = 0;
        else throttle = 0, brake = (float)clampd(v - target, 0, 1);
    }
    bike_set_throttle(bike, crashed ? 0 : throttle);
    bike_set_front_brake(bike, brake);
    bike_set_rear_brake(bike, brake);
    if (bike->gear > 0) {
        bike_set_clutch(bike, 1);
    } else {
        double rpm = bike->engine_speed * 60 / (2 * k_pi);
        bike_set_clutch(bike, (float)clampd((rpm - (bike->info.downshift_rpm - 1000)) / 1000, 0, 1));
    }
}

// --- riding -------------------------------------------------------------------------

static const int k_step_up_points = 4;       // ground points past a flight searched for a step-up's wall
static const double k_step_up_rise = 3;       // ft above the lip: the line lands higher than it took off
static const double k_step_up_side = 4;       // ft off the line, at most, to ride a step-up at its run-up's speed
static const double k_step_up_along = 0.985;  // and the cosine of the angle to it, at least (10 degrees)

void autopilot_jump_approach(float t_jump, float speed, float line_speed, float take_off_speed, float *lean,
                             float *throttle_factor, float *target_speed, float *lean_rate) {
    if (t_jump >= 3) return;
    double w = clampd((3 - t_jump) / 2, 0, 1);
    *throttle_factor = (float)(*throttle_factor + (1 - *throttle_factor) * w);
    // Keep up speed for the take-off: never slower than the line (or its
    // take-off, if that is slower) + 2, and never braking, with the throttle
    // a little open (a closed throttle on the face drops the nose in the
    // air, braking there pitches the bike forward off the lip). More than a
    // second out, though, no faster than the line took off + 2: a bike that
    // comes in faster clears the landing and crashes.
    double line = line_speed < take_off_speed ? line_speed : take_off_speed;
    double keep = speed + 0.5 > line + 2 ? speed + 0.5 : line + 2;
    *target_speed = (float)(*target_speed + (keep - *target_speed) * w);
    if (t_jump > 1 && *target_speed > take_off_speed + 2) *target_speed = take_off_speed + 2;
    double limit = k_pi / 2 - 1.3744469 * w;
    *lean = (float)clampd(*lean, -limit, limit);
    *lean_rate = (float)(*lean_rate + (k_pi / 8 - *lean_rate) * clampd((3 - t_jump) / 3, 0, 1));
}

float autopilot_take_off_speed(const LinePoints *path, int i, int jump, bool on_line) {
    if (jump < 1 || jump >= path->count) return 0;
    const LinePoint *lip = &path->points[jump - 1];
    float speed = fminf(fabsf(lip->speed), fabsf(path->points[jump].speed));
    if (!on_line) return speed;
    // Past the flight, the first few points back on the ground: where one
    // of them lies well above the lip the line lands on a step-up's wall or
    // deck. Short there is a wall, so the run-up's own speed is the one to
    // keep: the face takes speed off, and a bike held to the lip's speed all
    // the way up arrives too slow to reach the deck. Only on the line and
    // along it, though: at that speed a bike meeting the face off its line
    // or at an angle is thrown off the side of the course.
    int k = jump;
    while (k < path->count && k < jump + 12 && path->points[k].speed < 0) k++;
    for (int ground = 0; k < path->count && ground < k_step_up_points; k++) {
        const LinePoint *p = &path->points[k];
        if (p->speed < 0) continue;
        ground++;
        if (p->y - lip->y >= k_step_up_rise) {
            int at = i < 0 ? 0 : i >= path->count ? path->count - 1 : i;
            return fmaxf(speed, fabsf(path->points[at].speed));
        }
    }
    return speed;
}

bool autopilot_grip_clamp(float *lean_desired, float lean, float camber, float mu0) {
    double bank = lean - camber;
    double grip = atan(mu0) < 3 * k_pi / 8 ? atan(mu0) : 3 * k_pi / 8;
    double clamped = clampd(*lean_desired, bank - grip, bank + grip);
    if (clamped == *lean_desired) return false;
    *lean_desired = (float)clamped;
    return true;
}

// The grip clamp at a world point: the ground's camber in the frame's
// coordinates and the first friction value of the tile there.
static bool grip_at(const BikeState *bike, double x, double z, float lean, float *lean_desired) {
    if (!g_terrain.heights) return false;
    TerrainVec n = terrain_normal((float)x, (float)z);
    dVector3 local;
    dBodyVectorFromWorld(bike->bodies[BODY_FRAME], n.x, n.y, n.z, local);
    float camber = (float)atan2(local[0], local[1]);
    int tile = terrain_tile_at((float)x, (float)z);
    float mu0 = tile >= 0 && tile < g_terrain.tile_count ? g_terrain.tiles[tile].friction[0] : 1.0f;
    return autopilot_grip_clamp(lean_desired, lean, camber, mu0);
}

// --- traffic ------------------------------------------------------------------------

// A rider takes up 4 ft across its way (the bars reach 1.2 ft to either
// side): another whose frame passes within this of a robot's own path is
// in its way.
static const double k_traffic_half_width = 3.0;
static const double k_bike_length = 7.0;        // ft, frame to frame nose to tail
static const double k_follow_braking = 10.0;    // ft/s^2 the robot plans to brake with for a rider ahead
static const double k_queue_moving = 2.0;       // ft/s: a queue slower than this is not moving
static const int32_t k_queue_wait_ticks = 6 * TICKS_PER_SECOND;   // behind a rider standing still
static const double k_tangle_reach = 2.5;       // ft, frame to frame: two bikes this near are tangled
static const double k_drag_speed = 4.0;         // ft/s a bike stuck on another is dragged clear
static const int32_t k_locked_ticks = 2 * TICKS_PER_SECOND;   // touching this long without a break: locked
static const double k_locked_speed = 4.5;       // ft/s: two locked bikes slower than this are tangled

// Another rider's place against the robot's path: the distance along the
// path from the frame's own place on it, how far it stands to the side,
// and the path's direction there.
struct PathPlace {
    double along, side;
    double dir[2];
    bool on;               // near enough the path ahead to say
};

// The path from the last point behind the frame through the points ahead,
// up to reach feet past the frame, as segments laid out once per tick, so
// that each rider near costs a few products and no square root.
enum { WALK_SEGMENTS = 64 };

struct PathWalk {
    const BikeState *bike;
    int first;             // the last point behind (or the first point)
    double origin;         // the frame's distance along the walk
    double reach;
    int count;
    double ax[WALK_SEGMENTS], az[WALK_SEGMENTS];     // segment starts
    double dx[WALK_SEGMENTS], dz[WALK_SEGMENTS];     // and spans
    double len2[WALK_SEGMENTS], len[WALK_SEGMENTS];
    double start[WALK_SEGMENTS];                     // distance along at each start
};

static void walk_build(PathWalk *w, double reach) {
    const LinePoints *path = &w->bike->path;
    w->reach = reach;
    w->count = 0;
    double walked = 0;
    for (int k = w->first; k + 1 < path->count && walked < reach + 30 && w->count < WALK_SEGMENTS; k++) {
        const LinePoint *a = &path->points[k], *b = &path->points[k + 1];
        double dx = b->x - a->x, dz = b->z - a->z, len2 = dx * dx + dz * dz;
        if (len2 < 1e-6) continue;
        int n = w->count++;
        w->ax[n] = a->x, w->az[n] = a->z, w->dx[n] = dx, w->dz[n] = dz;
        w->len2[n] = len2, w->len[n] = sqrt(len2), w->start[n] = walked;
        walked += w->len[n];
    }
}

static PathPlace path_place(const PathWalk *w, double x, double z) {
    PathPlace best = {0, 0, {0, 0}, false};
    double best_d2 = 0;
    for (int n = 0; n < w->count && w->start[n] < w->origin + w->reach; n++) {
        double dx = w->dx[n], dz = w->dz[n];
        double t = clampd(((x - w->ax[n]) * dx + (z - w->az[n]) * dz) / w->len2[n], 0, 1);
        double qx = w->ax[n] + dx * t, qz = w->az[n] + dz * t;
        double d2 = (x - qx) * (x - qx) + (z - qz) * (z - qz);
        if (!best.on || d2 < best_d2) {
            best_d2 = d2;
            best.on = true;
            best.along = w->start[n] + t * w->len[n] - w->origin;
            best.dir[0] = dx / w->len[n], best.dir[1] = dz / w->len[n];
            best.side = (x - qx) * -best.dir[1] + (z - qz) * best.dir[0];
        }
    }
    return best;
}

// Whether the two bikes touched each other in the last few ticks (each
// bike keeps the slot of the last it touched).
static bool touching(const BikeState *a, const BikeState *b, int32_t now) {
    const int32_t recent = 8;
    return (a->collision_slot == b->slot && now - a->last_collision_tick <= recent) ||
           (b->collision_slot == a->slot && now - b->last_collision_tick <= recent);
}

// Whether they have touched without a break for the last locked_ticks:
// a wheel caught in the other bike, pushed along together at a crawl.
static bool locked(const BikeState *a, const BikeState *b, int32_t now) {
    const int32_t recent = 8;
    return a->collision_slot == b->slot && now - a->last_collision_tick <= recent &&
           now - a->touch_since_tick >= k_locked_ticks;
}

// Drags the bike away from another whose frame lies (dx, dz) from its own,
// at walking pace, its weight half carried.
static void drag_clear(BikeState *bike, double dx, double dz) {
    double len = hypot(dx, dz);
    float away[3] = {-1, 0, 0};
    if (len > 1e-3) away[0] = (float)(-dx / len), away[2] = (float)(-dz / len);
    for (float &c : away) c *= (float)k_drag_speed;
    dBodyID frame = bike->bodies[BODY_FRAME];
    horizontal_velocity_servo(frame, 2000, away);
    dBodyAddForce(frame, 0, 16 * bike->total_mass, 0);
}

// Passing: held up by a slower rider, a robot moves over by a lane (3.5
// ft) or two to whichever side is free from just behind it to past the
// rider, as long as it stays within 7 ft of its line; once clear for 2 s
// and with its line free, it moves back onto it. A lane never leads onto a
// more slippery surface (off the course) or into an object, and over a
// jump the robot rides its line.
static const double k_lane_step = 3.5;         // ft
static const double k_lane_max = 7;            // ft either side of the line
static const double k_lane_rate = 4;           // ft/s across
static const double k_lane_held = 3;           // ft/s below its speed: held up
static const int32_t k_lane_back_ticks = 2 * TICKS_PER_SECOND;
static const double k_lane_rough = 0.5;        // ft of bend in the path's height from point to point
static const double k_lane_turn = 0.5;         // rad the path turns in the next 2 s: a corner, ridden on the line

struct LaneRider {
    double along, side;
};
enum { LANE_RIDERS = 64 };

static bool lane_free(const LaneRider *riders, int count, double lane, double from, double to) {
    for (int i = 0; i < count; i++) {
        if (riders[i].along >= from && riders[i].along <= to && fabs(riders[i].side - lane) < k_traffic_half_width)
            return false;
    }
    return true;
}

static void lane_choose(BikeState *bike, const LaneRider *riders, int count, double own_side, bool held,
                        double nearest, double v, int32_t now) {
    if (held) {
        double best = bike->lane_target, best_cost = 1e9;
        for (double d : {k_lane_step, -k_lane_step, 2 * k_lane_step, -2 * k_lane_step}) {
            double c = own_side + d;
            if (fabs(c) > k_lane_max) continue;
            if (!lane_free(riders, count, c, -k_bike_length, nearest + 2 * k_bike_length)) continue;
            double cost = fabs(d) * 10 + fabs(c);
            if (cost < best_cost) best_cost = cost, best = c;
        }
        if (best_cost < 1e9) bike->lane_target = (float)best, bike->lane_tick = now;
    } else if (bike->lane_target != 0 && now - bike->lane_tick > k_lane_back_ticks &&
               lane_free(riders, count, 0, -k_bike_length, 2 * k_bike_length + v)) {
        bike->lane_target = 0;
    }
}

// Riders in the way lower the target speed. The Part's rectangle, 4 ft
// wide and reaching 4 + v ahead, is bent along the robot's own path and
// made long enough to stop in: a rider standing in it is met in time, in a
// corner as on a straight, and one directly ahead on the same heading
// counts (straight rectangles met only when their edges crossed, which
// riders in single file never do). The nearest rider in the way sets the
// speed: a following gap that grows with speed, closed no faster than the
// robot can brake to the other's speed along the path. A rider alongside
// (overlapping the robot's length) is no reason to brake unless it is right
// in front of its wheel: each keeps its line. A robot queueing close behind
// another is not lost, so its stall clock waits meanwhile.
static void traffic(BikeState *bike, const AutopilotRace *race, double v, int first, double *target) {
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    static PathWalk walk;
    walk.bike = bike;
    walk.first = first > 0 ? first - 1 : 0;
    walk.origin = 0;
    walk_build(&walk, 4 + k_bike_length + v + v * v / (2 * k_follow_braking));
    PathPlace own = path_place(&walk, pos[0], pos[2]);
    if (!own.on) return;
    walk.origin = own.along;

    double nearest = 0, nearest_u = 0;
    bool found = false, tangled = false;
    static LaneRider riders[LANE_RIDERS];
    int rider_count = 0;
    for (int i = 0; i < race->other_count; i++) {
        const BikeState *o = race->others[i];
        if (!o || o == bike) continue;
        const dReal *op = dBodyGetPosition(o->bodies[BODY_FRAME]);
        double dx = op[0] - pos[0], dz = op[2] - pos[2], r = walk.reach + k_bike_length;
        if (dx * dx + dz * dz > r * r) continue;
        PathPlace at = path_place(&walk, op[0], op[2]);
        // Tangled, frame by frame, or touching at walking pace (locked
        // wheel against wheel, frames a little further apart): the rider
        // behind drops back, so the two come apart along the way instead
        // of riding on locked together.
        // Of two level, or two at walking pace (turned across each other,
        // each may find the other ahead), only the one in the later slot
        // waits.
        bool near = dx * dx + dz * dz < k_tangle_reach * k_tangle_reach;
        bool slow = v < k_locked_speed && frame_speed(o) < k_locked_speed;
        if (at.on && (near || (v < 3 && frame_speed(o) < 3 && touching(bike, o, race->tick)) ||
                      (slow && locked(bike, o, race->tick)))) {
            bool level = v < 3 || fabs(at.along) <= 0.25;
            bool yields = level ? o->slot < bike->slot : at.along > 0.25;
            tangled |= yields;
            // Stuck together (one landed on the other, or locked side by
            // side), the one that waits drags its bike off the other, as
            // a rider gets off and pulls it clear.
            if (yields && v < 3 && frame_speed(o) < 3) drag_clear(bike, dx, dz);
            continue;
        }
        if (at.on && at.along > -k_bike_length && at.along <= walk.reach && rider_count < LANE_RIDERS)
            riders[rider_count++] = {at.along, at.side};
        if (!at.on || at.along < 1 || at.along > walk.reach) continue;
        double across = fabs(at.side - own.side);
        if (across >= k_traffic_half_width) continue;
        if (at.along < k_bike_length - 1 && across >= k_traffic_half_width / 2) continue;
        if (found && at.along >= nearest) continue;
        const dReal *ov = dBodyGetLinearVel(o->bodies[BODY_FRAME]);
        double u = ov[0] * at.dir[0] + ov[2] * at.dir[1];
        // Finding its way back, a robot does not wait for a rider who
        // stands still (fallen, stuck, or waiting for it in turn): it
        // edges past at walking pace and backs out if they lock.
        if (bike->recovery > 0 && u < k_queue_moving) continue;
        found = true;
        nearest = at.along;
        nearest_u = u > 0 ? u : 0;
    }
    if (tangled && *target > 0.5 * v) *target = 0.5 * v;
    // Since when the rider it queues behind has stood still.
    if (!found || nearest >= 3 * k_bike_length || nearest_u >= k_queue_moving) bike->queue_tick = -1;
    else if (bike->queue_tick < 0) bike->queue_tick = race->tick;
    double allowed = *target;
    if (found) {
        double gap = nearest - k_bike_length, keep = 2 + 0.3 * v;
        if (gap <= 0) allowed = nearest_u;   // touching: no faster than it
        else if (gap < keep) allowed = nearest_u * gap / keep;
        else allowed = sqrt(nearest_u * nearest_u + 2 * k_follow_braking * (gap - keep));
    }
    bool held = found && allowed < *target - k_lane_held && nearest < 3 * k_bike_length + v;
    if (bike->recovery == 0) lane_choose(bike, riders, rider_count, own.side, held, nearest, v, race->tick);
    if (!found || allowed >= *target) return;
    *target = allowed;
    // Queueing close behind a rider is no sign of being lost, so the stall
    // clock waits; behind one who has stood still for a while (fallen,
    // stuck) it runs, and the robot finds its way past.
    bool waits = bike->queue_tick < 0 || race->tick - bike->queue_tick < k_queue_wait_ticks;
    if (nearest < 3 * k_bike_length && waits && race->tick > bike->path_progress_tick)
        bike->path_progress_tick = race->tick;
    // This segment's ride says nothing about its line.
    memset(bike->followed_lines, 0, sizeof bike->followed_lines);
}

static const double k_spin_slide = 6;        // ft/s of rear tyre slip over 0.3 v: the wheel spins
static const double k_spin_throttle = 0.15;  // the least throttle feathered while it spins
static const double k_climb_speed = 5;       // ft/s: below it, on a rough path, the rider climbs
static const double k_climb_throttle = 0.45; // the least throttle while climbing and the wheel spins
static const float k_slip_clutch_in = 1.0f / 16;   // climbing, the clutch taken in a tick the wheel spins
static const float k_slip_clutch_out = 1.0f / 64;  // and let out a tick it grips
static const float k_slip_clutch_least = 0.1f;     // the least it keeps out
static const double k_climb_rise = 0.5;            // ft the ground rises ahead (see rise_ahead): a face
static const double k_turn_round_off = k_pi / 3;   // rad off its aim: a rider turns round at walking pace
static const double k_turn_round_speed = 12;       // ft/s: an arcade bike turns round on its bars below it

static bool way_clear(double x0, double z0, double x1, double z1);
static double rise_ahead(const BikeState *bike);

// Whether the path's height bends sharply over the count points from i
// (whoops, a jump's face or landing): off its line a rider meets them
// where it has never learned to ride them.
static bool path_rough(const BikeState *bike, int i, int count) {
    for (int k = i + 1; k < i + count; k++) {
        const LinePoint *a = path_at(bike, k - 1), *b = path_at(bike, k), *c = path_at(bike, k + 1);
        if (fabs(a->y - 2 * b->y + c->y) > k_lane_rough) return true;
    }
    return false;
}

// How far the path turns (rad, either way) over the count points from i.
static double path_turn(const BikeState *bike, int i, int count) {
    const LinePoint *a = path_at(bike, i), *b = path_at(bike, i + 1);
    const LinePoint *c = path_at(bike, i + count - 1), *d = path_at(bike, i + count);
    double h0 = atan2(b->z - a->z, b->x - a->x), h1 = atan2(d->z - c->z, d->x - c->x);
    double turn = fabs(h1 - h0);
    return turn > k_pi ? 2 * k_pi - turn : turn;
}

// Moves the robot towards its lane and the aim across by it. Every 16
// ticks the lane it heads for is checked against the surface and objects.
static void lane_ride(BikeState *bike, int32_t now, double t_jump, int i, double aim[3]) {
    if (bike->recovery > 0 || t_jump < 3 || path_turn(bike, i, 8) > k_lane_turn || path_rough(bike, i, 12))
        bike->lane_target = 0;
    double step = k_lane_rate * TICK;
    bike->lane += (float)clampd(bike->lane_target - bike->lane, -step, step);
    if (bike->lane == 0 && bike->lane_target == 0) return;
    const LinePoint *a = path_at(bike, i + 1), *b = path_at(bike, i + 3);
    double dx = b->x - a->x, dz = b->z - a->z, len = hypot(dx, dz);
    if (len < 1e-3) return;
    double nx = -dz / len, nz = dx / len;
    if ((now & 15) == 0 && bike->lane_target != 0) {
        const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        double x = aim[0] + nx * bike->lane_target, z = aim[2] + nz * bike->lane_target;
        float here = tile_friction(terrain_tile_at((float)aim[0], (float)aim[2]), 0);
        if (tile_friction(terrain_tile_at((float)x, (float)z), 0) < here - 0.01f || !way_clear(pos[0], pos[2], x, z))
            bike->lane_target = 0;
    }
    aim[0] += nx * bike->lane, aim[2] += nz * bike->lane;
}

// Whether a bike well off its line can ride straight back to it: nothing
// standing between it and the line a little ahead.
static const double k_off_line = 10;   // ft from the line: nearer, it is on the course
static bool off_line_clear(const BikeState *bike, double f) {
    if (bike->path.count <= 0) return true;
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double off = 1e9;
    for (int k = (int)floor(f) - 2; k <= (int)floor(f) + 2; k++) {
        const LinePoint *a = path_at(bike, k), *b = path_at(bike, k + 1);
        double dx = b->x - a->x, dz = b->z - a->z, len2 = dx * dx + dz * dz;
        double t = len2 > 0 ? clampd(((pos[0] - a->x) * dx + (pos[2] - a->z) * dz) / len2, 0, 1) : 0;
        off = std::min(off, hypot(a->x + dx * t - pos[0], a->z + dz * t - pos[2]));
    }
    if (off < k_off_line) return true;
    double ahead[3];
    path_interpolate(bike, f + 3, ahead);
    return way_clear(pos[0], pos[2], ahead[0], ahead[2]);
}

// The riding controller: a lean for the arc through a point ahead, steering
// for that lean, a target speed and the throttle.
static void ride(BikeState *bike, const AutopilotRace *race, double speed_cap) {
    int32_t now = race->tick;
    if (bike->recovery == 0 && now - bike->path_progress_tick > 3 * TICKS_PER_SECOND) {
        bike->recovery = 3;
        target_anchor(bike);
        return;
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *pos = dBodyGetPosition(frame), *vel = dBodyGetLinearVel(frame);
    double v = sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
    double load = 0;
    for (const WheelState &w : bike->wheels) load += w.contact_depth > 0 ? w.feedback.f1[1] : 0;
    load /= k_gravity * bike->total_mass;
    double ge = load - 1 > 1 ? load - 1 : 1;
    double lean = bike_lean_angle(bike);
    dVector3 omega_local;
    const dReal *omega = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, omega[0], omega[1], omega[2], omega_local);
    double roll_rate = omega_local[2];

    bike_set_dab(bike, 0);
    double f = path_position(bike);
    int i = (int)floor(f);
    // Pushed wide past a row of bales (or a tree) with the way back to its
    // line through it, the rider does not ride on beside the line outside
    // the course: it finds its way back round the end at once.
    if (bike->recovery == 0 && (now & 15) == 0 && !off_line_clear(bike, f)) {
        bike->recovery = 3;
        target_anchor(bike);
        return;
    }
    const LinePoint *pi = path_at(bike, i), *pn = path_at(bike, i + 1);
    float target = (float)(fabs(pi->speed) + (fabs(pn->speed) - fabs(pi->speed)) * (f - i));

    // The first airborne pair ahead.
    int jump = -1;
    int last = i + 20 < bike->path.count ? i + 20 : bike->path.count;
    for (int k = i < 0 ? 0 : i; k < last - 1 && jump < 0; k++) {
        if (bike->path.points[k].speed < 0 && bike->path.points[k + 1].speed < 0) jump = k;
    }
    double t_jump = 1000000;
    if (jump >= 0) {
        double dx = pi->x - pos[0], dy = pi->y - pos[1], dz = pi->z - pos[2];
        t_jump = (jump - i) * 0.25 + (v > 0 ? sqrt(dx * dx + dy * dy + dz * dz) / v : 1000000);
    }
    double tl = tan(lean);
    double rho = fabs(tl) > 1e-9 ? -v * v / (tl * ge * k_gravity) : (lean >= 0 ? -1e9 : 1e9);
    double rate_max = k_pi / ge, gain = 4;
    double c[3] = {0, 0, 1}, a[3] = {1, 0, 0};
    if (v > 0) {
        for (int k = 0; k < 3; k++) c[k] = -vel[k] / v;
        a[0] = c[2], a[1] = 0, a[2] = -c[0];
    }
    double speed_target = target < speed_cap ? target : speed_cap;
    traffic(bike, race, v, i, &speed_target);

    double aim[3];
    if (!race->rider || race->rider->progress < 1) {
        path_interpolate(bike, f + 4, aim);
    } else {
        int straight = 0;
        int end = i + 7 < bike->path.count ? i + 7 : bike->path.count;
        for (int k = i + 1; k < end; k++) {
            const LinePoint *p = path_at(bike, k);
            double d[3] = {p->x - pos[0], 0, p->z - pos[2]};
            double back = d[0] * c[0] + d[2] * c[2], side = d[0] * a[0] + d[2] * a[2];
            if (!(back < 0 && fabs(side) <= -back / 8)) break;
            straight++;
        }
        double sigma = clampd((20 - straight) / 17.0, 0, 1);
        gain = 4 * sigma;
        rate_max *= sigma;
        if (t_jump >= 2) {
            path_interpolate(bike, straight > 4 && fabs(lean) < k_pi / 8 ? f + 3 : f + 2, aim);
        } else {
            double w = clampd(2 * (2 - t_jump), 0, 1);
            const LinePoint *p3 = path_at(bike, i + 3), *j3 = path_at(bike, jump + 3), *jk = path_at(bike, jump);
            double from[3] = {p3->x, p3->y, p3->z};
            double to[3] = {j3->x + (pos[0] - jk->x), j3->y + (pos[1] - jk->y), j3->z + (pos[2] - jk->z)};
            for (int k = 0; k < 3; k++) aim[k] = from[k] + (to[k] - from[k]) * w;
        }
    }
    lane_ride(bike, now, t_jump, i, aim);
    // Recovering, the robot heads for the path point it must reach: from
    // off the path (or turned round) the points around the path position
    // say nothing of where to go.
    if (bike->recovery > 0) {
        // Recovering, the robot heads for its target point, turning towards
        // it at walking pace while it points elsewhere (at speed it would
        // only circle round it) and riding on as it comes round.
        const LinePoint *p = path_at(bike, bike->path_target);
        aim[0] = p->x, aim[1] = p->y, aim[2] = p->z;
        if (bike->way_point_tick > now) aim[0] = bike->way_point[0], aim[2] = bike->way_point[1];
        dVector3 local;
        dBodyGetPosRelPoint(frame, aim[0], aim[1], aim[2], local);
        double towards = -local[2] / (sqrt(local[0] * local[0] + local[2] * local[2]) + 1e-9);
        double pace = 6 + (speed_cap - 6) * clampd((towards - 0.5) / 0.5, 0, 1);
        if (speed_target > pace) speed_target = pace;
        if (speed_cap > pace) speed_cap = pace;
    }

    // The arc through the aim point, pushed off the present circle.
    double d[3] = {aim[0] - pos[0], aim[1] - pos[1], aim[2] - pos[2]};
    double x = d[0] * a[0] + d[1] * a[1] + d[2] * a[2], y = -(d[0] * c[0] + d[1] * c[1] + d[2] * c[2]);
    double radius;
    if (y <= 0) {
        radius = x >= 0 ? 10 : -10;
    } else {
        double cx = x - rho, len = hypot(cx, y), pcx = rho, pcy = 0;
        if (len > 0) pcx = rho + cx / len * fabs(rho), pcy = y / len * fabs(rho);
        double xp = 3 * x - 2 * pcx, yp = 3 * y - 2 * pcy;
        if (fabs(xp) < 1e-6) xp = xp < 0 ? -1e-6 : 1e-6;
        radius = (xp * xp + yp * yp) / (2 * xp);
    }
    float lean_desired = (float)atan2(-v * v / radius, k_gravity * ge);

    // Grip at the points ahead and under the front wheel a moment ahead.
    bool limited = false;
    for (int k = i + 4; k >= i; k--) {
        const LinePoint *p = path_at(bike, k);
        limited |= grip_at(bike, p->x, p->z, (float)lean, &lean_desired);
    }
    const dReal *fw = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal *fv = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
    limited |= grip_at(bike, fw[0] + 0.25 * fv[0], fw[2] + 0.25 * fv[2], (float)lean, &lean_desired);
    if (limited) {
        double hold = sqrt(tan(clampd(fabs(lean_desired), 0, 3 * k_pi / 8)) * ge * fabs(radius) * k_gravity);
        speed_target = speed_target < hold ? speed_target : hold;
        bike->grip_tick = now;
    }

    const float *cv = bike->wheels[0].contact_vel;
    double front_slide = sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
    float factor = (float)clampd((16 - front_slide) / 16, 0, 1);
    if (v < 7.5) {
        lean_desired = 0, factor = 1;
    } else if (v < 10) {
        double q = (v - 7.5) * 0.4;
        lean_desired = (float)(q * lean_desired);
        factor = (float)(1 - (1 - factor) * q);
    }
    float target_f = (float)speed_target, rate_f = (float)rate_max;
    float take_off = 0;
    if (jump >= 0) {
        double ldx = pn->x - pi->x, ldz = pn->z - pi->z, llen = hypot(ldx, ldz);
        double vh = hypot(vel[0], vel[2]);
        bool on_line = false;
        if (llen > 1e-3 && vh > 1) {
            double side = ((pos[0] - pi->x) * ldz - (pos[2] - pi->z) * ldx) / llen;
            double along = (vel[0] * ldx + vel[2] * ldz) / (vh * llen);
            on_line = fabs(side) < k_step_up_side && along > k_step_up_along;
        }
        take_off = autopilot_take_off_speed(&bike->path, i, jump, on_line);
    }
    autopilot_jump_approach((float)t_jump, (float)v, (float)fabs(pi->speed), take_off, &lean_desired, &factor,
                            &target_f, &rate_f);
    speed_target = target_f < speed_cap ? target_f : speed_cap, rate_max = rate_f;

    double command = gain * (lean_desired - lean);
    bool back_upright = (command < 0) != (lean < 0);
    if (back_upright) rate_max *= 2;
    command = clampd(command, -rate_max, rate_max);
    bike->full_lock_speed = 1;
    bike->restricted_lock_speed = 50;
    bike->restricted_lock_angle =
        (float)clampd((4 * clampd(fabs(command) / k_pi, 0, 1) + 1) * k_pi / 180, 0, k_pi / 4);

    double e = clampd(command - roll_rate, -0.125, 0.125);
    double align = steering_align(bike, front_slip_angle(bike));
    double steer;
    if (bike->wheels[0].contact_depth <= 0) {
        steer = align;
        // Arcade physics reads the steer as the lean to roll to: the bars
        // set for the sliding front tyre once rolled a bike 30 degrees in
        // flight off the double's face. In the air the rider levels the
        // bike for the landing.
        if (bike->arcade && bike->wheels[1].contact_depth <= 0) steer = 0;
    } else {
        double z = clampd((4 - front_slide) / 4, 0, 1);
        steer = align + (4 * (roll_rate - (command - e)) - align) * z;
    }
    // At walking pace a lean steers nothing: an arcade bike turns its bars
    // towards the aim point instead (its steer sets the lean and the bars
    // together), so a robot slowed in a hairpin or by a rider ahead still
    // turns onto its way. Pointing well away from its aim it has slowed to
    // turn on the spot (below): the bars alone turn it then, or at that pace
    // it half steered and rode on away from its way for seconds.
    if (bike->arcade && v < k_turn_round_speed) {
        dVector3 local;
        dBodyGetPosRelPoint(frame, aim[0], aim[1], aim[2], local);
        double heading_error = atan2(local[0], -local[2]);
        double low = clampd(1.2 * heading_error, -1, 1);
        double blend = fabs(heading_error) > k_turn_round_off ? 1 : clampd((10 - v) / 4, 0, 1);
        steer = clampd(steer, -1, 1);
        steer += (low - steer) * blend;
    }
    bike_set_steer(bike, (float)clampd(steer, -1, 1));

    // Pointing well away from where it means to go (knocked round, run
    // wide, out of a recovery too fast), a rider slows right down to turn
    // on the spot rather than run on across the track.
    {
        dVector3 local;
        dBodyGetPosRelPoint(frame, aim[0], aim[1], aim[2], local);
        double off = fabs(atan2(local[0], -local[2]));
        double turn_pace = 8 + 40 * clampd((k_pi / 2 - off) / (k_pi / 6), 0, 1);
        if (off > k_turn_round_off && speed_target > turn_pace) speed_target = turn_pace;
    }
    speed_control(bike, v, speed_target);
    double h = factor * bike->controls.throttle;
    if ((now - bike->grip_tick) * TICK >= 0.125) h = clampd(h, bike->previous_throttle - 1.0 / 32, 1);
    else h = clampd(h, 0, bike->previous_throttle + 1.0 / 32);
    // The rear wheel spinning on the ground (up the face of a whoop from
    // walking pace, pushing against another bike) drives nothing: the rider
    // backs off until it grips again.
    const float *rv = bike->wheels[1].contact_vel;
    dVector3 fwd;
    dBodyVectorToWorld(frame, 0, 0, -1, fwd);
    double rear_spin = fabs(rv[0] * fwd[0] + rv[1] * fwd[1] + rv[2] * fwd[2]);   // along the way, not sideways
    // Climbing at walking pace (up the face of a whoop, out of a trough)
    // the clutch does the work: the rider slips it while the wheel spins
    // and lets it out again as the tyre grips, with the throttle kept half
    // open so the engine does not die against it. Let out on a revving
    // engine instead, the clutch only spun the wheel in place.
    bool spinning = bike->wheels[1].contact_depth > 0 && rear_spin > k_spin_slide + 0.3 * v;
    if (v < k_climb_speed && (path_rough(bike, i, 8) || rise_ahead(bike) > k_climb_rise)) {
        float held = std::min(bike->slip_clutch, bike->controls.clutch);
        if (spinning) bike->slip_clutch = std::max((float)k_slip_clutch_least, held - k_slip_clutch_in);
        else bike->slip_clutch = std::min(1.0f, bike->slip_clutch + k_slip_clutch_out);
        bike_set_clutch(bike, std::min(bike->controls.clutch, bike->slip_clutch));
        if (spinning) h = std::max(h, k_climb_throttle);
    } else {
        bike->slip_clutch = 1;
        if (spinning) h = clampd(h, 0, std::max(k_spin_throttle, bike->previous_throttle - 1.0 / 16));
    }
    if (spinning) bike->spin_tick = now;
    bike->previous_throttle = (float)h;
    bike_set_throttle(bike, bike_is_crashed(bike) ? 0 : (float)clampd(h, 0, 1));
}

// Walking the bike towards (x, z): the front wheel led at 5 ft/s, the
// bike's weight half carried, the bars let go straight.
static void walk_bike(BikeState *bike, double x, double z) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    dBodyID front = bike->bodies[BODY_FRONT_WHEEL];
    const dReal *fp = dBodyGetPosition(front);
    double dx = x - fp[0], dz = z - fp[2], len = hypot(dx, dz);
    float target[3] = {0, 0, 0};
    if (len > 0) target[0] = (float)(5 * dx / len), target[2] = (float)(5 * dz / len);
    horizontal_velocity_servo(front, 2000, target);
    dBodyAddForce(frame, 0, 16 * bike->total_mass, 0);
    double delta = dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
    double rate = dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]);
    set_controls(bike, 0, 0, 0, 0, (float)clampd(-(delta + rate) / 4, -1, 1), 1);
}

// Stuck: the riding controller at a sane pace towards the path from where
// the bike stands, then after 5 s without reaching a point walking the
// bike, and every 15 s the path point nearest ahead again.
// The Part's slow ride (5 ft/s with a small lean) stalled in hairpins and
// rode into other riders: this one keeps the traffic rules, swings the
// bike round at walking pace, finds its way round rows of bales and backs
// out of where it is stuck.
static const double k_recovery_speed = 20;   // ft/s
static const double k_ride_back_seconds = 5;
static const int32_t k_anchor_again_ticks = 15 * TICKS_PER_SECOND;
static const double k_level_reach = 40;      // ft: a target passed this near is reached
static const double k_ride_over = 1.0;       // ft: an object no higher is ridden over
static const double k_way_clearance = 2.5;   // ft past an object's bound: half a bike's width and room to turn
static const double k_sight_reach = 60;      // ft along the path searched for a target in sight
static const double k_way_point_step = 12;   // ft between the rings of way points tried round the bike
static const int k_way_point_rings = 6;      // out to 72 ft: round the end of a corner's row of bales
static const double k_way_point_reached = 5; // ft
static const int32_t k_way_point_ticks = 10 * TICKS_PER_SECOND;   // given up after
static const double k_swing_angle = 1.05;    // rad off the bike's heading: too far round to ride to
static const double k_swing_speed = 8;       // ft/s: slow enough to swing the bike round by hand

// Whether the straight way across the ground from (x0, z0) to (x1, z1)
// passes clear of every standing object (bales, trunks) by the bike's half
// width and some room to turn. An object the way only leads away from (the
// bike stands against it) does not block it.
struct WaySearch {
    double x0, z0, dx, dz, len2;
};

// An object's reach across the ground: its spheres' centres seen from above.
static double ground_reach(const Shape *shape) {
    double r = 0;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere *b = &shape->spheres[i];
        r = std::max(r, hypot((double)b->centre[0], (double)b->centre[2]) + b->radius);
    }
    return r;
}

// How high an object stands above its foot: a starting gate's dropped
// plate lies flat and is ridden over.
static double ground_height(const TrackObject *o) {
    double top = 0;
    for (int i = 0; i < o->shape->count; i++) {
        const float *c = o->shape->spheres[i].centre;
        double y = o->rotation[4] * c[0] + o->rotation[5] * c[1] + o->rotation[6] * c[2];
        top = std::max(top, y + o->shape->spheres[i].radius);
    }
    return top;
}

static bool way_blocked_by(TrackObject *o, void *ctx) {
    const WaySearch *w = (const WaySearch *)ctx;
    if (!o->shape || ground_height(o) < k_ride_over) return false;
    double t = w->len2 > 0 ? ((o->pos[0] - w->x0) * w->dx + (o->pos[2] - w->z0) * w->dz) / w->len2 : 0;
    if (t <= 0) return false;
    t = t > 1 ? 1 : t;
    double qx = w->x0 + w->dx * t - o->pos[0], qz = w->z0 + w->dz * t - o->pos[2];
    double r = ground_reach(o->shape) + k_way_clearance;
    return qx * qx + qz * qz < r * r;
}

static bool way_clear(double x0, double z0, double x1, double z1) {
    WaySearch w = {x0, z0, x1 - x0, z1 - z0, 0};
    w.len2 = w.dx * w.dx + w.dz * w.dz;
    float reach = (float)(sqrt(w.len2) / 2 + 12);
    return !objects_search((float)((x0 + x1) / 2), (float)((z0 + z1) / 2), reach, way_blocked_by, &w);
}

// The way to the target blocked by something standing (behind a row of
// bales, a tree between): the target moves on along the path to the first
// point the bike can head for straight. With none in sight (the bike
// behind the middle of the row), it heads first for a way point round the
// bike from which a point of the path a little further on is in sight,
// round the end of what is in the way: the shortest such way.
static void target_in_sight(BikeState *bike, int32_t now) {
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    if (bike->way_point_tick > now) {
        double dx = bike->way_point[0] - pos[0], dz = bike->way_point[1] - pos[2];
        if (dx * dx + dz * dz > k_way_point_reached * k_way_point_reached) return;
        bike->way_point_tick = 0;
        bike->way_point_reached_tick = now;
    }
    const LinePoint *p = path_at(bike, bike->path_target);
    if (way_clear(pos[0], pos[2], p->x, p->z)) return;
    // Path points ahead within reach, the target first.
    int ahead[64], count = 0;
    double walked = 0;
    for (int k = bike->path_target; k < bike->path.count && walked < k_sight_reach && count < 64; k++) {
        if (k > bike->path_target) {
            const LinePoint *a = &bike->path.points[k - 1], *b = &bike->path.points[k];
            walked += hypot(b->x - a->x, b->z - a->z);
        }
        if (k > bike->path_target && way_clear(pos[0], pos[2], bike->path.points[k].x, bike->path.points[k].z)) {
            bike->path_target = k;
            return;
        }
        ahead[count++] = k;
    }
    double best = 0;
    int best_k = -1;
    for (int ring = 1; ring <= k_way_point_rings; ring++) {
        double r = ring * k_way_point_step;
        for (int a = 0; a < 16; a++) {
            double x = pos[0] + r * cos(a * k_pi / 8), z = pos[2] + r * sin(a * k_pi / 8);
            if (!way_clear(pos[0], pos[2], x, z)) continue;
            for (int n = 0; n < count; n += 3) {
                const LinePoint *q = &bike->path.points[ahead[n]];
                double cost = r + hypot(q->x - x, q->z - z);
                if (best_k >= 0 && cost >= best) break;
                if (!way_clear(x, z, q->x, q->z)) continue;
                best = cost, best_k = ahead[n];
                bike->way_point[0] = (float)x, bike->way_point[1] = (float)z;
                break;
            }
        }
        if (best_k >= 0) break;
    }
    if (best_k < 0) return;
    bike->path_target = best_k;
    bike->way_point_tick = now + k_way_point_ticks;
}

static void recover(BikeState *bike, const AutopilotRace *race) {
    int32_t now = race->tick;
    if (now - bike->path_progress_tick > k_anchor_again_ticks) {
        bike->recovery = 3;
        target_anchor(bike);
        bike->path_progress_tick = now;
    }
    if (bike->path.count <= 0) return;
    // Rejoining, point by point: the target point reached within 15 ft in
    // any direction gives way to the path point about 20 ft further on, and
    // the robot is back on its line once it rides along the path near it.
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const LinePoint *p = path_at(bike, bike->path_target);
    double px = p->x - pos[0], pz = p->z - pos[2];
    // A target the bike has come level with or past (along the path's way
    // there) counts as reached too: at walking pace the bike cannot always
    // turn tightly enough to come within 15 ft, and would circle round it.
    const LinePoint *p0 = path_at(bike, bike->path_target > 0 ? bike->path_target - 1 : 0);
    const LinePoint *p1 = path_at(bike, bike->path_target + 1 < bike->path.count ? bike->path_target + 1 : bike->path_target);
    double wx = p1->x - p0->x, wz = p1->z - p0->z;
    bool level = px * px + pz * pz < k_level_reach * k_level_reach && -(px * wx + pz * wz) >= 0 && wx * wx + wz * wz > 0;
    if (px * px + pz * pz < 15 * 15 || level) {
        int k = bike->path_target;
        double walked = 0;
        while (k + 1 < bike->path.count && walked < 20) {
            const LinePoint *a = &bike->path.points[k], *b = &bike->path.points[k + 1];
            walked += sqrt((b->x - a->x) * (b->x - a->x) + (b->z - a->z) * (b->z - a->z));
            k++;
        }
        bike->path_target = k;
        bike->path_progress_tick = now;
        const LinePoint *q = path_at(bike, k - 1), *q1 = path_at(bike, k);
        const dReal *vel = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
        double lx = q1->x - q->x, lz = q1->z - q->z, ll = sqrt(lx * lx + lz * lz), v = frame_speed(bike);
        if (v >= 8 && ll > 0 && (vel[0] * lx + vel[2] * lz) / (ll * v) > 0.8 &&
            off_line_clear(bike, path_position(bike))) {
            bike->recovery = 0;
            bike->way_point_tick = 0;
        }
    }
    if ((now & 15) == 0) target_in_sight(bike, now);
    // Its way back well off its heading at walking pace (behind it, or
    // round the end of a row of bales in front of it): the rider puts a
    // foot down and swings the bike round rather than ride a wide circle.
    p = path_at(bike, bike->path_target);
    double aim[3] = {p->x, p->y, p->z};
    if (bike->way_point_tick > now) aim[0] = bike->way_point[0], aim[2] = bike->way_point[1];
    dVector3 local;
    dBodyGetPosRelPoint(bike->bodies[BODY_FRAME], aim[0], aim[1], aim[2], local);
    bool aside = fabs(atan2(local[0], -local[2])) > k_swing_angle;
    // Reaching a way point round what stands in the way is progress too:
    // the robot rides on to the next rather than walk the whole way round.
    int32_t moved = bike->path_progress_tick > bike->way_point_reached_tick ? bike->path_progress_tick
                                                                            : bike->way_point_reached_tick;
    double stuck = (now - moved) * TICK;
    if (stuck <= k_ride_back_seconds && !(aside && frame_speed(bike) < k_swing_speed)) {
        ride(bike, race, k_recovery_speed);
        return;
    }
    walk_bike(bike, aim[0], aim[2]);
}

// Standing still while it means to ride (a bike or a bale in front, the
// bars against the bank): after a second and a half the robot walks the
// bike backwards for two and a half seconds, swinging its nose round: the
// first time towards the point where it rejoins its path, then the other
// way each time it is stuck again, until it rides freely for two seconds.
// True while it backs out.
static const int32_t k_stuck_ticks = 192, k_back_up_ticks = 320, k_free_ticks = 256;
static const int32_t k_paddle_ticks = 256;          // paddling up a face
static const int32_t k_spin_recent_ticks = 32;      // the rear wheel spun this recently: still wanting to ride
static const int32_t k_paddle_again_ticks = 1024;   // a face not paddled up within 8 s is backed out of
static const double k_face_rise = 0.75;  // ft from the rear wheel to ahead of the front: a face
static const double k_stuck_skip = 30;   // ft along the path

// The target moved on along the path by about `reach` feet.
static void path_skip_ahead(BikeState *bike, double reach) {
    int k = bike->path_target;
    double walked = 0;
    while (k + 1 < bike->path.count && walked < reach) {
        const LinePoint *a = &bike->path.points[k], *b = &bike->path.points[k + 1];
        walked += hypot(b->x - a->x, b->z - a->z);
        k++;
    }
    bike->path_target = k;
}

// How much the ground rises from under the rear wheel to 3 ft ahead of
// the front one.
static double rise_ahead(const BikeState *bike) {
    if (!g_terrain.heights) return 0;
    const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal *rp = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    dVector3 fwd;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, 0, -1, fwd);
    double len = hypot(fwd[0], fwd[2]);
    if (len < 1e-6) return 0;
    double ax = fp[0] + 3 * fwd[0] / len, az = fp[2] + 3 * fwd[2] / len;
    return terrain_height((float)ax, (float)az) - terrain_height((float)rp[0], (float)rp[2]);
}

static bool unstick(BikeState *bike, int32_t now) {
    if (bike->paddle_tick > now && !bike_is_crashed(bike)) {
        double p[3];
        path_rejoin_point(bike, 25, p);
        walk_bike(bike, p[0], p[2]);
        return true;
    }
    if (bike->back_up_tick > now && !bike_is_crashed(bike)) {
        set_controls(bike, 0, 0, 0, 0, bike->back_up_steer, 1);
        bike_set_back_up(bike, 1);
        return true;
    }
    bike_set_back_up(bike, 0);
    float speed = frame_speed(bike);
    if (speed < 10) {
        bike->free_tick = -1;
    } else {
        if (bike->free_tick < 0) bike->free_tick = now;
        if (now - bike->free_tick > k_free_ticks) bike->back_ups = 0;
    }
    // Wanting to ride: throttle open, or feathered as the rear wheel spins.
    bool wants = (bike->controls.throttle > 0.3f || now - bike->spin_tick < k_spin_recent_ticks) &&
                 bike->controls.front_brake < 0.5f;
    if (speed >= 1.5f || !wants || bike_is_crashed(bike)) {
        bike->stuck_tick = -1;
        return false;
    }
    if (bike->stuck_tick < 0) bike->stuck_tick = now;
    if (now - bike->stuck_tick < k_stuck_ticks) return false;
    bike->stuck_tick = -1;
    // At the foot of a face (in a whoop's trough, short of a jump's
    // landing) the rear wheel only spins and backing out rolls it back
    // in: the rider paddles the bike up and over first.
    if (now - bike->paddle_tick > k_paddle_again_ticks && rise_ahead(bike) > k_face_rise) {
        bike->paddle_tick = now + k_paddle_ticks;
        return false;
    }
    bike->back_ups++;
    bike->back_up_tick = now + k_back_up_ticks;
    // Stuck again and again on the way back to the path (a row of bales or
    // a bank between): the way back goes on further along the path, round
    // the end of what is in the way.
    if (bike->recovery > 0 && bike->back_ups >= 2) path_skip_ahead(bike, k_stuck_skip);
    double p[3];
    path_rejoin_point(bike, 25, p);
    dVector3 local;
    dBodyGetPosRelPoint(bike->bodies[BODY_FRAME], p[0], p[1], p[2], local);
    float side = atan2(local[0], -local[2]) >= 0 ? 1.0f : -1.0f;
    bike->back_up_steer = bike->back_ups % 2 == 1 ? side : -side;
    return false;
}

// A lap's end cannot be skipped: a robot that ran past its finish line
// outside the gate (off its line in traffic, or out of a recovery) would
// ride a whole lap before the line counted again. Once it is well past
// the gate's plane near the gate, it turns back: a short path through the
// gate from 35 ft before it, then the lines after it as usual.
static const double k_detour_past = 25, k_detour_reach = 160, k_detour_speed = 15;

static bool lap_end_detour(BikeState *bike, const AutopilotRace *race) {
    const GateProgress *rider = race->rider;
    if (!rider || rider->finished || !g_lines.slots) return false;
    int position = rider->progress;
    if (position < 1 || !gate_is_lap_end(position) || !gates_timed()) return false;
    if (bike->detour_position == position && race->tick - bike->detour_tick < 20 * TICKS_PER_SECOND) return false;
    // Only once its own path has gone on past the lap's end.
    if (bike->path_next_segment < line_segment_number(position) + 2) return false;
    const TimingGate *g = &g_gates.gates[gate_at(position)];
    double len = hypot(g->dx, g->dz);
    if (!(len > 0)) return false;
    double ux = g->dx / len, uz = g->dz / len;
    const dReal *pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double rx = pos[0] - g->x, rz = pos[2] - g->z;
    double along = rx * ux + rz * uz;
    if (along < k_detour_past || rx * rx + rz * rz > k_detour_reach * k_detour_reach) return false;
    bike->detour_position = position;
    bike->detour_tick = race->tick;
    // The path: back to before the gate, through its middle, and on.
    float y = g->y;
    LinePoint points[4] = {
        {(float)(g->x - ux * 35), y, (float)(g->z - uz * 35), (float)k_detour_speed, 0},
        {(float)(g->x - ux * 10), y, (float)(g->z - uz * 10), (float)k_detour_speed, 0},
        {g->x, y, g->z, (float)k_detour_speed, 0},
        {(float)(g->x + ux * 20), y, (float)(g->z + uz * 20), (float)k_detour_speed, 0},
    };
    bike->path.count = 0;
    for (const LinePoint &p : points) path_append(bike, &p);
    bike->path_target = 0;
    bike->path_next_segment = line_segment_number(position + 1);
    bike->path_progress_tick = race->tick;
    bike->recovery = 3;
    return true;
}

void autopilot_step(BikeState *bike, const AutopilotRace *race) {
    if (!bike || bike->personality <= 0 || bike->personality >= PERSONALITIES) return;
    bike->aid_flags |= AID_WHEELIE_LIMIT | AID_STOPPIE_LIMIT | AID_FRONT_ANTILOCK | AID_REAR_ANTILOCK | AID_AUTO_SHIFT;
    lap_end_detour(bike, race);
    target_advance(bike, race->tick);
    bool finished = race->rider && race->rider->finished;
    if (bike->path_target >= bike->path.count - 10 && g_lines.slots && !finished) path_plan(bike, race);
    if (bike->path_target >= bike->path.count) {
        set_controls(bike, 0, 0, 1, 1, 0, 1);
        return;
    }
    double now = race->tick * TICK, start = race->start_tick * TICK;
    if (now < start + 5 && autopilot_start(bike, now, start)) {
        // The stall clock starts when the robot rides: not in the gate, not
        // while it lets the clutch out.
        if (race->tick > bike->path_progress_tick) bike->path_progress_tick = race->tick;
        return;
    }
    if (unstick(bike, race->tick)) return;
    if (bike->recovery == 0) ride(bike, race, 1e9);
    else recover(bike, race);
}
