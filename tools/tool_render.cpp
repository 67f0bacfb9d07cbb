// quorvin-tool render and bench render: one frame of a track drawn headless
// with the game's own renderer (previews, minimap pictures, tests), and the
// frame rate of the renderer over a fixed camera path.
#include "tool_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/physics.h"
#include "common/tick.h"
#include "core/camera.h"
#include "core/hud.h"
#include "core/race.h"
#include "core/scene.h"
#include "core/settings.h"
#include "files/image.h"
#include "files/model.h"
#include "files/texture.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/ground_cache.h"
#include "render/model_draw.h"
#include "render/render_setup.h"
#include "render/hud_draw.h"
#include "render/rider_draw.h"
#include "render/shaders.h"
#include "render/terrain_draw.h"
#include "render/text.h"
#include "render/view.h"
#include "render/world.h"
#include "core/tracklist.h"
#include "replay/series.h"
#include "ui/menu.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// Help text for the render command. Every option listed here is one that parse_args accepts when
// bench is false; --frames is accepted only by the bench command.
const char *const k_render_help =
    "usage: quorvin-tool render --track NAME [--camera X,Y,Z,YAW,PITCH | --gate N | --rider]\n"
    "                           [--riders N] [--size WxH] [--preset NAME] [--fov DEG] --out FILE.png\n"
    "  Draws one frame of the track with the game's renderer, headless, after the ground\n"
    "  textures have filled in, and writes it as a PNG.\n"
    "  --camera     a free camera at X,Z (feet), Y feet above the ground there, turned by\n"
    "               YAW and PITCH degrees (yaw 0 looks north, positive turns left; pitch\n"
    "               positive looks up)\n"
    "  --gate N     the rider's own view from starting gate N (a rider is put there)\n"
    "  --rider      the chase camera behind the rider in gate 1 (the default)\n"
    "  --riders N   riders on the starting gate (default 1)\n"
    "  --preset     compatibility, high-fps, normal or high-detail (the graphics presets;\n"
    "               default: compatibility)\n"
    "  --size       the picture's size (default 800x600)\n"
    "  --hud        the HUD over the frame (instruments, pitboard, map, title card, results)\n"
    "  --seconds S  race S seconds (default 1) before the frame is drawn\n"
    "  --erode N    the riders wear the ground meanwhile, 0-100 (default 0): ruts to look at\n"
    "  --menu N     menu N over the frame (0 main menu, 1 New Race, 7 Bike Setup ...; see\n"
    "               the game's README), with its first item selected or --select I\n";

// Help text for the bench command. parse_args rejects the render-only options (--out, --gate,
// --camera, --hud, --menu and so on) when bench is true.
const char *const k_bench_render_help =
    "usage: quorvin-tool bench render --track NAME [--riders N] [--preset NAME] [--size WxH] [--frames F]\n"
    "  Draws F frames (default 300) headless from a camera circling the starting gate at\n"
    "  rider height, with N riders (default 1) on the gate, after the ground textures have\n"
    "  filled in. With more than one rider every frame is drawn again with the first rider\n"
    "  only, and the two frame times are reported side by side as a ratio (measured in\n"
    "  turn, so the machine's drift does not enter it). Reports the render statistics per\n"
    "  frame and, last, \"fps: N\".\n";

// Prints the message to stderr with the tool's prefix and returns 1, so a caller can return
// fail(...) directly as its exit status.
static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

// Filled by parse_args; each default is the value used when its option is absent.
struct RenderArgs {
    std::string track, out, preset = "compatibility";
    int width = 800, height = 600;
    int riders = 1;
    int gate = 0;              // 1-based; 0 none
    bool camera_given = false;
    // X, Y, Z, YAW, PITCH in that order: Y is feet above the terrain at X,Z, and yaw and pitch are
    // degrees that tool_render converts to radians.
    float camera[5] = {};
    float fov = 0.0f;          // 0: the settings'
    // Bench only: the number of frames timed, which is also the number of steps around the camera
    // circle.
    int frames = 300;
    bool hud = false;          // the HUD over the frame
    int menu = -1;             // a menu over the frame; -1 none
    // Item index applied to the opened menu; it only matters when menu is 0 or more.
    int select = 0;
    float seconds = 1;         // race time run before the frame (from the reset)
    float erode = 0;           // erosion meanwhile
};

