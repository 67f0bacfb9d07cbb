// The default sky pictures as the game reads them from the data set: each
// face where the sky box puts it (the cube rules below are written out here
// on their own, not taken from the generator), no seams between the faces,
// blue overhead and pale at the horizon, plain haze below it, and the sun as
// the only flare-bright spot, where the tracks' sun vector points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/image.h"
#include "files/vfs.h"
#include "make_data.h"
#include "make_sky.h"
#include "test_util.h"
#include "track/content.h"

namespace {

const double PI = 3.14159265358979323846;
const char *const k_names[SKY_TEXTURES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                           "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

struct Rgb {
    int r, g, b;
};

// Where point (px, py) of a face picture looks (pixel k spans k .. k + 1),
// by the sky box's rules: texture coordinates 1/128 .. 127/128 across the
// face, image row 0 at the top.
void face_point_direction(int face, int side, double px, double py, double d[3]) {
    const double inset = 1.0 / 128;
    double u = (px / side - inset) / (1 - 2 * inset), v = (py / side - inset) / (1 - 2 * inset);
    double a = -1 + 2 * u, b = 1 - 2 * v;
    const double rows[5][3] = {{a, b, -1}, {1, b, a}, {-a, b, 1}, {-1, b, -a}, {a, 1, -1 + 2 * v}};
    for (int k = 0; k < 3; k++) d[k] = rows[face][k];
}

void face_direction(int face, int side, int x, int y, double d[3]) {
    face_point_direction(face, side, x + 0.5, y + 0.5, d);
}

double angle_deg(const double a[3], const double b[3]) {
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    double c = dot / (la * lb);
    return std::acos(c < -1 ? -1 : c > 1 ? 1 : c) * 180 / PI;
}

class MakeSky : public testing::Test {
public:
    // The data set (the build's own, or written once); the six pictures read back through the
    // file system by the names the lighting files give.
    static void SetUpTestSuite() {
        s_dir.reset(new ScratchDir);
        ASSERT_TRUE(use_default_data(s_dir->path));
        ASSERT_TRUE(vfs_find_game_data());
        for (int i = 0; i < SKY_TEXTURES; i++) {
            s_read[i] = image_read_file(k_names[i], 0, &s_images[i]);
            ASSERT_TRUE(s_read[i]) << k_names[i] << ": " << image_last_error();
        }
        for (int t = 0; t < 2; t++) s_sun_read[t] = read_sun(t == 0 ? "@vovezuzize/lighting" : "@flat/lighting", s_sun[t]);
    }
    static void TearDownTestSuite() {
        for (Image &image : s_images) image_free(&image);
        s_dir.reset();
    }
    void SetUp() override {
        for (int i = 0; i < SKY_TEXTURES; i++) ASSERT_TRUE(s_read[i]) << k_names[i];
    }

    static Rgb pixel(int face, int x, int y) {
        const Image &im = s_images[face];
        const unsigned char *p = im.pixels + ((size_t)y * im.width + x) * 3;
        return {p[0], p[1], p[2]};
    }
    static bool flare_bright(Rgb c) { return c.r > 223 && c.g > 223 && c.b > 223; }

    static bool read_sun(const char *name, double sun[3]) {
        VfsFile *f = vfs_open(name, "rb");
        if (!f) return false;
        char text[4096];
        size_t n = vfs_read(f, text, sizeof text - 1);
        vfs_close(f);
        text[n] = '\0';
        const char *line = strstr(text, "sun_vector");
        return line && sscanf(line, "sun_vector [ %lf %lf %lf ]", &sun[0], &sun[1], &sun[2]) == 3;
    }

    static std::unique_ptr<ScratchDir> s_dir;
    static Image s_images[SKY_TEXTURES];
    static bool s_read[SKY_TEXTURES];
    static double s_sun[2][3];
    static bool s_sun_read[2];
};

std::unique_ptr<ScratchDir> MakeSky::s_dir;
Image MakeSky::s_images[SKY_TEXTURES];
bool MakeSky::s_read[SKY_TEXTURES];
double MakeSky::s_sun[2][3];
bool MakeSky::s_sun_read[2];

TEST_F(MakeSky, ThePicturesAreSquarePowersOfTwoAndTheSameEveryRun) {
    for (int i = 0; i < SKY_TEXTURES; i++) {
        const Image &im = s_images[i];
        EXPECT_EQ(3, im.channels) << k_names[i];
        EXPECT_EQ(im.width, im.height) << k_names[i];
        EXPECT_GE(im.width, 128) << k_names[i];
        EXPECT_EQ(0, im.width & (im.width - 1)) << k_names[i];
    }
    EXPECT_EQ(make_sky_picture_ppm(SKY_EAST, 32), make_sky_picture_ppm(SKY_EAST, 32));
    EXPECT_EQ(0u, make_sky_picture_ppm(SKY_UP, 32).find("P6\n32 32\n255\n"));
}

// The colour at the line where the sky box puts a face's edge, position i
// along it: the mean of the two pixels on either side of that line.
enum EdgeSide { LEFT, RIGHT, TOP, BOTTOM };

struct EdgePoint {
    double x, y;   // the point on the edge line, picture coordinates
    int x0, y0, x1, y1;
};

EdgePoint edge_point(EdgeSide side, int i, int n) {
    int m = n / 128;
    switch (side) {
    case LEFT: return {(double)m, i + 0.5, m - 1, i, m, i};
    case RIGHT: return {(double)(n - m), i + 0.5, n - m - 1, i, n - m, i};
    case TOP: return {i + 0.5, (double)m, i, m - 1, i, m};
    default: return {i + 0.5, (double)(n - m), i, n - m - 1, i, n - m};
    }
}

TEST_F(MakeSky, NeighbouringFacesMeetWithoutSeams) {
    const int n = s_images[SKY_NORTH].width;
    struct Edge {
        const char *name;
        int a;
        EdgeSide a_side;
        int b;
        EdgeSide b_side;
        bool reversed;   // face b walks the edge the other way
    };
    const Edge edges[] = {
        {"north|east", SKY_NORTH, RIGHT, SKY_EAST, LEFT, false},
        {"east|south", SKY_EAST, RIGHT, SKY_SOUTH, LEFT, false},
        {"south|west", SKY_SOUTH, RIGHT, SKY_WEST, LEFT, false},
        {"west|north", SKY_WEST, RIGHT, SKY_NORTH, LEFT, false},
        {"up|north", SKY_UP, TOP, SKY_NORTH, TOP, false},
        {"up|east", SKY_UP, RIGHT, SKY_EAST, TOP, false},
        {"up|south", SKY_UP, BOTTOM, SKY_SOUTH, TOP, true},
        {"up|west", SKY_UP, LEFT, SKY_WEST, TOP, true},
    };
    for (const Edge &e : edges) {
        ASSERT_EQ(n, s_images[e.a].width);
        ASSERT_EQ(n, s_images[e.b].width);
        double sum = 0, worst = 0;
        for (int i = 0; i < n; i++) {
            EdgePoint p = edge_point(e.a_side, i, n), q = edge_point(e.b_side, e.reversed ? n - 1 - i : i, n);
            // Both points lie on the same line of the cube.
            double da[3], db[3];
            face_point_direction(e.a, n, p.x, p.y, da);
            face_point_direction(e.b, n, q.x, q.y, db);
            ASSERT_LT(angle_deg(da, db), 0.01) << e.name << " pixel " << i;
            Rgb p0 = pixel(e.a, p.x0, p.y0), p1 = pixel(e.a, p.x1, p.y1);
            Rgb q0 = pixel(e.b, q.x0, q.y0), q1 = pixel(e.b, q.x1, q.y1);
            double diff = std::max({std::fabs((p0.r + p1.r) - (q0.r + q1.r)), std::fabs((p0.g + p1.g) - (q0.g + q1.g)),
                                    std::fabs((p0.b + p1.b) - (q0.b + q1.b))}) / 2;
            sum += diff;
            worst = std::max(worst, diff);
        }
        // A face drawn the wrong way round differs by tens of levels here.
        EXPECT_LT(sum / n, 1.0) << e.name;
        EXPECT_LT(worst, 12) << e.name;
    }
}

TEST_F(MakeSky, BlueOverheadPalerAtTheHorizonAndPlainHazeBelow) {
    const int n = s_images[SKY_NORTH].width;
    // Mean of (blue - red) and of brightness over a band of rows.
    auto band = [&](int face, int y0, int y1, double *blueness, double *spread) {
        double sum = 0, sum2 = 0, count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < n; x++) {
                Rgb c = pixel(face, x, y);
                double b = c.b - c.r;
                sum += b;
                sum2 += b * b;
                count++;
            }
        *blueness = sum / count;
        *spread = std::sqrt(std::max(0.0, sum2 / count - *blueness * *blueness));
    };
    double zenith, zenith_spread;
    band(SKY_UP, n / 2 - 8, n / 2 + 8, &zenith, &zenith_spread);
    for (int face = SKY_NORTH; face <= SKY_WEST; face++) {
        double top, low, below, spread, below_spread;
        band(face, 0, n / 8, &top, &spread);
        band(face, n / 2 - n / 12, n / 2 - n / 20, &low, &spread);   // 10 to 17 degrees up
        band(face, n / 2 + n / 8, n, &below, &below_spread);
        EXPECT_GT(top, low + 25) << "face " << face;
        EXPECT_GT(zenith, low + 40) << "face " << face;
        EXPECT_GT(low, 20) << "face " << face << ": still a sky colour near the horizon";
        // The lower part: one haze colour, no detail the terrain could show through.
        EXPECT_LT(below_spread, 1.0) << "face " << face;
        Rgb c = pixel(face, n / 2, n - 1);
        EXPECT_NEAR(0.72 * 255, c.r, 12) << "face " << face;
        EXPECT_NEAR(0.80 * 255, c.g, 12) << "face " << face;
        EXPECT_NEAR(0.90 * 255, c.b, 12) << "face " << face;
    }
}

TEST_F(MakeSky, TheSunIsTheOnlyFlareBrightSpotAndSitsOnTheSunVector) {
    ASSERT_TRUE(s_sun_read[0]);
    ASSERT_TRUE(s_sun_read[1]);
    const int n = s_images[SKY_NORTH].width;
    for (int t = 0; t < 2; t++) {
        const double *sun = s_sun[t];
        int bright = 0;
        double nearest = 360;
        bool nearest_bright = false;
        for (int face = SKY_NORTH; face <= SKY_UP; face++) {
            for (int y = 0; y < n; y++) {
                for (int x = 0; x < n; x++) {
                    double d[3];
                    face_direction(face, n, x, y, d);
                    double a = angle_deg(d, sun);
                    bool lit = flare_bright(pixel(face, x, y));
                    if (lit) {
                        bright++;
                        EXPECT_LT(a, 2.5) << "face " << face << " pixel " << x << "," << y;
                    }
                    if (a < nearest) {
                        nearest = a;
                        nearest_bright = lit;
                    }
                }
            }
        }
        EXPECT_LT(nearest, 0.5);
        EXPECT_TRUE(nearest_bright) << "the pixel on the sun vector lights the flare";
        EXPECT_GT(bright, 20) << "a disc, not a speck";
    }
}

// The reflections' picture: blue sky in the middle, the sun on its vector,
// ground-coloured beyond the horizon ring.
TEST_F(MakeSky, TheEnvironmentPictureIsAnAngularMapAroundUp) {
    ASSERT_TRUE(s_sun_read[0]);
    const Image &im = s_images[SKY_ENV];
    const int n = im.width;
    const double *sun = s_sun[0];
    double len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    double d[3] = {sun[0] / len, sun[1] / len, sun[2] / len};
    double h = std::sqrt(d[0] * d[0] + d[2] * d[2]), r = std::acos(d[1]) / (2 * PI);
    int sx = (int)((d[0] / h * r + 0.5) * n), sy = (int)((d[2] / h * r + 0.5) * n);
    EXPECT_TRUE(flare_bright(pixel(SKY_ENV, sx, sy))) << sx << "," << sy;

    Rgb centre = pixel(SKY_ENV, n / 2, n / 2);
    EXPECT_GT(centre.b - centre.r, 60);
    // Radius 0.4: 54 degrees below the horizon, all the way round.
    for (int k = 0; k < 16; k++) {
        double a = 2 * PI * k / 16;
        int x = (int)((0.5 + 0.4 * std::cos(a)) * n), y = (int)((0.5 + 0.4 * std::sin(a)) * n);
        Rgb g = pixel(SKY_ENV, x, y);
        EXPECT_GT(g.r, g.b) << "ground at " << x << "," << y;
        EXPECT_GT(g.g, g.b) << "ground at " << x << "," << y;
    }
}

}  // namespace
