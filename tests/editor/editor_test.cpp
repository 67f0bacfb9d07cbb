// The track editor headless: the brushes' amounts, weights and one-stroke
// rule, Raise Only, snap, the undo ring, gradient profiles, "edinfo", switch
// points, tile painting with the corner rules, POV-Ray identifiers and the
// scene, the keys, and a stroke saved into a copy of the default track and
// loaded back.
#include <sys/stat.h>

#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/input.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/track_fixture.h"

namespace {

class Editor : public TrackFixture {
public:
    void SetUp() override {
        TrackFixture::SetUp();
        editor_resolve_keys(nullptr);
    }
    void TearDown() override {
        editor_close();
        TrackFixture::TearDown();
    }
    // A flat field (k = 5: 65 x 65 points, 1 ft apart) at height 0 and the
    // editor open on it over a 640 x 640 window at zoom 0, so one pixel is
    // 0.1 ft; Radius 50 makes the brush 5 ft.
    void open_flat(float height = 0) {
        terrain_make_field(5, 1.0f, [&](int, int) { return height; });
        ASSERT_TRUE(editor_open(640, 640));
        number_set(&g_editor.w.zoom, 0);
        number_set(&g_editor.w.radius, 50);
        g_editor.center[0] = g_editor.center[1] = 32;
    }
    float h(int i, int j) { return g_terrain.heights[j * g_terrain.n + i]; }
    void stroke(float x0, float z0, float x1, float z1) {
        float a[2] = {x0, z0}, b[2] = {x1, z1};
        editor_brush_pass(a, b);
    }
};

TEST_F(Editor, BrushAmountAndWeightFollowStrengthAndFocus) {
    open_flat();
    EXPECT_FLOAT_EQ(editor_brush_radius(), 5.0f);
    struct Row {
        double strength, focus;
        int offset;        // grid points from the stroke
        float expected;    // raise there
    } rows[] = {
        {0, 0.5, 0, 1.0f},          // Strength 0: 1 ft
        {-5, 0.5, 0, 1.0f / 32},    // Strength -5: 1/32 ft
        {2, 1, 4, 4.0f},            // Focus 1: the full amount up to the edge
        {2, 1, 6, 0.0f},            // and nothing beyond it
        {2, 0, 0, 4.0f},            // Focus 0: a smooth bump from the centre
        {2, 0, 2, 4.0f * (2 * 0.064f - 3 * 0.16f + 1)},   // t = 0.4
        {2, 0.5, 2, 4.0f},          // inside the hard core
    };
    for (const Row &r : rows) {
        open_flat();
        number_set(&g_editor.w.strength, r.strength);
        number_set(&g_editor.w.focus, r.focus);
        stroke(32, 32, 32, 32);
        EXPECT_NEAR(h(32 + r.offset, 32), r.expected, 1e-5) << r.strength << " " << r.focus << " " << r.offset;
        editor_close();
    }
}

TEST_F(Editor, OneStrokeNeverFeedsOnItselfAndUndoGoesBack) {
    open_flat();
    number_set(&g_editor.w.strength, 1);   // 2 ft
    int32_t version = g_terrain.version;
    stroke(32, 32, 32, 32);
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), 2.0f);
    EXPECT_STREQ(g_editor.message, "Update needed!");
    EXPECT_GT(g_terrain.version, version);
    EXPECT_TRUE(g_terrain.edited && g_terrain.stale);
    editor_commit();   // the button is let go
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), 4.0f);
    editor_undo();
    EXPECT_STREQ(g_editor.message, "Undo!");
    EXPECT_FLOAT_EQ(h(32, 32), 2.0f);
    editor_undo();
    EXPECT_FLOAT_EQ(h(32, 32), 0.0f);
    editor_undo();
    EXPECT_STREQ(g_editor.message, "No more undo levels!");
    EXPECT_FLOAT_EQ(h(32, 32), 0.0f);

    // The ring holds eight levels: after ten commits seven undos go back.
    for (int k = 1; k <= 10; k++) {
        stroke(32, 32, 32, 32);
        editor_commit();
    }
    EXPECT_FLOAT_EQ(h(32, 32), 20.0f);
    for (int k = 0; k < 7; k++) editor_undo();
    EXPECT_FLOAT_EQ(h(32, 32), 6.0f);
    editor_undo();
    EXPECT_STREQ(g_editor.message, "No more undo levels!");
}

