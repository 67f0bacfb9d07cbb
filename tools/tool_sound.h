// quorvin-tool sound and bench sound: one engine rendered to a WAV file
// through the game's own synthesis, and how fast forty engines synthesise.
#pragma once

#include <string>
#include <vector>

extern const char *const k_sound_help;
extern const char *const k_bench_sound_help;

struct SoundRenderArgs {
    std::string bike;          // a bike model of the catalogue, or
    std::string braap;         // a ".braap" file (with klass for its template)
    std::string klass;         // engine class for --braap ("450f", "125" ...)
    float rpm0 = 6000, rpm1 = 6000;
    float load = 1;
    float seconds = 2;
};

// The engine's samples (the synthesis ring's values, -16 .. 16; the game
// plays them as 8-bit) at 44100 a second, updated 100 times a second with
// the RPM moving linearly from rpm0 to rpm1. False with a reason.
bool sound_render(const SoundRenderArgs &a, std::vector<float> *samples, std::string *error);
// An 8-bit unsigned mono WAV image of samples as the game's voice holds them.
std::string sound_wav_image(const std::vector<float> &samples);

int tool_sound(int argc, char **argv);
int tool_bench_sound(int argc, char **argv);
