// The GPU composition of the ground textures (update methods 2 and 3): the
// tiles, the decals and the lighting drawn in grid-cell coordinates with an
// orthographic projection over the texture's cells (screen x along world x,
// screen y along world z, so texel row 0 is the smallest z, as on the CPU
// path), then copied into the texture or drawn into it through the
// framebuffer object; with terrain shaders the normal and specular
// companions too.
//
// Never: leaves the caller's viewport, matrices, enables, blending, depth
// state, texture unit, program or framebuffer changed.
#include <cmath>
#include <cstring>

#include "common/console.h"
#include "render/gl_ext.h"
#include "render/ground_internal.h"
#include "render/shaders.h"
#include "track/content.h"
#include "track/terrain.h"

// --- rendering on the GPU -------------------------------------------------------------

// What the GPU passes change beyond the attribute stack.
struct GpuSaved {
    bool unit1;              // unit 1's texture matrix was pushed
    int shader;
    GLint active_texture;
    GLint framebuffer;
};

static bool multitexture() { return g_gl.multitexture && g_glf.ActiveTextureARB; }

static void gpu_begin(const GroundCache *c, GpuSaved *saved) {
    saved->shader = shader_current();
    saved->unit1 = false;
    shader_use(SHADER_FIXED);
    saved->active_texture = GL_TEXTURE0_ARB;
    if (multitexture()) {
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &saved->active_texture);
        g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    saved->framebuffer = 0;
    if (c->method == TERRAIN_UPDATE_DIRECT) glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &saved->framebuffer);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT |
                 GL_TRANSFORM_BIT | GL_CURRENT_BIT | GL_SCISSOR_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT | GL_FOG_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    if (multitexture()) {
        int units = g_gl.texture_units < 4 ? g_gl.texture_units : 4;
        for (int u = 1; u < units; u++) {
            g_glf.ActiveTextureARB(GL_TEXTURE0_ARB + u);
            glDisable(GL_TEXTURE_2D);
            if (u == 1) {
                glPushMatrix();
                glLoadIdentity();
                saved->unit1 = true;
            }
        }
        g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    static const GLenum k_off[] = {GL_DEPTH_TEST, GL_LIGHTING, GL_FOG, GL_CULL_FACE, GL_ALPHA_TEST, GL_STENCIL_TEST,
                                   GL_BLEND, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q,
                                   GL_COLOR_MATERIAL, GL_POLYGON_OFFSET_FILL, GL_DITHER, GL_COLOR_LOGIC_OP};
    for (GLenum e : k_off) glDisable(e);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, c->size, c->size);
    glEnable(GL_SCISSOR_TEST);   // the clears stay inside the texture's corner
    glScissor(0, 0, c->size, c->size);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

static void gpu_end(const GroundCache *c, const GpuSaved *saved) {
    if (saved->unit1) {
        g_glf.ActiveTextureARB(GL_TEXTURE1_ARB);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    if (c->method == TERRAIN_UPDATE_DIRECT && g_glf.BindFramebufferEXT) {
        g_glf.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)saved->framebuffer);
    }
    if (multitexture()) g_glf.ActiveTextureARB((GLenum)saved->active_texture);
    shader_use(saved->shader);
}

// Starts drawing one texture: method 3 attaches it to the framebuffer
// object (false, with the console message, when that is incomplete).
static bool target_begin(const GroundCache *c, const GpuSaved *saved, GLuint tex, float r, float g, float b) {
    if (c->method == TERRAIN_UPDATE_DIRECT) {
        if (!g_glf.BindFramebufferEXT || !g_glf.FramebufferTexture2DEXT || !g_glf.CheckFramebufferStatusEXT) {
            return false;
        }
        g_glf.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, c->framebuffer);
        g_glf.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
        GLenum status = g_glf.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            console_message("Framebuffer error %x", (unsigned)status);
            g_glf.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
            g_glf.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)saved->framebuffer);
            return false;
        }
    }
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// Finishes one texture: method 2 copies the corner of the frame into it,
// method 3 detaches it and makes its mipmaps.
static void target_end(const GroundCache *c, const GpuSaved *saved, GLuint tex) {
    if (c->method == TERRAIN_UPDATE_DIRECT) {
        g_glf.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        g_glf.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)saved->framebuffer);
        glBindTexture(GL_TEXTURE_2D, tex);
        if (c->mipmaps) g_glf.GenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, c->size, c->size);
    }
}

