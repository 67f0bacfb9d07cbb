// The default sky: a sunny afternoon. Blue overhead, paling to a light haze
// at the horizon; a few soft clouds on a layer high above the venue; a band
// of far hazy hills with a ragged tree line just above the horizon; below the
// horizon the plain haze of the fog, which the terrain covers anyway; and the
// sun where the default tracks' sun vector points, so that the lens flare of
// their lighting files sits on it.
//
// Every picture samples make_sky_color, one function of the view direction; the
// faces only differ in how a pixel turns into a direction.
// Never: lets anything but the sun disc reach 224 on all three channels (the
// flare reads that pixel), nor uses anything but plain arithmetic and the C
// library's math, so a build gives the same bytes on every run.
#include "make_sky.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "make_track.h"
#include "track/content.h"

static const double SKY_PI = 3.14159265358979323846;
static const double SKY_DEG = SKY_PI / 180;

// Colours, 0..1. The horizon and the haze are close to the tracks' fog colour
// (0.72, 0.80, 0.90) so that fogged far terrain fades into the sky.
static const double k_zenith[3] = {0.16, 0.38, 0.78};
static const double k_horizon[3] = {0.74, 0.83, 0.93};
static const double k_haze[3] = {0.72, 0.80, 0.90};
static const double k_glow[3] = {1.00, 0.93, 0.78};
static const double k_sun[3] = {1.00, 0.99, 0.95};
static const double k_cloud_lit[3] = {0.84, 0.86, 0.90};
static const double k_cloud_shade[3] = {0.60, 0.65, 0.75};
static const double k_hills[3] = {0.44, 0.56, 0.60};
static const double k_trees[3] = {0.30, 0.43, 0.38};
static const double k_ground[3] = {0.40, 0.39, 0.27};

// The sun: a disc with a white core and a soft edge, in degrees.
static const double SUN_CORE = 1.5, SUN_EDGE = 1.9;
// Outside the disc no channel triple may pass this together (flare is > 223).
static const double SKY_FLARE_CAP = 215.0 / 255;

static double sky_clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

