// The ground texture composed on the CPU (update method 1): the tile
// pictures, the decals and the baked shading into one RGB buffer, in plain
// fixed-point loops (the game runs on software GL, where every texel counts).
// Texel (u, v) of a texture over cells from (x0, z0) lies at grid position
// (x0 + (u + 0.5) C / T, z0 + (v + 0.5) C / T): u runs along world x, v along
// world z, row 0 at the smallest z, exactly as the GPU paths render it.
//
// Owns: nothing beyond the call (scratch on the stack or the caller's buffer).
// Never: reads outside the grid, the tile map or a picture; touches GL.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/ground_cache.h"
#include "track/content.h"
#include "track/terrain.h"

enum {
    COMPOSE_MAX_SIZE = 4096,          // the largest texture side the loops take
    TILE_INSET = 4096,                // 0.0625 in 16.16: the picture's outer sixteenth is not shown
    TILE_SPAN = 57344,                // 0.875 in 16.16
};

// The picture level of a tile or decal to sample: the largest whose texels
// are not smaller than a step in both directions. step_w and step_h are the
// picture texels one buffer texel covers at the base level, times 65536.
struct PictureLevel {
    const unsigned char *pixels;
    int width, height;
};

static PictureLevel picture_level(const unsigned char *pixels, int width, int height, int64_t step_w,
                                  int64_t step_h) {
    PictureLevel p = {pixels, width, height};
    while ((p.width > 1 || p.height > 1) && step_w > 65536 && step_h > 65536) {
        p.pixels += (size_t)p.width * p.height * 4;
        p.width = p.width > 1 ? p.width / 2 : 1;
        p.height = p.height > 1 ? p.height / 2 : 1;
        step_w /= 2;
        step_h /= 2;
    }
    return p;
}

// Step 1: every tile's picture over its part of the buffer, sampled nearest.
static void compose_tiles(const Terrain *t, const GroundArea *area, uint8_t *rgb) {
    int size = area->size;
    int count = area->cells / 2 > 0 ? area->cells / 2 : 1;   // tiles a side
    int r = 1 << t->k;
    int tx0 = area->cell_x / 2, tz0 = area->cell_z / 2;
    // Per column (and, the same numbers, per row): the tile and the 16.16
    // picture coordinate of the texel's centre.
    static int tile_of[COMPOSE_MAX_SIZE];
    static int coord_of[COMPOSE_MAX_SIZE];
    for (int u = 0; u < size; u++) {
        int64_t at = ((int64_t)(2 * u + 1) * count << 15) / size;   // tiles, 16.16
        int a = (int)(at >> 16);
        if (a > count - 1) a = count - 1;
        tile_of[u] = a;
        coord_of[u] = TILE_INSET + (int)(((at & 0xffff) * TILE_SPAN) >> 16);
    }
    // The picture level of each tile kind (one step is 0.875 w count / T texels).
    PictureLevel levels[TERRAIN_MAX_TILES];
    bool have[TERRAIN_MAX_TILES];
    for (int i = 0; i < t->tile_count; i++) {
        const SurfaceTile *tile = &t->tiles[i];
        have[i] = tile->pixels && tile->width > 0 && tile->height > 0;
        if (!have[i]) continue;
        int64_t step_w = (int64_t)tile->width * count * TILE_SPAN / size;
        int64_t step_h = (int64_t)tile->height * count * TILE_SPAN / size;
        levels[i] = picture_level(tile->pixels, tile->width, tile->height, step_w, step_h);
    }
    for (int v = 0; v < size; v++) {
        int tz = tz0 + tile_of[v];
        if (tz < 0 || tz >= r) continue;
        const uint8_t *map_row = t->tile_map + (size_t)tz * r;
        uint8_t *out = rgb + (size_t)v * size * 3;
        int tcoord = coord_of[v];
        for (int u = 0; u < size; u++, out += 3) {
            int tx = tx0 + tile_of[u];
            if (tx < 0 || tx >= r) continue;
            int kind = map_row[tx];
            if (kind >= t->tile_count || !have[kind]) continue;
            const PictureLevel *p = &levels[kind];
            int col = (int)(((int64_t)coord_of[u] * p->width) >> 16);
            int row = (int)(((int64_t)tcoord * p->height) >> 16);
            if (col > p->width - 1) col = p->width - 1;
            if (row > p->height - 1) row = p->height - 1;
            const unsigned char *px = p->pixels + ((size_t)row * p->width + col) * 4;
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
        }
    }
}

