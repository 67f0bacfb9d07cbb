// quorvin-tool render and bench render.
#pragma once

extern const char *const k_render_help;
extern const char *const k_bench_render_help;

int tool_render(int argc, char **argv);
int tool_bench_render(int argc, char **argv);
