// The game's icon for desktops: a dirt bike on a hill on a dark rounded
// square. One list of shapes draws both the scalable SVG and the pictures
// of the fixed sizes (4 x 4 samples a pixel), so they always agree.
#include "make_icon.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/image.h"

// The kinds of shape that icon_inside tests point by point and icon_write_svg turns into SVG
// elements; each case in one needs its match in the other, or the SVG and the PNGs stop agreeing.
enum IconShapeKind { ICON_ROUNDED_SQUARE, ICON_HILL, ICON_RING, ICON_DISC, ICON_STROKE, ICON_POLYGON };

// Coordinates on the unit square, y down.
struct IconShape {
    IconShapeKind kind;
    unsigned rgb;
    // For a ring, x1 holds the ring's width, not an end point; for the rounded square these four
    // are not read, as icon_inside and the SVG use only size.
    float x0, y0, x1, y1;     // centre (ring, disc) or ends (stroke)
    float size;               // radius (ring, disc, corners), stroke width, ring width in x1
    int points;               // polygon corners in k_tank
};

// Corners in order around the outline, as the even-odd test and the SVG polygon both take them; a
// polygon shape's points must not exceed the four rows here.
static const float k_tank[][2] = {{0.38f, 0.42f}, {0.65f, 0.35f}, {0.61f, 0.50f}, {0.44f, 0.55f}};

// Drawn in this order, each shape over the ones before it. The first entry must stay the rounded
// square, because icon_sample clips to k_shapes[0] and the SVG clip path takes its corner radius.
static const IconShape k_shapes[] = {
    {ICON_ROUNDED_SQUARE, 0x1d3557, 0, 0, 1, 1, 0.18f, 0},
    {ICON_HILL, 0x8b5a2b, 0, 0, 0, 0, 0, 0},
    {ICON_STROKE, 0x202020, 0.58f, 0.27f, 0.69f, 0.29f, 0.035f, 0},   // bars
    {ICON_STROKE, 0xf77f00, 0.63f, 0.29f, 0.72f, 0.64f, 0.04f, 0},    // fork
    {ICON_STROKE, 0xf77f00, 0.30f, 0.64f, 0.49f, 0.53f, 0.04f, 0},    // swingarm
    {ICON_POLYGON, 0xf77f00, 0, 0, 0, 0, 0, 4},                       // tank and side panels
    {ICON_STROKE, 0x202020, 0.33f, 0.40f, 0.50f, 0.38f, 0.045f, 0},   // seat
    {ICON_RING, 0x111111, 0.30f, 0.64f, 0.045f, 0, 0.13f, 0},         // rear wheel
    {ICON_RING, 0x111111, 0.72f, 0.64f, 0.045f, 0, 0.13f, 0},         // front wheel
    {ICON_DISC, 0xd0d0d0, 0.30f, 0.64f, 0, 0, 0.03f, 0},
    {ICON_DISC, 0xd0d0d0, 0.72f, 0.64f, 0, 0, 0.03f, 0},
};

// The hill's top edge: 0.80 at both sides, rising to 0.71 at x = 0.5, where the sine peaks.
static float icon_hill_top(float x) { return 0.80f - 0.09f * sinf(3.14159265f * x); }

// Distance from (px, py) to the segment a-b: the projection parameter t is clamped to 0..1, so
// points beyond an end measure to that end, which gives the round caps the SVG draws with
// stroke-linecap round.
static float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return hypotf(px - ax - t * dx, py - ay - t * dy);
}

static bool icon_inside(const IconShape &s, float x, float y) {
    switch (s.kind) {
    // Clamping (x, y) into the inner square [r, 1 - r] finds the nearest corner centre; a point
    // passes if it is within r of it, which matches an SVG rect with rx = r.
    case ICON_ROUNDED_SQUARE: {
        float r = s.size;
        float cx = x < r ? r : x > 1 - r ? 1 - r : x;
        float cy = y < r ? r : y > 1 - r ? 1 - r : y;
        return hypotf(x - cx, y - cy) <= r;
    }
    case ICON_HILL: return y >= icon_hill_top(x);
    case ICON_RING: {
        float d = hypotf(x - s.x0, y - s.y0);
        // Inside when the distance from the circle of radius size is at most half the ring width,
        // as an SVG stroke of width x1 centred on that circle covers.
        return fabsf(d - s.size) <= s.x1 * 0.5f;
    }
    case ICON_DISC: return hypotf(x - s.x0, y - s.y0) <= s.size;
    case ICON_STROKE: return segment_distance(x, y, s.x0, s.y0, s.x1, s.y1) <= s.size * 0.5f;
    case ICON_POLYGON: {
        bool in = false;
        // Even-odd crossing test: each edge i-j that straddles the horizontal line through y and
        // crosses it to the right of x flips the result.
        for (int i = 0, j = s.points - 1; i < s.points; j = i++) {
            float xi = k_tank[i][0], yi = k_tank[i][1], xj = k_tank[j][0], yj = k_tank[j][1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    }
    }
    return false;
}

// Every shape but the square is clipped to it.
static void icon_sample(float x, float y, float rgba[4]) {
    // Outside the square the sample stays fully transparent, which gives the icon its rounded
    // corners.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    if (!icon_inside(k_shapes[0], x, y)) return;
    // Every covering shape overwrites the colour, so the last in k_shapes wins, as in SVG drawing
    // order; the square itself comes first and gives the background.
    for (const IconShape &s : k_shapes) {
        if (!icon_inside(s, x, y)) continue;
        rgba[0] = (float)((s.rgb >> 16) & 255);
        rgba[1] = (float)((s.rgb >> 8) & 255);
        rgba[2] = (float)(s.rgb & 255);
        rgba[3] = 255;
    }
}

static bool icon_write_png(const char *path, int size) {
    std::vector<unsigned char> pixels((size_t)size * size * 4);
    // 4 x 4 samples per pixel at the centres of a sub-grid, mapped onto the unit square by
    // dividing by size.
    const int n = 4;
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < n; sy++) {
                for (int sx = 0; sx < n; sx++) {
                    float rgba[4];
                    icon_sample((px + (sx + 0.5f) / n) / size, (py + (sy + 0.5f) / n) / size, rgba);
                    // Colours weighted by coverage, so edges do not darken.
                    for (int c = 0; c < 3; c++) sum[c] += rgba[c] * rgba[3] / 255.0f;
                    sum[3] += rgba[3];
                }
            }
            unsigned char *out = &pixels[((size_t)py * size + px) * 4];
            // Averaging the premultiplied sums and dividing by alpha undoes the weighting: a pixel
            // with 8 of 16 samples opaque red gets sum = 8 * 255, alpha 127.5, red 8 * 255 / 16 *
            // 255 / 127.5 = 255, so the edge keeps its colour and only alpha fades.
            float alpha = sum[3] / (n * n);
            for (int c = 0; c < 3; c++)
                out[c] = (unsigned char)(alpha > 0 ? lroundf(sum[c] / (n * n) * 255.0f / alpha) : 0);
            out[3] = (unsigned char)lroundf(alpha);
        }
    }
    return png_write_rgba(path, pixels.data(), size, size, 4, nullptr);
}

