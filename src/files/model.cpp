// The ".vx" reader, tangents, the model cache with its "_lod" levels,
// purging by generation and the POV-Ray export. Nothing here needs a GL
// context except freeing a piece whose display list was built.
#include "files/model.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "files/texture.h"
#include "files/vfs.h"
#include "platform/log.h"

// Starts with the same values model_default_options returns, in field order: shaders off, vertex
// arrays on, reflections on, LOD scale 1, bias 0, debug off.
ModelOptions g_model_options = {false, true, true, 1.0f, 0.0f, false};
ModelHooks g_model_hooks;

static void (*s_warning_hook)(const char *line);

// The cache, in load order: a growable table of first pieces.
static Model **s_cache;
static int s_cache_count;
static int s_cache_capacity;

static const float TANGENT_EPSILON = 1.0f / 1048576.0f;   // 2^-20

ModelOptions model_default_options() {
    ModelOptions o = {false, true, true, 1.0f, 0.0f, false};
    return o;
}

void model_set_options(const ModelOptions *options) {
    // A null pointer restores the defaults rather than leaving the current options in place.
    g_model_options = options ? *options : model_default_options();
}

void model_set_warning_hook(void (*hook)(const char *line)) {
    s_warning_hook = hook;
}

void model_warn(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at 1023 characters. The finished line is then passed through
    // "%s", so a '%' inside it is not read as a format again.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    zolm_log("%s", line);
    if (s_warning_hook) s_warning_hook(line);
}

// --- reading --------------------------------------------------------------

static void piece_free_arrays(Model *p) {
    free(p->positions);
    free(p->normals);
    free(p->tangents);
    free(p->texcoords);
    free(p->bone_weights);
    free(p->bone_indices);
    free(p->triangles);
}

// Grows the vertex arrays of a piece being read to hold `need` vertices,
// doubling from 16, so a header that lies about its counts costs no more
// memory than the file actually holds.
static bool piece_grow_vertices(Model *p, int *capacity, int need) {
    if (need <= *capacity) return true;
    int cap = *capacity ? *capacity : 16;
    while (cap < need) cap *= 2;
    // The clamp makes the final capacity exactly vertex_count. For example, with 20 vertices, need
    // 17 doubles 16 to 32, which is cut to 20. This is why the skinned rest half, copied to offset
    // 3V once reading ends, lands inside the block.
    if (cap > p->vertex_count) cap = p->vertex_count;
    int halves = p->bone_count > 0 ? 2 : 1;
    // Only the first half is filled while reading; the rest half is made
    // once every vertex is in.
    float *pos = (float *)realloc(p->positions, sizeof(float) * 3 * cap * halves);
    // Each pointer is stored as soon as its realloc succeeds. After a later failure, the piece
    // still holds the live blocks, and piece_free_arrays frees them.
    if (pos) p->positions = pos;
    float *nrm = (float *)realloc(p->normals, sizeof(float) * 3 * cap * halves);
    if (nrm) p->normals = nrm;
    float *tex = (float *)realloc(p->texcoords, sizeof(float) * 2 * cap);
    if (tex) p->texcoords = tex;
    if (!pos || !nrm || !tex) return false;
    if (p->bone_count > 0) {
        float *w = (float *)realloc(p->bone_weights, sizeof(float) * 4 * cap);
        if (w) p->bone_weights = w;
        int32_t *idx = (int32_t *)realloc(p->bone_indices, sizeof(int32_t) * 4 * cap);
        if (idx) p->bone_indices = idx;
        if (!w || !idx) return false;
    }
    *capacity = cap;
    return true;
}

// Files one bone weight into the vertex's four slots: the slot with the
// smallest weight (the first on a tie) is taken; when it already held a
// weight the smaller of the two is lost and the piece warns once.
static void slot_add(float *weights, int32_t *indices, int bone, float weight, bool *warned, const char *name) {
    // An empty slot weighs 0 and is the smallest, so the first four positive weights fill slots 0
    // to 3 in order. For example, with {0.5,0.3,0.2,0.1}, a weight of 0.15 replaces the 0.1, and
    // 0.05 is dropped.
    int best = 0;
    for (int s = 1; s < MODEL_SLOTS; s++)
        if (weights[s] < weights[best]) best = s;
    if (weights[best] != 0.0f) {
        if (!*warned) model_warn("Warning: vertex with more than 4 bone influences in '%.900s'\n", name);
        *warned = true;
        if (weight <= weights[best]) return;
    }
    weights[best] = weight;
    indices[best] = bone;
}