// One RGBA sample of a picture at 16.16 coordinates (0..65536 across it):
// bilinear (8-bit fractions, edges clamped) or nearest.
static inline void decal_sample(const PictureLevel *p, int32_t s, int32_t t, bool bilinear, int out[4]) {
    if (!bilinear) {
        int col = (int)(((int64_t)s * p->width) >> 16);
        int row = (int)(((int64_t)t * p->height) >> 16);
        if (col > p->width - 1) col = p->width - 1;
        if (row > p->height - 1) row = p->height - 1;
        const unsigned char *px = p->pixels + ((size_t)row * p->width + col) * 4;
        out[0] = px[0], out[1] = px[1], out[2] = px[2], out[3] = px[3];
        return;
    }
    // Texel centres sit at half steps: shift by half a texel, in 1/256ths.
    int x = (int)(((int64_t)s * p->width) >> 8) - 128;
    int y = (int)(((int64_t)t * p->height) >> 8) - 128;
    int x0 = x >> 8, y0 = y >> 8, fx = x & 255, fy = y & 255;
    int x1 = x0 + 1, y1 = y0 + 1;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > p->width - 1) x1 = p->width - 1;
    if (y1 > p->height - 1) y1 = p->height - 1;
    if (x0 > x1) x0 = x1;
    if (y0 > y1) y0 = y1;
    const unsigned char *a = p->pixels + ((size_t)y0 * p->width + x0) * 4;
    const unsigned char *b = p->pixels + ((size_t)y0 * p->width + x1) * 4;
    const unsigned char *c = p->pixels + ((size_t)y1 * p->width + x0) * 4;
    const unsigned char *d = p->pixels + ((size_t)y1 * p->width + x1) * 4;
    int wa = (256 - fx) * (256 - fy), wb = fx * (256 - fy), wc = (256 - fx) * fy, wd = fx * fy;
    for (int i = 0; i < 4; i++) out[i] = (a[i] * wa + b[i] * wb + c[i] * wc + d[i] * wd) >> 16;
}

// Step 2: one decal as its rotated rectangle, blended by its alpha.
static void compose_decal(const Terrain *t, const Decal *d, const GroundArea *area, uint8_t *rgb) {
    if (!d->pixels || d->width <= 0 || d->height <= 0) return;
    if (!(d->size > 0.0f) || !(d->aspect > 0.0f) || !std::isfinite(d->size * d->aspect)) return;
    int size = area->size;
    double s = t->spacing;
    double texel = area->cells * s / size;            // feet a buffer texel
    double len_a = (double)d->size * d->aspect;       // along (cos a, -sin a): the first coordinate
    double len_b = d->size;                           // along (sin a, cos a): the second
    double ca = std::cos(d->angle), sa = std::sin(d->angle);
    // Picture coordinates (0..1) of world (x, z): s = 0.5 + ((x, z) - c).A / len_a, t likewise.
    double ds_dx = ca / len_a, ds_dz = -sa / len_a;
    double dt_dx = sa / len_b, dt_dz = ca / len_b;
    // The buffer rectangle the decal's bounding box covers.
    double ex = (std::fabs(ca) * len_a + std::fabs(sa) * len_b) * 0.5;
    double ez = (std::fabs(sa) * len_a + std::fabs(ca) * len_b) * 0.5;
    double ox = area->cell_x * s, oz = area->cell_z * s;
    int u0 = (int)std::floor((d->x - ex - ox) / texel - 0.5), u1 = (int)std::ceil((d->x + ex - ox) / texel);
    int v0 = (int)std::floor((d->z - ez - oz) / texel - 0.5), v1 = (int)std::ceil((d->z + ez - oz) / texel);
    if (u0 < 0) u0 = 0;
    if (v0 < 0) v0 = 0;
    if (u1 > size - 1) u1 = size - 1;
    if (v1 > size - 1) v1 = size - 1;
    if (u0 > u1 || v0 > v1) return;
    // Magnified in both directions: a picture texel is larger than a buffer texel.
    bool bilinear = len_a / d->width > texel && len_b / d->height > texel;
    PictureLevel p = {d->pixels, d->width, d->height};
    if (!bilinear) {
        p = picture_level(d->pixels, d->width, d->height, (int64_t)(texel / len_a * d->width * 65536.0),
                          (int64_t)(texel / len_b * d->height * 65536.0));
    }
    int32_t step_s = (int32_t)std::lround(ds_dx * texel * 65536.0);
    int32_t step_t = (int32_t)std::lround(dt_dx * texel * 65536.0);
    for (int v = v0; v <= v1; v++) {
        double wz = oz + (v + 0.5) * texel - d->z;
        double wx = ox + (u0 + 0.5) * texel - d->x;
        // 16.16 across the picture; the rows start within a few units of it.
        int32_t ps = (int32_t)std::lround((0.5 + wx * ds_dx + wz * ds_dz) * 65536.0);
        int32_t pt = (int32_t)std::lround((0.5 + wx * dt_dx + wz * dt_dz) * 65536.0);
        uint8_t *out = rgb + ((size_t)v * size + u0) * 3;
        for (int u = u0; u <= u1; u++, out += 3, ps += step_s, pt += step_t) {
            if (ps < 0 || ps >= 65536 || pt < 0 || pt >= 65536) continue;
            int c[4];
            decal_sample(&p, ps, pt, bilinear, c);
            int a = c[3];
            if (a == 0) continue;
            if (a == 255) {
                out[0] = (uint8_t)c[0], out[1] = (uint8_t)c[1], out[2] = (uint8_t)c[2];
                continue;
            }
            for (int i = 0; i < 3; i++) out[i] = (uint8_t)((c[i] * a + out[i] * (255 - a)) / 255);
        }
    }
}

