// The texture cache: loading and preparing, links, the image cache,
// generations and purging; the GL work goes through g_texture_hooks. The animations live in texture_anim.cpp.
#include "files/texture.h"


#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "files/vfs.h"
#include "platform/log.h"

const char *const TEXTURE_LINK_FALLBACK = "@colors/white.png";

struct TextureOptions {
    int detail_skip;   // 0..10
    int compression;   // TEXTURE_COMPRESS_*
    bool debug;
};

// One entry of the link table: a link file's name and the texture it names.
struct TextureLink {
    char *name;
    char *target;
};

// Growable tables: they start with room for 16 and double when full.
template <typename T> struct Table {
    T *rows;
    int count, capacity;
};

// Whole process; filled as files are asked for, emptied by purging and by
// textures_free.
static TextureOptions s_options;
static Table<TextureRecord> s_textures;
static Table<ImageRecord> s_images;
static Table<TextureLink> s_links;
static uint32_t s_generation;   // incremented at every track load
static uint32_t s_memory;       // texture bytes uploaded since the generation began

// Adds one zeroed row and returns it, doubling the room when full (0 → 16 → 32 ...). If realloc
// fails it returns nullptr and leaves the table as it was. Growth can move the rows, so any
// pointer into the table, or any name held by a row, may dangle after a later append.
template <typename T> static T *table_append(Table<T> *t) {
    if (t->count == t->capacity) {
        int capacity = t->capacity ? t->capacity * 2 : 16;
        T *rows = (T *)realloc(t->rows, sizeof(T) * (size_t)capacity);
        if (!rows) return nullptr;
        t->rows = rows;
        t->capacity = capacity;
    }
    T *row = &t->rows[t->count++];
    memset(row, 0, sizeof *row);
    return row;
}

// Frees only the row array; callers free what each row owns first.
template <typename T> static void table_free(Table<T> *t) {
    free(t->rows);
    memset(t, 0, sizeof *t);
}

void texture_set_options(int detail_skip, int compression, bool debug) {
    // Clamps rather than rejects, e.g. detail_skip 15 becomes 10 and -2 becomes 0.
    s_options.detail_skip = detail_skip < 0 ? 0 : detail_skip > 10 ? 10 : detail_skip;
    s_options.compression = compression < TEXTURE_COMPRESS_NO       ? TEXTURE_COMPRESS_NO
                            : compression > TEXTURE_COMPRESS_ALWAYS ? TEXTURE_COMPRESS_ALWAYS
                                                                    : compression;
    s_options.debug = debug;
}

// --- preparing pictures -------------------------------------------------

static bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

