// Projection and the title screen.
#include "render/view.h"

#include <GL/gl.h>
#include <cmath>

#include "files/texture.h"
#include "platform/log.h"
#include "render/text.h"

// These are the defaults before the first projection: the 4:3 extents of a 90-degree field, near
// 0.25, far 5000 and an empty viewport.
ViewExtents g_view = {1.0f, 0.75f, 0.25f, 5000.0f, 0, 0};
RenderFlags g_render_flags;

static TextureId s_title;   // "!@title.png", generation 0: lives for the run

// a is half the field of view in radians. Up to 4:3 the horizontal half-extent is tan(a); wider
// windows keep the vertical 0.75 tan(a) of a 4:3 window and widen hx instead. At 90 degrees, 640 x
// 480 gives hx 1 and hy 0.75, while 1920 x 1080 gives hy 0.75 and hx about 1.33.
void view_extents(int width, int height, float fov_degrees, float *hx, float *hy) {
    double a = fov_degrees * M_PI / 360.0;
    // A zero or negative height is treated as 1 so the aspect stays finite.
    if (height <= 0) height = 1;
    double aspect = (double)width / height;
    if (aspect > 4.0 / 3.0) {
        *hy = (float)(0.75 * std::tan(a));
        *hx = (float)(*hy * aspect);
    } else {
        *hx = (float)std::tan(a);
        *hy = (float)(*hx / aspect);
    }
}

void view_set_projection(int width, int height, float fov_degrees) {
    view_extents(width, height, fov_degrees, &g_view.hx, &g_view.hy);
    g_view.width = width;
    g_view.height = height;
    float n = g_view.near_plane;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The extents are measured at distance 1, so they are scaled by the near distance to give
    // glFrustum its near-plane rectangle.
    glFrustum(-g_view.hx * n, g_view.hx * n, -g_view.hy * n, g_view.hy * n, n, g_view.far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void view_frame_begin(int width, int height, float fov_degrees) {
    view_set_projection(width, height, fov_degrees);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void view_finish() { glFinish(); }

void view_read_pixels(int width, int height, unsigned char *rgb) {
    // Pack alignment 1 keeps rows tightly packed at width * 3 bytes. It is left at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

void overlay_begin(float lines) {
    float s = 2.0f * g_view.hy / lines;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-g_view.hx, g_view.hy - s, -1.0f);
    glScalef(s, s, s);
}

void overlay_shift(float x, float y) {
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(x, y, 0.0f);
}

void overlay_end() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void overlay_rect(float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    // The enable, current-colour and colour-buffer bits are saved. glPopAttrib then undoes the
    // disabled texture, lighting and depth test, the blend setup and the colour.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glPopAttrib();
}

bool title_screen_load() {
    s_title = texture_load("!@title.png");
    return s_title != 0;
}

void title_screen_draw(const char *message) {
    float hx = g_view.hx, hy = g_view.hy;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.0f, 0.0f, 0.0f);
    // A black quad covers the whole view at z = -1, under whatever parts the picture leaves
    // uncovered.
    glBegin(GL_QUADS);
    glVertex3f(-hx, -hy, -1.0f);
    glVertex3f(hx, -hy, -1.0f);
    glVertex3f(hx, hy, -1.0f);
    glVertex3f(-hx, hy, -1.0f);
    glEnd();

    if (s_title) {
        // A 2:1 picture: full width cut at top and bottom on wide screens,
        // full height cut at the sides otherwise.
        float x, y;
        // x and y are the picture's half-extents. On a window wider than 2:1, y = hx / 2 exceeds
        // hy, so the top and bottom fall outside the view.
        if (hx > 2.0f * hy) {
            x = hx;
            y = hx / 2.0f;
        } else {
            x = 2.0f * hy;
            y = hy;
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, s_title);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        // t = 1 is at the bottom edge, so the picture's first row appears at the top.
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(-x, -y, -1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(x, -y, -1.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(x, y, -1.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(-x, y, -1.0f);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
    }
    if (message && message[0]) {
        zolm_log("%s\n", message);
        overlay_begin(25.0f);
        text_draw(1.0f, 1.0f, 1.0f, 1.0f, message, TEXT_MODE_DEFAULT);
        overlay_end();
    }
    // Depth testing is turned back on after the 2-D drawing above had disabled it.
    glEnable(GL_DEPTH_TEST);
}
