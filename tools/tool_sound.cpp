// quorvin-tool sound and bench sound.
#include "tool_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/catalogue.h"
#include "files/vfs.h"
#include "platform/clock.h"
#include "sound/engine_sound.h"

const char *const k_sound_help =
    "usage: quorvin-tool sound (--bike MODEL | --braap FILE [--class C]) [--rpm A[:B]] [--load L]\n"
    "                          [--seconds S] --out FILE.wav\n"
    "  Renders one engine through the game's synthesis into an 8-bit mono WAV file at\n"
    "  44100 samples a second, as the game's voice plays it from a camera on the bike.\n"
    "  --bike MODEL   a bike of the catalogue; its sound is found as the game finds it\n"
    "  --braap FILE   a \".braap\" file over the template of --class (default 450f)\n"
    "  --rpm A[:B]    the engine speed, or a ramp from A to B (default 6000)\n"
    "  --load L       0 (closed throttle) ... 1 (full load; the default)\n"
    "  --seconds S    the length (default 2)\n";

const char *const k_bench_sound_help =
    "usage: quorvin-tool bench sound [--voices N] [--seconds S]\n"
    "  Synthesises N engines (default 40, of every class, revving and changing load)\n"
    "  for S seconds of audio each (default 10), 100 updates a second as the game makes\n"
    "  them, on one core. Reports the microseconds per update and, last, \"realtime: N\":\n"
    "  seconds of audio of the whole field per second of wall time.\n";

static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

// Samples per synthesis update, a hundred updates a second; at 44100 samples a second that is 441.
enum { UPDATE = SOUND_RATE / 100 };

// An engine record for the arguments; none with a reason.
static EngineSound *make_engine(const SoundRenderArgs &a, std::string *error) {
    // A bike given by --bike wins over --braap when both are set.
    if (!a.bike.empty()) {
        const BikeModelInfo *info = bike_info_lookup(a.bike.c_str());
        if (!info) {
            *error = "no bike '" + a.bike + "'";
            return nullptr;
        }
        // The catalogue entry's engine class and its bike texture file entry are what
        // engine_sound_create gets.
        return engine_sound_create(info->engine_class, info->files[BIKE_FILE_BIKE_TEXTURE], false);
    }
    if (a.braap.empty()) {
        *error = "--bike MODEL or --braap FILE is needed";
        return nullptr;
    }
    // The file is opened before the template is made, so a missing file fails with nothing to
    // free; if the template then fails, the file is closed before returning.
    VfsFile *f = vfs_open(a.braap.c_str(), "rb");
    if (!f) {
        *error = "can't open " + a.braap;
        return nullptr;
    }
    // The class's built-in template, as the help says: not the class's own
    // ".braap" file (and its sound table) under this one.
    EngineSound *s = engine_sound_from_template(a.klass.empty() ? "450f" : a.klass.c_str());
    if (!s) {
        vfs_close(f);
        *error = "out of memory";
        return nullptr;
    }
    engine_sound_read_braap(s, f);
    vfs_close(f);
    return s;
}

bool sound_render(const SoundRenderArgs &a, std::vector<float> *samples, std::string *error) {
    EngineSound *s = make_engine(a, error);
    if (!s) return false;
    // Total samples for the length, e.g. 2 seconds gives 88200 samples, synthesised in 200
    // updates.
    long total = lrintf(a.seconds * SOUND_RATE);
    // The buffer is zero-filled at its final size first, because each update writes into it at its
    // own offset; a non-positive total leaves it empty.
    samples->assign((size_t)(total > 0 ? total : 0), 0.0f);
    // Load picks a torque on the line between the engine's low and high torque, e.g. load 0.5 with
    // 100 and 300 gives 200.
    float torque = s->low_torque + a.load * (s->high_torque - s->low_torque);
    for (long at = 0; at < total; at += UPDATE) {
        // Every update is UPDATE samples except possibly the last, which takes only what remains.
        int n = (int)(total - at < (long)UPDATE ? total - at : (long)UPDATE);
        // The fraction is taken at the chunk's end, so the last update reaches rpm1 exactly; with
        // 88200 samples and a 6000:8000 ramp, the first update runs at 6000 + 2000 × 441/88200 =
        // 6010.
        float f = total > 0 ? (float)(at + n) / (float)total : 1;
        engine_sound_synthesise(s, n, a.rpm0 + (a.rpm1 - a.rpm0) * f, torque, samples->data() + at);
    }
    // Only the engine is freed here; engine_sound_shutdown is left to the caller.
    engine_sound_free(s);
    return true;
}