// Both numbers must be read and each must lie in 16..8192: "800x600" passes, while "8x8" or "800"
// fails.
static bool parse_size(const char *text, int *w, int *h) {
    return sscanf(text, "%dx%d", w, h) == 2 && *w >= 16 && *h >= 16 && *w <= 8192 && *h <= 8192;
}

// The position in this list is the column passed to settings_apply_graphics_preset. An unknown
// name gives -1, which parse_args rejects, so scene_open never sees -1.
static int preset_column(const std::string &name) {
    static const char *const names[] = {"compatibility", "high-fps", "normal", "high-detail"};
    for (int i = 0; i < 4; i++) {
        if (name == names[i]) return i;
    }
    return -1;
}

// -1 to go on, else the exit status.
static int parse_args(int argc, char **argv, RenderArgs *a, bool bench) {
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        // Accepted and ignored, since the chase camera behind gate 1 is already what tool_render
        // picks when neither --camera nor --gate is given.
        if (opt == "--rider") continue;
        if (opt == "--hud" && !bench) {
            a->hud = true;
            continue;
        }
        // A value-taking option as the last argument fails here rather than reading past argv.
        if (i + 1 >= argc) return fail("render: " + opt + " needs a value");
        const char *v = argv[++i];
        if (opt == "--track") {
            a->track = v;
        } else if (opt == "--out" && !bench) {
            a->out = v;
        } else if (opt == "--size") {
            if (!parse_size(v, &a->width, &a->height)) return fail("render: --size wants WxH");
        } else if (opt == "--riders") {
            a->riders = atoi(v);
            if (a->riders < 0 || a->riders > 40) return fail("render: --riders wants 0..40");
        } else if (opt == "--gate" && !bench) {
            a->gate = atoi(v);
            if (a->gate < 1 || a->gate > 40) return fail("render: --gate wants 1..40");
        } else if (opt == "--camera" && !bench) {
            float *c = a->camera;
            if (sscanf(v, "%f,%f,%f,%f,%f", &c[0], &c[1], &c[2], &c[3], &c[4]) != 5)
                return fail("render: --camera wants X,Y,Z,YAW,PITCH");
            a->camera_given = true;
        } else if (opt == "--preset") {
            a->preset = v;
            if (preset_column(a->preset) < 0) return fail("render: unknown preset '" + a->preset + "'");
        } else if (opt == "--fov") {
            a->fov = (float)atof(v);
            if (a->fov < 1 || a->fov > 170) return fail("render: --fov wants 1..170 degrees");
        } else if (opt == "--erode" && !bench) {
            a->erode = (float)atof(v);
            // Written as a negated range so that a NaN from atof also fails the test.
            if (!(a->erode >= 0 && a->erode <= 100)) return fail("render: --erode wants 0..100");
        } else if (opt == "--seconds" && !bench) {
            a->seconds = (float)atof(v);
            // The same negated form as --erode, so NaN is rejected here too.
            if (!(a->seconds >= 0 && a->seconds <= 3600)) return fail("render: --seconds wants 0..3600");
        } else if (opt == "--menu" && !bench) {
            a->menu = atoi(v);
            if (a->menu < 0 || a->menu >= MENU_COUNT) return fail("render: --menu wants 0..18");
        } else if (opt == "--select" && !bench) {
            a->select = atoi(v);
            if (a->select < 0 || a->select >= MENU_ITEMS_MAX) return fail("render: --select wants an item index");
        } else if (opt == "--frames" && bench) {
            a->frames = atoi(v);
            if (a->frames < 1) return fail("bench: --frames wants a count");
        } else {
            return fail(std::string(bench ? "bench" : "render") + ": unknown option " + opt);
        }
    }
    // Both commands need a track. Only render needs an output file.
    if (a->track.empty()) return fail(std::string(bench ? "bench" : "render") + ": --track NAME is needed");
    if (!bench && a->out.empty()) return fail("render: --out FILE.png is needed");
    // A gate beyond the field enlarges it so that the gate's slot gets a rider: --gate 5 --riders
    // 1 ends with 5 riders.
    if (a->gate > a->riders) a->riders = a->gate;
    return -1;
}

