// What the wheels do to the ground: the roost and splash each wheel throws
// every tick from the roost types of the tile under it, and erosion, which
// takes soil from where the wheels pushed and heaps it a little way off once
// the bike has moved on. See roost_emit.h.
#include "bike/roost_emit.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/tire.h"
#include "common/mt19937.h"
#include "track/roost.h"
#include "track/terrain.h"

enum { EROSION_SAMPLES_A_TICK = 4 };
static const float EROSION_KEEP_OFF = 10.0f;   // ft: the soil under a bike waits until it has moved on
static const float SKID_SPREAD = 0.049087387f;  // pi / 64

static Mt19937 s_random = {{0}, MT19937_N + 1};

void roost_random_seed(uint32_t seed) { mt_seed(&s_random, seed); }
uint32_t roost_random() { return mt_next(&s_random); }

// Uniform in [0, 1) from the top 24 (or 31) bits.
static float uniform24() { return (float)(roost_random() >> 8) / 16777216.0f; }
static float uniform31() { return (float)((double)(roost_random() >> 1) / 2147483648.0); }

static void random_jitter(float randomize, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = randomize * (uniform24() - 0.5f);
}

// Particles this tick of a count with a fraction: the fraction is a chance.
static int particle_count(float count, int n) {
    if (!(count > 0)) return 0;
    float whole = floorf(count);
    int c = (int)whole;
    if (uniform24() < count - whole) c++;
    return c < n ? c : n;
}

// Splash: two sprays up and out to either side at 45 degrees with the
// wheel's speed along the ground. A wheel with no speed along the ground
// throws straight up with the type's randomness only.
static void splash(const WheelState *wheel, const RoostType *type, int c, int64_t tick) {
    const float *nu = wheel->contact_normal;
    const dReal *lv = dBodyGetLinearVel(wheel->body);
    float along = (float)(lv[0] * nu[0] + lv[1] * nu[1] + lv[2] * nu[2]);
    float w[3] = {(float)lv[0] - along * nu[0], (float)lv[1] - along * nu[1], (float)lv[2] - along * nu[2]};
    float speed = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    float d[2][3];
    if (speed > 1e-6f) {
        float u[3] = {w[0] / speed, w[1] / speed, w[2] / speed};
        float side[3] = {nu[1] * u[2] - nu[2] * u[1], nu[2] * u[0] - nu[0] * u[2], nu[0] * u[1] - nu[1] * u[0]};
        float s = speed / sqrtf(2.0f);
        for (int k = 0; k < 3; k++) {
            d[0][k] = (nu[k] + side[k]) * s;
            d[1][k] = (nu[k] - side[k]) * s;
        }
    } else {
        for (int k = 0; k < 3; k++) d[0][k] = d[1][k] = 0;
    }
    for (int j = 0; j < c && g_roost.free_list >= 0; j++) {
        const float *dir = d[(j ^ (int)(tick & 1)) & 1];
        float position[3], velocity[3], jitter[3];
        random_jitter(type->randomize, jitter);
        float scale = type->vscale * uniform31();
        for (int k = 0; k < 3; k++) {
            position[k] = wheel->contact_pos[k] + dir[k] * ((float)j / c) / 128.0f;
            velocity[k] = (dir[k] + jitter[k]) * scale;
        }
        particle_spawn(position, velocity, type);
    }
}

float roost_spread(const RoostType *type, float spread, float spin, bool wheelspin) {
    if (!wheelspin) return SKID_SPREAD;
    float slow2 = type->slow_speed * type->slow_speed, fast2 = type->fast_speed * type->fast_speed;
    float f;
    if (fast2 - slow2 > 1e-6f) {
        f = (spin * spin - slow2) / (fast2 - slow2);
        f = !(f > 0) ? 0 : f > 1 ? 1 : f;
    } else {
        f = spin * spin >= fast2 ? 1.0f : 0.0f;   // equal speeds: a step
    }
    float g = type->slow_angle + (type->fast_angle - type->slow_angle) * f;
    return g < spread ? g : spread;
}

