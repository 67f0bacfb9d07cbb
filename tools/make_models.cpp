// The mesh builder and ".vx" writer behind the default models, and the list
// of files they make. Primitives append triangles counter-clockwise seen
// from outside, with flat or smooth normals as the shape wants, and spread
// their surface parameters over a rectangle of the texture.
#include "make_models.h"

#include <cmath>
#include <cstdio>

static const float MESH_PI = 3.14159265358979323846f;

// Divides each component by the length; a zero-length vector is left as it is, so a degenerate
// normal stays zero.
void v3_normalize(float *v) {
    float l = std::sqrt(v3_dot(v, v));
    if (l > 0) v3(v, v[0] / l, v[1] / l, v[2] / l);
}

// Starts an empty piece with strength k = 1; the primitives below then append vertices and
// triangles to it.
MeshPiece mesh_piece(float shininess, float r, float g, float b) {
    MeshPiece m;
    m.shininess = shininess;
    m.k = 1;
    v3(m.rgb, r, g, b);
    return m;
}

// Appends a vertex at p with normal n and the point (s, t) of the rect, s
// left to right and t top to bottom, both 0..1.
static int mesh_vert(MeshPiece *m, const float p[3], const float n[3], float s, float t, UvRect uv) {
    // Zeroed so that the bone weights stay 0 unless a part sets them later.
    MeshVertex v = {};
    v3(v.p, p[0], p[1], p[2]);
    v3(v.n, n[0], n[1], n[2]);
    v3_normalize(v.n);
    // Places (s, t) inside the pixel rect, then divides by the picture size; v is flipped because
    // the rect's rows run top-down while the file counts v from the bottom. Example: y0 = 0, y1 =
    // 64, h = 256, t = 1 gives py = 64 and uv[1] = 1 - 0.25 = 0.75.
    float px = uv.x0 + s * (uv.x1 - uv.x0), py = uv.y0 + t * (uv.y1 - uv.y0);
    v.uv[0] = px / uv.w;
    v.uv[1] = 1 - py / uv.h;
    m->verts.push_back(v);
    // Returns the new vertex's index, which mesh_tri takes.
    return (int)m->verts.size() - 1;
}

static void mesh_tri(MeshPiece *m, int a, int b, int c) {
    m->tris.push_back(a);
    m->tris.push_back(b);
    m->tris.push_back(c);
}

void mesh_quad(MeshPiece *m, const float p0[3], const float p1[3], const float p2[3], const float p3[3], UvRect uv) {
    float e1[3], e2[3], n[3];
    v3_sub(e1, p1, p0);
    v3_sub(e2, p2, p0);
    // The normal is left unnormalized because mesh_vert normalizes it; a degenerate quad gives a
    // zero normal. The quad gets four vertices of its own, so it is shaded flat.
    v3_cross(n, e1, e2);
    // p0 takes the bottom-left of the rect and p2 the top-right.
    int a = mesh_vert(m, p0, n, 0, 1, uv), b = mesh_vert(m, p1, n, 1, 1, uv);
    int c = mesh_vert(m, p2, n, 1, 0, uv), d = mesh_vert(m, p3, n, 0, 0, uv);
    // Splitting along a-c keeps the winding of p0 p1 p2 p3 in both triangles.
    mesh_tri(m, a, b, c);
    mesh_tri(m, a, c, d);
}

