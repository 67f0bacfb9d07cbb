// The default sky of the data set: the five sky box faces and the angular
// environment picture the reflections read, all drawn from one function of
// the view direction so that the faces meet without seams.
//
// Cube rules (world y up, north -z, east +x), each side face seen from
// inside with image row 0 at the top and the horizon on the middle row.
// The sky box draws texture coordinates SKY_TEX_INSET .. 1 - SKY_TEX_INSET
// across each face (clear of the clamped border texels); with (u, v) that
// range stretched to 0..1, a point of a face looks along
//   north (-1 + 2u, 1 - 2v, -1)     east (1, 1 - 2v, -1 + 2u)
//   south ( 1 - 2u, 1 - 2v,  1)     west (-1, 1 - 2v, 1 - 2u)
//   up    (-1 + 2u, 1, -1 + 2v).
// The environment picture maps a unit direction d to
// normalize(d.xz) * acos(d.y) / (2 pi) + 0.5 (x along columns, y along rows).
//
// Only the sun is bright enough on all three channels to light a lens flare
// (every channel above 223); clouds, glow and haze always keep one channel
// lower. Deterministic, byte for byte.
#pragma once

#include <string>
#include <vector>

#include "archive.h"

enum { SKY_PICTURE_SIDE = 256 };
// The sky box's texture coordinate at each face edge (render/world.cpp).
static const double SKY_TEX_INSET = 1.0 / 128;

// The colour seen along direction d (any length but zero), each channel 0..1.
void make_sky_color(const double d[3], double rgb[3]);

// One picture as a binary PPM ("P6"), side x side, rows top first, each pixel
// the mean of 2 x 2 samples of make_sky_color; the environment picture turns the
// haze below the horizon into brown-green ground.
std::string make_sky_picture_ppm(int face, int side);

// Adds "sky-n.ppm.gz", "sky-e.ppm.gz", "sky-s.ppm.gz", "sky-w.ppm.gz",
// "sky-u.ppm.gz" and "sky-env.ppm.gz"; the file system finds them by the
// "@sky-*.ppm" names of the lighting files.
void make_sky_add_pictures(std::vector<ArchiveMember> *members);
