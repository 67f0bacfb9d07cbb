// The engine sound's readers on arbitrary bytes: an even first byte reads
// the rest as a ".braap" file, an odd one as a sound table (its cells may
// name "@w.raw", a short waveform in the scratch data directory). Whatever
// the bytes: a table that reads has its keys ascending, every cell's cycles
// within its samples and its remap entries within its cycles; and a record
// made from either synthesises finite samples inside the ring.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_memory_file.h"
#include "sound/engine_sound.h"

static void setup() {
    fuzz_isolate_files();
    char dir[] = "/tmp/fuzz_soundXXXXXX";
    if (!mkdtemp(dir)) return;
    std::string home = std::string(dir) + "/Quorvin";
    mkdir(home.c_str(), 0700);
    FILE *w = fopen((home + "/w.raw").c_str(), "wb");
    if (w) {
        for (int i = 0; i < 256; i++) {
            int16_t v = (int16_t)(8000 * sin(i * 0.3));
            fwrite(&v, 2, 1, w);
        }
        fclose(w);
    }
    setenv("XDG_DATA_HOME", dir, 1);
    vfs_reset();
}

static void synthesise(EngineSound *s, uint8_t seed) {
    static float out[SOUND_MAX_SAMPLES];
    float rpm = 500.0f + 60.0f * seed;
    for (int i = 0; i < 3; i++) {
        int n = engine_sound_synthesise(s, 2000, rpm * (1 + i), s->low_torque + (s->high_torque - s->low_torque) * i / 2, out);
        for (int k = 0; k < n; k++) fuzz_check(std::isfinite(out[k]) && fabsf(out[k]) <= 16, "sample", k);
    }
    fuzz_check(s->write >= 0 && s->write < SOUND_RING, "write index", s->write);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    if (size < 1 || size > 1 << 16) return 0;
    VfsFile *f = fuzz_stream(data + 1, size - 1);
    if (!f) return 0;
    EngineSound *s = engine_sound_create("999f", "", false);
    if (data[0] % 2 == 0) {
        engine_sound_read_braap(s, f);
        vfs_close(f);
        fuzz_check(s->bias_count >= 1 && s->bias_count <= SOUND_LIST_MAX, "bias count", s->bias_count);
        fuzz_check(s->scale_count >= 1 && s->scale_count <= SOUND_LIST_MAX, "scale count", s->scale_count);
        fuzz_check(s->tap_first >= 0 && s->tap_first <= s->tap_last && s->tap_last < SOUND_TAPS, "taps", s->tap_last);
        synthesise(s, data[0]);
    } else {
        SoundTable *t = sound_table_read(f, "@fuzz.table");
        vfs_close(f);
        if (t) {
            for (int i = 1; i < t->rows; i++) fuzz_check(t->row_keys[i] > t->row_keys[i - 1], "row keys", i);
            for (int i = 1; i < t->columns; i++) fuzz_check(t->column_keys[i] > t->column_keys[i - 1], "column keys", i);
            for (int i = 0; i < t->rows * t->columns; i++) {
                const SoundCell *c = &t->cells[i];
                fuzz_check(c->cycles >= 1 && c->cycles <= c->count, "cycles", i);
                for (int k = 0; k < c->remap_count; k++)
                    fuzz_check(c->remap[k] >= 0 && c->remap[k] < c->cycles, "remap", k);
            }
            s->table = t;
            synthesise(s, data[0]);
            sound_table_free(t);
        }
    }
    engine_sound_free(s);
    return 0;
}
