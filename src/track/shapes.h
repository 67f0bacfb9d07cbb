// Collision shapes: sets of spheres read from ".shp" files, cached by name,
// with per-user instances copied from the cache; and the track's static
// objects that carry one, binned 8 x 8 over the terrain. The track puts its
// statues here when it loads; the bike's collisions test against them.
//
// Owns: the shape cache (loaded shapes and the names that failed to load,
// so a missing file is asked for once) until shapes_free, and the object
// table with its bins until objects_clear. Instances belong to whoever asked
// for them (freed with shape_instance_free).
// Never: allocates while searching the bins, which runs per bike and tick.
#pragma once

#include <cstdint>

struct VfsFile;

enum {
    SHAPE_MAX_SPHERES = 4096,
    OBJECT_BINS = 8,
};

struct ShapeSphere {
    float centre[3];        // in the owning body's frame
    float radius, mu, kp, kd;
};

// A loaded shape, or an instance: a copy whose world[] holds the spheres'
// world centres during a test.
struct Shape {
    char *name;
    int count;
    ShapeSphere *spheres;
    float bound;            // largest |centre| + radius
    const Shape *source;    // for an instance: the cached shape; none for a cached one
    float *world;           // instance only: 3 floats a sphere
    double placed[12];      // instance only: the pose world[] was computed for
    bool is_placed;         //   (position, rotation), so a repeated placement is free
};

// Reads a shape file's text: "%d" spheres, each "%f %f %f" centre and
// "%f %f %f %f" radius, mu, kp, kd. False (nothing allocated) on a short or
// bad file, a count outside 1..SHAPE_MAX_SPHERES or a value not finite or a
// radius not positive.
bool shape_read(VfsFile *f, int *count, ShapeSphere **spheres);
// The cached load; none when the file is missing or bad.
Shape *shape_load(const char *name);
// A fresh instance of the cached shape; none when it does not load.
Shape *shape_instance(const char *name);
void shape_instance_free(Shape *instance);
void shapes_free();   // the cache, at exit (instances must be freed first)

// One static object: an instance (owned by the caller) at its pose. The pose
// is laid out as the physics library's vector and 3 x 4 rotation matrix.
struct TrackObject {
    Shape *shape;
    double pos[4];
    double rotation[12];
    uint32_t visited;       // the search that last visited it
};

void objects_clear();
// Adds an object at pos with rotation (row-major 3 x 3) to every bin its
// bounding circle reaches; false for a bad instance or position.
bool objects_add(Shape *instance, const float pos[3], const float rotation[9]);
int objects_count();
// Turns object index (objects_count order) to rotation (row-major 3 x 3) in
// place, as the starting gate's bars turn; its bins stay, since they depend
// on its position only.
void objects_set_rotation(int index, const float rotation[9]);
// Calls visit for every object in the bins that the square of +-reach around
// (x, z) overlaps, each object once, until visit returns true. True when a
// visit did.
bool objects_search(float x, float z, float reach, bool (*visit)(TrackObject *object, void *ctx), void *ctx);