void mesh_obox(MeshPiece *m, const float c[3], const float ax[3], const float ay[3], const float h[3], UvRect uv) {
    float az[3];
    // az completes the frame; it is a unit axis perpendicular to the others only when ax and ay
    // are unit and perpendicular.
    v3_cross(az, ax, ay);
    const float *axes[3] = {ax, ay, az};
    // Per face: the normal axis and sign, then the in-face axes U and V
    // (U x V = normal) with their signs; the picture stands up along V.
    static const int faces[6][6] = {
        {0, 1, 2, -1, 1, 1}, {0, -1, 2, 1, 1, 1}, {1, 1, 0, 1, 2, -1},
        {1, -1, 0, 1, 2, 1}, {2, 1, 0, 1, 1, 1},  {2, -1, 0, -1, 1, 1},
    };
    // Each face gets four vertices of its own, so normals stay flat: 24 vertices and 12 triangles
    // per box.
    for (const int *f : faces) {
        float n[3], u[3], v[3], center[3];
        v3(n, 0, 0, 0);
        v3_mad(n, n, axes[f[0]], (float)f[1]);
        v3(u, 0, 0, 0);
        // u and v are half the face's edges, scaled by the half sizes of their own axes.
        v3_mad(u, u, axes[f[2]], (float)f[3] * h[f[2]]);
        v3(v, 0, 0, 0);
        v3_mad(v, v, axes[f[4]], (float)f[5] * h[f[4]]);
        // The face centre sits h along the normal axis from c.
        v3_mad(center, c, n, h[f[0]]);
        float p[4][3];
        for (int k = 0; k < 4; k++) {
            // The corners go (-u,-v), (+u,-v), (+u,+v), (-u,+v), which is counter-clockwise
            // because U x V is the normal.
            float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sv = k >= 2 ? 1.0f : -1.0f;
            v3_mad(p[k], center, u, su);
            v3_mad(p[k], p[k], v, sv);
        }
        // Corner 0 takes the rect's bottom-left, so the picture stands up along V.
        int i0 = mesh_vert(m, p[0], n, 0, 1, uv), i1 = mesh_vert(m, p[1], n, 1, 1, uv);
        int i2 = mesh_vert(m, p[2], n, 1, 0, uv), i3 = mesh_vert(m, p[3], n, 0, 0, uv);
        mesh_tri(m, i0, i1, i2);
        mesh_tri(m, i0, i2, i3);
    }
}

void mesh_box(MeshPiece *m, const float c[3], const float h[3], UvRect uv) {
    static const float ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0};
    mesh_obox(m, c, ax, ay, h, uv);
}

void mesh_tube(MeshPiece *m, const float a[3], const float b[3], const float side[3], float ra0, float rb0,
               float ra1, float rb1, int segs, float phase, bool caps, UvRect uv) {
    float d[3], s[3], t[3];
    v3_sub(d, b, a);
    float len = std::sqrt(v3_dot(d, d));
    // A zero-length tube adds nothing; segs must be at least 1, since every angle divides by it.
    if (len <= 0) return;
    v3_normalize(d);
    // Removes side's component along the tube (Gram-Schmidt), so s is perpendicular to d; a side
    // parallel to the tube leaves s zero.
    v3_mad(s, side, d, -v3_dot(side, d));
    v3_normalize(s);
    v3_cross(t, d, s);
    // The change in mean radius per unit length tilts the normals of a cone towards its narrow
    // end. Example: radii 0.2 at a, 0.1 at b, len 1 gives slope (0.4 - 0.2) / 2 = 0.1 along d.
    float slope = ((ra0 + rb0) - (ra1 + rb1)) / (2 * len);
    int first = (int)m->verts.size();
    // Takes segs + 1 columns; the last lies where the first does but has s = 1, so u does not jump
    // back across the final side. Each column pushes the a vertex (t = 1), then the b vertex (t =
    // 0).
    for (int i = 0; i <= segs; i++) {
        float q = phase + 2 * MESH_PI * i / segs, cq = std::cos(q), sq = std::sin(q);
        float n[3], p[3];
        v3(n, 0, 0, 0);
        // Dividing by each mean radius gives the ellipse's outward direction (cos/ra, sin/rb), not
        // the radial one.
        v3_mad(n, n, s, cq / ((ra0 + ra1) / 2));
        v3_mad(n, n, t, sq / ((rb0 + rb1) / 2));
        v3_normalize(n);
        v3_mad(n, n, d, slope);
        for (int e = 0; e < 2; e++) {
            const float *end = e ? b : a;
            float ra = e ? ra1 : ra0, rb = e ? rb1 : rb0;
            v3_mad(p, end, s, ra * cq);
            v3_mad(p, p, t, rb * sq);
            mesh_vert(m, p, n, (float)i / segs, e ? 0.0f : 1.0f, uv);
        }
    }
    for (int i = 0; i < segs; i++) {
        // Even offsets are a-end vertices and odd offsets b-end vertices, in column i and column i
        // + 1.
        int a0 = first + 2 * i, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
        mesh_tri(m, a0, a1, b1);
        mesh_tri(m, a0, b1, b0);
    }
    // Caps get vertices of their own with the flat normal ±d, a centre at the middle of the rect
    // and a polar mapping around it.
    if (!caps) return;
    for (int e = 0; e < 2; e++) {
        const float *end = e ? b : a;
        float ra = e ? ra1 : ra0, rb = e ? rb1 : rb0;
        float n[3];
        v3(n, d[0], d[1], d[2]);
        if (!e) v3(n, -d[0], -d[1], -d[2]);
        int c = mesh_vert(m, end, n, 0.5f, 0.5f, uv);
        int ring = (int)m->verts.size();
        for (int i = 0; i < segs; i++) {
            float q = phase + 2 * MESH_PI * i / segs, p[3];
            v3_mad(p, end, s, ra * std::cos(q));
            v3_mad(p, p, t, rb * std::sin(q));
            mesh_vert(m, p, n, 0.5f + 0.5f * std::cos(q), 0.5f + 0.5f * std::sin(q), uv);
        }
        for (int i = 0; i < segs; i++) {
            int p0 = ring + i, p1 = ring + (i + 1) % segs;
            // The winding is reversed at the a end so both caps face outwards.
            if (e) mesh_tri(m, c, p0, p1);
            else mesh_tri(m, c, p1, p0);
        }
    }
}

