// The debug level of the run: extra log lines, markers and checks that
// every layer may show.
#pragma once

extern int g_debug_level;   // whole process; 0, 1 ("--debug") or 2 ("--super-debug"), set by start-up
