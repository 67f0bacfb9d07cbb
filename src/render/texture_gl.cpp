// The GL half of the texture cache: uploads a prepared picture with its
// chain, replaces an animated texture's levels, deletes a texture. The cache
// (files/texture.cpp) calls these through g_texture_hooks.
#include "render/texture_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/gl_ext.h"

// Drains up to 32 pending GL errors so that the glGetError after the edge-clamp calls in
// texture_gl_upload reports only what those calls raised.
static void gl_clear_errors() {
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
    }
}

// A border colour for an RGB picture that must clamp without edge clamping:
// the mean of the edge pixels in the fullest bin of a histogram over the
// four edges, each channel quantised to 8 levels.
static void texture_border_color(const unsigned char *pixels, int width, int height, int channels, float rgba[4]) {
    // 512 bins, three bits per channel: r=200, g=100, b=30 give 6<<6 | 3<<3 | 0 = 408. The walk
    // visits the top row, the bottom row, the left column and the right column in turn, so each
    // corner pixel is counted twice. With fewer than three channels the green and blue samples
    // repeat channel 0.
    enum { BINS = 8 * 8 * 8 };
    uint32_t count[BINS] = {};
    uint32_t sum[BINS][3] = {};
    int edge_pixels = 2 * width + 2 * height;
    for (int i = 0; i < edge_pixels; i++) {
        int x, y;
        if (i < width) x = i, y = 0;
        else if (i < 2 * width) x = i - width, y = height - 1;
        else if (i < 2 * width + height) x = 0, y = i - 2 * width;
        else x = width - 1, y = i - 2 * width - height;
        const unsigned char *p = pixels + ((size_t)y * width + x) * channels;
        int r = p[0], g = p[channels >= 3 ? 1 : 0], b = p[channels >= 3 ? 2 : 0];
        int bin = (r >> 5) << 6 | (g >> 5) << 3 | (b >> 5);
        count[bin]++;
        sum[bin][0] += r;
        sum[bin][1] += g;
        sum[bin][2] += b;
    }
    // The first fullest bin wins on ties. Its channel sums are averaged and scaled from 0..255 to
    // 0..1, and the colour is black when no edge pixel was seen.
    int best = 0;
    for (int bin = 1; bin < BINS; bin++)
        if (count[bin] > count[best]) best = bin;
    for (int c = 0; c < 3; c++) rgba[c] = count[best] ? sum[best][c] / (255.0f * count[best]) : 0.0f;
    rgba[3] = 1.0f;
}

static GLenum texture_format(int channels) {
    return channels == 4 ? GL_RGBA : channels == 3 ? GL_RGB : GL_LUMINANCE;
}

TextureId texture_gl_upload(const unsigned char *pixels, int width, int height, int channels, int flags,
                            uint32_t *memory) {
    *memory = 0;
    // Compressed internal formats are only asked for when the GL major version is 2 or more. The
    // upload calls are the same either way.
    bool compress = (flags & TEXTURE_COMPRESS) && g_gl.major >= 2;
    GLenum format = texture_format(channels);
    GLenum internal = format;
    if (compress) internal = channels == 4 ? GL_COMPRESSED_RGBA : channels == 3 ? GL_COMPRESSED_RGB : GL_COMPRESSED_LUMINANCE;

    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);

    // Clamp to the edge where the driver can; without it the filters stay
    // nearest so the border colour does not bleed in.
    bool repeat_s = flags & TEXTURE_REPEAT_S, repeat_t = flags & TEXTURE_REPEAT_T;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // GL_CLAMP is set first as the fallback. Clamp-to-edge then replaces it on each non-repeating
    // axis, and any error from those two calls marks it as unsupported.
    bool no_edge_clamp = false;
    if (!repeat_s || !repeat_t) {
        gl_clear_errors();
        if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        no_edge_clamp = glGetError() != GL_NO_ERROR;
    }
    bool base_only = flags & TEXTURE_BASE_ONLY;
    // The filters are mipmapped unless TEXTURE_BASE_ONLY is set, since only then does no chain
    // exist beyond level 0.
    GLint min_filter = no_edge_clamp ? (base_only ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                     : (base_only ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    // RGBA pictures keep a transparent black border. The others get the dominant edge colour, so
    // clamped samples blend toward it.
    if (channels != 4) texture_border_color(pixels, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Unpack alignment goes to 1 because rows of 1- or 3-channel pictures with odd widths are not
    // padded to 4 bytes. The caller's value is restored after the loop.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const unsigned char *level_pixels = pixels;
    int w = width, h = height;
    // The chain is stored level after level in pixels, each level halving both sizes down to a
    // floor of 1. A 4 x 2 picture holds 4 x 2, 2 x 1 and 1 x 1 levels, 11 pixels in all.
    for (int level = 0;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, (GLint)internal, w, h, 0, format, GL_UNSIGNED_BYTE, level_pixels);
        // The uncompressed byte count is used by default. When the driver reports the level as
        // compressed with a positive size, that size is counted instead.
        uint32_t bytes = (uint32_t)w * (uint32_t)h * (uint32_t)channels;
        if (compress) {
            GLint compressed = 0, size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
            if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            if (compressed && size > 0) bytes = (uint32_t)size;
        }
        *memory += bytes;
        if (base_only || (w == 1 && h == 1)) break;
        level_pixels += (size_t)w * h * channels;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Walks the same consecutive chain layout as texture_gl_upload, always down to 1 x 1. Each level
// is rewritten in place with glTexSubImage2D, so the texture keeps its name, size and parameters.
void texture_gl_replace(TextureId id, const Image *image) {
    GLenum format = image->channels == 4 ? GL_RGBA : image->channels == 3 ? GL_RGB : GL_LUMINANCE;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    const unsigned char *pixels = image->pixels;
    int w = image->width, h = image->height;
    for (int level = 0;; level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
        if (w == 1 && h == 1) break;
        pixels += (size_t)w * h * image->channels;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// glDeleteTextures takes an array of GLuint names, so the id is copied into one first.
void texture_gl_release(TextureId id) {
    GLuint name = id;
    glDeleteTextures(1, &name);
}