static void put32(std::string *out, uint32_t v) {
    // Least significant byte first, as RIFF stores its integers.
    for (int i = 0; i < 4; i++) out->push_back((char)(v >> (8 * i) & 0xff));
}

std::string sound_wav_image(const std::vector<float> &samples) {
    std::string out = "RIFF";
    // The RIFF size counts everything after its first eight bytes: the 36 remaining header bytes
    // plus one byte per sample.
    put32(&out, (uint32_t)(36 + samples.size()));
    out += "WAVEfmt ";
    put32(&out, 16);
    out += std::string("\x01\x00\x01\x00", 4);   // PCM, mono
    put32(&out, SOUND_RATE);
    // Equals the sample rate because each frame is one byte.
    put32(&out, SOUND_RATE);                      // bytes a second
    out += std::string("\x01\x00\x08\x00", 4);   // one byte a frame, 8 bits
    out += "data";
    put32(&out, (uint32_t)samples.size());
    for (float v : samples) {
        // Maps -1 to 0, 0 to 127 and 1 to 254; anything further out clamps to 0 or 255.
        long b = lrintf(v * 127.0f + 127.0f);
        out.push_back((char)(uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b));
    }
    return out;
}

// "A" or "A:B" RPM.
static bool parse_rpm(const char *text, float *a, float *b) {
    char *end;
    *a = strtof(text, &end);
    *b = *a;
    // No digits at the start means there is no number at all.
    if (end == text) return false;
    if (*end == ':') {
        const char *p = end + 1;
        *b = strtof(p, &end);
        if (end == p) return false;
    }
    // The whole text must be used, and both ends must be finite, non-negative and at most
    // SOUND_MAX_RPM; e.g. "3000:9000x" fails on its trailing x.
    return !*end && std::isfinite(*a) && std::isfinite(*b) && *a >= 0 && *b >= 0 && *a <= SOUND_MAX_RPM &&
           *b <= SOUND_MAX_RPM;
}

int tool_sound(int argc, char **argv) {
    SoundRenderArgs a;
    std::string out;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        // Every option takes a value, so a lone last option fails here rather than reading past
        // argv.
        if (i + 1 >= argc) return fail("sound: " + opt + " needs a value");
        const char *v = argv[++i];
        if (opt == "--bike") a.bike = v;
        else if (opt == "--braap") a.braap = v;
        else if (opt == "--class") a.klass = v;
        else if (opt == "--out") out = v;
        else if (opt == "--rpm") {
            if (!parse_rpm(v, &a.rpm0, &a.rpm1)) return fail("sound: --rpm wants A or A:B (0 .. 100000)");
        } else if (opt == "--load") {
            a.load = strtof(v, nullptr);
            // Written as a negated range test so a NaN load fails too.
            if (!(a.load >= 0 && a.load <= 1)) return fail("sound: --load wants 0 .. 1");
        } else if (opt == "--seconds") {
            a.seconds = strtof(v, nullptr);
            // The negated test rejects NaN and zero alike.
            if (!(a.seconds > 0 && a.seconds <= 600)) return fail("sound: --seconds wants 0 .. 600");
        } else {
            return fail("sound: unknown option " + opt);
        }
    }
    if (out.empty()) return fail("sound: --out FILE.wav is needed");
    std::vector<float> samples;
    std::string error;
    if (!sound_render(a, &samples, &error)) {
        // Shutdown follows the render on both the failing and the succeeding path.
        engine_sound_shutdown();
        return fail("sound: " + error);
    }
    engine_sound_shutdown();
    std::string image = sound_wav_image(samples);
    FILE *f = fopen(out.c_str(), "wb");
    bool ok = f && fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose can report an error from flushing, so that counts as a failed write too.
    if (f && fclose(f) != 0) ok = false;
    if (!ok) return fail("sound: can't write " + out);
    // RMS and peak are taken from the float samples, before they are turned into bytes.
    double sum = 0, peak = 0;
    for (float v : samples) {
        sum += (double)v * v;
        peak = fmax(peak, fabs(v));
    }
    printf("%s: %.2f s, rms %.3f, peak %.3f\n", out.c_str(), samples.size() / (double)SOUND_RATE,
           samples.empty() ? 0.0 : sqrt(sum / samples.size()), peak);
    return 0;
}