static void slots_normalise(float *weights, int32_t *indices) {
    float sum = 0.0f;
    for (int s = 0; s < MODEL_SLOTS; s++) sum += weights[s];
    // A vertex with no positive weight gets bone 0 in all four slots at 0.25 each, so its weights
    // still sum to 1.
    if (sum == 0.0f) {
        for (int s = 0; s < MODEL_SLOTS; s++) weights[s] = 0.25f, indices[s] = 0;
        return;
    }
    // Dividing by the sum makes the slots add up to 1: {0.6,0.2,0,0} has sum 0.8 and becomes
    // {0.75,0.25,0,0}.
    for (int s = 0; s < MODEL_SLOTS; s++) weights[s] /= sum;
}

static void piece_set_material(Model *p, float s, float k, float r, float g, float b) {
    p->color[0] = r, p->color[1] = g, p->color[2] = b;
    // Only the exact values -1 and -2 pick the special kinds; their k goes into the alpha.
    if (s == -1.0f) {
        p->kind = MODEL_REFLECTION;
        p->shininess = s;
        p->color[3] = k;
    } else if (s == -2.0f) {
        p->kind = MODEL_SELF_LIT;
        p->shininess = s;
        p->color[3] = k;
    } else {
        // Any other value (including other negatives) is an ordinary lit
        // piece at the shininess floor.
        p->kind = MODEL_LIT;
        // For example, s = 0 or s = -3 both give shininess 0.125, and s = 32 stays 32.
        p->shininess = s >= 0.125f ? s : 0.125f;
        p->color[3] = 1.0f;
    }
}

// Reads the vertices and triangles of a piece whose counts, bone count and
// name are set. False on any short read or out-of-range index.
static bool piece_read_body(VfsFile *f, Model *p) {
    int capacity = 0;
    bool warned = false;
    for (int i = 0; i < p->vertex_count; i++) {
        // Vertex i needs room for i + 1 vertices, so the arrays grow only as far as the data
        // actually read.
        if (!piece_grow_vertices(p, &capacity, i + 1)) return false;
        float *pos = p->positions + 3 * i, *nrm = p->normals + 3 * i, *tex = p->texcoords + 2 * i;
        if (vfs_scanf(f, "%f %f %f %f %f %f %f %f", &pos[0], &pos[1], &pos[2], &nrm[0], &nrm[1], &nrm[2], &tex[0],
                      &tex[1]) != 8)
            return false;
        // The v coordinate is stored flipped: a file value of 0.25 is kept as 0.75.
        tex[1] = 1.0f - tex[1];
        if (p->bone_count == 0) continue;
        float *weights = p->bone_weights + 4 * i;
        int32_t *indices = p->bone_indices + 4 * i;
        // The slots are cleared first, because slot_add picks the smallest slot. After the 8
        // vertex numbers come B weights in bone order, and only positive ones are filed.
        for (int s = 0; s < MODEL_SLOTS; s++) weights[s] = 0.0f, indices[s] = 0;
        for (int bone = 0; bone < p->bone_count; bone++) {
            float w = 0.0f;
            if (vfs_scanf(f, "%f", &w) != 1) return false;
            if (w > 0.0f) slot_add(weights, indices, bone, w, &warned, p->name);
        }
        slots_normalise(weights, indices);
    }
    int tri_capacity = 0;
    for (int t = 0; t < p->triangle_count; t++) {
        // Triangles grow the same way: doubling from 16, clamped to triangle_count.
        if (t + 1 > tri_capacity) {
            int cap = tri_capacity ? tri_capacity * 2 : 16;
            if (cap > p->triangle_count) cap = p->triangle_count;
            int32_t *tris = (int32_t *)realloc(p->triangles, sizeof(int32_t) * 3 * cap);
            if (!tris) return false;
            p->triangles = tris;
            tri_capacity = cap;
        }
        int32_t *tri = p->triangles + 3 * t;
        int a, b, c;
        if (vfs_scanf(f, "%d %d %d", &a, &b, &c) != 3) return false;
        // Any corner outside 0 .. V-1 rejects the whole piece, so later code can index positions
        // by triangle without checks.
        if (a < 0 || b < 0 || c < 0 || a >= p->vertex_count || b >= p->vertex_count || c >= p->vertex_count)
            return false;
        tri[0] = a, tri[1] = b, tri[2] = c;
    }
    int v = p->vertex_count;
    if (v > 0 && p->tangents == nullptr) {
        int halves = p->bone_count > 0 ? 2 : 1;
        // Sized 3V, or 6V for a skinned piece so the rest half has room. It is zeroed, so a
        // tangent array that is never filled reads as zero.
        p->tangents = (float *)calloc((size_t)3 * v * halves, sizeof(float));
        if (!p->tangents) return false;
    }
    if (p->bone_count > 0 && v > 0) {
        // Every vertex is in by now, so the first half (the pose as read) is copied whole into the
        // rest half at offset 3V.
        memcpy(p->positions + 3 * v, p->positions, sizeof(float) * 3 * v);
        memcpy(p->normals + 3 * v, p->normals, sizeof(float) * 3 * v);
    }
    // Runs after the triangles are checked, since it indexes positions and texcoords through them.
    model_make_tangents(p);
    return true;
}

