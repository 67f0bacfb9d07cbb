// The engine sound records, the ".braap" reader, the synthesis and the
// voice's Doppler, distance and pan. See engine_sound.h; the sound tables
// and their caches are sound_table.cpp.
#include "sound/engine_sound.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "files/vfs.h"
#include "platform/audio.h"
#include "platform/log.h"

// PHASE_ONE is the firing phase units per firing. LINE_MAX is the text buffer for one ".braap"
// line.
enum { PHASE_ONE = 1 << 24, LINE_MAX = 1024 };

// The three templates: which table, firings per revolution, the torques
// that map to load 0 and 1, the minimum RPM and the pipe.
struct EngineTemplate {
    bool two_stroke;
    // fire derives the firing rate as rpm · firings_per_rev / 60. Example: 6000 RPM at 0.5 gives
    // 50 firings per second.
    float firings_per_rev, low_torque, high_torque, min_rpm;
    SoundPipe pipe;
};
// Pipe fields in order are length, second length, gain, first tap and last tap. k_fifty differs
// from k_two_stroke only in a lower high torque, so its load reaches 1 sooner.
static const EngineTemplate k_four_stroke = {false, 0.5f, -2.5f, 2.5f, 1000, {5.0f, 0.9182072f, -0.85f, 0, 15}};
static const EngineTemplate k_two_stroke = {true, 1.0f, -3.5f, 3.5f, 1000, {1.75f, 0.3f, -0.75f, 0, 15}};
static const EngineTemplate k_fifty = {true, 1.0f, -3.5f, 1.5f, 1000, {1.75f, 0.3f, -0.75f, 0, 15}};
// What a ".braap" file's "pipe" line keeps for the fields it leaves out.
static const SoundPipe k_pipe_defaults = {5.0f, 0.9182072f, -0.85f, 0, 15};
// A ".braap" file starts from no echo at all.
static const SoundPipe k_silent_pipe = {1.0f, 1.0f, 0.0f, 0, 15};

// Declared ahead because set_firing_rate uses it.
static int nint(double x);

// The phase a sample adds at a firing rate: 2^24 per firing.
static void set_firing_rate(EngineSound *s, float rate) {
    s->firing_rate = rate;
    // One firing every SOUND_RATE / rate samples. Each sample adds this step, and a firing happens
    // when the phase passes PHASE_ONE.
    s->phase_step = (uint32_t)nint(rate / SOUND_RATE * (double)(1 << 24));
}

static int nint(double x) {
    // Out-of-range values saturate at ±2147483000. NaN fails the test and x > 0, so it becomes
    // -2147483000.
    if (!(x > -2147483000.0 && x < 2147483000.0)) return x > 0 ? 2147483000 : -2147483000;
    return (int)lrint(x);
}

// NaN fails both comparisons and is returned unchanged.
static float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

// --- taps and the record --------------------------------------------------------

void engine_sound_set_pipe(EngineSound *s, const SoundPipe *p) {
    // Taps are clamped to [0, SOUND_TAPS-1], with last never below first.
    int first = p->first_tap < 0 ? 0 : p->first_tap > SOUND_TAPS - 1 ? SOUND_TAPS - 1 : p->first_tap;
    int last = p->last_tap < first ? first : p->last_tap > SOUND_TAPS - 1 ? SOUND_TAPS - 1 : p->last_tap;
    // A tap further than the ring reaches is as far as it reaches.
    float reach = (SOUND_RING - 1) * SOUND_SPEED / (2.0f * SOUND_RATE);
    // Non-finite lengths and gain become 0. Gain is limited to [-1, 1].
    float length = std::isfinite(p->length) ? clampf(p->length, 0, reach) : 0;
    float second = std::isfinite(p->second_length) ? clampf(p->second_length, 0, reach) : 0;
    float gain = std::isfinite(p->gain) ? clampf(p->gain, -1, 1) : 0;
    int n = last - first + 1;
    float m = length < second ? length : second;
    for (int i = 0; i < SOUND_TAPS; i++) {
        s->tap_delay[i] = 0;
        s->tap_gain[i] = 0;
    }
    s->tap_first = first;
    s->tap_last = last;
    s->tap_reach = SOUND_RING;
    for (int i = first; i <= last; i++) {
        int k = i - first;
        float distance = length;
        // Taps step in from length toward length − m, where m is the shorter of the two lengths.
        // Example with taps 0–15, length 5 and second 0.918: tap 0 lies at 5 and tap 15 at 5 −
        // 16·0.918/16 = 4.082.
        if (last > first) distance = length - (k + (float)(k * k) / (float)((last - first) * (last - first))) * m / n;
        if (distance < 0) distance = 0;
        // The delay in samples for the round trip of 2·distance. Stored as SOUND_RING − back, it
        // reads back samples behind the write index once added modulo the ring.
        int back = nint(2.0 * distance * SOUND_RATE / SOUND_SPEED);
        s->tap_delay[i] = SOUND_RING - back;
        // The gain is split evenly, so all taps together weigh gain.
        s->tap_gain[i] = gain / n;
        // A tap of no length reads the slot about to be written: a whole
        // ring back.
        if (back > 0 && back < s->tap_reach) s->tap_reach = back;
    }
}