static double sky_smooth(double e0, double e1, double x) {
    double t = sky_clamp((x - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}

static void sky_mix(double *c, const double *to, double t) {
    t = sky_clamp(t, 0, 1);
    for (int k = 0; k < 3; k++) c[k] += (to[k] - c[k]) * t;
}

// --- smooth noise --------------------------------------------------------------

static double sky_lattice(int x, int y, uint32_t seed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / 16777215.0;
}

// Value noise in 0..1, smooth between the lattice points.
static double sky_noise(double x, double y, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    int ix = (int)fx, iy = (int)fy;
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    double a = sky_lattice(ix, iy, seed), b = sky_lattice(ix + 1, iy, seed);
    double c = sky_lattice(ix, iy + 1, seed), d = sky_lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Octaves of noise, each half as strong and twice as fine, in about 0..1.
static double sky_fbm(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, weight = 0.5, total = 0;
    for (int o = 0; o < octaves; o++) {
        // Each octave turned a little so the lattice does not line up.
        double rx = x * 0.8 - y * 0.6, ry = x * 0.6 + y * 0.8;
        sum += weight * sky_noise(rx, ry, seed + (uint32_t)o * 101u);
        total += weight;
        weight *= 0.5;
        x = rx * 2.03 + 17.1;
        y = ry * 2.03 - 5.3;
    }
    return sum / total;
}

// --- the parts of the sky ----------------------------------------------------

// The cloud cover in 0..1 where the ray d (unit, d[1] > 0) meets the cloud
// layer, and its shading: 1 on the side facing the sun, 0 on the far side.
static void sky_clouds(const double d[3], const double sun[3], double *cover, double *lit) {
    // Layer coordinates: the lift keeps the scale finite at the horizon,
    // where the clouds fade out anyway.
    double lift = d[1] + 0.10;
    double x = d[0] / lift * 1.3 + 3.7, z = d[2] / lift * 1.3 - 1.9;
    double n = sky_fbm(x, z, 5, 11);
    // A coarse mask breaks the layer into a few separate clouds.
    double mask = sky_noise(x * 0.35 + 40.5, z * 0.35 - 12.25, 29);
    double density = n - 0.60 + 0.30 * (mask - 0.5);
    *cover = sky_smooth(0.0, 0.14, density);
    // Denser toward the sun means this point is on the shadowed side.
    double sx = sun[0], sz = sun[2], sl = std::sqrt(sx * sx + sz * sz);
    double toward = sl > 0 ? 0.09 / sl : 0;
    double n_sun = sky_fbm(x + sx * toward, z + sz * toward, 5, 11);
    *lit = sky_clamp(0.55 + (n - n_sun) * 6 - sky_smooth(0.05, 0.3, density) * 0.35, 0, 1);
    // Clouds thin out toward the horizon.
    *cover *= sky_smooth(0.05, 0.22, d[1]);
}

// The height of the hills and of the tree line over the horizon, degrees,
// for the horizontal direction (hx, hz) (unit). Noise over the unit circle
// so that the band closes on itself all the way round.
static void sky_hill_tops(double hx, double hz, double *hills, double *trees) {
    double h = sky_fbm(hx * 2.2 + 8.0, hz * 2.2 - 3.0, 4, 53);
    *hills = 0.3 + 4.2 * sky_smooth(0.30, 0.80, h);
    // Trees stand in clumps: fine bumps where a slower noise allows them.
    double clump = sky_smooth(0.42, 0.62, sky_noise(hx * 9 + 2.5, hz * 9 + 7.5, 71));
    double bumps = sky_fbm(hx * 90 + 1.0, hz * 90 - 6.0, 3, 83);
    *trees = *hills + clump * (0.3 + 1.1 * bumps);
}

void make_sky_color(const double dir[3], double rgb[3]) {
    double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    double d[3] = {0, 1, 0};
    if (len > 0)
        for (int k = 0; k < 3; k++) d[k] = dir[k] / len;
    double sun[3] = {k_track_sun.vector[0], k_track_sun.vector[1], k_track_sun.vector[2]};
    double sun_len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int k = 0; k < 3; k++) sun[k] /= sun_len;
    double cos_sun = sky_clamp(d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2], -1, 1);
    double to_sun = std::acos(cos_sun) / SKY_DEG;   // degrees from the sun's centre

    double elevation = std::asin(sky_clamp(d[1], -1, 1)) / SKY_DEG;
    double c[3];
    for (int k = 0; k < 3; k++) c[k] = k_zenith[k];
    if (d[1] >= 0) {
        double t = 1 - d[1];
        sky_mix(c, k_horizon, t * t * t);
        // The glow around the sun: a tight halo and a wide brightening.
        double glow = 0.70 * std::exp(-(to_sun / 6) * (to_sun / 6)) + 0.22 * std::exp(-to_sun / 22);
        sky_mix(c, k_glow, glow);

        double cover, lit;
        sky_clouds(d, sun, &cover, &lit);
        // Clouds keep clear of the sun, so its flare is never hidden.
        cover *= sky_smooth(8, 16, to_sun);
        double cloud[3] = {k_cloud_shade[0], k_cloud_shade[1], k_cloud_shade[2]};
        sky_mix(cloud, k_cloud_lit, lit);
        // Clouds far away sink into the haze.
        sky_mix(cloud, k_horizon, sky_smooth(0.45, 0.08, d[1]) * 0.6);
        sky_mix(c, cloud, cover * 0.92);
    } else {
        for (int k = 0; k < 3; k++) c[k] = k_haze[k];
    }

    // The far hills and trees, in the haze of their distance; the part of
    // them nearest the horizon is the hazier.
    double hl = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    if (hl > 0 && elevation > -0.5 && elevation < 6) {
        double hills, trees;
        sky_hill_tops(d[0] / hl, d[2] / hl, &hills, &trees);
        const double soft = 0.12;   // degrees of edge blur
        double on_trees = sky_smooth(trees + soft, trees - soft, elevation);
        double on_hills = sky_smooth(hills + soft, hills - soft, elevation);
        double land[3] = {k_hills[0], k_hills[1], k_hills[2]};
        sky_mix(land, k_trees, on_trees * (1 - on_hills) + on_hills * 0.35);
        sky_mix(land, k_haze, 0.15 + 0.6 * sky_smooth(2.0, -0.5, elevation));
        sky_mix(c, land, on_trees);
    }

    // Below the hills: plain haze (the terrain covers it).
    if (d[1] < 0) sky_mix(c, k_haze, sky_smooth(-0.5, -2.0, elevation));

    // Nothing but the sun may light a flare.
    if (c[0] > SKY_FLARE_CAP && c[1] > SKY_FLARE_CAP && c[2] > SKY_FLARE_CAP) {
        int low = c[0] <= c[1] && c[0] <= c[2] ? 0 : c[1] <= c[2] ? 1 : 2;
        c[low] = SKY_FLARE_CAP;
    }
    sky_mix(c, k_sun, sky_smooth(SUN_EDGE, SUN_CORE, to_sun));
    for (int k = 0; k < 3; k++) rgb[k] = sky_clamp(c[k], 0, 1);
}

// --- the pictures ----------------------------------------------------------------

// The reflections see the haze below the horizon turn to brown-green ground.
static void sky_env_color(const double d[3], double rgb[3]) {
    make_sky_color(d, rgb);
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len <= 0 || d[1] >= 0) return;
    double down = -d[1] / len;
    double ground[3] = {k_haze[0], k_haze[1], k_haze[2]};
    sky_mix(ground, k_ground, sky_smooth(0.0, 0.35, down));
    sky_mix(rgb, ground, sky_smooth(0.01, 0.05, down));
}

