// Roost particles: the dirt and water the wheels throw, 2000 of them at
// most, each bound for life to one of the track's first 2000 billboards.
// A particle flies with drag and gravity, grows and fades, and is gone when
// it lands. The wheels make them (bike/roost.cpp); the race updates them
// once a tick and clears them at every reset.
//
// Owns: the particle pool and its active and free lists.
// Never: allocates per particle, or makes more than the pool holds.
#pragma once

#include <cstdint>

struct RoostType;

enum { ROOST_PARTICLES = 2000 };

struct RoostParticle {
    float position[3];
    float velocity[3];
    int billboard;               // index of its billboard, 0 .. 1999
    const RoostType *type;
    int next;                    // the next in its list, -1 at the end
};

struct RoostPool {
    RoostParticle particles[ROOST_PARTICLES];
    int active;                  // the first flying particle, -1 none (newest first)
    int free_list;               // the first free one, -1 none
    int active_count;
};

extern RoostPool g_roost;   // whole process; cleared by roost_particles_clear at every race reset

// Every particle free (in index order) and its billboard hidden.
void roost_particles_clear();
// Takes a free particle for a roost type at a position and velocity; its
// billboard shows the type's texture, size and colour. False when every
// particle is flying (nothing is made) or the track has no such billboard.
bool particle_spawn(const float position[3], const float velocity[3], const RoostType *type);
// One tick (1/128 s) of every flying particle: motion, drag, gravity,
// growth and fade; a particle falling below the ground lands and is freed.
void roost_particles_update();
