// Billboards and statues: their readers, how a statue is made (model,
// texture, normal and specular maps, collision shape, orientation) and the
// editor's writers that give back what the readers take.
//
// Owns: the names and shape instances of the billboards and statues it adds.
// Never: loads a model or texture without GL; stops a track load over a
// missing picture, model or shape.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "files/model.h"
#include "files/vfs.h"
#include "track/content.h"
#include "track/content_internal.h"
#include "track/shapes.h"
#include "track/terrain.h"

// Angles at or below minus this value make a statue ignore the terrain slope.
static const float k_two_pi = 6.2831853071795864f;

// --- billboards ------------------------------------------------------------------

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#rrggbb#" followed by at least one character: "#ff8000#" alone is a name.
const char *billboard_color_prefix(const char *name, uint8_t rgb[3]) {
    // The "#" must sit at index 0 and at index 7, and the name must be longer than 8 bytes. For
    // example, "#ff8000#tree.png" gives rgb (255, 128, 0) and returns "tree.png".
    if (!name || name[0] != '#' || strlen(name) <= 8 || name[7] != '#') return nullptr;
    int v[6];
    for (int i = 0; i < 6; i++) {
        v[i] = hex_digit(name[1 + i]);
        if (v[i] < 0) return nullptr;
    }
    for (int c = 0; c < 3; c++) rgb[c] = (uint8_t)(v[2 * c] * 16 + v[2 * c + 1]);
    return name + 8;
}

int billboard_add(Track *t, float x, float y_offset, float z, float height, float aspect, const char *name) {
    // The billboard array needs room for one more entry and the order array for two (indices count
    // and count+1). When the second grow fails, nothing is added even if the first grow succeeded.
    if (!content_grow((void **)&t->billboards, &t->billboard_capacity, t->billboard_count, sizeof(Billboard)) ||
        !content_grow((void **)&t->billboard_order, &t->billboard_order_capacity, t->billboard_order_count + 1,
                      sizeof(int32_t))) {
        return -1;
    }
    int index = t->billboard_count;
    Billboard *b = &t->billboards[index];
    // Zeroed, so a billboard added with no name has texture 0 and no texture name.
    memset(b, 0, sizeof *b);
    b->x = x;
    b->z = z;
    b->y_offset = y_offset;
    // The height is taken from the terrain at the time of adding, with the offset kept so the
    // writer can save it.
    b->y = terrain_height(x, z) + y_offset;
    b->height = height;
    b->aspect = aspect;
    // White and opaque unless a prefix is present; a prefix sets only r, g and b, so alpha stays
    // 255.
    b->color[0] = b->color[1] = b->color[2] = b->color[3] = 255;
    if (name) {
        const char *rest = billboard_color_prefix(name, b->color);
        // A name whose "#" start does not form a valid prefix is used whole as the texture name.
        if (!rest) rest = name;
        b->texture_name = content_copy(rest);
        b->texture = content_texture(rest);
    }
    t->billboard_count++;
    // Each billboard gets two order entries holding its own index; billboard_remove rebuilds them
    // the same way.
    t->billboard_order[t->billboard_order_count++] = index;
    t->billboard_order[t->billboard_order_count++] = index;
    return index;
}

