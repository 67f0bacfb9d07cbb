// Engine sound: every bike's own voice, synthesised sample by sample. Each
// firing of the engine starts grains taken from a sound table of recorded
// engine cycles indexed by RPM and load, blended bilinearly and fed through
// a short comb of exhaust-pipe echoes; the stream is written 0.1 s ahead of
// playback into a looping 8-bit voice whose rate, volume and pan follow the
// Doppler shift, the distance and the direction from the camera.
//
// A bike's sound comes from a ".braap" text file found by the bike's file
// name, else by its engine class ("@default450f.braap" ...), else from the
// built-in template of its class. Sound tables ("SOUNDTABLE" files) and
// their raw 16-bit waveforms are read once and cached by name.
//
// Owns: the records it creates (engine_sound_free), the built-in tables,
// and the table and waveform caches (until engine_sound_shutdown).
// Never: reads outside a table, a waveform or its own ring, whatever a
// file says; reads a waveform file longer than SOUND_WAVEFORM_MAX_BYTES.
#pragma once

#include <cstdint>

struct VfsFile;
struct ZolmVoice;

enum {
    SOUND_RATE = 44100,
    SOUND_RING = 32768,                 // ring samples and voice bytes
    SOUND_TAPS = 16,
    SOUND_LIST_MAX = 100,               // bias and scale values
    SOUND_GRAINS = 4,
    SOUND_MAX_SAMPLES = 8820,           // made by one update at most
    SOUND_LEAD = SOUND_RING + 4410,     // keeps the ring 0.1 s ahead of playback
    SOUND_TABLE_MAX_SIDE = 64,          // rows or columns of a table
    SOUND_REMAP_MAX = 4096,
    SOUND_WAVEFORM_MAX_BYTES = 8 << 20, // 95 s of 16-bit samples
    SOUND_NAME_MAX = 1024,
};

static const float SOUND_SPEED = 1140.63f;   // speed of sound, ft/s
static const float SOUND_MAX_RPM = 100000.0f;

// One table cell: a recording of `cycles` engine cycles.
struct SoundCell {
    const float *samples;      // shared with the waveform cache
    int count;
    int cycles;                // at least 1, at most count
    int *remap;                // segment order, none when absent
    int remap_count;
    float row_key, column_key;
};

struct SoundTable {
    char name[SOUND_NAME_MAX];
    int rows, columns;
    float *row_keys;           // RPM, ascending
    float *column_keys;        // load, ascending
    SoundCell *cells;          // rows x columns, row by row
};

struct SoundGrain {
    const SoundCell *cell;     // none: silent
    float weight;
    int64_t phase;             // in 1/1024 sample
    int64_t increment;
    int64_t end;               // the phase where the cell's samples end
};

// A bike's engine sound (one per bike).
struct EngineSound {
    ZolmVoice *voice;          // none when no audio is open
    const SoundTable *table;
    float firings_per_rev;     // 0.5 four-stroke, 1 two-stroke
    float low_torque, high_torque;
    float throttle_gain[2];    // template values, not used by the synthesis
    float min_rpm;
    int32_t tap_delay[SOUND_TAPS];
    float tap_gain[SOUND_TAPS];
    int tap_first, tap_last;   // the taps in use
    int tap_reach;             // samples back the nearest tap reads (1 ... SOUND_RING)
    float bias[SOUND_LIST_MAX];
    int bias_count;
    float scale[SOUND_LIST_MAX];
    int scale_count;
    float ring[SOUND_RING];
    int32_t write;
    float firing_rate;         // firings per second now
    uint32_t phase_step;       // what a sample adds to the phase at that rate
    float volume_factor;
    float previous_rpm;
    uint32_t phase;            // 2^24 per firing
    uint32_t firings;
    SoundGrain grains[SOUND_GRAINS];
};

// The exhaust pipe as a ".braap" file gives it.
struct SoundPipe {
    float length, second_length, gain;
    int first_tap, last_tap;
};

// What one update needs from the bike and the camera.
struct EngineSoundInput {
    float rpm, torque;
    float position[3], velocity[3];          // the bike's main body
    float camera[3], camera_velocity[3], camera_right[3];
    float volume;                            // the caller's factor
};

// The voice settings an update ends with.
struct EngineSoundMix {
    int rate;       // samples per second, 100 ... 1000000
    int volume;     // 0 ... 32767
    int pan;        // -32767 (left) ... 32767
};

// A record for a bike of engine class ("450f", "125" ...; none: four-stroke)
// whose sound is found by sound_name (the bike's file name, "@kx450f.png");
// with voice, a silent looping 8-bit voice plays it (none when audio is not
// open). None only when memory runs out.
EngineSound *engine_sound_create(const char *engine_class, const char *sound_name, bool voice);
// A record of the class's built-in template alone, no ".braap" file read
// and no voice (for a file of one's own read over it). None only when
// memory runs out.
EngineSound *engine_sound_from_template(const char *engine_class);
void engine_sound_free(EngineSound *s);
// Synthesises ahead of the voice and sets its rate, volume and pan
// (nothing without a voice).
void engine_sound_update(EngineSound *s, const EngineSoundInput *in);
// The synthesis itself: n samples (at most SOUND_MAX_SAMPLES) into the ring
// at the write index, the RPM moving from the previous update's to rpm; the
// new samples also go to out (n floats) when given. Returns n.
int engine_sound_synthesise(EngineSound *s, int n, float rpm, float torque, float *out);
// Rate, volume and pan for a bike and a camera (pure).
EngineSoundMix engine_sound_mix(const EngineSound *s, const EngineSoundInput *in);
// The load the synthesis uses for an engine torque: 0 ... 1.
float engine_sound_load(const EngineSound *s, float torque);

// The ".braap" file of a bike, in search order: the name with ".braap" for
// its extension, then cut at each "-" from the end, then the class default.
// Calls found(candidate) until one answers true; returns that index or -1.
int engine_sound_find(const char *sound_name, const char *engine_class, bool (*found)(const char *name, void *ctx),
                      void *ctx);
// Reads a ".braap" stream over the record (pipe reset first).
void engine_sound_read_braap(EngineSound *s, VfsFile *f);
// The taps of a pipe into the record; absurd values are clamped.
void engine_sound_set_pipe(EngineSound *s, const SoundPipe *pipe);
// A sound table by name, read once and cached; none (with its messages)
// when it does not read.
const SoundTable *sound_table_load(const char *name);
// The reader under the cache: a table from a stream (waveforms through
// the cache), none with the cell's message; sound_table_free releases it.
SoundTable *sound_table_read(VfsFile *f, const char *name);
void sound_table_free(SoundTable *t);
// The built-in tables ("default_four_stroke", "default_two_stroke").
const SoundTable *sound_table_builtin(bool two_stroke);
// Frees the caches and the built-in tables (shut-down, tests).
void engine_sound_shutdown();
