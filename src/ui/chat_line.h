// The chat line (menu 16): the console's newest lines over a darkened
// screen, scrolled back with page up/down, and a line typed after "> " that
// "enter" hands to the console; up/down walk the 100 lines entered before
// (the line being edited is kept in its place).
//
// Owns: g_chat_line (the line, its history, the scroll-back).
// Never: keeps a line longer than the console takes.
#pragma once

#include <cstdint>

#include "common/setting.h"

enum {
    CHAT_HISTORY = 100,
    CHAT_LINE_CHARS = 120,
    CHAT_SHOWN = 50,               // console lines on the screen
    CHAT_SCROLL_MAX = 950,         // lines back at most
};

struct ChatLine {
    TextSetting line;              // the line being typed
    char history[CHAT_HISTORY][CHAT_LINE_CHARS + 1];   // newest first
    int history_count;
    int history_at;                // the entry shown; -1 the line being edited
    char edited[CHAT_LINE_CHARS + 1];   // that line, while the history is walked
    int scroll;                    // lines back, 0..950
};
extern ChatLine g_chat_line;   // whole process; chat_line_reset at start-up

void chat_line_reset();
// A key or character while the chat line is open, at the game clock's time.
void chat_line_key(uint32_t code, double game_clock);
// The screen over the frame (window pixels width x height).
void chat_line_draw(int width, int height);