static int next_power_of_two(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

bool texture_prepare(Image *image, int skip, bool max_alpha) {
    int w = image->width, h = image->height, ch = image->channels;
    if (!image->pixels || w < 1 || h < 1 || (ch != 1 && ch != 3 && ch != 4)) return false;
    int pw = next_power_of_two(w), ph = next_power_of_two(h);
    // Checks the size after rounding up, so a 5000 x 5000 picture is judged as 8192 x 8192.
    if ((int64_t)pw * ph > TEXTURE_MAX_PIXELS) return false;

    if (pw != w || ph != h) {
        // Nearest sampling up to the powers of two, then a fresh chain.
        unsigned char *out = (unsigned char *)malloc(mip_chain_bytes(pw, ph, ch));
        if (!out) return false;
        for (int y = 0; y < ph; y++) {
            // Row y of the new base takes source row y * h / ph. For example, 100 x 60 rounded to
            // 128 x 64 maps new row 63 to source row 59 and new column 127 to source column 99.
            // The int64 product keeps y * h from overflowing.
            const unsigned char *row = image->pixels + (size_t)((int64_t)y * h / ph) * w * ch;
            unsigned char *to = out + (size_t)y * pw * ch;
            for (int x = 0; x < pw; x++) memcpy(to + (size_t)x * ch, row + (size_t)((int64_t)x * w / pw) * ch, ch);
        }
        mip_chain_build(out, pw, ph, ch, max_alpha);
        free(image->pixels);
        image->pixels = out;
        image->width = w = pw;
        image->height = h = ph;
        image->has_chain = true;
    } else if (!image->has_chain) {
        // Grows the buffer in place to hold the whole chain; mip_chain_build keeps the existing
        // base at the front.
        unsigned char *out = (unsigned char *)realloc(image->pixels, mip_chain_bytes(w, h, ch));
        if (!out) return false;
        mip_chain_build(out, w, h, ch, max_alpha);
        image->pixels = out;
        image->has_chain = true;
    }

    // Detail: drop the largest levels, never one with a side of 128 or less.
    size_t offset = 0;
    // Each dropped level moves the start past w * h * ch bytes and halves both sides. For example,
    // 1024 x 512 with skip 3 drops 1024 x 512 and 512 x 256, then stops at 256 x 128 because 128
    // is not above the minimum.
    for (int level = 0; level < skip && w > TEXTURE_DETAIL_MIN_SIZE && h > TEXTURE_DETAIL_MIN_SIZE; level++) {
        offset += (size_t)w * h * ch;
        w /= 2;
        h /= 2;
    }
    if (offset > 0) {
        size_t rest = mip_chain_bytes(w, h, ch);
        // memmove because the kept levels and the buffer start overlap.
        memmove(image->pixels, image->pixels + offset, rest);
        unsigned char *smaller = (unsigned char *)realloc(image->pixels, rest);
        // A failed shrink keeps the larger buffer, which still holds the moved chain at its front.
        if (smaller) image->pixels = smaller;
        image->width = w;
        image->height = h;
    }
    return true;
}

bool image_widen_rgba(Image *image) {
    int ch = image->channels;
    if (ch == 4) return true;
    if (!image->pixels || (ch != 1 && ch != 3)) return false;
    // With a chain the count covers every level's pixels: a one-channel chain byte count equals
    // the pixel count.
    size_t count = image->has_chain ? mip_chain_bytes(image->width, image->height, 1)
                                    : (size_t)image->width * image->height;
    unsigned char *out = (unsigned char *)malloc(count * 4);
    if (!out) return false;
    const unsigned char *from = image->pixels;
    for (size_t i = 0; i < count; i++, from += ch) {
        out[4 * i + 0] = from[0];
        // One-channel values are copied to red, green and blue, giving grey.
        out[4 * i + 1] = from[ch == 3 ? 1 : 0];
        out[4 * i + 2] = from[ch == 3 ? 2 : 0];
        out[4 * i + 3] = 255;
    }
    free(image->pixels);
    image->pixels = out;
    image->channels = 4;
    return true;
}

int texture_repeat_flags(const char *name) {
    int flags = 0;
    // The three patterns are independent: "-hrepeat." does not contain "-repeat.", so
    // "wall-hrepeat.png" gets only TEXTURE_REPEAT_S.
    if (strstr(name, "-hrepeat.")) flags |= TEXTURE_REPEAT_S;
    if (strstr(name, "-vrepeat.")) flags |= TEXTURE_REPEAT_T;
    if (strstr(name, "-repeat.")) flags |= TEXTURE_REPEAT_S | TEXTURE_REPEAT_T;
    return flags;
}

// --- uploading ----------------------------------------------------------

TextureHooks g_texture_hooks;

TextureId texture_upload(const unsigned char *pixels, int width, int height, int channels, int flags) {
    if (!pixels || width < 1 || height < 1 || (channels != 1 && channels != 3 && channels != 4)) return 0;
    if (!g_texture_hooks.upload) return 0;
    uint32_t bytes = 0;
    // The hook reports how many bytes it used. Only a nonzero id adds them to s_memory, which the
    // caller reads before and after to get the record's bytes.
    TextureId id = g_texture_hooks.upload(pixels, width, height, channels, flags, &bytes);
    if (id) s_memory += bytes;
    return id;
}

static void texture_release(TextureId id) {
    if (id && g_texture_hooks.release) g_texture_hooks.release(id);
}

// --- links ----------------------------------------------------------------

static const char *texture_link_target(const char *name) {
    // Linear scan over every link, compared by exact name.
    for (int i = 0; i < s_links.count; i++)
        if (strcmp(s_links.rows[i].name, name) == 0) return s_links.rows[i].target;
    return nullptr;
}

static void texture_link_set(const char *name, const char *target) {
    // Copies the target before the lookup, so replacing an entry never frees the string it is
    // given. A failed copy leaves the table unchanged.
    char *copy = strdup(target);
    if (!copy) return;
    for (int i = 0; i < s_links.count; i++) {
        if (strcmp(s_links.rows[i].name, name) == 0) {
            free(s_links.rows[i].target);
            s_links.rows[i].target = copy;
            return;
        }
    }
    char *link_name = strdup(name);
    // Adds a row only when the name copy succeeded. If anything fails, both copies are freed and
    // no link is made.
    TextureLink *link = link_name ? table_append(&s_links) : nullptr;
    if (!link) {
        free(link_name);
        free(copy);
        return;
    }
    link->name = link_name;
    link->target = copy;
}

bool texture_link_read(VfsFile *f, char target[TEXTURE_LINK_MAX + 1]) {
    // At most TEXTURE_LINK_MAX bytes are read, so the terminator always fits in the extra byte.
    size_t length = vfs_read(f, target, TEXTURE_LINK_MAX);
    target[length] = '\0';
    length = strlen(target);   // a NUL byte ends the name
    while (length > 0 && isspace((unsigned char)target[length - 1])) target[--length] = '\0';
    size_t start = 0;
    while (start < length && isspace((unsigned char)target[start])) start++;
    // Shifts the trimmed name and its terminator to the front. For example, "  tex/a.png\n"
    // becomes "tex/a.png".
    memmove(target, target + start, length - start + 1);
    return target[0] != '\0';
}

// The link points at the fallback while its target loads, so a link that
// leads back to itself ends there instead of recursing.
static TextureId texture_follow_link(const char *link_name, const char *target) {
    // In a cycle where A links to B and B to A, loading A sets A to the fallback and loads B. B
    // sets itself to the fallback and loads A, which now resolves to the fallback. Both links end
    // up naming "@colors/white.png".
    texture_link_set(link_name, TEXTURE_LINK_FALLBACK);
    // The target is loaded with the configured detail skip unless the target itself starts with
    // "!"; the skip of the outer request is not passed on.
    TextureId id = texture_load(target);
    const char *loaded = texture_name(id);
    if (loaded) {
        char *copy = strdup(loaded);   // the record table may move while the link table grows
        // Later loads of the link name go straight to the loaded texture's name and skip reading
        // the link file.
        if (copy) texture_link_set(link_name, copy);
        free(copy);
    }
    return id;
}

// --- the texture cache ----------------------------------------------------

static TextureRecord *texture_find_id(TextureId id) {
    // Id 0 never matches a record.
    if (!id) return nullptr;
    for (int i = 0; i < s_textures.count; i++)
        if (s_textures.rows[i].id == id) return &s_textures.rows[i];
    return nullptr;
}

const char *texture_name(TextureId id) {
    TextureRecord *r = texture_find_id(id);
    return r ? r->name : nullptr;
}

const char *texture_info(TextureId id) {
    TextureRecord *r = texture_find_id(id);
    return r ? r->info : nullptr;
}

// The first record in load order whose name matches exactly or but for
// letter case (which is logged); it joins the current generation.
template <typename T> static T *cache_find(Table<T> *t, const char *name, uint32_t *memory) {
    for (int i = 0; i < t->count; i++) {
        T *r = &t->rows[i];
        bool exact = strcmp(r->name, name) == 0;
        if (!exact && strcasecmp(r->name, name) != 0) continue;
        if (!exact) zolm_log("Warning: case mismatch on '%.900s'\n", name);
        // Generation 0 records never change. An older record rejoins the current generation and
        // adds its bytes to the count once. For example, at generation 3 a 4096-byte record from
        // generation 2 becomes generation 3 and adds 4096; asking again adds nothing.
        if (r->generation != 0 && r->generation != s_generation) {
            r->generation = s_generation;
            if (memory) *memory += r->bytes;
        }
        return r;
    }
    return nullptr;
}

static void texture_warn_size(const char *name, int width, int height) {
    // Only a warning: texture_prepare still rounds such a picture up.
    if (!is_power_of_two(width) || !is_power_of_two(height))
        zolm_log("Warning: Non power of 2 texture '%.950s'\n", name);
}

static void texture_record(TextureId id, uint32_t bytes, char *info, const char *name) {
    char *copy = strdup(name);
    // The record takes ownership of info whether or not it is stored. On failure the upload's
    // bytes stay counted in s_memory.
    TextureRecord *r = copy ? table_append(&s_textures) : nullptr;
    if (!r) {   // the texture stays loaded, unrecorded
        free(copy);
        free(info);
        return;
    }
    r->id = id;
    r->generation = s_generation;
    r->bytes = bytes;
    r->info = info;
    r->name = copy;
}

// An animation: every picture prepared alike, the first sequence entry's
// picture uploaded, the record kept.
static TextureId texture_upload_anim(TextureAnim *anim, const char *name, int skip, int flags) {
    // The size warning uses the picture shown first, so all pictures are assumed to share its
    // size, as the animation format requires.
    const Image *first = &anim->images[anim->sequence[0]];
    texture_warn_size(name, first->width, first->height);
    for (int i = 0; i < anim->image_count; i++)
        if (!texture_prepare(&anim->images[i], skip, false)) return 0;
    anim->current = anim->sequence[0];
    const Image *shown = &anim->images[anim->current];
    uint32_t before = s_memory;
    TextureId id = texture_upload(shown->pixels, shown->width, shown->height, shown->channels, flags);
    if (!id) return 0;
    anim->id = id;
    anim->start_tick = 0;
    anim->paused = false;
    texture_record(id, s_memory - before, nullptr, name);
    // On success the animation table owns the pictures and sequence, so zeroing makes the caller's
    // anim_free release nothing. Otherwise the caller frees them and the texture keeps a record
    // with no animation.
    if (texture_anim_add(anim)) memset(anim, 0, sizeof *anim);   // taken over
    return id;
}

static TextureId texture_load_file(const char *name, int skip) {
    VfsFile *f = vfs_open(name, "rb");
    if (!f) {
        if (s_options.debug) zolm_log("Can't open texture \"%.900s\"\n", name);
        return 0;
    }
    int flags = texture_repeat_flags(name);
    char word[16] = "";
    // The first whitespace-delimited word, up to 15 characters, selects the reader. Any other
    // word, or none, falls through to the PNG reader, which reopens the file by name.
    if (vfs_scanf(f, "%15s", word) != 1) word[0] = '\0';

    Image image = {};
    TextureAnim anim = {};
    bool read = false, animated = false;
    if (strcmp(word, "V7") == 0) read = delta_read(f, 4, 4, &image);
    else if (strcmp(word, "V6") == 0) read = delta_read(f, 3, 3, &image);
    else if (strcmp(word, "P6") == 0 || strcmp(word, "P3") == 0) read = ppm_read(f, word[1] == '3', &image);
    else if (strcmp(word, "ANIM1") == 0) read = animated = anim_read(f, &anim, nullptr);
    else if (strcmp(word, "LINK") == 0) {
        char target[TEXTURE_LINK_MAX + 1];
        bool linked = texture_link_read(f, target);
        vfs_close(f);
        f = nullptr;
        // An empty target leaves read false, so the file is then tried as a PNG.
        if (linked) return texture_follow_link(name, target);
    }
    if (f) vfs_close(f);

    if (animated) {
        TextureId id = texture_upload_anim(&anim, name, skip, flags);
        anim_free(&anim);
        return id;
    }
    if (!read) {
        // Compression is only decided for PNG pictures. The info text asks for it, and the setting
        // can then turn it off or force it on, with NO and ALWAYS overriding "[compress]".
        if (!png_read_rgba(name, &image)) return 0;
        if (image.info && strstr(image.info, "[compress]")) flags |= TEXTURE_COMPRESS;
        if (s_options.compression == TEXTURE_COMPRESS_NO) flags &= ~TEXTURE_COMPRESS;
        if (s_options.compression == TEXTURE_COMPRESS_ALWAYS) flags |= TEXTURE_COMPRESS;
    }

    texture_warn_size(name, image.width, image.height);
    TextureId id = 0;
    bool max_alpha = image.info && strstr(image.info, "[mip_max_alpha]");
    if (texture_prepare(&image, skip, max_alpha)) {
        uint32_t before = s_memory;
        id = texture_upload(image.pixels, image.width, image.height, image.channels, flags);
        if (id) {
            texture_record(id, s_memory - before, image.info, name);
            // Clearing the pointer keeps image_free from freeing the info the record now holds.
            image.info = nullptr;   // the record owns it
        }
    }
    image_free(&image);
    return id;
}

TextureId texture_find(const char *name) {
    // Unlike texture_load, this applies neither "!" stripping nor links to the name.
    TextureRecord *hit = name ? cache_find(&s_textures, name, &s_memory) : nullptr;
    return hit ? hit->id : 0;
}

void texture_add(const char *name, TextureId id, uint32_t bytes) {
    // The record gets the current generation, so it is purged like loaded textures.
    if (id && name) texture_record(id, bytes, nullptr, name);
}

TextureId texture_load(const char *requested) {
    if (!requested) return 0;
    int skip = s_options.detail_skip;
    // The "!" only changes the skip. The cache key is the name without it, so "!a.png" and "a.png"
    // share one record, and whichever loads first decides the detail.
    if (requested[0] == '!') {
        requested++;
        skip = 0;
    }
    // A known link is followed by its stored target name without reopening the link file.
    const char *target = texture_link_target(requested);
    // A copy: the link and record tables may move while this load recurses.
    char *name = strdup(target ? target : requested);
    if (!name) return 0;
    TextureId id = 0;
    // A cache hit needs no file access and may bring an older record back into the current
    // generation.
    TextureRecord *hit = cache_find(&s_textures, name, &s_memory);
    if (hit) id = hit->id;
    else id = texture_load_file(name, skip);
    free(name);
    return id;
}

// --- the image cache --------------------------------------------------------

static bool image_read_any(const char *name, Image *image) {
    VfsFile *f = vfs_open(name, "rb");
    if (!f) return false;
    char word[16] = "";
    if (vfs_scanf(f, "%15s", word) != 1) word[0] = '\0';
    bool read = false;
    if (strcmp(word, "V7") == 0) read = delta_read(f, 4, 4, image);
    else if (strcmp(word, "V6") == 0) read = delta_read(f, 3, 3, image);
    else if (strcmp(word, "P6") == 0 || strcmp(word, "P3") == 0) read = ppm_read(f, word[1] == '3', image);
    vfs_close(f);
    return read || png_read_rgba(name, image);
}

bool image_load(const char *requested, CachedImage *out) {
    memset(out, 0, sizeof *out);
    if (!requested) return false;
    int skip = s_options.detail_skip;
    if (requested[0] == '!') {
        requested++;
        skip = 0;
    }
    // Passes no memory count, so cached images rejoin a generation without adding to texture
    // memory. As with textures, "!" does not change the key and the first load decides the detail.
    ImageRecord *hit = cache_find(&s_images, requested, nullptr);
    if (!hit) {
        Image image = {};
        if (!image_read_any(requested, &image)) return false;
        bool max_alpha = image.info && strstr(image.info, "[mip_max_alpha]");
        char *name = strdup(requested);
        // A chain is built, levels are dropped and the picture is widened before a row is added,
        // so only complete RGBA chains enter the cache.
        hit = name && texture_prepare(&image, skip, max_alpha) && image_widen_rgba(&image) ? table_append(&s_images)
                                                                                          : nullptr;
        if (!hit) {
            free(name);
            image_free(&image);
            return false;
        }
        hit->width = image.width;
        hit->height = image.height;
        hit->channels = 4;
        hit->pixels = image.pixels;
        hit->generation = s_generation;
        // Counts the base level only, not the chain below it.
        hit->bytes = (uint32_t)image.width * (uint32_t)image.height * 4u;
        hit->name = name;
        // The record now owns the pixels, so they are detached before image_free releases the
        // rest.
        image.pixels = nullptr;
        image_free(&image);
    }
    out->pixels = hit->pixels;
    out->width = hit->width;
    out->height = hit->height;
    return true;
}

// --- generations --------------------------------------------------------------

void textures_new_generation() {
    s_generation++;
    // Resets the count so texture_memory_used reflects only textures loaded or reused for the new
    // track.
    s_memory = 0;
}

uint32_t textures_generation() { return s_generation; }
uint32_t texture_memory_used() { return s_memory; }

// Generation 0 is never old, so records made before the first track survive every purge.
static bool texture_generation_old(uint32_t generation) { return generation != 0 && generation != s_generation; }

void textures_purge() {
    int kept = 0;
    // Compacts in place while keeping load order: kept records slide down over deleted ones.
    for (int i = 0; i < s_textures.count; i++) {
        TextureRecord *r = &s_textures.rows[i];
        if (!texture_generation_old(r->generation)) {
            s_textures.rows[kept++] = *r;
            continue;
        }
        if (s_options.debug) zolm_log("deleting tid %d (%.900s)\n", (int)r->id, r->name);
        texture_release(r->id);
        free(r->info);
        free(r->name);
    }
    s_textures.count = kept;

    kept = 0;
    for (int i = 0; i < s_images.count; i++) {
        ImageRecord *r = &s_images.rows[i];
        if (!texture_generation_old(r->generation)) {
            s_images.rows[kept++] = *r;
            continue;
        }
        if (s_options.debug) zolm_log("deleting image %.900s\n", r->name);
        free(r->pixels);
        free(r->name);
    }
    s_images.count = kept;

    // Runs after the texture table is compacted, since animations are dropped when their texture
    // has no record left.
    texture_anims_purge(s_options.debug);
}

void textures_free() {
    for (int i = 0; i < s_textures.count; i++) {
        texture_release(s_textures.rows[i].id);
        free(s_textures.rows[i].info);
        free(s_textures.rows[i].name);
    }
    table_free(&s_textures);
    for (int i = 0; i < s_images.count; i++) {
        free(s_images.rows[i].pixels);
        free(s_images.rows[i].name);
    }
    table_free(&s_images);
    for (int i = 0; i < s_links.count; i++) {
        free(s_links.rows[i].name);
        free(s_links.rows[i].target);
    }
    table_free(&s_links);
    texture_anims_free();
    // Back to 0, so records made before the next new generation count as permanent again.
    s_generation = 0;
    s_memory = 0;
}
