// One frame of the world: flaggers, sky, fog and sun, terrain, riders,
// statues, billboards, ghosts and lens flares, in that order.
#include "render/world.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ode/ode.h>

#include "bike/bike.h"
#include "common/tick.h"
#include "files/model.h"
#include "files/texture.h"
#include "render/gl_ext.h"
#include "render/ground_cache.h"
#include "render/model_draw.h"
#include "render/rider_draw.h"
#include "render/shaders.h"
#include "render/terrain_draw.h"
#include "render/view.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// Counters of the last world_draw, zeroed at its start. g_world_camera keeps the camera it was
// given even when nothing is drawn.
WorldDrawStats g_world_stats;
Camera g_world_camera;

// 2886 x sqrt(3) is about 4998.8, so even the cube's corners lie inside the default far plane of
// 5000.
static const float SKY_HALF_SIZE = 2886.0f;     // corners just inside the default far plane
static const float SKY_TEX_LO = 1.0f / 128.0f, SKY_TEX_HI = 127.0f / 128.0f;
// Opaque riders and statues keep only fragments with an alpha of at least 0.75.
static const float ALPHA_TEST_REF = 0.75f;
static const float DIRECTION_FLARE_DEPTH = 0.4f;
// 1 / 0.00020001 is about 4999.75, the span of the default planes. (ahead - 0.25) times this
// constant is therefore a point's own depth fraction under the default 0.25 and 5000 planes.
static const float POINT_FLARE_DEPTH_SCALE = 0.00020001f;
static const int FLARE_BRIGHT = 223;             // each channel must exceed this for a flare to show

// The sorted billboard order and its scratch, grown as the track needs.
static int32_t *s_order, *s_scratch;
// Entry count of both s_order and s_scratch; order_room grows them together.
static int s_order_capacity;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
static float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void normalise3(float *v) {
    float l = std::sqrt(dot3(v, v));
    if (l > 0.0f) v[0] /= l, v[1] /= l, v[2] /= l;
}

// --- the pieces ----------------------------------------------------------------------

float ghost_alpha(float distance, float fade_distance) {
    // Fully transparent up to half the fade distance and opaque from the full distance, linear in
    // between: with a fade of 10, a distance of 7.5 gives 0.5. A zero or negative fade distance
    // means always opaque.
    float half = fade_distance * 0.5f;
    if (half <= 0.0f) return 1.0f;
    return clampf((distance - half) / half, 0.0f, 1.0f);
}

// Turns a depth-buffer value back into a linear fraction from the near plane to the far one. The
// eye distance is n f / (f - z (f - n)), then (distance - n) / (f - n). z = 0 gives 0 and z = 1
// gives 1; with n 0.25 and f 5000, z = 0.5 gives about 0.00005. Degenerate planes give 1.
float depth_fraction(float z, float n, float f) {
    float denom = (f - n) * z - f;
    if (denom == 0.0f || f == n) return 1.0f;
    return ((n * -f / denom) - n) / (f - n);
}

// Fades a flare out near the screen edge. The margin is 1/32 of the smaller half-extent; the
// result is 1 when the point is at least a margin inside both edges and falls linearly to 0 at the
// edge. With hx 1 and hy 0.75 the margin is about 0.0234, so px 0.99 gives about 0.43.
float flare_edge_intensity(float px, float py, float hx, float hy) {
    float margin = (hx < hy ? hx : hy) / 32.0f;
    if (margin <= 0.0f) return 0.0f;
    float ix = clampf((hx - std::fabs(px)) / margin, 0.0f, 1.0f);
    float iy = clampf((hy - std::fabs(py)) / margin, 0.0f, 1.0f);
    return ix < iy ? ix : iy;
}

// Fixed-point position along the camera's back axis, at 1/1024 unit per step. The offset of 2^24
// keeps keys non-negative for dot products above -16384, and those keys order the same way as
// unsigned values in the byte passes.
static int32_t billboard_key(const float back[3], const float p[3], float extra) {
    return (int32_t)std::floor((dot3(back, p) + extra) * 1024.0 + 16777216.0);
}

