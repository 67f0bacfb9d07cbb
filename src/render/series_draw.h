// The series screen's table drawn with the 2D text layer: the heading, then
// the rounds in blocks of eight at two thirds of the text size, a faint band
// on every second row, the player's number in light blue.
#pragma once

struct SeriesTable;

// Draws table in an overlay of `lines` text lines, its heading on line top
// and its left edge at x = left (in lines).
void series_screen_draw(const SeriesTable *table, float left, float top, float lines);