void mesh_path(MeshPiece *m, const float (*pts)[3], int n, float radius, int segs, bool caps, UvRect uv) {
    // One tube per consecutive pair of points; fewer than two points add nothing.
    for (int i = 0; i + 1 < n; i++) {
        float d[3], a[3], b[3], side[3] = {1, 0, 0};
        v3_sub(d, pts[i + 1], pts[i]);
        v3_normalize(d);
        // Falls back to y when the segment runs nearly along x, so the side axis never comes close
        // to parallel with the tube.
        if (std::fabs(d[0]) > 0.9f) v3(side, 0, 1, 0);
        // Each segment reaches a little into its neighbours so that bends
        // show no gaps.
        v3_mad(a, pts[i], d, i > 0 ? -radius * 0.5f : 0.0f);
        v3_mad(b, pts[i + 1], d, i + 2 < n ? radius * 0.5f : 0.0f);
        // With caps, only the first and last tubes are capped, and each of them at both ends.
        bool cap = caps && (i == 0 || i + 2 == n);
        mesh_tube(m, a, b, side, radius, radius, radius, radius, segs, 0, cap, uv);
    }
}

void mesh_ellipsoid(MeshPiece *m, const float c[3], const float r[3], int slices, int stacks, UvRect uv) {
    int first = (int)m->verts.size();
    // stacks + 1 rows from the bottom pole (phi = -pi/2) to the top, each row with slices + 1
    // columns whose last column repeats the first position with u = 1.
    for (int j = 0; j <= stacks; j++) {
        float phi = -MESH_PI / 2 + MESH_PI * j / stacks;
        for (int i = 0; i <= slices; i++) {
            float q = 2 * MESH_PI * i / slices;
            float x = std::cos(phi) * std::sin(q), y = std::sin(phi), z = std::cos(phi) * std::cos(q);
            // Puts the pole vertices exactly on the axis, since cos(±pi/2) is not exactly 0 in
            // float.
            if (j == 0 || j == stacks) x = 0, z = 0;
            float p[3] = {c[0] + r[0] * x, c[1] + r[1] * y, c[2] + r[2] * z};
            // Unit-sphere point divided by the radii gives the ellipsoid's gradient, so the
            // normals are smooth and correct for unequal radii.
            float n[3] = {x / r[0], y / r[1], z / r[2]};
            mesh_vert(m, p, n, (float)i / slices, 1 - (float)j / stacks, uv);
        }
    }
    int row = slices + 1;
    for (int j = 0; j < stacks; j++) {
        for (int i = 0; i < slices; i++) {
            int p00 = first + j * row + i, p10 = p00 + 1, p01 = p00 + row, p11 = p01 + 1;
            // The bottom row skips p00 p10 p11 and the top row skips p00 p11 p01, because those
            // triangles would have two vertices on the same pole.
            if (j > 0) mesh_tri(m, p00, p10, p11);
            if (j + 1 < stacks) mesh_tri(m, p00, p11, p01);
        }
    }
}

