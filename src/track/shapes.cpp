/*
 * Turns sphere-list files into cached collision shapes and files static track objects that carry
 * copies of them into a grid of bins over the terrain for nearby searches. shape_load reads each
 * name once through shape_read and keeps the result, even a failed one, in a growing cache;
 * shape_instance copies a cached shape and adds a zeroed world[] buffer. objects_add stores an
 * instance's pose and lists its index in every bin its bound reaches, and objects_search walks
 * those bins, using a per-search stamp so an object listed in several bins is visited once.
 */
#include "track/shapes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "files/vfs.h"
#include "track/terrain.h"

// --- reading and the cache ---------------------------------------------------------

bool shape_read(VfsFile *f, int *count, ShapeSphere **spheres) {
    int n = 0;
    // The count is checked before allocating, so a bad header never sizes the array; the limit
    // caps it at SHAPE_MAX_SPHERES spheres.
    if (!f || vfs_scanf(f, "%d", &n) != 1 || n < 1 || n > SHAPE_MAX_SPHERES) return false;
    ShapeSphere *s = (ShapeSphere *)mem_alloc((size_t)n * sizeof *s);
    for (int i = 0; i < n; i++) {
        ShapeSphere *p = &s[i];
        if (vfs_scanf(f, "%f %f %f %f %f %f %f", &p->centre[0], &p->centre[1], &p->centre[2], &p->radius, &p->mu,
                      &p->kp, &p->kd) != 7) {
            free(s);
            return false;
        }
        const float values[7] = {p->centre[0], p->centre[1], p->centre[2], p->radius, p->mu, p->kp, p->kd};
        bool finite = true;
        for (float v : values) finite = finite && std::isfinite(v);
        // A radius of 0 or below fails the whole file, as does any NaN or infinity among the seven
        // values.
        if (!finite || !(p->radius > 0)) {
            free(s);
            return false;
        }
    }
    *count = n;
    *spheres = s;
    return true;
}

// One name asked for: its shape, or none when the file was missing or bad.
struct ShapeCacheEntry {
    char *name;
    Shape *shape;
};

// Entries are searched linearly by name; a failed load is kept with a null shape so the file is
// not opened again.
static ShapeCacheEntry *s_cache;   // whole process; grown by shape_load, freed by shapes_free
static int s_cache_count, s_cache_capacity;

static char *copy_text(const char *text) {
    size_t n = strlen(text) + 1;
    char *out = (char *)mem_alloc(n);
    memcpy(out, text, n);
    return out;
}

// The shape does not copy its name; it points at the cache entry's string, which shapes_free
// releases once through the entry.
static Shape *shape_from_file(const char *name, char *owned_name) {
    VfsFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    int count = 0;
    ShapeSphere *spheres = nullptr;
    bool ok = shape_read(f, &count, &spheres);
    vfs_close(f);
    if (!ok) return nullptr;
    Shape *shape = (Shape *)mem_calloc(1, sizeof *shape);
    shape->name = owned_name;
    shape->count = count;
    shape->spheres = spheres;
    float bound = 0;
    for (int i = 0; i < count; i++) {
        const float *c = spheres[i].centre;
        // The bound is the farthest any sphere reaches from the body origin, e.g. a centre (3, 4,
        // 0) with radius 1 reaches 5 + 1 = 6.
        float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + spheres[i].radius;
        if (reach > bound) bound = reach;
    }
    shape->bound = bound;
    return shape;
}

Shape *shape_load(const char *name) {
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < s_cache_count; i++) {
        if (strcmp(s_cache[i].name, name) == 0) return s_cache[i].shape;
    }
    if (s_cache_count == s_cache_capacity) {
        // Capacity grows 16, 32, 64, and so on, by doubling.
        s_cache_capacity = s_cache_capacity ? 2 * s_cache_capacity : 16;
        s_cache = (ShapeCacheEntry *)mem_realloc(s_cache, (size_t)s_cache_capacity * sizeof *s_cache);
    }
    // The entry is added before the file is read, so a failed read still leaves the name recorded
    // with a null shape.
    ShapeCacheEntry *e = &s_cache[s_cache_count++];
    e->name = copy_text(name);
    e->shape = shape_from_file(name, e->name);
    return e->shape;
}

Shape *shape_instance(const char *name) {
    const Shape *source = shape_load(name);
    if (!source) return nullptr;
    Shape *instance = (Shape *)mem_calloc(1, sizeof *instance);
    // The name still points into the cache, so it stays valid only until shapes_free.
    instance->name = source->name;
    instance->count = source->count;
    instance->spheres = (ShapeSphere *)mem_alloc((size_t)source->count * sizeof(ShapeSphere));
    memcpy(instance->spheres, source->spheres, (size_t)source->count * sizeof(ShapeSphere));
    instance->bound = source->bound;
    instance->source = source;
    // calloc leaves world[] zeroed and is_placed false, so the first placement always computes
    // world centres.
    instance->world = (float *)mem_calloc((size_t)source->count * 3, sizeof(float));
    return instance;
}

