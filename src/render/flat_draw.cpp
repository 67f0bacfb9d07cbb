/*
 * Draws 2D shapes in window pixels with GL immediate mode. Each call brackets its drawing with
 * pixels_begin and pixels_end. These push the matrices and state bits, set a y-down orthographic
 * projection with alpha blending and no texturing, lighting, depth, culling or fog, and then pop
 * it all. Text goes through the overlay text code, scaled to a line height. One picture texture
 * lives in file statics and is re-uploaded only when its stamp or size changes, until
 * flat_picture_free deletes it.
 */
#include "render/flat_draw.h"

#include <GL/gl.h>
#include <cmath>

#include "render/text.h"
#include "render/view.h"

// Texture name, 0 until the first picture; the stamp and size record its last upload.
static GLuint s_picture;
static uint32_t s_picture_stamp;
static int s_picture_size;

// Pixels of the viewport, y down, for the flat shapes.
static void pixels_begin() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, g_view.width, g_view.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Every state changed between begin and end falls under these bits, so the pop in pixels_end
    // restores it.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void pixels_end() {
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void flat_line(float x0, float y0, float x1, float y1, FlatColor c, float width) {
    pixels_begin();
    glLineWidth(width);
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
    pixels_end();
}

void flat_circle(float x, float y, float radius, FlatColor c) {
    pixels_begin();
    glColor4f(c.r, c.g, c.b, c.a);
    // More segments for larger circles: radius 5 uses 12, radius 30 uses 32, radius 100 uses 64.
    int steps = radius < 8 ? 12 : radius < 64 ? 32 : 64;
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < steps; k++) {
        float a = 6.2831853f * (float)k / (float)steps;
        glVertex2f(x + radius * cosf(a), y + radius * sinf(a));
    }
    glEnd();
    pixels_end();
}

// The rectangle's four corners as one primitive: filled or its outline.
static void corners(GLenum mode, float x0, float y0, float x1, float y1, FlatColor c) {
    pixels_begin();
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(mode);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    pixels_end();
}

void flat_rect(float x0, float y0, float x1, float y1, FlatColor c) { corners(GL_QUADS, x0, y0, x1, y1, c); }
void flat_frame(float x0, float y0, float x1, float y1, FlatColor c) { corners(GL_LINE_LOOP, x0, y0, x1, y1, c); }

void flat_text(float x, float y, float line_px, FlatColor c, const char *text) {
    // The negated test also rejects a NaN line height.
    if (!(line_px > 0) || g_view.height <= 0) return;
    // The overlay's unit is one line; its line 0 sits one line below the top.
    overlay_begin((float)g_view.height / line_px);
    text_draw_at(x / line_px, -(y / line_px - 1.0f), 1, TEXT_ALIGN_LEFT, c.r, c.g, c.b, c.a, text);
    overlay_end();
}

float flat_text_width(float line_px, const char *text) { return text_width(text) * line_px; }

void flat_picture(const uint8_t *rgb, int size, uint32_t stamp, float x0, float y0, float x1, float y1) {
    if (!rgb || size <= 0) return;
    // The first call always uploads. After that, an unchanged stamp and size reuse the texture, so
    // a picture that stays the same is not uploaded again.
    if (!s_picture || stamp != s_picture_stamp || size != s_picture_size) {
        if (!s_picture) glGenTextures(1, &s_picture);
        glBindTexture(GL_TEXTURE_2D, s_picture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Row 0 is the top row and texture row 0 is drawn at y0, so the picture is upright in
        // y-down pixels.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        s_picture_stamp = stamp;
        s_picture_size = size;
    }
    pixels_begin();
    // The environment mode is read here and written back after the draw. REPLACE with blending off
    // shows the texels unchanged by the current colour.
    GLint env = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, s_picture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
    pixels_end();
}

// Stamp and size are reset too, so the next flat_picture creates and uploads a fresh texture.
void flat_picture_free() {
    if (s_picture) glDeleteTextures(1, &s_picture);
    s_picture = 0;
    s_picture_stamp = 0;
    s_picture_size = 0;
}