// The bias and scale lists reset to one neutral entry each (add 0, multiply by 1), leaving the
// firing RPM unchanged.
static void apply_template(EngineSound *s, const EngineTemplate *t) {
    s->table = sound_table_builtin(t->two_stroke);
    s->firings_per_rev = t->firings_per_rev;
    s->low_torque = t->low_torque;
    s->high_torque = t->high_torque;
    s->throttle_gain[0] = 0.25f;
    s->throttle_gain[1] = 1.0f;
    s->min_rpm = t->min_rpm;
    engine_sound_set_pipe(s, &t->pipe);
    s->bias[0] = 0;
    s->bias_count = 1;
    s->scale[0] = 1;
    s->scale_count = 1;
}

// A null class gets four-stroke, "50" gets the fifty template, and a class ending in 'f' gets
// four-stroke. Anything else, the empty string included, gets two-stroke.
static const EngineTemplate *template_of(const char *engine_class) {
    if (!engine_class) return &k_four_stroke;
    if (strcmp(engine_class, "50") == 0) return &k_fifty;
    size_t n = strlen(engine_class);
    if (n > 0 && engine_class[n - 1] == 'f') return &k_four_stroke;
    return &k_two_stroke;
}

// Tries the sound name with its extension replaced by ".braap", then drops the base name's last
// '-' part, one part at a time. Example: "d/a-b.wav" tries "d/a-b.braap", then "d/a.braap". Dashes
// in the directory are never cut. It returns the number of names that failed, also when a class
// default is found, or -1.
int engine_sound_find(const char *sound_name, const char *engine_class, bool (*found)(const char *name, void *ctx),
                      void *ctx) {
    char name[SOUND_NAME_MAX + 8];
    int tries = 0;
    if (sound_name && sound_name[0]) {
        // The copy is cut to SOUND_NAME_MAX-1 characters. The 8 extra bytes hold ".braap" and its
        // terminator.
        snprintf(name, SOUND_NAME_MAX, "%s", sound_name);
        char *slash = strrchr(name, '/');
        char *base = slash ? slash + 1 : name;
        char *dot = strrchr(base, '.');
        if (dot) *dot = 0;
        size_t stem = strlen(name);
        for (;;) {
            name[stem] = 0;
            strcat(name, ".braap");
            if (found(name, ctx)) return tries;
            tries++;
            name[stem] = 0;
            char *dash = strrchr(base, '-');
            if (!dash) break;
            *dash = 0;
            stem = strlen(name);
        }
    }
    static const char *const k_defaults[][2] = {
        {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
    };
    for (const auto &d : k_defaults) {
        // Only the listed classes have a default. Any other class, even one template_of accepts,
        // ends in -1.
        if (engine_class && strcmp(engine_class, d[0]) == 0) return found(d[1], ctx) ? tries : -1;
    }
    return -1;
}

// Leaves the opened file in ctx for the caller to close.
static bool open_braap(const char *name, void *ctx) {
    VfsFile **f = (VfsFile **)ctx;
    *f = vfs_open(name, "rb");
    return *f != nullptr;
}

// Reads up to SOUND_LIST_MAX finite numbers after the word.
static int read_list(const char *p, float *out) {
    // strtod skips leading blanks, and the list ends at the first text that is not a number.
    // Non-finite values are skipped without ending the list. Values are clamped to ±1e6.
    int n = 0;
    while (n < SOUND_LIST_MAX) {
        char *end;
        double v = strtod(p, &end);
        if (end == p) break;
        p = end;
        if (std::isfinite(v)) out[n++] = (float)clampf((float)v, -1e6f, 1e6f);
    }
    return n;
}

// Whether line begins with word followed by whitespace or the end; *rest
// points after the word.
static bool word(const char *line, const char *w, const char **rest) {
    size_t n = strlen(w);
    if (strncmp(line, w, n) != 0) return false;
    if (line[n] && !isspace((unsigned char)line[n])) return false;
    *rest = line + n;
    return true;
}

void engine_sound_read_braap(EngineSound *s, VfsFile *f) {
    // The file starts with no echo and empty lists, but keeps the template's table, torques and
    // minimum RPM until lines override them.
    engine_sound_set_pipe(s, &k_silent_pipe);
    s->bias_count = 0;
    s->scale_count = 0;
    char line[LINE_MAX];
    while (vfs_gets(f, line, sizeof line)) {
        char *hash = strchr(line, '#');
        if (hash) *hash = 0;
        const char *p = line;
        while (isspace((unsigned char)*p)) p++;
        const char *rest;
        float v;
        // Reset for every line, so a "pipe" line's missing fields take the defaults rather than
        // the previous line's.
        SoundPipe pipe = k_pipe_defaults;
        // At least the length must read. A bare "pipe" changes nothing.
        if (sscanf(p, "pipe %f %f %f %d %d", &pipe.length, &pipe.second_length, &pipe.gain, &pipe.first_tap,
                   &pipe.last_tap) >= 1) {
            engine_sound_set_pipe(s, &pipe);
        } else if (sscanf(p, "minrpm %f", &v) == 1) {
            if (std::isfinite(v)) s->min_rpm = clampf(v, 0, SOUND_MAX_RPM);
        } else if (sscanf(p, "lowtorque %f", &v) == 1) {
            if (std::isfinite(v)) s->low_torque = clampf(v, -1e6f, 1e6f);
        } else if (sscanf(p, "hightorque %f", &v) == 1) {
            if (std::isfinite(v)) s->high_torque = clampf(v, -1e6f, 1e6f);
        } else if (word(p, "bias", &rest)) {
            s->bias_count = read_list(rest, s->bias);
        } else if (word(p, "scale", &rest)) {
            s->scale_count = read_list(rest, s->scale);
            // After read_list's ±1e6 limit, scales are held to [0, 100].
            for (int i = 0; i < s->scale_count; i++) s->scale[i] = clampf(s->scale[i], 0, 100);
        } else if (word(p, "soundtable", &rest)) {
            char name[SOUND_NAME_MAX];
            while (isspace((unsigned char)*rest)) rest++;
            snprintf(name, sizeof name, "%s", rest);
            size_t n = strlen(name);
            while (n > 0 && isspace((unsigned char)name[n - 1])) name[--n] = 0;
            // A table that does not load leaves the current one.
            const SoundTable *t = n > 0 ? sound_table_load(name) : nullptr;
            if (t) s->table = t;
        }
    }
    // The synthesis indexes these lists by the firing count modulo their length. An empty list is
    // therefore restored to one neutral entry, never left at zero.
    if (s->bias_count == 0) {
        s->bias[0] = 0;
        s->bias_count = 1;
    }
    if (s->scale_count == 0) {
        s->scale[0] = 1;
        s->scale_count = 1;
    }
}

EngineSound *engine_sound_from_template(const char *engine_class) {
    // calloc zeroes the ring, phases, grains and write index. Until the first firing, the rate is
    // 10 firings per second from an assumed 1000 RPM.
    EngineSound *s = (EngineSound *)calloc(1, sizeof *s);
    if (!s) return nullptr;
    apply_template(s, template_of(engine_class));
    set_firing_rate(s, 10);
    s->volume_factor = 1;
    s->previous_rpm = 1000;
    return s;
}

EngineSound *engine_sound_create(const char *engine_class, const char *sound_name, bool voice) {
    EngineSound *s = engine_sound_from_template(engine_class);
    if (!s) return nullptr;
    // The voice is optional. It loops over a SOUND_RING-sample buffer, starting silent, and
    // engine_sound_update fills it.
    if (voice && zolm_audio_is_open()) {
        s->voice = zolm_voice_create(SOUND_RING, nullptr, SOUND_RATE);
        if (s->voice) {
            zolm_voice_set_loop(s->voice, true);
            zolm_voice_set_volume(s->voice, 0);
            zolm_voice_play(s->voice);
        }
    }
    VfsFile *f = nullptr;
    // Without a ".braap" file the template's settings stand.
    if (engine_sound_find(sound_name, engine_class, open_braap, &f) >= 0 && f) {
        engine_sound_read_braap(s, f);
        vfs_close(f);
    }
    return s;
}

void engine_sound_free(EngineSound *s) {
    if (!s) return;
    if (s->voice) zolm_voice_free(s->voice);
    free(s);
}

// --- the synthesis ---------------------------------------------------------------

// The pipe's echoes of the next `count` samples from the write index on
// (count at most the shortest tap's reach back).
static void echoes(const EngineSound *s, float *__restrict out, int count) {
    for (int k = 0; k < count; k++) out[k] = 0;
    for (int i = s->tap_first; i <= s->tap_last; i++) {
        float gain = s->tap_gain[i];
        if (gain == 0) continue;
        // Adding tap_delay modulo the power-of-two ring lands back samples behind write.
        uint32_t from = ((uint32_t)s->write + (uint32_t)s->tap_delay[i]) & (SOUND_RING - 1);
        // The number of samples before the ring wraps.
        int first = SOUND_RING - (int)from < count ? SOUND_RING - (int)from : count;
        // Up to the ring's end, then on from its start.
        const float *__restrict a = s->ring + from;
        const float *__restrict b = s->ring;
        for (int k = 0; k < first; k++) out[k] += gain * a[k];
        for (int k = first; k < count; k++) out[k] += gain * b[k - first];
    }
}

float engine_sound_load(const EngineSound *s, float torque) {
    if (!std::isfinite(torque)) return 0;
    float span = s->high_torque - s->low_torque;
    if (!(span > 1e-6f)) return torque >= s->high_torque ? 1.0f : 0.0f;
    return clampf((torque - s->low_torque) / span, 0, 1);
}

// The first key above x: the pair of indices around it, limited to the keys.
static void bracket(const float *keys, int count, float x, int *i0, int *i1) {
    // Example with keys {1000, 3000, 5000}: 4000 gives 1 and 2, 500 gives 0 and 0, and 6000 gives
    // 2 and 2.
    int i = 0;
    while (i < count && !(keys[i] > x)) i++;
    *i0 = i - 1 < 0 ? 0 : i - 1 > count - 1 ? count - 1 : i - 1;
    *i1 = i > count - 1 ? count - 1 : i;
}

static void start_grain(SoundGrain *g, const SoundCell *c, float weight, uint32_t firings, float rate) {
    g->cell = c;
    g->weight = weight;
    if (!c || c->count <= 0 || !c->samples) {
        g->cell = nullptr;
        return;
    }
    // The recording is split into cycles equal parts. The firing counter, optionally passed
    // through remap, picks the part to start from.
    int cycles = c->cycles > 0 ? c->cycles : 1;
    uint32_t e = firings;
    if (c->remap && c->remap_count > 0) e = (uint32_t)c->remap[firings % (uint32_t)c->remap_count];
    int segment = (int)(e % (uint32_t)cycles);
    double length = (double)c->count / cycles;
    g->phase = (int64_t)nint(segment * length) * 1024;
    // Phase and increment are in 1/1024 samples. The increment makes one part last one firing
    // period, stretching or squeezing it as the firing rate changes.
    g->increment = (int64_t)llrint(rate / (double)SOUND_RATE * length * 1024.0);
    // The grain runs to the recording's end, not its part's end, so it plays on into later parts
    // until the next firing restarts it.
    g->end = (int64_t)c->count * 1024;
}

static void fire(EngineSound *s, float rpm, float load) {
    const SoundTable *t = s->table;
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    if (t) {
        bracket(t->row_keys, t->rows, rpm, &r0, &r1);
        bracket(t->column_keys, t->columns, load, &c0, &c1);
    }
    // Subtracting one firing keeps the overshoot, so firings stay evenly spaced.
    s->phase -= PHASE_ONE;
    uint32_t counter = s->firings++;
    float rate = rpm * s->firings_per_rev / 60.0f;
    // The rate never drops below 5 firings per second.
    set_firing_rate(s, rate > 5 ? rate : 5);
    if (!t) {
        for (SoundGrain &g : s->grains) g.cell = nullptr;
        return;
    }
    // Where rpm lies between the bracketing row keys. With one row in play, u is 1, and only row
    // r1 is weighted.
    float u = r0 == r1 ? 1.0f : clampf((rpm - t->row_keys[r0]) / (t->row_keys[r1] - t->row_keys[r0]), 0, 1);
    float v = c0 == c1 ? 1.0f : clampf((load - t->column_keys[c0]) / (t->column_keys[c1] - t->column_keys[c0]), 0, 1);
    const SoundCell *cells = t->cells;
    int nc = t->columns;
    // Bilinear weights over RPM and load that sum to 1.
    start_grain(&s->grains[0], &cells[r0 * nc + c0], (1 - u) * (1 - v), counter, s->firing_rate);
    start_grain(&s->grains[1], &cells[r1 * nc + c0], u * (1 - v), counter, s->firing_rate);
    start_grain(&s->grains[2], &cells[r0 * nc + c1], (1 - u) * v, counter, s->firing_rate);
    start_grain(&s->grains[3], &cells[r1 * nc + c1], u * v, counter, s->firing_rate);
}

int engine_sound_synthesise(EngineSound *s, int n, float rpm, float torque, float *out) {
    if (n <= 0) return 0;
    // At most SOUND_MAX_SAMPLES are made per call. The return value says how many.
    if (n > SOUND_MAX_SAMPLES) n = SOUND_MAX_SAMPLES;
    if (!std::isfinite(rpm)) rpm = 0;
    rpm = clampf(rpm, 0, SOUND_MAX_RPM);
    float load = engine_sound_load(s, torque);
    float previous = s->previous_rpm;
    // The echoes of a stretch no longer than the shortest tap's reach read
    // only samples made before it, so they are summed tap by tap over the
    // stretch first (contiguous runs of the ring), then the grains added.
    float echo[SOUND_MAX_SAMPLES];
    int stretch_end = 0;
    for (int k = 0; k < n; k++) {
        if (k == stretch_end) {
            // A stretch is never longer than tap_reach, so its echoes read only samples already
            // written.
            stretch_end = k + s->tap_reach < n ? k + s->tap_reach : n;
            echoes(s, echo + k, stretch_end - k);
        }
        float sample = echo[k];
        uint32_t w = (uint32_t)s->write;
        for (SoundGrain &g : s->grains) {
            // A grain that ran past its recording (the RPM fell faster than
            // the firings) is silent until the next firing.
            if (g.cell && g.weight != 0 && g.phase >= 0 && g.phase < g.end)
                sample += g.weight * g.cell->samples[g.phase >> 10];
            g.phase += g.increment;
        }
        // Clamping what goes into the ring keeps the echoes fed back from it bounded.
        s->ring[w] = clampf(sample, -16, 16);
        if (out) out[k] = s->ring[w];
        s->phase += s->phase_step;
        if (s->phase > PHASE_ONE - 1) {
            int c = (int)(s->firings % (uint32_t)s->bias_count);
            int d = (int)(s->firings % (uint32_t)s->scale_count);
            // The RPM glides linearly from the previous call's value across the block. Example:
            // 4000 then 6000 with a firing at k = n/2 gives 5000, which is then biased and scaled
            // per firing.
            float firing_rpm = (previous + (rpm - previous) * k / n + s->bias[c]) * s->scale[d];
            // The negated test also turns NaN into the minimum RPM.
            if (!(firing_rpm > s->min_rpm)) firing_rpm = s->min_rpm;
            fire(s, clampf(firing_rpm, 0, SOUND_MAX_RPM), load);
        }
        s->write = (s->write + 1) & (SOUND_RING - 1);
    }
    s->previous_rpm = rpm;
    return n;
}

EngineSoundMix engine_sound_mix(const EngineSound *s, const EngineSoundInput *in) {
    EngineSoundMix mix = {SOUND_RATE, 0, 0};
    // d points from the source to the camera.
    float d[3], distance2 = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = in->camera[i] - in->position[i];
        distance2 += d[i] * d[i];
    }
    // A non-finite distance leaves the plain rate, no volume and a centred pan.
    if (!std::isfinite(distance2)) return mix;
    float distance = sqrtf(distance2);
    float unit[3] = {0, 0, 0};
    double ratio = 1;
    // Under 1/32 unit there is no Doppler shift, and the zero unit vector centres the pan.
    if (distance2 >= 1.0f / 1024) {
        for (int i = 0; i < 3; i++) unit[i] = d[i] / distance;
        float listener = 1, source = 1;
        for (int i = 0; i < 3; i++) {
            listener -= in->camera_velocity[i] * unit[i] / SOUND_SPEED;
            source -= in->velocity[i] * unit[i] / SOUND_SPEED;
        }
        // Near the speed of sound the shift is held at eight times.
        ratio = source > listener / 8 ? listener / source : 8;
        if (!std::isfinite(ratio) || ratio < 0) ratio = 8;
    }
    double rate = ratio * SOUND_RATE;
    // The rate is held to 100–1000000.
    mix.rate = rate < 100 ? 100 : rate > 1000000 ? 1000000 : (int)lrint(rate);
    // Beyond 1 unit the volume falls as 1/falloff. Example: at 49 units falloff is 2, halving it.
    float falloff = (distance - 1) / 48 + 1;
    double volume = 32767.0 * in->volume * s->volume_factor / (falloff > 1 ? falloff : 1);
    if (!std::isfinite(volume)) volume = 0;
    mix.volume = volume < 0 ? 0 : volume > 32767 ? 32767 : (int)lrint(volume);
    float side = unit[0] * in->camera_right[0] + unit[1] * in->camera_right[1] + unit[2] * in->camera_right[2];
    // unit points toward the camera, so a source on the camera's right gives a positive pan.
    mix.pan = std::isfinite(side) ? (int)lrint(-clampf(side, -1, 1) * 32767) : 0;
    return mix;
}