void shape_instance_free(Shape *instance) {
    if (!instance) return;
    // Only the instance's own arrays are freed; the name belongs to the cache.
    free(instance->spheres);
    free(instance->world);
    free(instance);
}

void shapes_free() {
    for (int i = 0; i < s_cache_count; i++) {
        if (s_cache[i].shape) {
            free(s_cache[i].shape->spheres);
            free(s_cache[i].shape);
        }
        free(s_cache[i].name);
    }
    free(s_cache);
    s_cache = nullptr;
    // Resetting the counters lets shape_load start a fresh cache afterwards.
    s_cache_count = s_cache_capacity = 0;
}

// --- the track's objects -----------------------------------------------------------

// An object's index in each bin its bounding circle reaches.
struct ObjectBin {
    int *objects;
    int count, capacity;
};

// Filled by objects_add while a track loads, emptied by objects_clear.
static TrackObject *s_objects;
static int s_object_count, s_object_capacity;
static ObjectBin s_bins[OBJECT_BINS][OBJECT_BINS];
static uint32_t s_visit;   // counts object searches, to visit each object once per search

void objects_clear() {
    // The instances the objects point to are not freed here; they stay with whoever made them.
    free(s_objects);
    s_objects = nullptr;
    s_object_count = s_object_capacity = 0;
    for (auto &row : s_bins) {
        for (ObjectBin &bin : row) {
            free(bin.objects);
            bin = ObjectBin();
        }
    }
}

int objects_count() { return s_object_count; }

// The bin column (or row) of a coordinate, the field's edges extended.
static int bin_of(float v) {
    float size = g_terrain.world_size;
    if (!(size > 0) || !(v == v)) return 0;
    // The field is cut into OBJECT_BINS columns: with world_size 100, v = 30 gives floor(2.4) = 2,
    // v = -5 gives -1 then 0, and v = 120 gives 9.6 then 7.
    float f = floorf(v / size * OBJECT_BINS);
    return f < 0 ? 0 : f > OBJECT_BINS - 1 ? OBJECT_BINS - 1 : (int)f;
}

bool objects_add(Shape *instance, const float pos[3], const float rotation[9]) {
    if (!instance || !instance->world) return false;
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(pos[k])) return false;
    }
    if (s_object_count == s_object_capacity) {
        s_object_capacity = s_object_capacity ? 2 * s_object_capacity : 16;
        s_objects = (TrackObject *)mem_realloc(s_objects, (size_t)s_object_capacity * sizeof *s_objects);
    }
    int index = s_object_count++;
    TrackObject *o = &s_objects[index];
    // Zeroing clears visited and the unused fourth entries of pos and of each rotation row.
    memset(o, 0, sizeof *o);
    o->shape = instance;
    for (int k = 0; k < 3; k++) {
        o->pos[k] = pos[k];
        // A row-major 3 x 3 entry (k, m) lands at 4k + m in the 3 x 4 layout, so the fourth column
        // stays zero.
        for (int m = 0; m < 3; m++) o->rotation[4 * k + m] = rotation[3 * k + m];
    }
    float b = instance->bound;
    // The bins covered are those under the square of side 2 * bound around the object in x and z.
    int i0 = bin_of(pos[0] - b), i1 = bin_of(pos[0] + b), j0 = bin_of(pos[2] - b), j1 = bin_of(pos[2] + b);
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            ObjectBin *bin = &s_bins[j][i];
            if (bin->count == bin->capacity) {
                bin->capacity = bin->capacity ? 2 * bin->capacity : 16;
                bin->objects = (int *)mem_realloc(bin->objects, (size_t)bin->capacity * sizeof *bin->objects);
            }
            // An object can be listed in many bins, which is why searches stamp what they visit.
            bin->objects[bin->count++] = index;
        }
    }
    return true;
}

void objects_set_rotation(int index, const float rotation[9]) {
    if (index < 0 || index >= s_object_count) return;
    TrackObject *o = &s_objects[index];
    for (int k = 0; k < 3; k++) {
        for (int m = 0; m < 3; m++) o->rotation[4 * k + m] = rotation[3 * k + m];
    }
}

bool objects_search(float x, float z, float reach, bool (*visit)(TrackObject *object, void *ctx), void *ctx) {
    if (s_object_count == 0) return false;
    int i0 = bin_of(x - reach), i1 = bin_of(x + reach);
    int j0 = bin_of(z - reach), j1 = bin_of(z + reach);
    // Each search takes a new stamp, so marks left by earlier searches never match and need no
    // clearing.
    uint32_t stamp = ++s_visit;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const ObjectBin *bin = &s_bins[j][i];
            for (int k = 0; k < bin->count; k++) {
                TrackObject *o = &s_objects[bin->objects[k]];
                if (o->visited == stamp) continue;
                o->visited = stamp;
                // The first visit returning true ends the search at once, leaving the remaining
                // objects unvisited.
                if (visit(o, ctx)) return true;
            }
        }
    }
    return false;
}