int billboard_sort(Billboard *billboards, int count, int roost, const float camera[3], const float back[3],
                   int32_t *order, int32_t *scratch) {
    // The view looks along minus the back axis, so only billboards with a key below the camera's
    // lie in front of it. The first roost billboards have their width added, which moves their key
    // toward the camera.
    int32_t camera_key = billboard_key(back, camera, 0.0f);
    int n = 0;
    for (int i = 0; i < count; i++) {
        Billboard *b = &billboards[i];
        float p[3] = {b->x, b->y, b->z};
        b->sort_key = billboard_key(back, p, i < roost ? b->height * b->aspect : 0.0f);
        if (b->sort_key < camera_key) order[n++] = i;
    }
    // Four stable byte passes, least significant first: ascending keys,
    // so the farthest billboard comes first.
    int32_t *from = order, *to = scratch;
    for (int pass = 0; pass < 4; pass++) {
        int shift = pass * 8;
        // counts[c + 1] first holds how many keys have byte c. After the prefix sum, counts[c] is
        // where byte c's run starts, and the fill advances it, keeping equal bytes in input order.
        int counts[257] = {0};
        for (int i = 0; i < n; i++) counts[(((uint32_t)billboards[from[i]].sort_key >> shift) & 255) + 1]++;
        for (int c = 0; c < 256; c++) counts[c + 1] += counts[c];
        for (int i = 0; i < n; i++) to[counts[((uint32_t)billboards[from[i]].sort_key >> shift) & 255]++] = from[i];
        int32_t *swap = from;
        from = to;
        to = swap;
    }
    // After an even number of passes the result is back in order.
    return n;
}

// The horizontal angle interval a billboard covers as seen from the camera.
static void billboard_span(const Billboard *b, const float camera[3], const float right[3], float *lo, float *hi) {
    // forward is right turned a quarter-turn about the vertical: right (1, 0, 0) gives (0, 0, -1),
    // the direction a camera looking down -z faces. Heights play no part.
    float forward[3] = {right[2], 0.0f, -right[0]};
    float d[3] = {b->x - camera[0], 0.0f, b->z - camera[2]};
    float across = d[0] * right[0] + d[2] * right[2];
    float along = d[0] * forward[0] + d[2] * forward[2];
    // The angle of the centre from the view direction, positive to the right.
    float centre = std::atan2(across, along);
    float dist = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    float half_width = b->height * b->aspect * 0.5f;
    // Half the angle the billboard's width subtends: width 2 at distance 2 gives asin(0.5), about
    // 0.52 rad. When the camera is within half a width, the span is a full circle and overlaps
    // everything.
    float half = dist > half_width ? std::asin(half_width / dist) : (float)M_PI;
    *lo = centre - half;
    *hi = centre + half;
}

// Pulls billboards that share a texture next to each other, so billboards_draw needs fewer
// batches. For each position r, the first billboard with r's texture within window - 1 places
// ahead moves to r + 1. The move happens only when no billboard between them overlaps its
// horizontal span, which keeps overlapping billboards in their blending order. With textures A B C
// A and window 4, if B and C miss the second A's span, the order becomes A A B C.
void billboard_batch(const Billboard *billboards, int32_t *order, int count, int window, const float camera[3],
                     const float right[3]) {
    if (window <= 1) return;
    for (int r = 0; r + 1 < count; r++) {
        TextureId texture = billboards[order[r]].texture;
        int found = -1;
        for (int s = 1; s < window && r + s < count; s++) {
            if (billboards[order[r + s]].texture == texture) {
                found = r + s;
                break;
            }
        }
        // found is -1 when nothing matched and r + 1 when the match is already adjacent; neither
        // needs a move.
        if (found <= r + 1) continue;
        float lo, hi;
        billboard_span(&billboards[order[found]], camera, right, &lo, &hi);
        bool blocked = false;
        for (int m = r + 1; m < found && !blocked; m++) {
            float a, b;
            billboard_span(&billboards[order[m]], camera, right, &a, &b);
            blocked = a < hi && lo < b;
        }
        if (blocked) continue;
        int32_t moved = order[found];
        // Shifts the billboards between r and found up one place to free slot r + 1.
        memmove(order + r + 2, order + r + 1, (size_t)(found - r - 1) * sizeof *order);
        order[r + 1] = moved;
    }
}

// --- the frame -----------------------------------------------------------------------