int billboards_read(VfsFile *f, Track *t) {
    int added = 0;
    float v[5];
    char name[CONTENT_NAME_BYTES];
    // The trailing space in the format skips whitespace up to the next item. Reading stops at the
    // first item that does not match all six fields.
    while (f && vfs_scanf(f, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        bool finite = true;
        for (float x : v) finite = finite && content_finite(x);
        // A name that starts with a zero byte is no name: the item does not match.
        if (!finite || !name[0] || billboard_add(t, v[0], v[1], v[2], v[3], v[4], name) < 0) break;
        added++;
    }
    return added;
}

// --- statues --------------------------------------------------------------------

static void normalise(float *v) {
    // A zero-length vector is left as it is rather than divided by zero.
    double n = sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (!(n > 0)) return;
    for (int k = 0; k < 3; k++) v[k] = (float)(v[k] / n);
}

static void cross(const float *a, const float *b, float *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// On flat ground with angle 0, the forward vector is (1,0,0) and up is (0,1,0), so s = f x u =
// (0,0,1), xa = u x s = (1,0,0), and the result is the identity. At angle pi/2, f = (0,0,-1), s =
// (1,0,0) and xa = (0,0,-1), so the model's x axis goes to -z.
void statue_orientation(float x, float z, float angle, float out[9]) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(out, identity, sizeof identity);
    // Non-finite angles and facing statues keep the identity; the renderer turns facing statues
    // toward the viewer.
    if (!content_finite(angle) || angle >= STATUE_FACING_ANGLE) return;
    float u[3] = {0, 1, 0};
    // Above minus two pi, the up axis follows the terrain's slope, measured over one unit in x and
    // in z: u = (-dh/dx, 1, -dh/dz), normalised.
    if (angle > -k_two_pi) {
        float h0 = terrain_height(x, z);
        u[0] = -(terrain_height(x + 1, z) - h0);
        u[2] = -(terrain_height(x, z + 1) - h0);
        normalise(u);
    }
    // The forward vector lies in the horizontal plane. Because u always has a nonzero y, it is
    // never parallel to u, so s never collapses to zero.
    float f[3] = {cosf(angle), 0, -sinf(angle)};
    float s[3], xa[3];
    cross(f, u, s);
    normalise(s);
    cross(u, s, xa);
    for (int r = 0; r < 3; r++) {
        out[3 * r + 0] = xa[r];
        out[3 * r + 1] = u[r];
        out[3 * r + 2] = s[r];
    }
}

static bool ends_with(const char *text, const char *suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

// The name with its part from the last character c of its last path part
// replaced; the whole name kept when there is no such character.
static bool replace_from(const char *name, char c, const char *with, char *out, int size) {
    // The character is searched for only in the last path part, so a dot in a directory name is
    // never the cut. For example, "trees/oak.png" with '.' and "_norm.seq" gives
    // "trees/oak_norm.seq". It returns false when the result is empty or truncated.
    const char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    const char *cut = strrchr(base, c);
    int keep = cut ? (int)(cut - name) : (int)strlen(name);
    int n = snprintf(out, (size_t)size, "%.*s%s", keep, name, with);
    return n > 0 && n < size;
}

// Candidates 0 to 2 try the endings .seq, .png and .ppm on the texture name. A "-repeat" texture
// is cut at its last '-' instead, so "rock-repeat.png" with "_norm" and i = 1 gives
// "rock_norm-repeat.png". Candidates 3 to 5 try the same endings on the model name, so "hut.obj"
// with i = 3 gives "hut_norm.seq".
bool statue_map_candidate(const char *texture, const char *model, const char *kind, int i, char *out, int size) {
    static const char *const k_endings[3] = {".seq", ".png", ".ppm"};
    static const char *const k_repeat[3] = {"-repeat.png", "-repeat.ppm", "-repeat.seq"};
    char with[64];
    if (i >= 0 && i < 3 && texture) {
        bool repeat = false;
        for (const char *r : k_repeat) repeat = repeat || ends_with(texture, r);
        snprintf(with, sizeof with, "%s%s%s", kind, repeat ? "-repeat" : "", k_endings[i]);
        return replace_from(texture, repeat ? '-' : '.', with, out, size);
    }
    if (i >= 3 && i < 6 && model) {
        snprintf(with, sizeof with, "%s%s", kind, k_endings[i - 3]);
        return replace_from(model, '.', with, out, size);
    }
    return false;
}

// The first candidate whose texture lookup gives a nonzero id wins; 0 when none does.
static TextureId find_map(const char *texture, const char *model, const char *kind) {
    char name[CONTENT_NAME_BYTES + 64];
    for (int i = 0; i < 6; i++) {
        if (!statue_map_candidate(texture, model, kind, i, name, sizeof name)) continue;
        TextureId id = content_texture(name);
        if (id) return id;
    }
    return 0;
}

// Null, empty and the literal "null" all mean no name.
static const char *named(const char *name) {
    return name && name[0] && strcmp(name, "null") != 0 ? name : nullptr;
}

int statue_add(Track *t, float x, float y_offset, float z, float angle, const char *model, const char *texture,
               const char *shape) {
    // The array grows before anything is allocated, so a failure leaves nothing to free.
    if (!content_grow((void **)&t->statues, &t->statue_capacity, t->statue_count, sizeof(Statue))) return -1;
    model = named(model);
    texture = named(texture);
    shape = named(shape);
    const ContentOptions *options = content_options();
    Statue s;
    memset(&s, 0, sizeof s);
    // Set to -1 here; this function assigns no collision object.
    s.object = -1;
    // The names are kept whether or not they load, so statues_write gives back exactly what was
    // read.
    s.model_name = content_copy(model);
    s.texture_name = content_copy(texture);
    s.shape_name = content_copy(shape);
    // Two bytes beyond a read name leave room for the "@" that content_data_name may put in front.
    char safe[CONTENT_NAME_BYTES + 2];
    // A model loads only with GL and an accepted name. The texture and maps are looked up only
    // when the model loaded.
    if (model && options->gl && content_data_name(model, safe, sizeof safe)) s.model = model_load(safe);
    if (s.model && texture) {
        s.texture = content_texture(texture);
        if (options->shaders) {
            s.normal_map = find_map(texture, model, "_norm");
            s.specular_map = find_map(texture, model, "_spec");
        }
    }
    if (shape) {
        // Shapes load without GL too, because collision needs them headless; a name
        // content_data_name refuses also gives the warning.
        if (content_data_name(shape, safe, sizeof safe)) s.shape = shape_instance(safe);
        if (!s.shape) console_message("Warning: missing shape file %.900s", shape);
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.y = terrain_height(x, z) + y_offset;
    s.angle = angle;
    statue_orientation(x, z, angle, s.orientation);
    // Beyond 2^127 a float has no room; such a statue is simply huge.
    s.facing_size = angle >= STATUE_FACING_ANGLE ? exp2f(angle < 127.0f ? angle : 127.0f) : 0.0f;
    t->statues[t->statue_count] = s;
    return t->statue_count++;
}

int statues_read(VfsFile *f, Track *t) {
    int added = 0;
    float v[4];
    char model[CONTENT_NAME_BYTES], texture[CONTENT_NAME_BYTES], shape[CONTENT_NAME_BYTES];
    // Every field is required, and a missing name is written as "null". Reading stops at the first
    // item that does not match, is not finite or cannot be added, and the statues before it stay.
    while (f && vfs_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model, texture,
                          shape) == 7) {
        bool finite = true;
        for (float x : v) finite = finite && content_finite(x);
        if (!finite || !model[0] || !texture[0] || !shape[0] ||
            statue_add(t, v[0], v[1], v[2], v[3], model, texture, shape) < 0) {
            break;
        }
        added++;
    }
    return added;
}

// --- the editor's writers ------------------------------------------------------------

bool billboards_write(const Track *t, VfsFile *f) {
    // A null file writes nothing and returns false. The loop stops at the first failed write, and
    // billboards without a name are skipped.
    bool ok = f != nullptr;
    for (int i = t->first_file_billboard; ok && i < t->billboard_count; i++) {
        const Billboard *b = &t->billboards[i];
        if (!b->texture_name) continue;
        uint8_t rgb[3];
        // A white billboard whose own name looks like a colour prefix keeps a
        // white prefix, or reading it back would take its name apart.
        bool tinted = b->color[0] != 255 || b->color[1] != 255 || b->color[2] != 255 ||
                      billboard_color_prefix(b->texture_name, rgb);
        // The offset is written, not the terrain-based y, in the bracketed layout billboards_read
        // scans.
        ok = vfs_printf(f, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->height, b->aspect) > 0;
        if (ok && tinted) {
            // For example, colour (255, 128, 0) with "tree.png" is written as "#ff8000#tree.png".
            ok = vfs_printf(f, "#%02x%02x%02x#%s\n", b->color[0], b->color[1], b->color[2], b->texture_name) > 0;
        } else if (ok) {
            ok = vfs_printf(f, "%s\n", b->texture_name) > 0;
        }
    }
    return ok;
}

// An absent name is written as "null", which named() reads back as no name.
static const char *or_null(const char *name) { return name ? name : "null"; }

bool statues_write(const Track *t, VfsFile *f) {
    bool ok = f != nullptr;
    for (int i = t->first_file_statue; ok && i < t->statue_count; i++) {
        const Statue *s = &t->statues[i];
        // The offset and the raw angle are written, so reading the file back rebuilds the same
        // pose and facing size.
        ok = vfs_printf(f, "[%f %f %f] %f %s %s %s\n", s->x, s->y_offset, s->z, s->angle, or_null(s->model_name),
                        or_null(s->texture_name), or_null(s->shape_name)) > 0;
    }
    return ok;
}

// A file of the loaded track in the home directory, saved with the previous
// version kept as a "~" backup and replaced in one step.
static bool save_track_file(const char *file, bool (*write)(const Track *, VfsFile *)) {
    char path[TRACK_NAME_MAX + 64];
    snprintf(path, sizeof path, "@%s/%s", g_track.name, file);
    // The writer travels as the context pointer, and the capture-free lambda calls it on g_track.
    auto through = [](VfsFile *f, void *w) { return ((bool (*)(const Track *, VfsFile *))w)(&g_track, f); };
    // With no track loaded, nothing is saved and the console message still appears.
    if (g_track.name[0] && vfs_save_file(path, through, (void *)write)) return true;
    console_message("Can't open '%s'\n", file);
    return false;
}

bool billboards_save() { return save_track_file("billboards", billboards_write); }
bool statues_save() { return save_track_file("statues", statues_write); }
bool decals_save() { return save_track_file("decals", decals_write); }

// Every decal is written from index 0, with nameless ones skipped, as "[x z] angle size aspect
// name".
bool decals_write(const Track *t, VfsFile *f) {
    bool ok = f != nullptr;
    for (int i = 0; ok && i < t->decal_count; i++) {
        const Decal *d = &t->decals[i];
        if (!d->texture_name) continue;
        ok = vfs_printf(f, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect, d->texture_name) > 0;
    }
    return ok;
}

// --- the editor's changes of the arrays ------------------------------------------------

void billboard_remove(Track *t, int index) {
    // The roost billboards below TRACK_ROOST_BILLBOARDS cannot be removed, and out-of-range
    // indices are ignored.
    if (index < TRACK_ROOST_BILLBOARDS || index >= t->billboard_count) return;
    free(t->billboards[index].texture_name);
    memmove(&t->billboards[index], &t->billboards[index + 1],
            sizeof(Billboard) * (size_t)(t->billboard_count - index - 1));
    t->billboard_count--;
    // Two entries per billboard, as billboard_add leaves them.
    t->billboard_order_count = 0;
    for (int i = 0; i < t->billboard_count; i++) {
        t->billboard_order[t->billboard_order_count++] = i;
        t->billboard_order[t->billboard_order_count++] = i;
    }
}

void statue_remove(Track *t, int index) {
    // An out-of-range index changes nothing.
    if (index < 0 || index >= t->statue_count) return;
    Statue *s = &t->statues[index];
    if (s->shape) shape_instance_free(s->shape);
    free(s->model_name);
    free(s->texture_name);
    free(s->shape_name);
    memmove(&t->statues[index], &t->statues[index + 1], sizeof(Statue) * (size_t)(t->statue_count - index - 1));
    t->statue_count--;
}

int decal_insert_copy(Track *t, int from, int at) {
    // Both indices are checked before growing; at may equal the count, which appends.
    if (from < 0 || from >= t->decal_count || at < 0 || at > t->decal_count) return -1;
    if (!content_grow((void **)&t->decals, &t->decal_capacity, t->decal_count, sizeof(Decal))) return -1;
    // The copy is taken after growing, so it reads the array where it now lives. It gets its own
    // name copy so the two decals free separately, while texture ids and the pixel pointer are
    // shared.
    Decal copy = t->decals[from];
    copy.texture_name = content_copy(copy.texture_name);
    // When at equals the count, this moves zero bytes.
    memmove(&t->decals[at + 1], &t->decals[at], sizeof(Decal) * (size_t)(t->decal_count - at));
    t->decals[at] = copy;
    t->decal_count++;
    return at;
}

void decal_remove(Track *t, int index) {
    if (index < 0 || index >= t->decal_count) return;
    // Only the name is freed; the later decals shift down by one.
    free(t->decals[index].texture_name);
    memmove(&t->decals[index], &t->decals[index + 1], sizeof(Decal) * (size_t)(t->decal_count - index - 1));
    t->decal_count--;
}