static Model *piece_new(char *name, int bone_count) {
    Model *p = (Model *)calloc(1, sizeof(Model));
    if (!p) return nullptr;
    p->name = name;
    p->bone_count = bone_count;
    return p;
}

// One piece of a "VX" file, or none when it does not parse.
static Model *piece_read(VfsFile *f, char *name, int bone_count) {
    float s, k, r, g, b;
    int v, t;
    // The piece header is shininess, k, red, green, blue, then the vertex and triangle counts.
    if (vfs_scanf(f, "%f %f %f %f %f %d %d", &s, &k, &r, &g, &b, &v, &t) != 7) return nullptr;
    // The counts are checked before anything is allocated; growth is further limited by what is
    // actually read.
    if (v < 0 || t < 0 || v > MODEL_MAX_VERTICES || t > MODEL_MAX_TRIANGLES) return nullptr;
    Model *p = piece_new(name, bone_count);
    if (!p) return nullptr;
    p->vertex_count = v;
    p->triangle_count = t;
    piece_set_material(p, s, k, r, g, b);
    // On failure only the piece's arrays and record are freed. The name belongs to model_read,
    // which frees it when no piece was made.
    if (!piece_read_body(f, p)) {
        piece_free_arrays(p);
        free(p);
        return nullptr;
    }
    return p;
}

static void pieces_free(Model *first) {
    if (!first) return;
    // All pieces share one name string, so it is kept aside and freed once after the loop.
    char *name = first->name;
    for (Model *p = first; p;) {
        Model *next = p->next;
        // A list is released through the hook only when it was built (non-zero) and a hook is
        // installed.
        if (p->display_list && g_model_hooks.release_list) g_model_hooks.release_list(p->display_list);
        piece_free_arrays(p);
        free(p);
        p = next;
    }
    free(name);
}

void model_free(Model *model) {
    while (model) {
        Model *lod = model->next_lod;
        // Each level was read separately and has its own name, so pieces_free runs once per level.
        pieces_free(model);
        model = lod;
    }
}