TEST_F(Editor, EdgesLocksAndSubModes) {
    // A stroke over the corner changes only points inside the grid.
    open_flat();
    stroke(-3, -3, 1, 1);
    EXPECT_GT(h(0, 0), 0.0f);
    // A locked terrain (a server race) takes no edit.
    open_flat();
    g_terrain.locked = true;
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), 0.0f);
    g_terrain.locked = false;

    // "Raise Only" with "Gradient Linear Paint" towards -3 ft never lowers;
    // "Assign" lowers, a limited step a pass.
    open_flat(1);
    float start[2] = {0, 32}, end[2] = {64, 32};
    g_editor.gradient = gradient_add(start, end);
    EditorGradient *g = &g_editor.gradients[g_editor.gradient];
    g->height[0] = g->height[1] = -3;
    editor_set_mode(EDIT_GRADIENT_LINEAR_PAINT);
    number_set(&g_editor.w.strength, -1);   // a = 0.5: half the way a pass
    number_set(&g_editor.w.focus, 1);
    choice_set(&g_editor.w.submode, SUBMODE_RAISE_ONLY);
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), 1.0f);
    choice_set(&g_editor.w.submode, SUBMODE_ASSIGN);
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), -1.0f);
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), -3.0f);
    stroke(32, 32, 32, 32);
    EXPECT_FLOAT_EQ(h(32, 32), -3.0f);
}

TEST_F(Editor, SnapFlattensDetailFinerThanTheCell) {
    open_flat();
    g_terrain.heights[33 * g_terrain.n + 33] = 5;   // a spike inside a 4 x 4 block
    g_terrain.heights[32 * g_terrain.n + 36] = 4;   // a corner of the block
    editor_undo_reset();
    number_set(&g_editor.w.strength, 2);            // 4 ft: cells of 4 points
    editor_snap(33.5f, 33.5f);
    // The block (32..36, 32..36) lies on its two triangles now.
    EXPECT_FLOAT_EQ(h(33, 33), 0.0f);
    EXPECT_FLOAT_EQ(h(35, 33), 2.0f);
    EXPECT_FLOAT_EQ(h(34, 32), 2.0f);
    EXPECT_FLOAT_EQ(h(36, 32), 4.0f);
}

TEST_F(Editor, GradientProfilesLinesAndCurves) {
    EditorGradient g = {};
    g.count = 3;
    float d[3] = {0, 10, 20}, ht[3] = {0, 10, 0};
    for (int k = 0; k < 3; k++) g.distance[k] = d[k], g.height[k] = ht[k];
    EXPECT_FLOAT_EQ(gradient_profile(&g, -5), 0);
    EXPECT_FLOAT_EQ(gradient_profile(&g, 5), 5);
    EXPECT_FLOAT_EQ(gradient_profile(&g, 15), 5);
    EXPECT_FLOAT_EQ(gradient_profile(&g, 25), 0);
    // Two curves: the middle point's slope is the mean of its chords (0),
    // the ends take their chords' slopes.
    g.segment[0] = g.segment[1] = 1;
    EXPECT_FLOAT_EQ(gradient_profile(&g, 5), 0.5f * 0 + 0.125f * 10 + 0.5f * 10 - 0.125f * 0);
    // Linear and radial distances.
    g.start[0] = 0, g.start[1] = 0, g.end[0] = 10, g.end[1] = 0;
    float p[2] = {3, 4}, behind[2] = {-3, 4};
    EXPECT_FLOAT_EQ(gradient_linear_distance(&g, p), 3);
    EXPECT_FLOAT_EQ(gradient_radial_distance(&g, p), 5);
    EXPECT_FLOAT_EQ(gradient_radial_distance(&g, behind), 4);
}

