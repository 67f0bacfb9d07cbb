// "quorvin-tool race": a whole race headless, with the game's race control,
// bikes and timing gates: test riders on the track's course line and robots
// on the riding lines.
#pragma once

extern const char *const k_race_help;
int tool_race(int argc, char **argv);