void engine_sound_update(EngineSound *s, const EngineSoundInput *in) {
    if (!s || !s->voice) return;
    int position = zolm_voice_position(s->voice);
    // How far the voice's play position plus SOUND_LEAD is ahead of the write index, kept in [0,
    // SOUND_RING) even when the difference is negative.
    int n = ((position + SOUND_LEAD - s->write) % SOUND_RING + SOUND_RING) % SOUND_RING;
    if (n > SOUND_MAX_SAMPLES) n = SOUND_MAX_SAMPLES;
    if (n > 0) {
        engine_sound_synthesise(s, n, in->rpm, in->torque, nullptr);
        uint8_t bytes[SOUND_MAX_SAMPLES];
        // Voice and ring share offsets because the voice buffer is SOUND_RING samples long.
        int start = (s->write - n + SOUND_RING) & (SOUND_RING - 1);
        for (int k = 0; k < n; k++) {
            // Converts to unsigned 8 bits centred on 127. Samples beyond ±1 clip to 0 or 255.
            int v = nint(s->ring[(start + k) & (SOUND_RING - 1)] * 127.0f + 127.0f);
            bytes[k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        zolm_voice_write(s->voice, n, bytes, start);
    }
    EngineSoundMix mix = engine_sound_mix(s, in);
    // Rate, volume and pan are refreshed on every call, even when no samples were due.
    zolm_voice_set_rate(s->voice, mix.rate);
    zolm_voice_set_volume(s->voice, mix.volume);
    zolm_voice_set_pan(s->voice, mix.pan);
}
