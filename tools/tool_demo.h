// "quorvin-tool demo info|check FILE": what a demo holds and whether its
// blocks hang together; "bench demo": recording, reading and seeking speed.
#pragma once

extern const char *const k_demo_help;
int tool_demo(int argc, char **argv);

extern const char *const k_bench_demo_help;
int tool_bench_demo(int argc, char **argv);