// The direction at picture coordinates (u, v), each 0..1 across the picture.
static void sky_direction_at(int face, double u, double v, double d[3]) {
    // The sky box spreads texture coordinates SKY_TEX_INSET .. 1 - SKY_TEX_INSET
    // over each face, so that is where the cube's edges must fall; the
    // border outside it looks a little past the edge.
    double span = 1 - 2 * SKY_TEX_INSET;
    double a = -1 + 2 * (u - SKY_TEX_INSET) / span, b = 1 - 2 * (v - SKY_TEX_INSET) / span;
    switch (face) {
    case SKY_NORTH: d[0] = a, d[1] = b, d[2] = -1; return;
    case SKY_EAST: d[0] = 1, d[1] = b, d[2] = a; return;
    case SKY_SOUTH: d[0] = -a, d[1] = b, d[2] = 1; return;
    case SKY_WEST: d[0] = -1, d[1] = b, d[2] = -a; return;
    case SKY_UP: d[0] = a, d[1] = 1, d[2] = -b; return;
    default: break;
    }
    // The angular map: radius 0.5 is straight down; the corners beyond it
    // repeat straight down rather than wrapping round.
    double tx = u - 0.5, ty = v - 0.5, r = std::sqrt(tx * tx + ty * ty);
    double angle = 2 * SKY_PI * sky_clamp(r, 0, 0.5);
    if (r <= 0) {
        d[0] = 0, d[1] = 1, d[2] = 0;
        return;
    }
    d[0] = std::sin(angle) * tx / r;
    d[1] = std::cos(angle);
    d[2] = std::sin(angle) * ty / r;
}

std::string make_sky_picture_ppm(int face, int side) {
    char header[32];
    int length = snprintf(header, sizeof header, "P6\n%d %d\n255\n", side, side);
    std::string out(header, (size_t)length);
    out.reserve(out.size() + (size_t)side * side * 3);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            double sum[3] = {0, 0, 0};
            for (int j = 0; j < 2; j++) {
                for (int i = 0; i < 2; i++) {
                    double d[3], rgb[3];
                    sky_direction_at(face, (x + 0.25 + 0.5 * i) / side, (y + 0.25 + 0.5 * j) / side, d);
                    if (face == SKY_ENV) sky_env_color(d, rgb);
                    else make_sky_color(d, rgb);
                    for (int k = 0; k < 3; k++) sum[k] += rgb[k];
                }
            }
            for (int k = 0; k < 3; k++) out += (char)(unsigned char)std::lround(sky_clamp(sum[k] / 4, 0, 1) * 255);
        }
    }
    return out;
}

void make_sky_add_pictures(std::vector<ArchiveMember> *members) {
    static const char *const names[SKY_TEXTURES] = {"sky-n.ppm.gz", "sky-e.ppm.gz", "sky-s.ppm.gz",
                                                    "sky-w.ppm.gz", "sky-u.ppm.gz", "sky-env.ppm.gz"};
    for (int face = 0; face < SKY_TEXTURES; face++)
        members->push_back({names[face], make_track_gzip(make_sky_picture_ppm(face, SKY_PICTURE_SIDE))});
}