TEST_F(Editor, SetFromTerrainFitsTheGroundAlongTheAxis) {
    // A ramp rising 0.5 ft a foot eastward, with a 3 ft step at x = 40.
    terrain_make_field(5, 1.0f, [](int i, int) { return 0.5f * i + (i >= 40 ? 3.0f : 0.0f); });
    ASSERT_TRUE(editor_open(640, 640));
    float start[2] = {0, 32}, end[2] = {64, 32};
    int index = gradient_add(start, end);
    ASSERT_EQ(index, 0);
    EditorGradient *g = &g_editor.gradients[index];
    gradient_from_terrain(g);
    EXPECT_LE(g->count, 6);   // straight pieces need no points between
    for (float x : {0.0f, 10.0f, 25.5f, 39.0f, 41.0f, 60.0f, 64.0f})
        EXPECT_NEAR(gradient_profile(g, x), terrain_height(x, 32), 1e-3) << x;
}

TEST_F(Editor, EdinfoSkipsGarbageAndWritesWhatItReads) {
    open_flat();
    VfsFile *f = stream("add_gradient 1 2 11 2\nadd_point 0 0 0\nnonsense here\nadd_point 1 10 3\n"
                        "add_point 0 5 1.5\nadd_point x y z\nadd_gradient nan 0 1 1\nadd_gradient 0 0 0 3e31\n"
                        "add_gradient 0 0 0 8\nadd_point 0 1e30 0\n");
    edinfo_read(f);
    vfs_close(f);
    ASSERT_EQ(g_editor.gradient_count, 2);
    const EditorGradient *g = &g_editor.gradients[0];
    ASSERT_EQ(g->count, 3);
    EXPECT_FLOAT_EQ(g->distance[1], 5);   // kept in order of distance
    EXPECT_EQ(g->segment[2], 1);
    EXPECT_EQ(g_editor.gradients[1].count, 2);   // no points: a flat profile
    std::string path = dir / "edinfo.out";
    VfsFile *out = vfs_open(path.c_str(), "wb");
    ASSERT_TRUE(edinfo_write(out));
    vfs_close(out);
    std::string text;
    ASSERT_TRUE(read_file(path, &text));
    EXPECT_EQ(text,
              "add_gradient 1.000000 2.000000 11.000000 2.000000\nadd_point 0 0.000000 0.000000\n"
              "add_point 0 5.000000 1.500000\nadd_point 1 10.000000 3.000000\n"
              "add_gradient 0.000000 0.000000 0.000000 8.000000\nadd_point 0 0.000000 0.000000\n"
              "add_point 0 8.000000 0.000000\n");
}

TEST_F(Editor, SwitchPointsOfAGate) {
    GateTable saved = g_gates;
    g_gates = GateTable{};
    g_gates.gate_count = 5;
    int32_t sequence[] = {0, 100003, 4, 1, 100003, 4};
    memcpy(g_gates.sequence, sequence, sizeof sequence);
    g_gates.first_count = 3, g_gates.normal_count = 3;
    EXPECT_STREQ(editor_switch_status(3), "Switch Point: No");
    EXPECT_STREQ(editor_switch_status(2), "Gate not referenced");
    editor_set_switch_point(3, true);
    EXPECT_EQ(g_gates.sequence[1], 3);
    EXPECT_EQ(g_gates.sequence[4], 3);
    EXPECT_STREQ(editor_switch_status(3), "Switch Point: Yes");
    EXPECT_EQ(g_gates.first_switch_count, 3);
    g_gates.sequence[4] = 100003;
    EXPECT_STREQ(editor_switch_status(3), "Switch Point: Mixed");
    editor_set_switch_point(3, false);
    EXPECT_EQ(g_gates.sequence[1], 100003);
    EXPECT_EQ(g_gates.normal_switch_count, 2);
    g_gates = saved;
}