// The window, the GL paths of the preset, the physics world and the race
// with its riders on the gate; torn down by scene_close.
struct Scene {
    ZolmWindow *window;
    int rider_limit;          // > 0: only the first riders of the scene are drawn
    // Set only once physics_init and race_reset have succeeded, so scene_close shuts down only
    // those parts that came up.
    bool physics, race;
    bool hud;
    // Copied from RenderArgs by scene_open and read by scene_frame and scene_close.
    int menu, select;
};

// Undoes scene_open roughly in reverse, and also runs on a scene that failed partway. The race is
// freed before the shapes and the physics world. GL-side resources are freed only if a window
// pointer was stored. Settings are freed last, after the bike options go back to headless.
static void scene_close(Scene *s) {
    if (s->menu >= 0) {
        menu_reset();
        namelist_free(&g_demos);
        namelist_free(&g_tracks);
        series_free();
    }
    if (s->race) race_free();
    shapes_free();
    if (s->physics) physics_shutdown();
    if (s->window) {
        ground_cache_free();
        models_free();
        shaders_delete();
        fonts_free();
        textures_free();
        zolm_close_gl_window(s->window);
    }
    // Clears the graphics option that scene_open turned on before the race was built.
    BikeOptions headless = {false};
    bike_set_options(&headless);
    settings_free();
}

// The order matters. The preset is applied to the default settings before the render parameters
// are derived from them. A first begin_frame proves the GL context works before any renderer
// setup. Physics comes up before race_reset builds the bikes. On any failure the error is filled
// in and false is returned, leaving cleanup to the caller.
static bool scene_open(const RenderArgs *a, Scene *s, std::string *error) {
    // Zeroing leaves every teardown flag false and the window pointer null until each part
    // succeeds.
    memset(s, 0, sizeof *s);
    // An overwrite argument of 0 keeps any video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    settings_init_defaults();
    settings_apply_graphics_preset(preset_column(a->preset));
    RenderParams params;
    settings_derive_render(&params);
    s->window = zolm_open_gl_window("Quorvin", a->width, a->height, 32, 0, 24, 0, 0);
    ZolmViewport vp;
    if (!s->window || !zolm_begin_frame(s->window, &vp)) {
        *error = std::string("can't open a window: ") + zolm_last_error();
        return false;
    }
    render_probe();
    render_setup(&params, false, 0);
    render_initial_state(false);
    fonts_load();
    if (!physics_init()) {
        *error = "the physics library is not built in double precision";
        return false;
    }
    s->physics = true;
    BikeOptions graphics = {true};
    bike_set_options(&graphics);

    // Slots beyond the rider count stay zero, which is the value left for slots that are not
    // robots.
    int types[RACE_SLOTS] = {};
    for (int i = 0; i < a->riders; i++) types[i] = SLOT_ROBOT;
    RaceOptions options = {};
    options.laps = 3;
    options.skill = 1;
    options.track = a->track.c_str();
    options.reload = true;
    options.update_method = render_update_method();
    // race_reset reports whether the track loaded. Three laps and skill 1 are fixed for every
    // picture.
    s->race = race_reset(types, &options);
    if (!s->race) {
        *error = "can't load track '" + a->track + "'";
        return false;
    }
    // The free camera's position is the fallback view in tool_render when slot 0 has no bike.
    camera_reset(g_race.free_camera);
    // A second on the gate lets the suspension settle (or the time asked for).
    g_race_tick_options.erosion = a->erode;
    // Truncated to whole ticks: 1 second gives TICKS_PER_SECOND steps, and 0 seconds gives none.
    int ticks = (int)(a->seconds * TICKS_PER_SECOND);
    for (int i = 0; i < ticks; i++) race_step();
    s->hud = a->hud;
    if (s->hud) hud_textures_load();
    s->menu = a->menu;
    s->select = a->select;
    if (s->menu >= 0) {
        // What the menus list: tracks, demos and the points series.
        tracklist_build(&g_tracks, 0);
        demolist_build(&g_demos, 0);
        series_load_all(race_track_installed, false);
        settings_set_tracks(g_tracks.count, g_tracks.names, g_tracks.titles);
        settings_select_track(a->track.c_str());
        if (g_series.count > 0) g_race_series.selected = 0;
        // The menu state is reset before the menu opens, and the selected index is set after
        // menu_open so that it overrides the first item.
        menu_reset();
        menu_resolve_keys(s->window);
        menu_open(s->menu);
        g_menu.selected = s->select;
    }
    return true;
}