void mesh_disc(MeshPiece *m, float x0, float cy, float cz, float r, int facing, int segs, UvRect uv) {
    float n[3] = {(float)facing, 0, 0}, c[3] = {x0, cy, cz};
    int center = mesh_vert(m, c, n, 0.5f, 0.5f, uv);
    int ring = (int)m->verts.size();
    for (int i = 0; i < segs; i++) {
        float q = 2 * MESH_PI * i / segs;
        float p[3] = {x0, cy + r * std::cos(q), cz + r * std::sin(q)};
        // sin is scaled by facing so the picture reads the same way from either side.
        mesh_vert(m, p, n, 0.5f + 0.5f * facing * std::sin(q), 0.5f - 0.5f * std::cos(q), uv);
    }
    for (int i = 0; i < segs; i++) {
        int p0 = ring + i, p1 = ring + (i + 1) % segs;
        // The ring runs from +y towards +z, counter-clockwise seen from +x, so the order is
        // reversed for a disc facing -x.
        if (facing > 0) mesh_tri(m, center, p0, p1);
        else mesh_tri(m, center, p1, p0);
    }
}

void mesh_lathe(MeshPiece *m, const float (*prof)[2], int nprof, float cy, float cz, int segs, int wraps,
                UvRect uv) {
    // Integer division, at least 1. Example: segs 32, wraps 4 gives per_wrap 8, so u runs 0..1
    // over every 8 steps.
    int per_wrap = wraps > 0 ? segs / wraps : segs;
    if (per_wrap < 1) per_wrap = 1;
    for (int k = 0; k < nprof; k++) {
        // The section is closed: the last point joins the first.
        const float *pa = prof[k], *pb = prof[(k + 1) % nprof];
        float er = pb[0] - pa[0], ex = pb[1] - pa[1], len = std::hypot(er, ex);
        // Repeated profile points are skipped.
        if (len <= 0) continue;
        // The edge rotated clockwise in the (radius, x) plane; for a counter-clockwise section
        // this points outwards. Example: an edge going +x at constant radius gives nr = 1,
        // straight out.
        float nr = ex / len, nx = -er / len;
        // Each band of the section shows the whole height of the rect, so
        // a tread picture repeats across the tyre's face and shoulders.
        float t0 = 1, t1 = 0;
        for (int i = 0; i < segs; i++) {
            float q0 = 2 * MESH_PI * i / segs, q1 = 2 * MESH_PI * (i + 1) / segs;
            // s restarts every per_wrap steps, and the last step of a wrap ends at s1 = 1, not 0.
            float s0 = (float)(i % per_wrap) / per_wrap, s1 = (float)(i % per_wrap + 1) / per_wrap;
            int idx[4];
            const float *prof_pt[4] = {pa, pa, pb, pb};
            const float qs[4] = {q0, q1, q1, q0}, ss[4] = {s0, s1, s1, s0}, ts[4] = {t0, t0, t1, t1};
            for (int c = 0; c < 4; c++) {
                float cq = std::cos(qs[c]), sq = std::sin(qs[c]);
                // The profile's second coordinate is x; its radius is turned around (cy, cz) in
                // the y-z plane.
                float p[3] = {prof_pt[c][1], cy + prof_pt[c][0] * cq, cz + prof_pt[c][0] * sq};
                float n[3] = {nx, nr * cq, nr * sq};
                idx[c] = mesh_vert(m, p, n, ss[c], ts[c], uv);
            }
            // A0 A1 B1 B0, counter-clockwise from outside.
            mesh_tri(m, idx[0], idx[1], idx[2]);
            mesh_tri(m, idx[0], idx[2], idx[3]);
        }
    }
}

