// "quorvin-tool online": headless riders of a server race. Each rider is
// the game's own network client and race in a process of its own (the
// client keeps one connection a process), its bike ridden by the auto
// pilot, paced by the clock as the game is; it races the server's races
// and prints the standings it saw when each is over.
#pragma once

extern const char *const k_online_help;
int tool_online(int argc, char **argv);
