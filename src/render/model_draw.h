// Drawing models: level choice by distance, CPU or GPU skinning, display
// lists, vertex arrays or immediate mode, the reflection pass, wire frames.
// The models themselves are loaded and cached by files/model.cpp.
#pragma once

#include <cstdint>

#include "files/model.h"

// Render statistics: every drawn piece adds its V and T. The HUD reads and
// clears them once a frame.
struct ModelDrawStats {
    int64_t vertices;
    int64_t triangles;
    int64_t calls;            // pieces and batches sent
};
extern ModelDrawStats g_model_stats;   // whole process; the HUD clears it

// The camera position model_draw measures distances from (the world
// renderer sets it for each view).
void model_set_camera(const float camera[3]);

// Bone data, per bone: rest origin (3 floats), current position (3 floats)
// and rotation (9 floats, element (row r, column c) at 3c + r).
//
// The normal pass: picks the level for the object position, skins it (on
// the GPU with shaders, else on the CPU when the level has bone_count
// bones) and draws the lit and self-lit pieces up to the first reflection
// piece. The caller has set the modelview transform.
void model_draw(Model *model, const float position[3], int bone_count, const float *rest_origins,
                const float *bone_positions, const float *bone_rotations);
// The reflection pass: only the reflection pieces, with the environment
// texture bound and additive blending set by the caller; without shaders
// each vertex gets angular environment-map coordinates from the object's
// rotation (9 floats, the same column layout).
void model_draw_reflection(Model *model, const float camera[3], const float position[3], const float rotation[9],
                           int bone_count, const float *rest_origins, const float *bone_positions,
                           const float *bone_rotations);
// CPU skinning of one piece from its rest pose into its current pose; does
// nothing for an unskinned piece or a different bone count.
void model_skin(Model *piece, int bone_count, const float *rest_origins, const float *bone_positions,
                const float *bone_rotations);
// Draws one piece as it stands (display list, immediate mode or vertex
// arrays) and counts it in g_model_stats.
void model_draw_piece(Model *piece);
// Outlines each triangle of a piece with a line loop (debug views).
void model_draw_wire(const Model *piece);
// Geometry already placed in the world (several unskinned pieces put
// together) in one call from client arrays, lit with the given piece
// material; counted in g_model_stats.
void model_draw_batch(const float *positions, const float *normals, const float *texcoords, int vertex_count,
                      const uint32_t *indices, int triangle_count, const float specular[4], float shininess);
// Deletes a piece's display list (installed as g_model_hooks.release_list).
void model_draw_release_list(uint32_t list);