// Each tile of the area as a quad of its two cells, showing the inner 7/8 of
// its picture; one bind per tile kind.
static void draw_tiles(const Terrain *t, int cell_x, int cell_z, int cells) {
    const float lo = 0.0625f, hi = 0.9375f;
    int r = 1 << t->k;
    int tx0 = cell_x / 2, tz0 = cell_z / 2, count = cells / 2 > 0 ? cells / 2 : 1;
    bool present[TERRAIN_MAX_TILES] = {};
    for (int b = 0; b < count; b++) {
        const uint8_t *row = t->tile_map + (size_t)(tz0 + b) * r + tx0;
        for (int a = 0; a < count; a++) present[row[a]] = true;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (int kind = 0; kind < t->tile_count; kind++) {
        if (!present[kind] || !t->tiles[kind].texture) continue;
        glBindTexture(GL_TEXTURE_2D, t->tiles[kind].texture);
        glBegin(GL_QUADS);
        for (int b = 0; b < count; b++) {
            const uint8_t *row = t->tile_map + (size_t)(tz0 + b) * r + tx0;
            float z0 = (float)(2 * (tz0 + b)), z1 = z0 + 2.0f;
            for (int a = 0; a < count; a++) {
                if (row[a] != kind) continue;
                float x0 = (float)(2 * (tx0 + a)), x1 = x0 + 2.0f;
                glTexCoord2f(lo, lo), glVertex2f(x0, z0);
                glTexCoord2f(hi, lo), glVertex2f(x1, z0);
                glTexCoord2f(hi, hi), glVertex2f(x1, z1);
                glTexCoord2f(lo, hi), glVertex2f(x0, z1);
            }
        }
        glEnd();
    }
}

enum DecalPass { DECAL_COLOR, DECAL_NORMAL, DECAL_SPECULAR };

// The listed decals' pictures of one pass, alpha blended, as quads in grid
// cells; with the split workaround large ones in n x n pieces.
static void draw_decals(const GroundCache *c, const Terrain *t, int count, int pass) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    double inv = 1.0 / t->spacing;
    for (int i = 0; i < count; i++) {
        const Decal *d = &g_track.decals[c->decal_list[i]];
        TextureId tex = pass == DECAL_COLOR ? d->texture : pass == DECAL_NORMAL ? d->normal_map : d->specular_map;
        if (!tex) continue;
        int n = 1;
        if (g_ground_split_decals && d->size > DECAL_PIECE_MAX) {
            n = 2;
            while (d->size / n > DECAL_PIECE_MAX && n < DECAL_PIECES_MAX) n *= 2;
        }
        double ca = std::cos(d->angle), sa = std::sin(d->angle);
        double la = (double)d->size * d->aspect, lb = d->size;
        // (s, t) of the picture to grid cells: centre + A (s - 1/2) + B (t - 1/2).
        double ax = ca * la * inv, az = -sa * la * inv, bx = sa * lb * inv, bz = ca * lb * inv;
        double cx = d->x * inv, cz = d->z * inv;
        glBindTexture(GL_TEXTURE_2D, tex);
        glBegin(GL_QUADS);
        for (int pj = 0; pj < n; pj++) {
            for (int pi = 0; pi < n; pi++) {
                double ss[4] = {(double)pi / n, (double)(pi + 1) / n, (double)(pi + 1) / n, (double)pi / n};
                double tt[4] = {(double)pj / n, (double)pj / n, (double)(pj + 1) / n, (double)(pj + 1) / n};
                for (int v = 0; v < 4; v++) {
                    glTexCoord2d(ss[v], tt[v]);
                    glVertex2d(cx + ax * (ss[v] - 0.5) + bx * (tt[v] - 0.5), cz + az * (ss[v] - 0.5) + bz * (tt[v] - 0.5));
                }
            }
        }
        glEnd();
    }
    glDisable(GL_BLEND);
}

