// Sound tables: the "SOUNDTABLE" reader, the raw 16-bit waveforms its cells
// name, the caches of both, and the two built-in tables. Running out of
// memory while a table loads ends the program (out_of_memory).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "files/vfs.h"
#include "platform/log.h"
#include "sound/engine_sound.h"

// BUILTIN_SAMPLES is the length of each built-in cell's single cycle. READ_CHUNK is the first
// buffer size when a waveform file is read whole.
enum { BUILTIN_SAMPLES = 1024, READ_CHUNK = 65536 };

// One decoded waveform file. Cells point straight at its samples, so they stay alive until
// engine_sound_shutdown, and several cells that name the same file share one copy.
struct Waveform {
    char name[SOUND_NAME_MAX];
    float *samples;
    int count;
};

// Both caches are searched linearly by name and grow by one slot per new entry. A load that fails
// is not cached, so a missing file is tried again each time it is named.
static Waveform **s_waveforms;
static int s_waveform_count;
static SoundTable **s_tables;
static int s_table_count;
// Built on first request by sound_table_builtin.
static SoundTable *s_builtin[2];   // four-stroke, two-stroke

// --- waveforms -----------------------------------------------------------------

// A raw waveform by name: signed 16-bit little-endian samples to the end of
// the file, each / 32768. None when it does not open, is empty or is longer
// than SOUND_WAVEFORM_MAX_BYTES.
static const Waveform *waveform_load(const char *name) {
    for (int i = 0; i < s_waveform_count; i++)
        if (strcmp(s_waveforms[i]->name, name) == 0) return s_waveforms[i];
    VfsFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    // The buffer doubles from 64 KiB and is capped at SOUND_WAVEFORM_MAX_BYTES + 1. Room for that
    // one extra byte is what lets an over-long file be told apart from one exactly at the limit.
    size_t room = READ_CHUNK, used = 0;
    unsigned char *bytes = (unsigned char *)mem_alloc(room);
    for (;;) {
        if (used == room) {
            // The buffer is full at the cap, so the file holds more than the limit. Stop reading
            // and let the size check below reject it.
            if (room >= (size_t)SOUND_WAVEFORM_MAX_BYTES + 1) break;
            room = room * 2 > (size_t)SOUND_WAVEFORM_MAX_BYTES + 1 ? (size_t)SOUND_WAVEFORM_MAX_BYTES + 1 : room * 2;
            bytes = (unsigned char *)mem_realloc(bytes, room);
        }
        size_t got = vfs_read(f, bytes + used, room - used);
        // A read of zero bytes ends the loop, both at end of file and when the read fails.
        if (got == 0) break;
        used += got;
    }
    vfs_close(f);
    if (used > (size_t)SOUND_WAVEFORM_MAX_BYTES) {
        zolm_log("'%.512s' is longer than %d bytes\n", name, SOUND_WAVEFORM_MAX_BYTES);
        free(bytes);
        return nullptr;
    }
    // An odd trailing byte is dropped: 5 bytes give 2 samples. A file of 0 or 1 byte gives no
    // samples and is refused.
    int count = (int)(used / 2);
    if (count == 0) {
        free(bytes);
        return nullptr;
    }
    Waveform *w = (Waveform *)mem_calloc(1, sizeof *w);
    snprintf(w->name, sizeof w->name, "%s", name);
    w->samples = (float *)mem_alloc((size_t)count * sizeof(float));
    // The low byte comes first. The int16_t cast restores the sign: bytes 0x00, 0x80 make 0x8000,
    // which is -32768, giving -1.0.
    for (int i = 0; i < count; i++) w->samples[i] = (float)(int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0f;
    w->count = count;
    free(bytes);
    s_waveforms = (Waveform **)mem_realloc(s_waveforms, (size_t)(s_waveform_count + 1) * sizeof *s_waveforms);
    s_waveforms[s_waveform_count++] = w;
    return w;
}

// --- tables --------------------------------------------------------------------

void sound_table_free(SoundTable *t) {
    if (!t) return;
    if (t->cells) {
        for (int i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
    }
    free(t->cells);
    free(t->row_keys);
    free(t->column_keys);
    free(t);
}

static bool read_keys(VfsFile *f, float *keys, int count) {
    for (int i = 0; i < count; i++) {
        if (vfs_scanf(f, "%f", &keys[i]) != 1 || !std::isfinite(keys[i])) return false;
        // Keys must rise strictly, so a duplicate key fails the whole table too.
        if (i > 0 && !(keys[i] > keys[i - 1])) return false;   // ascending, or the blend divides by zero
    }
    return true;
}

// One cell: its remap list ended by -1, then the cycles and the waveform.
static bool read_cell(VfsFile *f, int row, int column, SoundTable *t) {
    SoundCell *c = &t->cells[row * t->columns + column];
    c->row_key = t->row_keys[row];
    c->column_key = t->column_keys[column];
    // The remap list starts at 16 slots and doubles. `room` counts the slots allocated so far.
    int room = 0;
    for (;;) {
        int v;
        // The limit is tested before -1 is recognised. A list of 4096 entries is therefore refused
        // even when -1 follows, so at most 4095 entries fit.
        if (vfs_scanf(f, "%d", &v) != 1 || c->remap_count >= SOUND_REMAP_MAX) {
            zolm_log("(%d, %d) Bad remap entry\n", row, column);
            return false;
        }
        if (v == -1) break;
        if (c->remap_count == room) {
            room = room ? room * 2 : 16;
            c->remap = (int *)mem_realloc(c->remap, (size_t)room * sizeof(int));
        }
        c->remap[c->remap_count++] = v;
    }
    float cycles = 0;
    char file[SOUND_NAME_MAX] = "";
    const Waveform *w = nullptr;
    // %1023s keeps the name inside `file`. A missing count or name leaves w null, and the log then
    // shows whatever was read.
    if (vfs_scanf(f, "%f %1023s", &cycles, file) == 2) w = waveform_load(file);
    if (!w) {
        zolm_log("(%d, %d) Error reading '%.512s'\n", row, column, file);
        return false;
    }
    c->samples = w->samples;
    c->count = w->count;
    // The cycle count is truncated and clamped to 1 ... count. With 1000 samples: 3.7 gives 3,
    // 5000 gives 1000, and NaN or 0.5 gives 1.
    int whole = std::isfinite(cycles) && cycles >= 1 ? (cycles < (float)w->count ? (int)cycles : w->count) : 1;
    c->cycles = whole;
    // Each entry wraps into 0 ... whole-1, negatives included. With whole 3, -4 % 3 is -1, then
    // (-1 + 3) % 3 is 2.
    for (int i = 0; i < c->remap_count; i++) c->remap[i] = (c->remap[i] % whole + whole) % whole;
    return true;
}

SoundTable *sound_table_read(VfsFile *f, const char *name) {
    int rows = 0, columns = 0;
    // The leading space skips whitespace before the literal word SOUNDTABLE. Each side must be 1
    // ... SOUND_TABLE_MAX_SIDE.
    if (vfs_scanf(f, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > SOUND_TABLE_MAX_SIDE || columns > SOUND_TABLE_MAX_SIDE)
        return nullptr;
    SoundTable *t = (SoundTable *)mem_calloc(1, sizeof *t);
    snprintf(t->name, sizeof t->name, "%s", name);
    t->rows = rows;
    t->columns = columns;
    t->row_keys = (float *)mem_calloc((size_t)rows, sizeof(float));
    t->column_keys = (float *)mem_calloc((size_t)columns, sizeof(float));
    // Zeroed cells keep remap null until read_cell fills them, so sound_table_free can run at any
    // failure.
    t->cells = (SoundCell *)mem_calloc((size_t)rows * columns, sizeof(SoundCell));
    if (!read_keys(f, t->row_keys, rows) || !read_keys(f, t->column_keys, columns)) {
        sound_table_free(t);
        return nullptr;
    }
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            if (!read_cell(f, r, c, t)) {
                sound_table_free(t);
                return nullptr;
            }
        }
    }
    return t;
}

const SoundTable *sound_table_load(const char *name) {
    for (int i = 0; i < s_table_count; i++)
        if (strcmp(s_tables[i]->name, name) == 0) return s_tables[i];
    VfsFile *f = vfs_open(name, "rb");
    // A table that fails is logged here as well as by read_cell. It is not cached.
    SoundTable *t = f ? sound_table_read(f, name) : nullptr;
    if (f) vfs_close(f);
    if (!t) {
        zolm_log("Error reading '%.512s'\n", name);
        return nullptr;
    }
    s_tables = (SoundTable **)mem_realloc(s_tables, (size_t)(s_table_count + 1) * sizeof *s_tables);
    s_tables[s_table_count++] = t;
    return t;
}

// --- the built-in tables -------------------------------------------------------

// One row, two columns (loads 0 and 1), one cycle of 1024 samples: column 0
// the waveform at a quarter, column 1 at full.
static SoundTable *builtin(bool two_stroke) {
    // Row key 0 and column keys 0 and 1 come from the zeroed arrays and the line below. Both cells
    // share one allocation of 2048 floats: full first, quarter after it.
    SoundTable *t = (SoundTable *)mem_calloc(1, sizeof *t);
    snprintf(t->name, sizeof t->name, "%s", two_stroke ? "default_two_stroke" : "default_four_stroke");
    t->rows = 1;
    t->columns = 2;
    t->row_keys = (float *)mem_calloc(1, sizeof(float));
    t->column_keys = (float *)mem_calloc(2, sizeof(float));
    t->column_keys[1] = 1;
    t->cells = (SoundCell *)mem_calloc(2, sizeof(SoundCell));
    float *full = (float *)mem_alloc(2 * BUILTIN_SAMPLES * sizeof(float));
    float *quarter = full + BUILTIN_SAMPLES;
    for (int i = 0; i < BUILTIN_SAMPLES; i++) {
        // x runs from 0 to 1 inclusive over 1024 samples. In the two-stroke shape, sin(8πx)
        // completes one period over the first quarter while fading linearly to 0, and is silent
        // after. The four-stroke shape adds a two-period burst to a ±0.25 ripple.
        double x = i / 1023.0, y;
        if (two_stroke) {
            y = x < 0.25 ? sin(8 * M_PI * x) * (1 - 4 * x) : 0;
        } else {
            y = (fabs(sin(3 * M_PI * x + 0.5246)) - 0.5) * 0.5;
            if (x < 0.25) y += sin(16 * M_PI * x) * (1 - 4 * x);
        }
        full[i] = (float)y;
        quarter[i] = (float)(y * 0.25);
    }
    for (int c = 0; c < 2; c++) {
        SoundCell *cell = &t->cells[c];
        cell->samples = c == 0 ? quarter : full;
        cell->count = BUILTIN_SAMPLES;
        cell->cycles = 1;
        cell->column_key = (float)c;
    }
    return t;
}

const SoundTable *sound_table_builtin(bool two_stroke) {
    int i = two_stroke ? 1 : 0;
    if (!s_builtin[i]) s_builtin[i] = builtin(two_stroke);
    return s_builtin[i];
}

// Every cached table and waveform is freed. Any SoundTable or SoundCell pointer handed out earlier
// must not be used after this.
void engine_sound_shutdown() {
    for (int i = 0; i < s_table_count; i++) sound_table_free(s_tables[i]);
    free(s_tables);
    s_tables = nullptr;
    s_table_count = 0;
    for (int i = 0; i < s_waveform_count; i++) {
        free(s_waveforms[i]->samples);
        free(s_waveforms[i]);
    }
    free(s_waveforms);
    s_waveforms = nullptr;
    s_waveform_count = 0;
    // The reference nulls each slot, so a later sound_table_builtin builds the table afresh.
    for (SoundTable *&t : s_builtin) {
        // cells[1].samples is `full`, the start of the block, so this one free releases both
        // halves.
        if (t) free((void *)t->cells[1].samples);   // one block holds both cells' samples
        sound_table_free(t);
        t = nullptr;
    }
}