// Step 1: the flaggers' pictures and the gates they watch.
static void flaggers_update(const WorldScene *scene) {
    // Without gates the function returns before touching any flagger picture.
    if (g_gates.gate_count <= 0) return;
    Track *t = &g_track;
    // now is the tick scaled by TICK. The start time is truncated to an integer before
    // starter_picture sees it.
    double now = scene->tick * TICK;
    if (t->starter.present && t->starter.billboard >= 0 && t->starter.billboard < t->billboard_count) {
        static int s_last = -1;
        static TextureId s_last_texture;
        float pos[3];
        int picture = starter_picture(&t->starter, now, (int)(scene->start_tick * TICK), pos);
        TextureId tex = t->starter.pictures[picture];
        // Animation restarts only when the picture or its texture changes: the old texture is
        // paused and the new one started from this tick. The statics carry the last choice across
        // frames.
        if (picture != s_last || tex != s_last_texture) {
            if (s_last_texture) texture_pause(s_last_texture);
            if (tex) texture_animate(tex, scene->tick);
            s_last = picture;
            s_last_texture = tex;
        }
        Billboard *b = &t->billboards[t->starter.billboard];
        b->texture = tex;
        b->x = pos[0], b->y = pos[1], b->z = pos[2];
    }
    if (t->lap_flagger.present && t->lap_flagger.billboard >= 0 && t->lap_flagger.billboard < t->billboard_count) {
        int picture = lap_flagger_picture(scene->leader_laps, scene->finish_laps, scene->halfway_laps);
        t->billboards[t->lap_flagger.billboard].texture = t->lap_flagger.pictures[picture];
    }
    // Every gate's flag is cleared, then set again for each gate a fallen rider lies at;
    // out-of-range gate numbers are skipped. s_fallen collects those gates, duplicates included,
    // for the gate flaggers' pictures.
    for (int i = 0; i < g_gates.gate_count; i++) g_gates.gates[i].flagged = 0;
    static int s_fallen[SCENE_RIDERS];
    int fallen = 0;
    for (int i = 0; i < scene->fallen_count && i < SCENE_RIDERS; i++) {
        int gate = scene->fallen_gates[i];
        if (gate < 0 || gate >= g_gates.gate_count) continue;
        g_gates.gates[gate].flagged = 1;
        s_fallen[fallen++] = gate;
    }
    for (int i = 0; i < t->gate_flagger_count; i++) {
        const GateFlagger *g = &t->gate_flaggers[i];
        if (g->billboard < 0 || g->billboard >= t->billboard_count) continue;
        t->billboards[g->billboard].texture = g->pictures[gate_flagger_picture(g, s_fallen, fallen)];
    }
}

