// The GL side of the texture cache, installed into g_texture_hooks by
// render_install. Each needs the window's context current.
#pragma once

#include <cstdint>

#include "files/texture.h"

// Uploads a picture and its chain (down to 1 x 1 unless TEXTURE_BASE_ONLY)
// with the flags; *memory gets the texture memory it took. Needs
// power-of-two sizes. 0 on failure.
TextureId texture_gl_upload(const unsigned char *pixels, int width, int height, int channels, int flags,
                            uint32_t *memory);
// Replaces every level of the texture with the picture's chain (same size).
void texture_gl_replace(TextureId id, const Image *picture);
void texture_gl_release(TextureId id);
