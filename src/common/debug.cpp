/*
 * Defines the process-wide debug level, zero until start-up assigns it.
 */
#include "common/debug.h"

int g_debug_level;