// GL reads the array by columns, so the rotation's rows become the matrix rows. The camera's
// right, up and back axes dotted with a world vector then give its camera coordinates.
static void load_camera_matrix(const float rot[9]) {
    float m[16] = {rot[0], rot[3], rot[6], 0, rot[1], rot[4], rot[7], 0, rot[2], rot[5], rot[8], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
}

// Step 4: five faces of a cube around the eye, seen from inside; each
// picture's top row at the top, its left edge on the left as one faces it.
static void sky_draw() {
    // The cube is drawn before the camera translation, so it stays centred on the eye and never
    // comes closer as the camera moves.
    const float S = SKY_HALF_SIZE, a = SKY_TEX_LO, b = SKY_TEX_HI;
    // Per face: the corners top-left, top-right, bottom-right, bottom-left.
    static const float k_faces[5][4][3] = {
        {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},   // north
        {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},       // east
        {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},       // south
        {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},   // west
        {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},       // up: north at the top
    };
    const float tex[4][2] = {{a, a}, {b, a}, {b, b}, {a, b}};
    // With depth writes off and the depth test always passing, the sky fills every pixel it covers
    // without hiding anything drawn later.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The faces use sky pictures 0 to 4 in the order of k_faces; no floor face is drawn.
    for (int f = 0; f < 5; f++) {
        glBindTexture(GL_TEXTURE_2D, g_track.lighting.sky[f]);
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(tex[c]);
            glVertex3f(k_faces[f][c][0] * S, k_faces[f][c][1] * S, k_faces[f][c][2] * S);
        }
        glEnd();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

// The sky box is drawn only when all five pictures are loaded. A single missing picture falls back
// to a plain clear.
static bool sky_present() {
    for (int f = 0; f < 5; f++) {
        if (!g_track.lighting.sky[f]) return false;
    }
    return true;
}

static void sun_light() {
    const Lighting *l = &g_track.lighting;
    // w = 0 makes GL_LIGHT0 a directional light along the track's sun vector.
    float pos[4] = {l->sun[0], l->sun[1], l->sun[2], 0.0f};
    float ambient[4] = {l->ambient[0], l->ambient[1], l->ambient[2], 1.0f};
    float sun[4] = {l->sun_color[0], l->sun_color[1], l->sun_color[2], 1.0f};
    float global[4] = {l->global_ambient[0], l->global_ambient[1], l->global_ambient[2], 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // With a local viewer, specular highlights use the direction to the eye at each vertex rather
    // than a fixed view axis.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHT0);
}

// A rider with his bike lies within this distance of the frame's body.
static const float RIDER_RADIUS = 7.0f;

// Whether a sphere can show in the view: in front of the near plane and
// within the four sides of the frustum (camera space looks down -z).
bool world_sphere_visible(const Camera *cam, const float centre[3], float radius, float hx, float hy,
                          float near_plane) {
    // x, y and ahead are the centre in camera coordinates: to the right, up, and distance in front
    // of the eye.
    const float *r = cam->rotation;
    float d[3] = {centre[0] - cam->position[0], centre[1] - cam->position[1], centre[2] - cam->position[2]};
    float x = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
    float y = r[3] * d[0] + r[4] * d[1] + r[5] * d[2];
    float ahead = -(r[6] * d[0] + r[7] * d[1] + r[8] * d[2]);
    // A sphere is culled here only when all of it is behind the near plane.
    if (ahead < near_plane - radius) return false;
    // The distance of the centre outside a side plane, against the radius.
    if (std::fabs(x) - hx * ahead > radius * std::sqrt(1.0f + hx * hx)) return false;
    if (std::fabs(y) - hy * ahead > radius * std::sqrt(1.0f + hy * hy)) return false;
    return true;
}

// The riders of one kind (opaque or fading) that can show, nearest first so
// the depth test spares the farther ones' pixels; riders out of the view
// are not drawn at all.
static void riders_draw(const WorldScene *scene, const Camera *cam, int followed, int followed_mode,
                        bool translucent) {
    int order[SCENE_RIDERS];
    float distance[SCENE_RIDERS];
    int count = 0;
    // Riders without a bike or with zero alpha are skipped. Each call draws only one kind: alpha
    // below 1 or alpha of 1 or more.
    for (int i = 0; i < scene->rider_count && i < SCENE_RIDERS; i++) {
        const SceneRider *r = &scene->riders[i];
        float a = r->alpha;
        if (!r->bike || a <= 0.0f) continue;
        if (translucent != (a < 1.0f)) continue;
        // A bike without a frame body skips culling and is sorted as if its centre were at the
        // world origin.
        const dReal *p = r->bike->bodies[BODY_FRAME] ? dBodyGetPosition(r->bike->bodies[BODY_FRAME]) : nullptr;
        float centre[3] = {0, 0, 0};
        if (p) {
            for (int k = 0; k < 3; k++) centre[k] = (float)p[k];
            // The followed rider is never culled.
            if (r->slot != followed &&
                !world_sphere_visible(cam, centre, RIDER_RADIUS, g_view.hx, g_view.hy, g_view.near_plane)) {
                g_world_stats.riders_culled++;
                continue;
            }
        }
        float dx = centre[0] - cam->position[0], dy = centre[1] - cam->position[1], dz = centre[2] - cam->position[2];
        float d = dx * dx + dy * dy + dz * dz;
        // Fading riders blend over what is behind them: farthest first.
        if (translucent) d = -d;
        // Insertion into the two sorted arrays, shifting larger keys up one place; the arrays hold
        // at most SCENE_RIDERS entries.
        int k = count++;
        while (k > 0 && distance[k - 1] > d) {
            order[k] = order[k - 1];
            distance[k] = distance[k - 1];
            k--;
        }
        order[k] = i;
        distance[k] = d;
    }
    // rider_draw_begin and rider_draw_end bracket all the rider_draw calls of this kind.
    rider_draw_begin();
    for (int k = 0; k < count; k++) {
        const SceneRider *r = &scene->riders[order[k]];
        const RiderPath *path = r->path.count > 0 ? &r->path : nullptr;
        // Only the followed rider is drawn in the caller's view mode; the rest use the outside
        // view.
        rider_draw(r->bike, r->slot == followed ? followed_mode : RIDER_VIEW_OUTSIDE, cam->position, r->alpha, path);
        g_world_stats.riders++;
    }
    rider_draw_end();
}

static void bind_unit(int unit, TextureId id) {
    // Without the multitexture entry point nothing is bound. Otherwise the active unit is put back
    // to 0 afterwards, where the plain glBindTexture calls in this file act.
    if (!g_glf.ActiveTextureARB) return;
    g_glf.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, id);
    g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
}

// The statue's orientation as a GL matrix at its position.
static void statue_matrix(const Statue *s, float m[16]) {
    // The orientation is stored by rows. Listing its columns fills GL's column-major array, so the
    // matrix equals the orientation, with the position in the last column.
    const float *o = s->orientation;
    float r[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, s->x, s->y, s->z, 1};
    memcpy(m, r, sizeof r);
}

// Turns a facing statue toward the camera: up stays up, the model's
// forward axis (-z) points at the camera across the ground.
static void statue_face(Statue *s, const float camera[3]) {
    // The direction to the camera in the ground plane. A camera straight above the statue, or at
    // it, leaves the orientation unchanged.
    float f[3] = {camera[0] - s->x, 0.0f, camera[2] - s->z};
    float l = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    if (l <= 0.0f) return;
    f[0] /= l, f[2] /= l;
    // Columns: x = up x z, y = up, z = -f.
    float z[3] = {-f[0], 0.0f, -f[2]};
    // x is up x z for up (0, 1, 0). A camera along +x (f = (1, 0, 0)) gives z = (-1, 0, 0) and x =
    // (0, 0, 1).
    float x[3] = {z[2], 0.0f, -z[0]};
    float *o = s->orientation;
    // The result is written back into the statue, so the turn persists into later frames and into
    // the reflection pass.
    o[0] = x[0], o[1] = 0.0f, o[2] = z[0];
    o[3] = 0.0f, o[4] = 1.0f, o[5] = 0.0f;
    o[6] = x[2], o[7] = 0.0f, o[8] = z[2];
}

// Statues without a model or a texture are never drawn.
static bool statue_visible(Statue *s, const float camera[3], float model_detail) {
    if (!s->model || !s->texture) return false;
    float d[3] = {s->x - camera[0], s->y - camera[1], s->z - camera[2]};
    float dist = std::sqrt(dot3(d, d));
    float m = model_detail;
    // A model detail up to 10 hides statues beyond 20 x detail²: detail 5 hides them beyond 500.
    // Above 10 there is no distance limit.
    if (m <= 10.0f && dist > 20.0f * m * m) return false;
    // A statue with a facing size turns toward the camera once its distance times lod_scale
    // exceeds facing_size - lod_bias in magnitude. Nearer than that, it keeps its orientation.
    if (s->facing_size > 0.0f) {
        float fb = s->facing_size - g_model_options.lod_bias, dc = dist * g_model_options.lod_scale;
        if (fb * fb < dc * dc) statue_face(s, camera);
    }
    return true;
}

// Picks the lit shader for the maps present. A specular map without a normal map falls back to the
// plain lit program.
static int lit_program(TextureId normal, TextureId specular) {
    if (normal && specular) return SHADER_NORM_SPEC_LIT;
    if (normal) return SHADER_NORM_LIT;
    return SHADER_LIT;
}

static void statues_draw(const float camera[3], float model_detail) {
    Track *t = &g_track;
    static uint8_t *s_visible;
    static int s_visible_capacity;
    // The per-statue visibility flags grow with 16 spare entries. If that allocation fails, no
    // statue is drawn this frame.
    if (t->statue_count > s_visible_capacity) {
        int cap = t->statue_count + 16;
        uint8_t *grown = (uint8_t *)realloc(s_visible, (size_t)cap);
        if (!grown) return;
        s_visible = grown;
        s_visible_capacity = cap;
    }
    // Records whether any drawn statue's model has a reflection, which decides whether the second
    // pass runs.
    bool any_reflection = false;
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    TextureId bound = 0, bound_normal = 0, bound_specular = 0;
    // First pass: lit and textured. The texture, normal-map and specular-map binds are skipped
    // when unchanged from the previous statue.
    for (int i = 0; i < t->statue_count; i++) {
        Statue *s = &t->statues[i];
        s_visible[i] = statue_visible(s, camera, model_detail);
        if (!s_visible[i]) continue;
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
        }
        if (g_render_flags.shaders) {
            if (s->normal_map != bound_normal) bind_unit(1, s->normal_map), bound_normal = s->normal_map;
            if (s->specular_map != bound_specular) bind_unit(2, s->specular_map), bound_specular = s->specular_map;
            shader_use(lit_program(s->normal_map, s->specular_map));
        }
        float m[16];
        statue_matrix(s, m);
        glPushMatrix();
        glMultMatrixf(m);
        float pos[3] = {s->x, s->y, s->z};
        model_draw(s->model, pos, 0, nullptr, nullptr, nullptr);
        glPopMatrix();
        g_world_stats.statues++;
        if (model_has_reflection(s->model)) any_reflection = true;
    }
    shader_use(SHADER_FIXED);
    // The second pass adds the SKY_ENV picture on top with GL_ONE, GL_ONE blending, for visible
    // statues whose models reflect. It reuses the first pass's visibility flags and the
    // orientations that pass may have turned.
    if (any_reflection && t->lighting.sky[SKY_ENV]) {
        glDisable(GL_LIGHTING);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, t->lighting.sky[SKY_ENV]);
        for (int i = 0; i < t->statue_count; i++) {
            Statue *s = &t->statues[i];
            if (!s_visible[i] || !model_has_reflection(s->model)) continue;
            if (g_render_flags.shaders) {
                if (s->normal_map != bound_normal) bind_unit(1, s->normal_map), bound_normal = s->normal_map;
                shader_use(s->normal_map ? SHADER_NORM_ENV : SHADER_ENV);
            }
            float m[16];
            statue_matrix(s, m);
            const float *o = s->orientation;
            float rot[9] = {o[0], o[3], o[6], o[1], o[4], o[7], o[2], o[5], o[8]};
            float pos[3] = {s->x, s->y, s->z};
            glPushMatrix();
            glMultMatrixf(m);
            model_draw_reflection(s->model, camera, pos, rot, 0, nullptr, nullptr, nullptr);
            glPopMatrix();
        }
        shader_use(SHADER_FIXED);
    }
    // Units 1 and 2 are cleared only when a map was bound on them; unit 0 and the enables are
    // reset below.
    if (bound_normal) bind_unit(1, 0);
    if (bound_specular) bind_unit(2, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

// Grows both buffers to count + 64 entries. It returns false when either realloc fails, and
// billboards_draw then draws nothing.
static bool order_room(int count) {
    if (count <= s_order_capacity) return true;
    int cap = count + 64;
    int32_t *o = (int32_t *)realloc(s_order, (size_t)cap * sizeof *o);
    if (!o) return false;
    s_order = o;
    int32_t *s = (int32_t *)realloc(s_scratch, (size_t)cap * sizeof *s);
    if (!s) return false;
    s_scratch = s;
    s_order_capacity = cap;
    return true;
}

static void billboards_draw(const Camera *cam, int lookahead) {
    Track *t = &g_track;
    if (t->billboard_count <= 0 || !order_room(t->billboard_count)) return;
    // The third rotation row is the camera's back axis, along which billboard_sort keys positions.
    const float *back = cam->rotation + 6;
    int n = billboard_sort(t->billboards, t->billboard_count, TRACK_ROOST_BILLBOARDS, cam->position, back, s_order,
                           s_scratch);
    // Only billboards with a picture and some alpha are drawn.
    int kept = 0;
    // Compacts the sorted order in place, keeping its far-to-near sequence.
    for (int i = 0; i < n; i++) {
        const Billboard *b = &t->billboards[s_order[i]];
        if (b->texture && b->color[3]) s_order[kept++] = s_order[i];
    }
    // Only the horizontal part of the camera's right axis is used, normalised, so billboards stay
    // upright and turn only about the vertical.
    float right[3] = {cam->rotation[0], 0.0f, cam->rotation[2]};
    normalise3(right);
    billboard_batch(t->billboards, s_order, kept, lookahead, cam->position, right);

    // With depth writes off, billboards do not hide one another through the depth buffer; they
    // blend in the sorted far-to-near order. The depth test still hides them behind the terrain,
    // riders and statues.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    TextureId bound = 0;
    bool open = false;
    // A new glBegin/glEnd batch starts only when the texture changes, so each run that
    // billboard_batch gathered becomes one batch.
    for (int i = 0; i < kept; i++) {
        const Billboard *b = &t->billboards[s_order[i]];
        if (b->texture != bound || !open) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, b->texture);
            bound = b->texture;
            glBegin(GL_QUADS);
            open = true;
            g_world_stats.billboard_batches++;
        }
        // Each quad stands on (x, y, z), spans its width along the flattened right axis and rises
        // by its height, with v = 1 at the base.
        float hw = b->height * b->aspect * 0.5f;
        float dx = right[0] * hw, dz = right[2] * hw;
        glColor4ub(b->color[0], b->color[1], b->color[2], b->color[3]);
        glTexCoord2f(0, 1), glVertex3f(b->x - dx, b->y, b->z - dz);
        glTexCoord2f(1, 1), glVertex3f(b->x + dx, b->y, b->z + dz);
        glTexCoord2f(1, 0), glVertex3f(b->x + dx, b->y + b->height, b->z + dz);
        glTexCoord2f(0, 0), glVertex3f(b->x - dx, b->y + b->height, b->z - dz);
        g_world_stats.billboards++;
    }
    if (open) glEnd();
    glDepthMask(GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

// Step 14: each flare whose pixel is bright and far enough, its elements
// spread along its axis in the camera frame at z = -1.
static void flares_draw(const Camera *cam, bool lens_flare) {
    // Must run on the finished frame, since each flare reads back the colour and depth of its
    // pixel.
    const Lighting *l = &g_track.lighting;
    if (!lens_flare || l->flare_count <= 0) return;
    const float *R = cam->rotation;
    float hx = g_view.hx, hy = g_view.hy;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < l->flare_count; i++) {
        const LensFlare *f = &l->flares[i];
        float d[3];
        // For point flares the vector is taken from the camera to the flare's position. Direction
        // flares use position as a direction, so they keep their place in the sky as the camera
        // moves.
        if (f->kind == FLARE_POINT) {
            for (int k = 0; k < 3; k++) d[k] = f->position[k] - cam->position[k];
        } else {
            memcpy(d, f->position, sizeof d);
        }
        // e is in camera coordinates; e[2] >= 0 means at or behind the eye.
        float e[3] = {dot3(R, d), dot3(R + 3, d), dot3(R + 6, d)};
        if (e[2] >= 0.0f) continue;
        // Projected onto the z = -1 plane, where the view spans ±hx by ±hy.
        float sx = e[0] / -e[2], sy = e[1] / -e[2];
        if (std::fabs(sx) >= hx || std::fabs(sy) >= hy) continue;
        // Pixel coordinates count up from the bottom left, as glReadPixels expects: sx = 0.5 hx on
        // a 640-wide view gives px 480.
        int px = (int)((sx / hx + 1.0f) * 0.5f * g_view.width);
        int py = (int)((sy / hy + 1.0f) * 0.5f * g_view.height);
        if (px < 0 || py < 0 || px >= g_view.width || py >= g_view.height) continue;
        unsigned char rgb[3];
        float depth = 1.0f;
        glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // All three channels must be above 223 for the flare's pixel to count as bright.
        bool bright = rgb[0] > FLARE_BRIGHT && rgb[1] > FLARE_BRIGHT && rgb[2] > FLARE_BRIGHT;
        float frac = depth_fraction(depth, g_view.near_plane, g_view.far_plane);
        // Direction flares need the scene at that pixel to be at least 0.4 of the way to the far
        // plane. Point flares need it no nearer than their own depth fraction: ahead 1000.25 gives
        // 0.2.
        bool far = f->kind == FLARE_DIRECTION
                       ? frac >= DIRECTION_FLARE_DEPTH
                       : frac >= clampf((-e[2] - 0.25f) * POINT_FLARE_DEPTH_SCALE, 0.0f, 1.0f);
        if (!bright || !far) continue;
        float intensity = flare_edge_intensity(sx, sy, hx, hy);
        if (intensity <= 0.0f) continue;
        g_world_stats.flares++;
        for (int j = 0; j < f->element_count; j++) {
            const FlareElement *el = &f->elements[j];
            if (!el->texture) continue;
            // Elements lie on the line through the screen centre and the flare, rotated and scaled
            // by (u, w). u 0, w 1 puts an element on the flare; u 0, w -1 mirrors it through the
            // centre. size is the element's half-width.
            float u = el->axis[0], w = el->axis[1];
            float cx = w * sx + u * sy, cy = w * sy - u * sx, s = el->size;
            glBindTexture(GL_TEXTURE_2D, el->texture);
            glColor4f(el->color[0] * intensity, el->color[1] * intensity, el->color[2] * intensity, 1.0f);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1), glVertex3f(cx - s, cy - s, -1.0f);
            glTexCoord2f(1, 1), glVertex3f(cx + s, cy - s, -1.0f);
            glTexCoord2f(1, 0), glVertex3f(cx + s, cy + s, -1.0f);
            glTexCoord2f(0, 0), glVertex3f(cx - s, cy + s, -1.0f);
            glEnd();
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

// The order matters. Ground textures are updated before terrain_draw, the sky comes before the
// world translation, opaque riders and statues precede billboards and fading riders, and flares
// come last because they read back the finished pixels.
void world_draw(const WorldScene *scene, const Camera *cam, int followed, int view_mode_followed) {
    memset(&g_world_stats, 0, sizeof g_world_stats);
    g_world_camera = *cam;
    // Without a loaded track or height field, the frame is left uncleared.
    if (!g_track.name[0] || !g_terrain.heights) return;
    const Lighting *l = &g_track.lighting;

    // 1-2. Flaggers, then the ground textures for this camera.
    flaggers_update(scene);
    ground_cache_update(cam->position);

    // 3. Projection and the camera's rotation.
    g_view.near_plane = l->near_plane > 0.0f ? l->near_plane : 0.25f;
    g_view.far_plane = l->far_plane > g_view.near_plane ? l->far_plane : 5000.0f;
    // The viewport size is taken from g_view, kept from the previous projection.
    view_set_projection(g_view.width, g_view.height, cam->fov);
    load_camera_matrix(cam->rotation);
    // Shaders receive the transposed rotation, which maps camera axes back to world axes.
    if (g_render_flags.shaders) {
        const float *r = cam->rotation;
        float env[9] = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
        shader_set_envmat(env);
    }
    model_set_camera(cam->position);

    // 4. Sky, or a plain clear without one.
    glEnable(GL_DEPTH_TEST);
    if (sky_present()) {
        // The copy method composes ground textures in this frame buffer;
        // the sky box has no floor to cover what it left below the horizon.
        glClear(g_terrain.update_method == TERRAIN_UPDATE_COPY ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT
                                                               : GL_DEPTH_BUFFER_BIT);
        sky_draw();
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // 5. Exponential fog. The shader programs fog by the density whether or
    // not fog is enabled, so a track without fog sets a density of 0.
    float fog[4] = {l->fog_color[0], l->fog_color[1], l->fog_color[2], 1.0f};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l->fog_density > 0.0f ? l->fog_density : 0.0f);
    glFogfv(GL_FOG_COLOR, fog);
    if (l->fog_density > 0.0f) glEnable(GL_FOG);

    // 6. World coordinates and the sun.
    glTranslatef(-cam->position[0], -cam->position[1], -cam->position[2]);
    // The sun is set after the translation, so its direction is given in world coordinates.
    sun_light();

    // 7. Terrain.
    terrain_draw(cam->position, cam->rotation);

    // 8-9. Opaque riders.
    glDepthFunc(GL_LEQUAL);
    // From here the depth test uses GL_LEQUAL. The alpha test at 0.75 covers opaque riders and
    // statues and is switched off before the billboards.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, ALPHA_TEST_REF);
    riders_draw(scene, cam, followed, view_mode_followed, false);

    // 10. Statues.
    statues_draw(cam->position, scene->model_detail);

    // 11. Billboards.
    glDisable(GL_ALPHA_TEST);
    billboards_draw(cam, scene->billboard_lookahead);

    // 12. Fading riders.
    riders_draw(scene, cam, followed, view_mode_followed, true);

    // 14. Flares over everything, in the camera frame.
    glDisable(GL_FOG);
    // With an identity model-view, flares are placed directly in camera coordinates at z = -1. The
    // depth test always passes, so nothing hides them.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    flares_draw(cam, scene->lens_flare);
    glDepthFunc(GL_LESS);
    // Lighting is left off for whatever is drawn after the world.
    glDisable(GL_LIGHTING);
}