int tool_bench_sound(int argc, char **argv) {
    int voices = 40;
    float seconds = 10;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        // A help flag anywhere among the options prints the help and succeeds, even after other
        // options.
        if (opt == "--help" || opt == "-h") {
            fputs(k_bench_sound_help, stdout);
            return 0;
        }
        if (i + 1 >= argc) return fail("bench: " + opt + " needs a value");
        const char *v = argv[++i];
        if (opt == "--voices") voices = atoi(v);
        else if (opt == "--seconds") seconds = strtof(v, nullptr);
        else return fail("bench: unknown option " + opt);
    }
    if (voices < 1 || voices > 160) return fail("bench: --voices wants 1 .. 160");
    if (!(seconds > 0 && seconds <= 600)) return fail("bench: --seconds wants 0 .. 600");
    // The field: every catalogue bike in turn, each found by its own sounds.
    const BikeModelInfo *bikes = bike_catalogue();
    std::vector<EngineSound *> field;
    for (int i = 0; i < voices; i++) {
        // Voices cycle through the catalogue, so with more voices than models the same bikes
        // repeat in order.
        const BikeModelInfo *info = &bikes[i % BIKE_MODEL_COUNT];
        field.push_back(engine_sound_create(info->engine_class, info->files[BIKE_FILE_BIKE_TEXTURE], false));
    }
    // Each update is one hundredth of a second of audio per voice; 10 seconds is 1000 updates.
    int updates = (int)lrintf(seconds * 100);
    double t0 = zolm_time_seconds();
    for (int u = 0; u < updates; u++) {
        for (int i = 0; i < voices; i++) {
            // Each engine revs between 3000 and 11000 and changes load on
            // its own period.
            double t = u / 100.0 + i * 0.37;
            // 7000 ± 4000 keeps the engine speed within 3000..11000.
            float rpm = (float)(7000 + 4000 * sin(t * 0.9));
            EngineSound *s = field[(size_t)i];
            float load = (float)(0.5 + 0.5 * sin(t * 1.7));
            // Load 0..1 becomes a torque as in sound_render; no output buffer is passed.
            engine_sound_synthesise(s, UPDATE, rpm, s->low_torque + load * (s->high_torque - s->low_torque), nullptr);
        }
    }
    double wall = zolm_time_seconds() - t0;
    for (EngineSound *s : field) engine_sound_free(s);
    engine_sound_shutdown();
    printf("%d voices, %.1f s of audio each: %.3f s of wall time, %.1f us an update\n", voices, seconds, wall,
           wall * 1e6 / ((double)updates * voices));
    // Each voice made seconds of audio in wall seconds, so 10 s of audio in 2 s of wall time reads
    // 5.0; a zero wall time reads 0.
    printf("realtime: %.1f\n", wall > 0 ? seconds / wall : 0.0);
    return 0;
}