// The arguments read and the scene opened: -1 to go on, else the exit
// status (the scene closed again).
static int scene_start(int argc, char **argv, bool bench, RenderArgs *a, Scene *s) {
    int status = parse_args(argc, argv, a, bench);
    if (status >= 0) return status;
    std::string error;
    if (scene_open(a, s, &error)) return -1;
    scene_close(s);
    return fail(std::string(bench ? "bench: " : "render: ") + error);
}

// One frame from the camera; with pixels, the frame read back top row first.
static void scene_frame(Scene *s, const Camera *cam, int followed, int mode, std::vector<unsigned char> *pixels) {
    ZolmViewport vp;
    if (!zolm_begin_frame(s->window, &vp)) return;
    view_frame_begin(vp.width, vp.height, cam->fov);
    static WorldScene scene;
    scene_build(&scene);
    // A rider_limit of 0 draws everyone. A positive limit only shortens the count that scene_build
    // produced.
    if (s->rider_limit > 0 && scene.rider_count > s->rider_limit) scene.rider_count = s->rider_limit;
    world_draw(&scene, cam, followed, mode);
    if (s->hud) {
        static HudFrame hud;
        HudInput in = {};
        // With no followed rider, the HUD shows slot 0 if it has a bike, else nobody.
        in.viewed = followed >= 0 ? followed : (g_slots[0].bike ? 0 : -1);
        in.instruments = true;
        // A fixed 60 keeps the HUD's frame-rate reading independent of how fast the headless frame
        // actually ran.
        in.fps = 60;
        hud_build(&in, &hud);
        // The projection is set again before each overlay so the HUD and the menu are drawn with
        // the viewport's size and field of view.
        view_set_projection(vp.width, vp.height, cam->fov);
        hud_draw_frame(&hud);
    }
    if (s->menu >= 0) {
        view_set_projection(vp.width, vp.height, cam->fov);
        menu_draw(vp.width, vp.height);
    }
    if (pixels) {
        // Finishes the frame before reading back, so the pixels hold the completed image.
        view_finish();
        std::vector<unsigned char> rows((size_t)vp.width * vp.height * 3);
        view_read_pixels(vp.width, vp.height, rows.data());
        pixels->resize(rows.size());
        size_t stride = (size_t)vp.width * 3;
        // The rows arrive bottom row first, so output row y takes read row height-1-y. With a
        // height of 600, output row 0 is read row 599, and each row is width*3 RGB bytes.
        for (int y = 0; y < vp.height; y++)
            memcpy(pixels->data() + (size_t)y * stride, rows.data() + (size_t)(vp.height - 1 - y) * stride, stride);
    }
    zolm_swap(s->window);
    // Runs after every frame, drawn or read back, so the next frame uses updated terrain detail
    // and low-detail data.
    terrain_lod_update(&g_terrain, 8000);
    low_detail_refresh(1);
}

// Frames until the ground texture cache has nothing left to render.
static int scene_settle(Scene *s, const Camera *cam, int followed, int mode) {
    int frames = 0, quiet = 0;
    while (frames < 400 && quiet < 3) {
        int before = g_ground_stats.rendered;
        scene_frame(s, cam, followed, mode, nullptr);
        quiet = g_ground_stats.rendered == before ? quiet + 1 : 0;
        frames++;
    }
    return frames;
}