Model *model_read(VfsFile *f, const char *name) {
    if (!f || !name) return nullptr;
    char *own_name = strdup(name);
    if (!own_name) return nullptr;
    char word[64];
    Model *first = nullptr;
    // The first word is either the "VX" tag or, in the plain form, the vertex count.
    if (vfs_scanf(f, "%63s", word) != 1) {
        free(own_name);
        return nullptr;
    }
    if (strncmp(word, "VX", 2) == 0) {
        int version = 0;
        // The version may be attached ("VX2") or a separate word ("VX 2"). "VXa" fails to parse
        // and returns none.
        bool have = word[2] ? sscanf(word + 2, "%d", &version) == 1 : vfs_scanf(f, "%d", &version) == 1;
        int bones = 0;
        if (!have || (version != 1 && version != 2)) {
            free(own_name);
            return nullptr;
        }
        if (version == 2) {
            char unused[MODEL_NAME_MAX + 1];
            // Version 2 adds the bone count and one word that is read and then dropped; the buffer
            // holds its 1023 characters plus the terminator.
            if (vfs_scanf(f, "%d %1023s", &bones, unused) != 2 || bones < 0 || bones > MODEL_MAX_BONES) {
                free(own_name);
                return nullptr;
            }
        }
        Model *last = nullptr;
        // Pieces are read until one fails to parse. End of file and a malformed piece both end the
        // chain, and the pieces already read are kept.
        for (;;) {
            Model *p = piece_read(f, own_name, bones);
            if (!p) break;
            if (last) last->next = p;
            else first = p;
            last = p;
        }
    } else {
        // The plain form: one unskinned piece with a fixed white specular.
        char *end = nullptr;
        long v = strtol(word, &end, 10);
        int t = 0;
        // The word must be entirely digits: "12x" leaves end at 'x' and is refused, like an empty
        // parse.
        if (end == word || *end || v < 0 || v > MODEL_MAX_VERTICES || vfs_scanf(f, "%d", &t) != 1 || t < 0 ||
            t > MODEL_MAX_TRIANGLES) {
            free(own_name);
            return nullptr;
        }
        first = piece_new(own_name, 0);
        if (first) {
            first->vertex_count = (int)v;
            first->triangle_count = t;
            // Shininess 32 at or above 0.125 makes this a lit white piece with alpha 1.
            piece_set_material(first, 32.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            if (!piece_read_body(f, first)) {
                piece_free_arrays(first);
                free(first);
                first = nullptr;
            }
        }
    }
    if (!first) {
        // No piece was made, so nothing owns the name.
        free(own_name);
        return nullptr;
    }
    for (Model *p = first; p; p = p->next)
        if (p->kind == MODEL_REFLECTION) first->has_reflection = true;
    return first;
}

// --- tangents -------------------------------------------------------------

static float vec_length(const float v[3]) {
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static void vec_cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void model_make_tangents(Model *p) {
    int v = p->vertex_count;
    if (v <= 0 || !p->tangents) return;
    // Only the first half is cleared and summed; the rest half is overwritten by the copy at the
    // end.
    memset(p->tangents, 0, sizeof(float) * 3 * v);
    for (int t = 0; t < p->triangle_count; t++) {
        const int32_t *tri = p->triangles + 3 * t;
        const float *p0 = p->positions + 3 * tri[0], *p1 = p->positions + 3 * tri[1], *p2 = p->positions + 3 * tri[2];
        const float *t0 = p->texcoords + 2 * tri[0], *t1 = p->texcoords + 2 * tri[1], *t2 = p->texcoords + 2 * tri[2];
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float du1 = t1[0] - t0[0], dw1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dw2 = t2[1] - t0[1];
        // This determinant of the texture-space edges is what the tangent and bitangent formulas
        // divide by.
        float det = du1 * dw2 - du2 * dw1;
        float tangent[3];
        if (fabsf(det) >= TANGENT_EPSILON) {
            float bitangent[3], tb[3], e21[3];
            for (int c = 0; c < 3; c++) {
                tangent[c] = (e1[c] * dw2 - e2[c] * dw1) / det;
                bitangent[c] = (e2[c] * du1 - e1[c] * du2) / det;
            }
            vec_cross(tangent, bitangent, tb);
            vec_cross(e2, e1, e21);
            // The tangent is kept when tangent×bitangent points against e2×e1. Otherwise,
            // including a zero product, it is negated.
            if (!(tb[0] * e21[0] + tb[1] * e21[1] + tb[2] * e21[2] < 0.0f))
                for (int c = 0; c < 3; c++) tangent[c] = -tangent[c];
        } else {
            // No usable texture mapping: a tiny tangent along the longer edge.
            float l1 = vec_length(e1), l2 = vec_length(e2);
            // On equal lengths e2 is used. The result has length 2^-20, so at a vertex shared with
            // mapped triangles their tangents dominate the sum. A vertex touched only by unmapped
            // triangles still gets a direction once it is normalised.
            const float *edge = l2 < l1 ? e1 : e2;
            float length = l2 < l1 ? l1 : l2;
            if (length > 0.0f) {
                for (int c = 0; c < 3; c++) tangent[c] = TANGENT_EPSILON * edge[c] / length;
            } else {
                // Both edges have zero length, so the triangle is a point and the x axis is used.
                tangent[0] = TANGENT_EPSILON, tangent[1] = 0.0f, tangent[2] = 0.0f;
            }
        }
        for (int k = 0; k < 3; k++)
            for (int c = 0; c < 3; c++) p->tangents[3 * tri[k] + c] += tangent[c];
    }
    for (int i = 0; i < v; i++) {
        float *t = p->tangents + 3 * i;
        float length = vec_length(t);
        // A sum of zero length, or one that is not finite, is left as it is. A vertex used by no
        // triangle keeps the zero tangent.
        if (length > 0.0f && std::isfinite(length))
            for (int c = 0; c < 3; c++) t[c] /= length;
    }
    if (p->bone_count > 0) memcpy(p->tangents + 3 * v, p->tangents, sizeof(float) * 3 * v);
}

// --- the cache and the levels ---------------------------------------------

static Model *model_read_file(const char *name) {
    VfsFile *f = vfs_open(name, "rb");
    if (!f) {
        // A missing file is logged only in debug mode; the caller just gets none.
        if (g_model_options.debug) zolm_log("Can't open model \"%.900s\"\n", name);
        return nullptr;
    }
    Model *m = model_read(f, name);
    vfs_close(f);
    return m;
}

static bool cache_add(Model *m) {
    if (s_cache_count == s_cache_capacity) {
        // The table doubles from 16 entries. On failure the old table and count stay valid.
        int cap = s_cache_capacity ? s_cache_capacity * 2 : 16;
        Model **rows = (Model **)realloc(s_cache, sizeof(Model *) * cap);
        if (!rows) return false;
        s_cache = rows;
        s_cache_capacity = cap;
    }
    s_cache[s_cache_count++] = m;
    return true;
}

// Inserts a level before the first level whose distance is at least its
// own, keeping the chain sorted.
static void lod_insert(Model *full, Model *level) {
    Model **link = &full->next_lod;
    while (*link && (*link)->lod_distance < level->lod_distance) link = &(*link)->next_lod;
    level->next_lod = *link;
    *link = level;
}

static bool lod_has(const Model *full, const char *name) {
    for (const Model *l = full->next_lod; l; l = l->next_lod)
        if (strcasecmp(l->name, name) == 0) return true;
    return false;
}

// The "_lod<N>" files of an "@" name: "@bikes/frame.vx" finds
// "bikes/frame_lod1.vx" (or its ".gz") at distance 2^1.
static void lod_find_levels(Model *full, const char *name) {
    // The '@' is skipped. For "@bikes/frame.vx" the stem is "bikes/frame", everything before the
    // last dot.
    const char *base = name + 1;
    const char *dot = strrchr(base, '.');
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    const char *const *names = vfs_list();
    for (int i = 0; names && names[i]; i++) {
        const char *candidate = names[i];
        // Both the stem and "_lod" are compared without regard to letter case.
        if (strncasecmp(candidate, base, stem) != 0 || strncasecmp(candidate + stem, "_lod", 4) != 0) continue;
        const char *number = candidate + stem + 4;
        char *end = nullptr;
        // Only the leading number counts: "1.vx" gives 1, and "-1.vx" gives 1/2 as the distance.
        double n = strtod(number, &end);
        if (end == number) continue;
        char path[VFS_PATH_MAX];
        // The level is opened under an '@' path, like the full model.
        int length = snprintf(path, sizeof path, "@%s", candidate);
        if (length <= 0 || length >= (int)sizeof path) continue;
        if (length > 3 && strcasecmp(path + length - 3, ".gz") == 0) path[length - 3] = 0;
        if (lod_has(full, path)) continue;   // "x_lod1.vx" and "x_lod1.vx.gz" are one level
        Model *level = model_read_file(path);
        if (!level) continue;
        // For example, n = 1 gives distance 2, and n = 3 gives 8.
        level->lod_distance = (float)pow(2.0, n);
        lod_insert(full, level);
    }
}

Model *model_load(const char *name) {
    if (!name) return nullptr;
    uint32_t generation = textures_generation();
    for (int i = 0; i < s_cache_count; i++) {
        Model *m = s_cache[i];
        // Any cached name that matches apart from letter case returns that model instead of
        // reading the file again.
        bool exact = strcmp(m->name, name) == 0;
        if (!exact && strcasecmp(m->name, name) != 0) continue;
        if (!exact) model_warn("Warning: case mismatch on '%.900s'\n", name);
        // Marking the model with the current generation is what keeps models_purge from deleting
        // it.
        m->generation = generation;
        return m;
    }
    Model *m = model_read_file(name);
    if (!m) return nullptr;
    m->generation = generation;
    // The full model sits at distance 0, before every level in the chain.
    m->lod_distance = 0.0f;
    if (name[0] == '@') lod_find_levels(m, name);
    if (!cache_add(m)) {
        // model_free also frees any levels already attached.
        model_free(m);
        return nullptr;
    }
    return m;
}

Model *model_choose_lod(Model *model, float distance) {
    if (!model) return nullptr;
    float scale = g_model_options.lod_scale, bias = g_model_options.lod_bias;
    Model *level = model;
    while (level->next_lod) {
        // The walk moves to the next level while scale × distance reaches that level's distance
        // minus the bias, or once that value is ≤ 0. With levels at 2 and 4, scale 1, bias 0 and
        // distance 3, it stops at the level at 2. A bias of 5 takes it to the coarsest level.
        float switch_at = level->next_lod->lod_distance - bias;
        if (!(switch_at <= 0.0f || scale * distance >= switch_at)) break;
        level = level->next_lod;
    }
    return level;
}

bool model_has_reflection(const Model *model) {
    return model && model->has_reflection && g_model_options.reflections;
}

const char *model_name(const Model *model) {
    return model ? model->name : nullptr;
}

void models_purge() {
    uint32_t current = textures_generation();
    int kept = 0;
    for (int i = 0; i < s_cache_count; i++) {
        Model *m = s_cache[i];
        // Generation 0 marks models loaded before any track; they are always kept. Kept entries
        // stay in load order.
        if (m->generation != 0 && m->generation != current) {
            if (g_model_options.debug) zolm_log("deleting model %.900s\n", m->name);
            model_free(m);
        } else {
            s_cache[kept++] = m;
        }
    }
    s_cache_count = kept;
}

void models_free() {
    for (int i = 0; i < s_cache_count; i++) model_free(s_cache[i]);
    free(s_cache);
    s_cache = nullptr;
    // The reset lets the cache be used again afterwards.
    s_cache_count = s_cache_capacity = 0;
}

int models_cached() {
    return s_cache_count;
}

// --- POV-Ray ----------------------------------------------------------------

static void pov_vectors(VfsFile *f, const char *block, const float *v, int count, int size) {
    // The block is the name, then the count, then one vector per line with commas between them.
    vfs_printf(f, "\t%s {\n\t\t%d\n", block, count);
    for (int i = 0; i < count; i++) {
        const char *comma = i + 1 < count ? "," : "";
        if (size == 3) vfs_printf(f, "\t\t<%f,%f,%f>%s\n", v[3 * i], v[3 * i + 1], v[3 * i + 2], comma);
        else vfs_printf(f, "\t\t<%f,%f>%s\n", v[2 * i], v[2 * i + 1], comma);
    }
    vfs_printf(f, "\t}\n");
}

void model_export_pov(const Model *piece, VfsFile *f) {
    if (!piece || !f) return;
    vfs_printf(f, "mesh2 {\n");
    // Only this piece is written, and only its first V entries: the current pose, not the rest
    // half.
    pov_vectors(f, "vertex_vectors", piece->positions, piece->vertex_count, 3);
    pov_vectors(f, "normal_vectors", piece->normals, piece->vertex_count, 3);
    // These are the stored coordinates, so v is written as 1 minus the file's value.
    pov_vectors(f, "uv_vectors", piece->texcoords, piece->vertex_count, 2);
    vfs_printf(f, "\tface_indices {\n\t\t%d\n", piece->triangle_count);
    for (int t = 0; t < piece->triangle_count; t++) {
        const int32_t *tri = piece->triangles + 3 * t;
        vfs_printf(f, "\t\t<%d,%d,%d>%s\n", tri[0], tri[1], tri[2], t + 1 < piece->triangle_count ? "," : "");
    }
    vfs_printf(f, "\t}\n}\n");
}