// Roost: thrown from the tyre's surface behind the contact, with the
// surface's own velocity there.
static void roost(const WheelState *wheel, const RoostType *type, int c, float spread) {
    const float *cv = wheel->contact_vel;
    if (type->slip_threshold * type->slip_threshold > cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]) return;
    const dReal *lv = dBodyGetLinearVel(wheel->body);
    const dReal *av = dBodyGetAngularVel(wheel->body);
    bool wheelspin = cv[0] * lv[0] + cv[1] * lv[1] + cv[2] * lv[2] < 0;
    float spin = (float)sqrt(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]);
    float g = roost_spread(type, spread, spin, wheelspin);
    const dReal *centre = dBodyGetPosition(wheel->body);
    const dReal *rot = dBodyGetRotation(wheel->body);
    // The axle: the body's x axis in the world.
    float axis[3] = {(float)rot[0], (float)rot[4], (float)rot[8]};
    float r[3] = {wheel->contact_pos[0] - (float)centre[0], wheel->contact_pos[1] - (float)centre[1],
                  wheel->contact_pos[2] - (float)centre[2]};
    for (int j = 0; j < c && g_roost.free_list >= 0; j++) {
        float theta = -g * uniform24();
        // r turned about the axle by theta (Rodrigues).
        float cs = cosf(theta), sn = sinf(theta);
        float dot = axis[0] * r[0] + axis[1] * r[1] + axis[2] * r[2];
        float cross[3] = {axis[1] * r[2] - axis[2] * r[1], axis[2] * r[0] - axis[0] * r[2],
                          axis[0] * r[1] - axis[1] * r[0]};
        float p[3];
        for (int k = 0; k < 3; k++) p[k] = (float)centre[k] + r[k] * cs + cross[k] * sn + axis[k] * dot * (1 - cs);
        dVector3 v;
        dBodyGetPointVel(wheel->body, p[0], p[1], p[2], v);
        float position[3], velocity[3], jitter[3];
        random_jitter(type->randomize, jitter);
        for (int k = 0; k < 3; k++) {
            position[k] = p[k] + (float)v[k] * ((float)j / c) / 128.0f;
            velocity[k] = ((float)v[k] + jitter[k]) * type->vscale;
        }
        particle_spawn(position, velocity, type);
    }
}

void roost_emit(WheelState *wheel, bool contacts_valid, int emissions, float spread, int64_t tick) {
    // With every particle flying nothing more can be thrown; the work of
    // finding out what would have been is saved.
    if (!wheel || !wheel->body || emissions <= 0 || !g_terrain.heights || g_roost.free_list < 0) return;
    if (!contacts_valid) wheel_refresh_contact(wheel);
    if (!(wheel->contact_depth > 0)) return;
    int tile = terrain_tile_at(wheel->contact_pos[0], wheel->contact_pos[2]);
    if (tile < 0 || tile >= g_terrain.tile_count) return;
    const SurfaceTile *t = &g_terrain.tiles[tile];
    for (int i = 0; i < TILE_ROOST_TYPES && t->roost[i].kind != ROOST_NONE; i++) {
        const RoostType *type = &t->roost[i];
        int c = particle_count(type->count, emissions);
        if (c <= 0) continue;
        if (type->kind == ROOST_SPLASH) splash(wheel, type, c, tick);
        else roost(wheel, type, c, spread);
    }
}

void erosion_step(BikeState *bike, float amount) {
    if (!bike || !(amount > 0) || !g_terrain.heights) return;
    physics_bike_erosion(bike);
    const dReal *frame = dBodyGetPosition(bike_frame_body(bike));
    for (int taken = 0; taken < EROSION_SAMPLES_A_TICK; taken++) {
        ErosionSample s;
        if (!erosion_queue_peek(&bike->erosion, &s)) return;
        float dx = s.x - (float)frame[0], dz = s.z - (float)frame[2];
        if (dx * dx + dz * dz < EROSION_KEEP_OFF * EROSION_KEEP_OFF) return;
        erosion_queue_pop(&bike->erosion);
        int tile = terrain_tile_at(s.x, s.z);
        const float *e = g_terrain.tiles[tile >= 0 && tile < TERRAIN_MAX_TILES ? tile : 0].erosion;
        float force = sqrtf(s.fx * s.fx + s.fz * s.fz);
        if (!(force > 0) || !std::isfinite(force)) continue;
        float span = e[ERODE_UPPER] - e[ERODE_LOWER];
        float share = span > 1e-6f ? (force - e[ERODE_LOWER]) / span : (force >= e[ERODE_UPPER] ? 1.0f : 0.0f);
        share = !(share > 0) ? 0 : share > 1 ? 1 : share;
        float reach = share * e[ERODE_DISPLACEMENT];
        float x2 = s.x - s.fx / force * reach, z2 = s.z - s.fz / force * reach;
        if (terrain_height(x2, z2) - terrain_height(s.x, s.z) > reach * e[ERODE_MAX_SLOPE]) continue;
        float a = amount * e[ERODE_DEPTH] / 2048.0f;
        terrain_deform_later(s.x, s.z, e[ERODE_RADIUS], -a);
        terrain_deform_later(x2, z2, e[ERODE_RADIUS], a);
    }
}