void mesh_translate(MeshPiece *m, float dx, float dy, float dz) {
    // Moves every vertex of the piece, including those of earlier primitives, so the order of
    // calls decides what is moved.
    for (MeshVertex &v : m->verts) {
        v.p[0] += dx;
        v.p[1] += dy;
        v.p[2] += dz;
    }
}

void mesh_mirror_x(MeshPiece *m, size_t from_vertex, size_t from_tri) {
    size_t nv = m->verts.size(), nt = m->tris.size();
    // Copies the vertices from from_vertex on, negating the x of position and normal; uv is kept,
    // so the picture appears mirrored on the copy.
    for (size_t i = from_vertex; i < nv; i++) {
        MeshVertex v = m->verts[i];
        v.p[0] = -v.p[0];
        v.n[0] = -v.n[0];
        m->verts.push_back(v);
    }
    // The copies' offset from their sources; triangles from from_tri on must use only vertices at
    // or after from_vertex.
    int shift = (int)(nv - from_vertex);
    // nt is taken before the loop, so the appended triangles are not mirrored again.
    for (size_t i = from_tri; i + 2 < nt; i += 3) {
        // Mirroring reverses handedness, so the second and third indices are swapped to keep the
        // faces outward.
        mesh_tri(m, m->tris[i] + shift, m->tris[i + 2] + shift, m->tris[i + 1] + shift);
    }
}

// --- the file ---------------------------------------------------------------

static void vx_add(std::string *out, const char *format, double value) {
    // Formats one number with the given format and appends it.
    char buf[64];
    snprintf(buf, sizeof buf, format, value);
    *out += buf;
}

std::string vx_image(const MeshModel &model, const char *name) {
    std::string out;
    char line[1100];
    // "VX2" carries the bone count and the name, and each vertex then carries that many weights;
    // "VX1" has neither.
    if (model.bones > 0) snprintf(line, sizeof line, "VX2 %d %s\n", model.bones, name);
    else snprintf(line, sizeof line, "VX1\n");
    out += line;
    for (const MeshPiece &p : model.pieces) {
        // The material line ends with the vertex count and triangle count; the vertex lines
        // follow, then the triangle lines.
        snprintf(line, sizeof line, "%f %f %f %f %f %d %d\n", p.shininess, p.k, p.rgb[0], p.rgb[1], p.rgb[2],
                 (int)p.verts.size(), (int)p.tris.size() / 3);
        out += line;
        for (const MeshVertex &v : p.verts) {
            vx_add(&out, "%f", v.p[0]);
            for (int k = 1; k < 3; k++) vx_add(&out, " %f", v.p[k]);
            for (int k = 0; k < 3; k++) vx_add(&out, " %f", v.n[k]);
            vx_add(&out, " %f", v.uv[0]);
            vx_add(&out, " %f", v.uv[1]);
            for (int k = 0; k < model.bones; k++) vx_add(&out, " %f", v.w[k]);
            out += '\n';
        }
        // Trailing indices that do not make a whole triangle are not written.
        for (size_t i = 0; i + 2 < p.tris.size(); i += 3) {
            snprintf(line, sizeof line, "%d %d %d\n", p.tris[i], p.tris[i + 1], p.tris[i + 2]);
            out += line;
        }
    }
    return out;
}

// --- the set ----------------------------------------------------------------

