// The default engine sounds: a ".braap" file for each engine class the game
// falls back on ("@default450f.braap" ...), and for each a sound table of
// four RPM rows by two load columns whose waveforms are made here from a
// simple picture of one engine cycle. The exhaust valve or port opens and a
// pressure pulse leaves the cylinder (a broad bump, once per firing, that
// carries the firing rate); the pulse rings the exhaust pipe's resonances;
// under load the pulse is harder and shorter, the ring stronger and the
// blow-down noisier. A four-stroke fires every other revolution with a wide,
// deep pulse and low resonances; a two-stroke fires every revolution with a
// sharp pulse through an expansion chamber that rings high and long.
// Deterministic like the rest of the data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "make_data.h"

namespace {

const int RATE = 44100;
const int CYCLES = 4;   // recorded cycles per cell; the firings take them in turn

struct EngineSpec {
    const char *klass;           // engine class, as the bike catalogue names it
    bool two_stroke;
    float rows[4];               // RPM keys
    float low_torque, high_torque, min_rpm;
    float pulse_width;           // the pulse's share of the cycle
    float resonance[2];          // Hz
    float ring;                  // resonance level against the pulse
    float decay;                 // resonance decay time, s
    float noise;                 // blow-down noise at full load
    const char *pipe;            // the ".braap" pipe line
};

const EngineSpec k_engines[] = {
    {"450f", false, {1500, 4000, 7000, 10500}, -3, 28, 1300, 0.45f, {135, 290}, 0.22f, 0.012f, 0.08f, "4.5 0.9 -0.5 0 15"},
    {"250f", false, {2000, 5000, 9000, 13000}, -3, 15, 1700, 0.42f, {170, 380}, 0.24f, 0.010f, 0.10f, "3.8 0.8 -0.5 0 15"},
    {"250", true, {1500, 4000, 7000, 10000}, -3, 25, 1300, 0.36f, {520, 1150}, 0.40f, 0.020f, 0.14f, "1.9 0.35 -0.55 0 15"},
    {"125", true, {2000, 5000, 9000, 12500}, -2, 15, 1700, 0.34f, {700, 1500}, 0.42f, 0.018f, 0.16f, "1.6 0.3 -0.55 0 15"},
    {"50", true, {2500, 6000, 10000, 13500}, -1, 4, 2000, 0.32f, {950, 2100}, 0.38f, 0.014f, 0.18f, "1.1 0.25 -0.5 0 15"},
};

// A small deterministic generator (xorshift32), one per cell.
struct Noise {
    uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float)state / 4294967296.0f * 2.0f - 1.0f;
    }
};

