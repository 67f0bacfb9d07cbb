// Flat drawing in window pixels (top-left origin) over whatever the frame
// holds: lines, circles, rectangles, text and one picture kept as a texture.
// The track editor draws its map and widgets with it.
//
// Owns: the picture's texture (flat_picture_free releases it).
// Never: leaves the GL's matrices or enables changed after a call.
#pragma once

#include <cstdint>

struct FlatColor {
    float r, g, b, a;
};

void flat_line(float x0, float y0, float x1, float y1, FlatColor c, float width = 1.0f);
void flat_circle(float x, float y, float radius, FlatColor c);
void flat_rect(float x0, float y0, float x1, float y1, FlatColor c);          // filled
void flat_frame(float x0, float y0, float x1, float y1, FlatColor c);         // outline
// Text whose bottom edge is at y, line_px pixels high.
void flat_text(float x, float y, float line_px, FlatColor c, const char *text);
float flat_text_width(float line_px, const char *text);
// An RGB picture (rows top first, size x size, size a power of two) drawn
// over the window rectangle; uploaded again when stamp differs from the
// last upload's.
void flat_picture(const uint8_t *rgb, int size, uint32_t stamp, float x0, float y0, float x1, float y1);
void flat_picture_free();