const char *const k_bike_stems[] = {
    "crf450v2013", "kx450f",      "rmz450",      "yz450f",      "450sxfv2013", "350sxfv2013",
    "crf450",      "450sxf",      "350sxf",      "250sx",       "cr250",       "kx250",
    "rm250",       "yz250",       "crf250v2010", "kx250fv2013", "rmz250v2010", "yz250fv2010",
    "250sxfv2013", "crf250",      "kx250f",      "rmz250",      "yz250f",      "250sxf",
    "cr125",       "kx125",       "rm125",       "yz125",       "125sx",
};
const int k_bike_stem_count = (int)(sizeof k_bike_stems / sizeof k_bike_stems[0]);

static void models_add(std::vector<ArchiveMember> *members, const std::string &file, const MeshModel &model) {
    // The name in the header is the file name up to its last dot.
    std::string stem = file.substr(0, file.rfind('.'));
    members->push_back({file, vx_image(model, stem.c_str())});
}

void make_models_add_files(std::vector<ArchiveMember> *members) {
    // Every stem shares one set of shapes; each file is written once and
    // copied, so the set stays quick to build.
    // The levels of detail ("_lod4", "_lod5": from 16 and 32 ft).
    static const int k_levels[] = {DETAIL_FAR, DETAIL_FARTHEST};
    static const char *const k_level_suffix[] = {"_lod4", "_lod5"};
    // Must match the length of k_levels and k_level_suffix.
    const int levels = 2;
    struct BikePart {
        const char *name;
        MeshModel (*make)(int detail);
    };
    static const BikePart k_parts[] = {
        {"frame", make_bike_frame_model},
        {"fork_upper", make_bike_fork_upper_model},
        {"fork_lower", make_bike_fork_lower_model},
        {"swingarm", make_bike_swingarm_model},
    };
    std::vector<std::pair<std::string, std::string>> files;   // name after the stem, image
    for (const BikePart &p : k_parts) {
        // The full model plus two levels for each of four parts, then two plates: 14 images. The
        // header name is the part's name, not the stem's, so the same image serves every stem.
        files.push_back({std::string("_") + p.name + ".vx", vx_image(p.make(DETAIL_FULL), p.name)});
        for (int l = 0; l < levels; l++)
            files.push_back({std::string("_") + p.name + k_level_suffix[l] + ".vx", vx_image(p.make(k_levels[l]), p.name)});
    }
    files.push_back({"_side_plates.vx", vx_image(make_bike_side_plates_model(), "side_plates")});
    files.push_back({"_front_plate.vx", vx_image(make_bike_front_plate_model(), "front_plate")});
    // Each stem prefixes all 14 files: 29 stems give 406 members.
    for (int i = 0; i < k_bike_stem_count; i++)
        for (const auto &f : files) members->push_back({k_bike_stems[i] + f.first, f.second});
    // Front wheel first, then rear, each at full detail and at both levels.
    for (int front = 1; front >= 0; front--) {
        std::string stem = front ? "front_wheel" : "rear_wheel";
        models_add(members, stem + ".vx", make_wheel_model(front, DETAIL_FULL));
        for (int l = 0; l < levels; l++) models_add(members, stem + k_level_suffix[l] + ".vx", make_wheel_model(front, k_levels[l]));
    }
    models_add(members, "rider_body.vx", make_rider_body_model(DETAIL_FULL));
    models_add(members, "rider_head.vx", make_rider_head_model(DETAIL_FULL));
    for (int l = 0; l < levels; l++) {
        models_add(members, std::string("rider_body") + k_level_suffix[l] + ".vx", make_rider_body_model(k_levels[l]));
        models_add(members, std::string("rider_head") + k_level_suffix[l] + ".vx", make_rider_head_model(k_levels[l]));
    }
    models_add(members, "rider_body_fp.vx", make_rider_body_fp_model());
    models_add(members, "rider_plate.vx", make_rider_plate_model());
    models_add(members, "startgate.vx", make_startgate_model());
    // The textures follow the models.
    make_model_textures_add(members);
}