// One cell: CYCLES engine cycles of one firing period each at this RPM.
// The pulse carries the firing rate; the ring and the hiss are each scaled
// to a share of the pulse, so the tone stays the engine's whatever the pipe.
std::vector<float> cell_waveform(const EngineSpec &e, int row, int column) {
    float rpm = e.rows[row];
    float load = (float)column;
    float firing_rate = rpm * (e.two_stroke ? 1.0f : 0.5f) / 60.0f;
    int n = (int)lrintf(RATE / firing_rate);
    std::vector<float> out((size_t)n * CYCLES);
    Noise noise = {0x9e3779b9u ^ (uint32_t)(row * 131 + column * 17 + e.rows[0])};
    std::vector<double> pulse((size_t)n), ring((size_t)n), hiss((size_t)n);
    for (int c = 0; c < CYCLES; c++) {
        // Each cycle burns a little differently.
        double strength = 1.0 + 0.08 * noise.next();
        double width = e.pulse_width * (1.0 - 0.1 * load) * (1.0 + 0.04 * noise.next());
        double hardness = 0.5 + 1.5 * load;
        double y1[2] = {0, 0}, y2[2] = {0, 0}, previous = 0, lowpass = 0;
        double ring_peak = 1e-9, hiss_peak = 1e-9;
        for (int i = 0; i < n; i++) {
            double t = (double)i / n;   // 0 .. 1 of the cycle
            // The pulse: a rise and a slower fall, then the pipe's suction
            // pulls back, so the cycle averages to nearly nothing.
            double p = 0;
            if (t < width) {
                double x = t / width;
                p = pow(sin(M_PI * x), 1.0 + hardness) * (1.0 - 0.3 * x);
            } else if (t < width * 2.2) {
                p = -0.42 * sin(M_PI * (t - width) / (width * 1.2));
            }
            pulse[(size_t)i] = p * strength;
            // Two damped resonators rung by the pulse's edges.
            double drive = p - previous;
            previous = p;
            double r_sum = 0;
            for (int k = 0; k < 2; k++) {
                double w = 2 * M_PI * e.resonance[k] * (1.0 + 0.15 * load) / RATE;
                double r = exp(-1.0 / (e.decay * RATE));
                double y = 2 * r * cos(w) * y1[k] - r * r * y2[k] + drive * (k == 0 ? 1.0 : 0.5);
                y2[k] = y1[k];
                y1[k] = y;
                r_sum += y;
            }
            ring[(size_t)i] = r_sum;
            ring_peak = std::max(ring_peak, std::fabs(r_sum));
            // Blow-down noise while the port is open, brighter under load.
            double h = 0;
            if (t < width) {
                lowpass += (noise.next() - lowpass) * (0.3 + 0.5 * load);
                h = lowpass * sin(M_PI * t / width);
            }
            hiss[(size_t)i] = h;
            hiss_peak = std::max(hiss_peak, std::fabs(h));
        }
        double ring_level = e.ring * (0.6 + 0.4 * load), hiss_level = e.noise * (0.3 + 0.7 * load);
        for (int i = 0; i < n; i++) {
            double t = (double)i / n;
            double v = pulse[(size_t)i] + ring_level * ring[(size_t)i] / ring_peak + hiss_level * hiss[(size_t)i] / hiss_peak;
            // Fade in over half a millisecond and out over the last tenth,
            // so one firing follows another without a click.
            double fade = std::min(1.0, i / (0.0005 * RATE));
            if (t > 0.9) fade *= (1.0 - t) / 0.1;
            out[(size_t)c * n + i] = (float)(v * fade);
        }
    }
    // Full load peaks at 0.45 (the grains and the pipe echoes add up
    // without clipping); no load keeps its level relative to it.
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    float target = column == 1 ? 0.45f : 0.45f * 0.42f;
    if (peak > 0)
        for (float &v : out) v *= target / peak;
    return out;
}

std::string raw16(const std::vector<float> &samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); i++) {
        long v = lrintf(samples[i] * 32767.0f);
        v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
        uint16_t u = (uint16_t)(int16_t)v;
        bytes[2 * i] = (char)(u & 0xff);
        bytes[2 * i + 1] = (char)(u >> 8);
    }
    return bytes;
}

std::string number(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

void make_sounds_add_files(std::vector<ArchiveMember> *members) {
    for (const EngineSpec &e : k_engines) {
        std::string stem = std::string("sounds/") + e.klass;
        std::string table = "SOUNDTABLE 4 2\n";
        for (float r : e.rows) table += number(r) + " ";
        table += "\n0 1\n";
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 2; c++) {
                std::string wave = stem + "_" + std::to_string(r) + "_" + std::to_string(c) + ".raw";
                members->push_back({wave, raw16(cell_waveform(e, r, c))});
                table += "-1 " + std::to_string(CYCLES) + " @" + wave + "\n";
            }
        }
        members->push_back({stem + ".table", table});
        std::string braap = std::string("# The ") + e.klass + " engine class's sound (made by make-data)\n" +
                            "soundtable @" + stem + ".table\n" + "lowtorque " + number(e.low_torque) + "\n" +
                            "hightorque " + number(e.high_torque) + "\n" + "minrpm " + number(e.min_rpm) + "\n" +
                            "pipe " + e.pipe + "\n";
        members->push_back({std::string("default") + e.klass + ".braap", braap});
    }
}
