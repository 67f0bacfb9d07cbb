// Animated textures: the "ANIM1" sequence reader, the table of running
// animations and their per-frame update.
//
// A sequence file is the magic word, then "n m period loop", then n picture
// indices, then m pictures, each introduced by a word: "V7" and a
// predicted-delta picture directly after it, or "PNG" and a file name on the
// rest of the line.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "files/texture.h"
#include "files/vfs.h"
#include "platform/log.h"

// Whole process; filled by texture_load, emptied by purging and textures_free.
static TextureAnim *s_anims;
static int s_anim_count, s_anim_capacity;

enum { ANIM_NAME_LINE = 1024 };

// Frees image_count pictures only while the images array exists; image_count is set only after
// both allocations succeed, so a header that fails before them frees nothing but the arrays.
void anim_free(TextureAnim *anim) {
    for (int i = 0; i < anim->image_count && anim->images; i++) image_free(&anim->images[i]);
    free(anim->images);
    free(anim->sequence);
    // Zeroing leaves null arrays and a count of 0, so a second anim_free on the same record frees
    // nothing more.
    memset(anim, 0, sizeof *anim);
}

// Strips the line feed and any padding left around the file name that vfs_gets returns, e.g. "
// a.png\n" (length 8) becomes length 7, then start 2, and memmove shifts 6 bytes, "a.png" plus its
// terminator.
static void trim(char *text) {
    size_t length = strlen(text);
    while (length > 0 && isspace((unsigned char)text[length - 1])) text[--length] = '\0';
    size_t start = 0;
    while (start < length && isspace((unsigned char)text[start])) start++;
    memmove(text, text + start, length - start + 1);
}

// One picture, introduced by its word. Logs and fails on a bad one.
static bool anim_read_image(VfsFile *f, int number, Image *image, bool (*png_reader)(const char *, Image *)) {
    char word[16] = "";
    if (vfs_scanf(f, "%15s", word) != 1) {
        zolm_log("Error reading .seq frame %d\n", number);
        return false;
    }
    if (strcmp(word, "V7") == 0) {
        if (delta_read(f, 4, 4, image)) return true;
        zolm_log("Error reading .seq frame %d\n", number);
        return false;
    }
    if (strcmp(word, "PNG") != 0) {
        zolm_log("Error reading .seq frame %d\n", number);
        return false;
    }
    char name[ANIM_NAME_LINE];
    if (!vfs_gets(f, name, sizeof name)) {
        zolm_log("EOF while reading .seq\n");
        return false;
    }
    // The line still holds the space after "PNG" and its line feed, so it is trimmed before being
    // used as a name.
    trim(name);
    if (!png_reader(name, image)) {
        zolm_log("Can't read %.900s\n", name);
        return false;
    }
    return true;
}

static bool anim_read_parts(VfsFile *f, TextureAnim *anim, bool (*png_reader)(const char *, Image *)) {
    int n = 0, m = 0, period = 0, loop = 0;
    // The loop value may be any integer; only zero against non-zero matters.
    if (vfs_scanf(f, "%d %d %d %d", &n, &m, &period, &loop) != 4 || n <= 0 || m <= 0 ||
        n > ANIM_MAX_SEQUENCE || m > ANIM_MAX_IMAGES || period <= 0) {
        zolm_log("Error reading .seq header\n");
        return false;
    }
    // calloc zeroes both arrays, so pictures not yet read have empty fields when anim_free runs
    // after a failure.
    anim->sequence = (int *)calloc((size_t)n, sizeof(int));
    anim->images = (Image *)calloc((size_t)m, sizeof(Image));
    if (!anim->sequence || !anim->images) return false;
    anim->length = n;
    anim->image_count = m;
    anim->period = period;
    anim->loop = loop != 0;

    // Every entry must name one of the m pictures.
    for (int i = 0; i < n; i++) {
        // The trailing space in the format skips the whitespace before the first picture's word.
        if (vfs_scanf(f, "%d ", &anim->sequence[i]) != 1 || anim->sequence[i] < 0 || anim->sequence[i] >= m) {
            zolm_log("Error reading .seq entry %d\n", i);
            return false;
        }
    }
    for (int i = 0; i < m; i++) {
        Image *image = &anim->images[i];
        if (!anim_read_image(f, i, image, png_reader)) return false;
        free(image->info);   // the pictures' own options play no part
        image->info = nullptr;
        // For i == 0 the picture is compared with itself, so the first picture sets the size and
        // depth every later one must match.
        const Image *first = &anim->images[0];
        if (image->width != first->width || image->height != first->height) {
            zolm_log("Width/height mismatch reading .seq\n");
            return false;
        }
        if (image->channels != first->channels) {
            zolm_log("Depth mismatch reading .seq\n");
            return false;
        }
    }
    return true;
}