TEST_F(Editor, PaintingGrassTurnsTheDirtAroundIntoTransitions) {
    // Dirt, grass, and the dirt-grass pieces with grass at the corners that
    // face a painted tile.
    std::string tiles = "texture @dirt.png\naddtile\ntexture @grass.png\naddtile\n";
    for (const char *bits : {"0001", "0011", "0010", "0101", "1010", "0100", "1100", "1000"})
        tiles += std::string("texture @dirt-grass-") + bits + ".png\naddtile\n";
    terrain_make_field(2, 1.0f, [](int, int) { return 0.0f; });   // tile map 4 x 4
    g_terrain.tile_count = parse_tileinfo(tiles, g_terrain.tiles);
    ASSERT_EQ(g_terrain.tile_count, 10);
    tiles_set_corner_codes(g_terrain.tiles, g_terrain.tile_count);
    g_terrain.tile_map = (uint8_t *)calloc(16, 1);
    ASSERT_TRUE(editor_open(640, 640));
    number_set(&g_editor.w.tile, 1);
    // The centre of tile (1, 1) is (3, 3).
    float a[2] = {3, 3};
    editor_paint_tiles(a, a, 0.5f);
    auto name = [](int u, int v) { return std::string(g_terrain.tiles[g_terrain.tile_map[v * 4 + u]].texture_name); };
    EXPECT_EQ(name(1, 1), "@grass.png");
    EXPECT_EQ(name(0, 0), "@dirt-grass-0001.png");
    EXPECT_EQ(name(1, 0), "@dirt-grass-0011.png");
    EXPECT_EQ(name(2, 0), "@dirt-grass-0010.png");
    EXPECT_EQ(name(0, 1), "@dirt-grass-0101.png");
    EXPECT_EQ(name(2, 1), "@dirt-grass-1010.png");
    EXPECT_EQ(name(0, 2), "@dirt-grass-0100.png");
    EXPECT_EQ(name(1, 2), "@dirt-grass-1100.png");
    EXPECT_EQ(name(2, 2), "@dirt-grass-1000.png");
    EXPECT_EQ(name(3, 3), "@dirt.png");
    EXPECT_TRUE(g_terrain.edited);
    // A locked terrain keeps its tiles.
    g_terrain.locked = true;
    float b[2] = {7, 7};
    editor_paint_tiles(b, b, 0.5f);
    EXPECT_EQ(name(3, 3), "@dirt.png");
}

TEST_F(Editor, GatesDragAndTurnStatuesSpreadDecalsStamp) {
    open_flat();
    GateTable saved = g_gates;
    g_gates = GateTable{};
    g_gates.gate_count = 1;
    g_gates.gates[0] = TimingGate{20, 3, 20, 1, 0, 0, 5, 0};
    editor_set_mode(EDIT_TIMING_GATE);
    // The pick radius at zoom 0 over 64 ft is 0.5 ft; the handle is 5 ft east.
    float centre[2] = {20.2f, 20}, moved[2] = {30, 40}, handle[2] = {35, 40}, turned[2] = {30, 48};
    editor_object_click(centre);
    editor_object_drag(moved);
    editor_object_release();
    EXPECT_FLOAT_EQ(g_gates.gates[0].x, 30);
    EXPECT_FLOAT_EQ(g_gates.gates[0].y, 0);
    editor_object_click(handle);
    editor_object_drag(turned);
    editor_object_release();
    EXPECT_FLOAT_EQ(g_gates.gates[0].dz, 1);
    EXPECT_FLOAT_EQ(g_gates.gates[0].radius, 8);
    g_gates = saved;

    // Statues: "i" spreads those between the selected and the last evenly,
    // unless one of them is another model.
    Track saved_track = g_track;
    g_track = Track{};
    for (int k = 0; k < 4; k++) statue_add(&g_track, k == 3 ? 30.0f : (float)k, 0, 10, 0, "@a.vx", "@a.png", nullptr);
    editor_set_mode(EDIT_STATUES);
    g_editor.statue = 0;
    ASSERT_TRUE(editor_object_key('i', false));
    EXPECT_FLOAT_EQ(g_track.statues[1].x, 10);
    EXPECT_FLOAT_EQ(g_track.statues[2].x, 20);
    statue_add(&g_track, 40, 0, 10, 0, "@b.vx", "@a.png", nullptr);
    statue_add(&g_track, 50, 0, 10, 0, "@a.vx", "@a.png", nullptr);
    editor_object_key('i', false);
    EXPECT_STREQ(g_editor.message, "Bad match for interpolate!");

    // Decals: "d" stamps a copy at the mouse, at the end of the order
    // ("Top") or the start ("Bottom").
    Decal d = {};
    d.size = 2, d.aspect = 1;
    g_track.decals = (Decal *)calloc(4, sizeof(Decal));
    g_track.decal_capacity = 4;
    g_track.decals[0] = d, g_track.decals[0].texture_name = strdup("@mark.png");
    g_track.decals[1] = d, g_track.decals[1].texture_name = strdup("@other.png");
    g_track.decal_count = 2;
    editor_set_mode(EDIT_DECALS);
    g_editor.decal = 0;
    editor_pointer(400, 320);   // (40, 32)
    ASSERT_TRUE(editor_object_key('d', false));
    ASSERT_EQ(g_track.decal_count, 3);
    EXPECT_FLOAT_EQ(g_track.decals[2].x, 40);
    EXPECT_EQ(g_editor.decal, 2);
    choice_set(&g_editor.w.level, LEVEL_BOTTOM);
    editor_object_key('d', false);
    EXPECT_STREQ(g_track.decals[0].texture_name, "@mark.png");
    EXPECT_EQ(g_track.decal_count, 4);
    editor_object_key('x', false);   // the ones under the mouse go
    EXPECT_EQ(g_track.decal_count, 2);
    track_free(&g_track);
    g_track = saved_track;
}