static void svg_colour(FILE *f, unsigned rgb) { fprintf(f, "#%06x", rgb); }

static bool icon_write_svg(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) return false;
    // A 1 x 1 viewBox, so the shapes' unit coordinates go in unchanged; the clip path repeats the
    // first shape so that everything is cut to the rounded square, as icon_sample does.
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 1 1\">\n"
               "  <clipPath id=\"square\"><rect width=\"1\" height=\"1\" rx=\"%g\"/></clipPath>\n"
               "  <g clip-path=\"url(#square)\">\n",
            k_shapes[0].size);
    for (const IconShape &s : k_shapes) {
        fprintf(f, "    ");
        switch (s.kind) {
        case ICON_ROUNDED_SQUARE:
            fprintf(f, "<rect width=\"1\" height=\"1\" rx=\"%g\" fill=\"", s.size);
            svg_colour(f, s.rgb);
            fprintf(f, "\"/>\n");
            break;
        case ICON_HILL:
            fprintf(f, "<path fill=\"");
            svg_colour(f, s.rgb);
            fprintf(f, "\" d=\"M0 1");
            // The hill curve as 33 points, x = 0, 1/32, ..., 1, closed along the bottom edge.
            for (int i = 0; i <= 32; i++) fprintf(f, " L%g %g", i / 32.0, icon_hill_top(i / 32.0f));
            fprintf(f, " L1 1 Z\"/>\n");
            break;
        case ICON_RING:
            fprintf(f, "<circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"none\" stroke-width=\"%g\" stroke=\"", s.x0, s.y0,
                    s.size, s.x1);
            svg_colour(f, s.rgb);
            fprintf(f, "\"/>\n");
            break;
        case ICON_DISC:
            fprintf(f, "<circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"", s.x0, s.y0, s.size);
            svg_colour(f, s.rgb);
            fprintf(f, "\"/>\n");
            break;
        case ICON_STROKE:
            fprintf(f, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke-width=\"%g\" stroke-linecap=\"round\" stroke=\"",
                    s.x0, s.y0, s.x1, s.y1, s.size);
            svg_colour(f, s.rgb);
            fprintf(f, "\"/>\n");
            break;
        case ICON_POLYGON:
            fprintf(f, "<polygon points=\"");
            for (int i = 0; i < s.points; i++) fprintf(f, "%s%g,%g", i ? " " : "", k_tank[i][0], k_tank[i][1]);
            fprintf(f, "\" fill=\"");
            svg_colour(f, s.rgb);
            fprintf(f, "\"/>\n");
            break;
        }
    }
    fprintf(f, "  </g>\n</svg>\n");
    // Output is buffered, so a write error may only show when fclose fails; that result is the
    // return value.
    return fclose(f) == 0;
}

const int k_icon_sizes[ICON_SIZE_COUNT] = {16, 24, 32, 48, 64, 128, 256, 512};

// Writes the SVG first, then one PNG per entry of k_icon_sizes in order, stopping at the first
// file that fails with its path in error; files written before the failure stay on disk.
bool make_icons(const char *dir, char *error, size_t error_size) {
    char path[1024];
    snprintf(path, sizeof path, "%s/quorvin.svg", dir);
    if (!icon_write_svg(path)) {
        snprintf(error, error_size, "can't write %s", path);
        return false;
    }
    for (int size : k_icon_sizes) {
        snprintf(path, sizeof path, "%s/quorvin-%d.png", dir, size);
        if (!icon_write_png(path, size)) {
            snprintf(error, error_size, "can't write %s", path);
            return false;
        }
    }
    return true;
}