// The low-detail piece under an area (textures never cross a piece's cells)
// and the scale and offset that map grid cells to its texture coordinates.
static const LowDetailPiece *piece_for(const GroundCache *c, int cell_x, int cell_z, double map[4]) {
    int p = cell_x / LOW_DETAIL_STEP, q = cell_z / LOW_DETAIL_STEP;
    if (p > c->piece_side - 1) p = c->piece_side - 1;
    if (q > c->piece_side - 1) q = c->piece_side - 1;
    const LowDetailPiece *piece = &c->pieces[q * c->piece_side + p];
    map[0] = 1.0 / piece->width;
    map[1] = (0.5 - piece_base(p)) / piece->width;
    map[2] = 1.0 / piece->height;
    map[3] = (0.5 - piece_base(q)) / piece->height;
    return piece;
}

// One quad over the whole area with the low-detail piece.
static void draw_piece_quad(const GroundCache *c, int cell_x, int cell_z, int cells) {
    double map[4];
    const LowDetailPiece *piece = piece_for(c, cell_x, cell_z, map);
    double x0 = cell_x, z0 = cell_z, x1 = cell_x + cells, z1 = cell_z + cells;
    glBindTexture(GL_TEXTURE_2D, piece->texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2d(x0 * map[0] + map[1], z0 * map[2] + map[3]), glVertex2d(x0, z0);
    glTexCoord2d(x1 * map[0] + map[1], z0 * map[2] + map[3]), glVertex2d(x1, z0);
    glTexCoord2d(x1 * map[0] + map[1], z1 * map[2] + map[3]), glVertex2d(x1, z1);
    glTexCoord2d(x0 * map[0] + map[1], z1 * map[2] + map[3]), glVertex2d(x0, z1);
    glEnd();
}

void ground_render_gpu(GroundCache *c, const Terrain *t, int cell_x, int cell_z, int cells, const GroundSet *set,
                       int decals) {
    GpuSaved saved;
    gpu_begin(c, &saved);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(cell_x, cell_x + cells, cell_z, cell_z + cells, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);

    if (target_begin(c, &saved, set->color, 0, 0, 0)) {
        draw_tiles(t, cell_x, cell_z, cells);
        draw_decals(c, t, decals, DECAL_COLOR);
        if (!c->shaders) {
            // 2 x shading x colour: the piece holds the shading bytes.
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
            draw_piece_quad(c, cell_x, cell_z, cells);
            glDisable(GL_BLEND);
        }
        target_end(c, &saved, set->color);
    }
    if (c->shaders && set->normal && target_begin(c, &saved, set->normal, 0.5f, 1, 0.5f)) {
        draw_piece_quad(c, cell_x, cell_z, cells);
        if (saved.unit1 && shader_program(SHADER_TERRAIN_NORMALS)) {
            double map[4];
            const LowDetailPiece *piece = piece_for(c, cell_x, cell_z, map);
            g_glf.ActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, piece->texture);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glTranslated(map[1], map[3], 0.0);
            glScaled(map[0], map[2], 1.0);
            glMatrixMode(GL_MODELVIEW);
            g_glf.ActiveTextureARB(GL_TEXTURE0_ARB);
            shader_use(SHADER_TERRAIN_NORMALS);
            draw_decals(c, t, decals, DECAL_NORMAL);
            shader_use(SHADER_FIXED);
        }
        target_end(c, &saved, set->normal);
    }
    if (c->shaders && set->specular && target_begin(c, &saved, set->specular, 0, 1, 1)) {
        draw_decals(c, t, decals, DECAL_SPECULAR);
        target_end(c, &saved, set->specular);
    }
    gpu_end(c, &saved);
}