TEST_F(Editor, PovIdentifiersAreAlwaysValid) {
    struct Row {
        const char *name, *id;
    } rows[] = {
        {"@dir/9x.png", "_9x"}, {"9x.png", "_9x"},   {"@tree.png", "tree"},
        {"a-b c.ppm", "a_b_c"}, {"@x/y/z.vx", "_z"}, {"", "_"},
        {"noext", "noext"},     {"..", "_"},
    };
    for (const Row &r : rows) {
        char id[64];
        pov_identifier(r.name, id, sizeof id);
        EXPECT_STREQ(id, r.id) << r.name;
    }
}

TEST_F(Editor, ANewTerrainOpensTheEditorAfresh) {
    open_flat();
    editor_set_mode(EDIT_TIMING_GATE);
    // Another track loads while the editor is shown: a smaller field.
    terrain_make_field(3, 1.0f, [](int, int) { return 0.0f; });
    g_terrain.serial++;
    editor_tick();
    EXPECT_EQ(g_editor.terrain_serial, g_terrain.serial);
    EXPECT_EQ(g_editor.mode, EDIT_RAISE);
    EXPECT_EQ(g_editor.map_size, 16);
}

TEST_F(Editor, KeysZoomStrengthModesAndMessages) {
    open_flat();
    EXPECT_FALSE(editor_key((uint32_t)zolm_button_code(nullptr, "Tab"), true));
    EXPECT_TRUE(editor_key('=', true));
    EXPECT_DOUBLE_EQ(g_editor.w.zoom.value, 0.5);
    for (int k = 0; k < 20; k++) editor_key('-', true);
    EXPECT_DOUBLE_EQ(g_editor.w.zoom.value, -3);
    EXPECT_TRUE(editor_key(']', true));
    EXPECT_DOUBLE_EQ(g_editor.w.strength.value, 3.25);
    EXPECT_TRUE(editor_key('3', true));
    EXPECT_EQ(g_editor.mode, EDIT_GRADIENT_LINEAR_PAINT);
    EXPECT_TRUE(editor_key('9', true));
    EXPECT_EQ(g_editor.mode, EDIT_TIMING_GATE);
    EXPECT_FALSE(editor_key('q', true));
    EXPECT_STREQ(g_editor.message, "Pressed 0x71 ('q')");
    editor_key((uint32_t)zolm_button_code(nullptr, "backspace"), true);
    EXPECT_STREQ(g_editor.message, "No more undo levels!");
}

TEST_F(Editor, AHeldButtonRaisesEvery32TicksAndTheReleaseCommits) {
    open_flat();
    number_set(&g_editor.w.strength, 0);
    uint32_t left = (uint32_t)zolm_button_code(nullptr, "cursor-left");
    editor_pointer(320, 320);   // the middle of the window: (32, 32)
    editor_key(left, true);
    for (int t = 0; t < 40; t++) editor_tick();
    EXPECT_FLOAT_EQ(h(32, 32), 1.0f);
    editor_key(left, false);
    EXPECT_FALSE(g_editor.pending);
    editor_key(left, true);
    editor_tick();
    editor_key(left, false);
    EXPECT_FLOAT_EQ(h(32, 32), 2.0f);
    // A press on the panel's first row picks the mode instead.
    editor_pointer(10, 3);
    editor_key(left, true);
    editor_key(left, false);
    EXPECT_EQ(g_editor.mode, EDIT_RAISE);
    editor_pointer(10, (int)(640 / 42.0f * 4 + 3));
    editor_key(left, true);
    editor_tick();
    editor_key(left, false);
    EXPECT_EQ(g_editor.mode, EDIT_SNAP);
    EXPECT_FLOAT_EQ(h(32, 32), 2.0f);
}