// Orbits the bike in the slot around a point offset from it, at the distance and height taken from
// the third-person settings.
static void chase_camera(int slot, float fov, Camera *cam) {
    float center[3] = {0.0f, 2.52f, 0.52f};
    camera_orbit(g_slots[slot].bike, center, true, true, (float)g_settings.third_person_distance.value,
                 (float)g_settings.third_person_height.value, 0, 10, 5, fov, cam);
}

// The camera is chosen in this order: --camera, then --gate if that slot has a bike, then the
// chase camera behind slot 0, then the free camera facing yaw 0 and pitch 0. Only the first-person
// view falls back to the settings' field of view; the other cameras fall back to 75 degrees.
int tool_render(int argc, char **argv) {
    RenderArgs a;
    Scene s = {};
    int status = scene_start(argc, argv, false, &a, &s);
    if (status >= 0) return status;
    float fov = a.fov > 0 ? a.fov : (float)g_settings.fov.value;
    Camera cam;
    int followed = -1, mode = RIDER_VIEW_OUTSIDE;
    if (a.camera_given) {
        float deg = (float)M_PI / 180.0f;
        // The eye's height is the terrain height at X,Z plus the given Y, so Y is always measured
        // above the ground.
        float eye[3] = {a.camera[0], terrain_height(a.camera[0], a.camera[2]) + a.camera[1], a.camera[2]};
        camera_from_angles(eye, a.camera[3] * deg, a.camera[4] * deg, a.fov > 0 ? a.fov : 75.0f, &cam);
    } else if (a.gate > 0 && g_slots[a.gate - 1].bike) {
        followed = a.gate - 1;
        mode = RIDER_VIEW_FIRST_PERSON;
        first_person_camera(g_slots[followed].bike, (float)g_settings.first_person_height.value,
                            (float)g_settings.first_person_angle.value, fov, &cam);
    } else if (g_slots[0].bike) {
        chase_camera(0, a.fov > 0 ? a.fov : 75.0f, &cam);
    } else {
        float p[3] = {g_race.free_camera[0], g_race.free_camera[1], g_race.free_camera[2]};
        camera_from_angles(p, 0, 0, a.fov > 0 ? a.fov : 75.0f, &cam);
    }
    int frames = scene_settle(&s, &cam, followed, mode);
    std::vector<unsigned char> pixels;
    scene_frame(&s, &cam, followed, mode, &pixels);
    // The statistics are copied now, before scene_close frees what they describe.
    WorldDrawStats w = g_world_stats;
    TerrainDrawStats t = g_terrain_stats;
    // Fails if the last frame could not begin, leaving pixels empty, or if the PNG write fails.
    // The summary below is printed in either case.
    bool ok = !pixels.empty() && png_write_rgba(a.out.c_str(), pixels.data(), a.width, a.height, 3, nullptr);
    printf("%s: %dx%d, %d frames to fill the ground textures; %d ground triangles, %d riders, %d statues, "
           "%d billboards, %d flares\n",
           a.out.c_str(), a.width, a.height, frames, t.triangles, w.riders, w.statues, w.billboards, w.flares);
    scene_close(&s);
    return ok ? 0 : fail("render: can't write " + a.out);
}