// Step 3: each texel times the shading interpolated at its position.
// sum(weight * shading) has 16 bits of weight, and the light factor is
// shading / 128, so channel = sum * texel >> 23 (fits 32 bits unsigned).
static void compose_light(const Terrain *t, const GroundArea *area, uint8_t *rgb) {
    int size = area->size;
    int top = t->n - 1;
    static int cell_of[COMPOSE_MAX_SIZE], frac_of[COMPOSE_MAX_SIZE];
    for (int u = 0; u < size; u++) {
        int64_t g = (int64_t)area->cell_x * 256 + (int64_t)(2 * u + 1) * area->cells * 128 / size;
        int i = (int)(g >> 8);
        int f = (int)(g & 255);
        if (i < 0) i = 0, f = 0;
        if (i > top - 1) i = top - 1, f = 255;
        cell_of[u] = i;
        frac_of[u] = f;
    }
    for (int v = 0; v < size; v++) {
        int64_t g = (int64_t)area->cell_z * 256 + (int64_t)(2 * v + 1) * area->cells * 128 / size;
        int j = (int)(g >> 8);
        int fz = (int)(g & 255);
        if (j < 0) j = 0, fz = 0;
        if (j > top - 1) j = top - 1, fz = 255;
        const uint8_t *row0 = t->shading + (size_t)j * t->n * 3;
        const uint8_t *row1 = row0 + (size_t)t->n * 3;
        uint8_t *out = rgb + (size_t)v * size * 3;
        for (int u = 0; u < size; u++, out += 3) {
            int fx = frac_of[u];
            uint32_t w00 = (uint32_t)((256 - fx) * (256 - fz)), w10 = (uint32_t)(fx * (256 - fz));
            uint32_t w01 = (uint32_t)((256 - fx) * fz), w11 = (uint32_t)(fx * fz);
            const uint8_t *a = row0 + (size_t)cell_of[u] * 3, *b = a + 3;
            const uint8_t *c = row1 + (size_t)cell_of[u] * 3, *d = c + 3;
            for (int i = 0; i < 3; i++) {
                uint32_t light = w00 * a[i] + w10 * b[i] + w01 * c[i] + w11 * d[i];
                uint32_t value = (light * out[i]) >> 23;
                out[i] = (uint8_t)(value > 255 ? 255 : value);
            }
        }
    }
}

bool ground_compose_software(const Terrain *t, const Decal *decals, const int *list, int list_count,
                             const GroundArea *area, uint8_t *rgb) {
    int size = area->size;
    if (!t->shading || !t->tile_map || size < 1 || size > COMPOSE_MAX_SIZE || area->cells < 1) return false;
    if (area->cell_x < 0 || area->cell_z < 0 || area->cell_x + area->cells > t->n - 1 ||
        area->cell_z + area->cells > t->n - 1) {
        return false;
    }
    memset(rgb, 0, (size_t)size * size * 3);
    compose_tiles(t, area, rgb);
    for (int i = 0; i < list_count; i++) compose_decal(t, &decals[list[i]], area, rgb);
    compose_light(t, area, rgb);
    return true;
}

void ground_mip_halve(const uint8_t *src, int size, int channels, uint8_t *dst) {
    int half = size > 1 ? size / 2 : 1;
    if (size == 1) {
        memcpy(dst, src, (size_t)channels);
        return;
    }
    for (int y = 0; y < half; y++) {
        const uint8_t *r0 = src + (size_t)(2 * y) * size * channels;
        const uint8_t *r1 = r0 + (size_t)size * channels;
        uint8_t *out = dst + (size_t)y * half * channels;
        for (int x = 0; x < half; x++) {
            for (int c = 0; c < channels; c++) {
                int a = r0[(2 * x) * channels + c], b = r0[(2 * x + 1) * channels + c];
                int d = r1[(2 * x) * channels + c], e = r1[(2 * x + 1) * channels + c];
                out[x * channels + c] = (uint8_t)((a + b + d + e) >> 2);
            }
        }
    }
}
