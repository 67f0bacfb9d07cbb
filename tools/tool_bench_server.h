// "bench server": a race of robots relayed through quorvin-server on
// loopback, each robot a network client of its own.
#pragma once

int tool_bench_server(int argc, char **argv);