bool anim_read(VfsFile *f, TextureAnim *anim, bool (*png_reader)(const char *name, Image *out)) {
    memset(anim, 0, sizeof *anim);
    if (!png_reader) png_reader = png_read_rgba;
    // On any failure the partly filled record is freed and left zeroed.
    if (anim_read_parts(f, anim, png_reader)) return true;
    anim_free(anim);
    return false;
}

// --- the running animations -------------------------------------------------

bool texture_anim_add(const TextureAnim *anim) {
    if (s_anim_count == s_anim_capacity) {
        // Capacity grows 16, 32, 64 and so on; on a failed realloc the old table and count stay as
        // they were.
        int capacity = s_anim_capacity ? s_anim_capacity * 2 : 16;
        TextureAnim *rows = (TextureAnim *)realloc(s_anims, sizeof(TextureAnim) * (size_t)capacity);
        if (!rows) return false;
        s_anims = rows;
        s_anim_capacity = capacity;
    }
    // Struct assignment copies the pointers, so the table's row shares the sequence and pictures
    // with the caller's record and frees them on purge or texture_anims_free.
    s_anims[s_anim_count++] = *anim;
    return true;
}

static TextureAnim *texture_anim_find(TextureId id) {
    // Id 0 never matches a row.
    if (!id) return nullptr;
    for (int i = 0; i < s_anim_count; i++)
        if (s_anims[i].id == id) return &s_anims[i];
    return nullptr;
}

void texture_animate(TextureId id, int64_t start_tick) {
    TextureAnim *anim = texture_anim_find(id);
    if (!anim) return;
    anim->start_tick = start_tick;
    anim->paused = false;
}

void texture_pause(TextureId id) {
    TextureAnim *anim = texture_anim_find(id);
    if (anim) anim->paused = true;
}

int texture_anim_image(TextureId id) {
    TextureAnim *anim = texture_anim_find(id);
    // -1 when the texture has no animation.
    return anim ? anim->current : -1;
}

// Replaces every level of the texture with the picture's chain.
static void texture_anim_show(TextureAnim *anim, int picture) {
    // current changes even when no replace hook is set.
    if (g_texture_hooks.replace) g_texture_hooks.replace(anim->id, &anim->images[picture]);
    anim->current = picture;
}

void textures_update(int64_t tick) {
    for (int i = 0; i < s_anim_count; i++) {
        TextureAnim *anim = &s_anims[i];
        // A paused animation keeps showing its current picture.
        if (anim->paused) continue;
        // Example: start 100, period 10, tick 135 gives step 3; with length 3 a loop shows entry
        // 0, otherwise entry 2 stays. Ticks 10 or more before the start give a negative step,
        // clamped to 0.
        int64_t step = (tick - anim->start_tick) / anim->period;
        if (step < 0) step = 0;
        if (anim->loop) step %= anim->length;
        else if (step > anim->length - 1) step = anim->length - 1;
        int wanted = anim->sequence[step];
        // The hook runs only when the picture changes.
        if (wanted != anim->current) texture_anim_show(anim, wanted);
    }
}

void texture_anims_purge(bool debug) {
    int kept = 0;
    for (int i = 0; i < s_anim_count; i++) {
        // Rows whose texture still has a name are packed toward the front in order; the rest are
        // freed.
        if (texture_name(s_anims[i].id)) {
            s_anims[kept++] = s_anims[i];
            continue;
        }
        if (debug) zolm_log("deleting anim %d for tid %d\n", i, (int)s_anims[i].id);
        anim_free(&s_anims[i]);
    }
    s_anim_count = kept;
}

void texture_anims_free() {
    for (int i = 0; i < s_anim_count; i++) anim_free(&s_anims[i]);
    free(s_anims);
    s_anims = nullptr;
    // Zero capacity makes the next add start again at 16 rows.
    s_anim_count = s_anim_capacity = 0;
}
