// The roost particle pool. See roost.h.
#include "track/roost.h"

#include <cmath>

#include "common/tick.h"
#include "track/content.h"
#include "track/terrain.h"

// Both lists start empty, so particle_spawn fails until roost_particles_clear links the pool.
RoostPool g_roost = {{}, -1, -1, 0};

static const float ROOST_GRAVITY = 32.0f;

static Billboard *billboard_of(int index) {
    // Particle i draws with billboard i, which must exist and lie within TRACK_ROOST_BILLBOARDS.
    if (index < 0 || index >= g_track.billboard_count || index >= TRACK_ROOST_BILLBOARDS) return nullptr;
    return &g_track.billboards[index];
}

void roost_particles_clear() {
    RoostPool *p = &g_roost;
    for (int i = 0; i < ROOST_PARTICLES; i++) {
        RoostParticle *r = &p->particles[i];
        r->billboard = i;
        r->type = nullptr;
        // Links the whole pool into one free list 0, 1, ... ending at -1; texture 0 hides each
        // billboard.
        r->next = i + 1 < ROOST_PARTICLES ? i + 1 : -1;
        Billboard *b = billboard_of(i);
        if (b) b->texture = 0;
    }
    p->free_list = 0;
    p->active = -1;
    p->active_count = 0;
}

bool particle_spawn(const float position[3], const float velocity[3], const RoostType *type) {
    RoostPool *p = &g_roost;
    if (p->free_list < 0 || !type) return false;
    RoostParticle *r = &p->particles[p->free_list];
    Billboard *b = billboard_of(r->billboard);
    // The particle stays at the head of the free list, so later spawns fail the same way until the
    // pool is cleared.
    if (!b) return false;
    p->free_list = r->next;
    r->type = type;
    for (int k = 0; k < 3; k++) {
        r->position[k] = position[k];
        r->velocity[k] = velocity[k];
    }
    b->x = position[0];
    b->y = position[1];
    b->z = position[2];
    b->height = type->size;
    b->texture = type->texture;
    b->color[0] = type->r;
    b->color[1] = type->g;
    b->color[2] = type->b;
    b->color[3] = type->a;
    r->next = p->active;
    // Pushed onto the front of the active list; the index comes from the pointer's place in the
    // array.
    p->active = (int)(r - p->particles);
    p->active_count++;
    return true;
}

static uint8_t faded(uint8_t value, uint8_t fade) {
    // fade is a signed step held in a byte: 0xFB adds -5, so 250 becomes 245 and 3 clamps to 0. It
    // is applied once per update, not scaled by TICK.
    int v = (int)value + (int8_t)fade;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void roost_particles_update() {
    RoostPool *p = &g_roost;
    const float h = (float)TICK;
    // link points at whichever index refers to the current particle, so a landed particle is
    // unlinked without a previous pointer.
    int *link = &p->active;
    while (*link >= 0) {
        RoostParticle *r = &p->particles[*link];
        const RoostType *type = r->type;
        // Position moves with the old velocity; drag then removes the fraction drag * TICK of the
        // velocity.
        for (int k = 0; k < 3; k++) r->position[k] += r->velocity[k] * h;
        float drag = type->drag * h;
        for (int k = 0; k < 3; k++) r->velocity[k] -= r->velocity[k] * drag;
        r->velocity[1] -= ROOST_GRAVITY * h;
        Billboard *b = billboard_of(r->billboard);
        if (b) {
            b->x = r->position[0];
            b->y = r->position[1];
            b->z = r->position[2];
            b->height += type->grow * h;
            b->color[0] = faded(b->color[0], type->fade_r);
            b->color[1] = faded(b->color[1], type->fade_g);
            b->color[2] = faded(b->color[2], type->fade_b);
            b->color[3] = faded(b->color[3], type->fade_a);
        }
        // Landed (or lost to numbers that are not finite): back to the free
        // list, its billboard hidden.
        bool lost = !std::isfinite(r->position[0]) || !std::isfinite(r->position[1]) || !std::isfinite(r->position[2]);
        // Only a falling particle below the terrain height at its x, z lands.
        if (lost || (r->velocity[1] < 0 && terrain_height(r->position[0], r->position[2]) > r->position[1])) {
            int index = *link;
            *link = r->next;
            if (b) b->texture = 0;
            r->type = nullptr;
            r->next = p->free_list;
            p->free_list = index;
            p->active_count--;
            continue;
        }
        link = &r->next;
    }
}