// A copy of the default track: a stroke, an undo, another stroke, saved
// with the files' own writers, read back by a fresh load.
class EditorTrack : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(use_default_data(dir.path));
        editor_resolve_keys(nullptr);
    }
    void TearDown() override {
        editor_close();
        track_unload();
        vfs_reset();
    }
    ScratchDir dir;
};

TEST_F(EditorTrack, AStrokeSavedLoadsBackAndTheSceneExports) {
    ASSERT_TRUE(track_load("vovezuzize", TERRAIN_UPDATE_COPY));
    ASSERT_TRUE(editor_open(800, 600));
    float a[2] = {g_gates.gates[0].x, g_gates.gates[0].z};
    number_set(&g_editor.w.strength, 1);
    editor_brush_pass(a, a);
    editor_commit();
    editor_undo();
    float b[2] = {a[0] + 40, a[1] + 40};
    editor_brush_pass(b, b);
    editor_commit();
    size_t points = (size_t)g_terrain.n * g_terrain.n;
    std::vector<float> edited(g_terrain.heights, g_terrain.heights + points);
    float span = g_terrain.max_height - g_terrain.min_height;
    float gx = g_gates.gates[1].x;
    g_gates.gates[1].x += 3;
    float start[2] = {10, 10}, end[2] = {50, 10};
    gradient_add(start, end);
    ASSERT_TRUE(editor_save());
    EXPECT_STREQ(g_editor.message, "Saved!");
    ASSERT_TRUE(editor_pov_export());
    EXPECT_STREQ(g_editor.message, "Pov!");

    std::string home = dir / "xdg/Quorvin/vovezuzize/";
    for (const char *file : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "statues",
                             "billboards", "timing_gates", "edinfo", "track.pov"})
        EXPECT_TRUE(file_exists(home + file)) << file;
    std::string pov;
    ASSERT_TRUE(read_file(home + "track.pov", &pov));
    EXPECT_NE(pov.find("#declare billboards = union {"), std::string::npos);
    EXPECT_NE(pov.find("#declare ground = height_field {\n\tpng \"terrain.png\"\n"), std::string::npos);
    int depth = 0;
    for (char c : pov) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);

    // A second save keeps the first as a backup.
    ASSERT_TRUE(editor_save());
    EXPECT_TRUE(file_exists(home + "terrain.png.~1~"));

    editor_close();
    track_unload();
    ASSERT_TRUE(track_load("vovezuzize", TERRAIN_UPDATE_COPY));
    for (size_t p = 0; p < points; p += 97) ASSERT_NEAR(g_terrain.heights[p], edited[p], span / 65535.0f + 1e-4f) << p;
    EXPECT_FLOAT_EQ(g_gates.gates[1].x, gx + 3);
    ASSERT_TRUE(editor_open(800, 600));
    EXPECT_EQ(g_editor.gradient_count, 1);
}

TEST_F(EditorTrack, ASaveIntoAFolderItCannotWriteKeepsTheEdits) {
    ASSERT_TRUE(track_load("vovezuzize", TERRAIN_UPDATE_COPY));
    ASSERT_TRUE(editor_open(800, 600));
    // A file where the track's folder would go: nothing can be written.
    write_file(dir / "xdg/Quorvin/vovezuzize", "in the way");
    float a[2] = {g_gates.gates[0].x, g_gates.gates[0].z};
    editor_brush_pass(a, a);
    size_t at = (size_t)(a[1] / g_terrain.spacing + 0.5f) * g_terrain.n + (size_t)(a[0] / g_terrain.spacing + 0.5f);
    float raised = g_terrain.heights[at];
    EXPECT_FALSE(editor_save());
    EXPECT_STRNE(g_editor.message, "Saved!");
    EXPECT_FLOAT_EQ(g_terrain.heights[at], raised);
    EXPECT_TRUE(g_editor.pending);
}

}  // namespace