// Settles from frame 0's camera, then times every frame of the path. View_finish inside each timed
// span makes the GPU work count. Statistics are summed from the full-field frames only and
// averaged per frame.
int tool_bench_render(int argc, char **argv) {
    RenderArgs a;
    Scene s = {};
    int status = scene_start(argc, argv, true, &a, &s);
    if (status >= 0) return status;
    // The path: a circle of 60 ft around the middle of the starting gate,
    // 6 ft above the ground, looking across the gate.
    float cx = 0, cz = 0;
    // The circle's center is the mean x and z of the gate slots. A track without slots uses the
    // middle of the terrain.
    int n = g_gates.slot_count;
    for (int i = 0; i < n; i++) cx += g_gates.slots[i].x, cz += g_gates.slots[i].z;
    if (n > 0) cx /= n, cz /= n;
    else cx = cz = g_terrain.world_size * 0.5f;
    float fov = (float)g_settings.fov.value;
    auto path = [&](int frame, Camera *cam) {
        // One full turn over the run: with 300 frames, frame 0 puts the eye at (cx, cz+60) and
        // frame 75 puts it at (cx+60, cz).
        float angle = 2.0f * (float)M_PI * frame / a.frames;
        float eye[3] = {cx + 60.0f * std::sin(angle), 0, cz + 60.0f * std::cos(angle)};
        eye[1] = terrain_height(eye[0], eye[2]) + 6.0f;
        float at[3] = {cx, terrain_height(cx, cz) + 3.0f, cz};
        camera_look_at(eye, at, fov, cam);
    };
    Camera cam;
    path(0, &cam);
    int settle = scene_settle(&s, &cam, -1, RIDER_VIEW_OUTSIDE);
    double triangles = 0, textures = 0, billboards = 0, statues = 0, model_triangles = 0, rendered = 0;
    double riders_drawn = 0;
    int rendered_before = g_ground_stats.rendered;
    double seconds = 0, seconds_one = 0;
    for (int f = 0; f < a.frames; f++) {
        path(f, &cam);
        // The same frame with the first rider only, before the whole field.
        if (a.riders > 1) {
            // The limit is reset to 0 before the full-field frame, so only this frame is drawn
            // with the first rider alone.
            s.rider_limit = 1;
            double t = zolm_time_seconds();
            scene_frame(&s, &cam, -1, RIDER_VIEW_OUTSIDE, nullptr);
            view_finish();
            seconds_one += zolm_time_seconds() - t;
            s.rider_limit = 0;
        }
        // The model triangle count is cleared here so the sum holds only the full-field frame's
        // triangles.
        g_model_stats.triangles = 0;
        double t = zolm_time_seconds();
        scene_frame(&s, &cam, -1, RIDER_VIEW_OUTSIDE, nullptr);
        view_finish();
        seconds += zolm_time_seconds() - t;
        triangles += g_terrain_stats.triangles;
        textures += g_terrain_stats.texture_changes;
        billboards += g_world_stats.billboards;
        statues += g_world_stats.statues;
        model_triangles += (double)g_model_stats.triangles;
        riders_drawn += g_world_stats.riders;
    }
    // Ground textures rendered during the timed loop, including those from the single-rider
    // frames.
    rendered = g_ground_stats.rendered - rendered_before;
    double per = 1.0 / a.frames;
    printf("# render benchmark: %s, preset %s, %dx%d, %d riders, %d frames (after %d to fill the ground textures)\n",
           a.track.c_str(), a.preset.c_str(), a.width, a.height, a.riders, a.frames, settle);
    printf("shaders: %s, terrain method %d, ground texture %d texels, finest level %d\n",
           g_render_flags.shaders ? "yes" : "no", g_terrain.update_method, g_terrain.ground_texture_size,
           g_render_flags.ground_finest_level);
    printf("per frame: ground triangles %.0f, ground texture changes %.1f, model triangles %.0f, riders drawn %.1f, "
           "statues %.1f, billboards %.1f, ground textures rendered %.2f\n",
           triangles * per, textures * per, model_triangles * per, riders_drawn * per, statues * per,
           billboards * per, rendered * per);
    // The ratio is the full field's frame time divided by the single rider's, for example 12 ms
    // over 8 ms gives 1.50.
    if (a.riders > 1 && seconds_one > 0)
        printf("frame ms: %d riders %.2f, the first rider alone %.2f; ratio %.2f\n", a.riders,
               1000.0 * seconds / a.frames, 1000.0 * seconds_one / a.frames, seconds / seconds_one);
    printf("seconds: %.3f\n", seconds);
    // Reports 0 rather than dividing by a zero total time.
    printf("fps: %.2f\n", seconds > 0 ? a.frames / seconds : 0.0);
    scene_close(&s);
    return 0;
}
