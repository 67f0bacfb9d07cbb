// "quorvin-tool race": a whole race headless, with the game's race control,
// bikes and timing gates: test riders on the track's course line and robots
// on the riding lines.
#pragma once

extern const char *const k_race_help;
int tool_race(int argc, char **argv);

extern const char *const k_learn_help;
// "quorvin-tool learn": a campaign that teaches the robots a skill's lines.
int tool_learn(int argc, char **argv);

extern const char *const k_bench_race_help;
// "quorvin-tool bench race": how fast a race of robots runs.
int tool_bench_race(int argc, char **argv);
