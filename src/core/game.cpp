// The program's entry: plugs every module in (modules_install), finds the
// data, reads the settings and the command line, lists tracks and demos,
// opens the window and audio, makes the physics world, runs the first race
// ("--race" or "--track"; otherwise the title screen shows), then the main
// loop until asked to quit, and takes everything down in a fixed order. One
// thread runs all of it.
//
// The loop's own work is here and nowhere else: draw_frame draws each frame,
// game_key takes each key the bindings left, game_tick runs each tick. A
// module the loop must call (the HUD, the menus, engine sound, the server
// client) is called from those three directly; the comments marked
// "Placeholder" say where each one still to come goes. Every race starts
// through game_start_race.
#include "core/game.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/drivetrain.h"
#include "bike/physics.h"
#include "common/console.h"
#include "common/debug.h"
#include "common/memory.h"
#include "common/mt19937.h"
#include "common/ripemd160.h"
#include "common/version.h"
#include "core/camera.h"
#include "core/console_commands.h"
#include "core/controls.h"
#include "core/game_view.h"
#include "core/hud.h"
#include "core/modules.h"
#include "core/online.h"
#include "core/playback.h"
#include "core/race.h"
#include "core/settings.h"
#include "core/tracklist.h"
#include "editor/editor.h"
#include "files/model.h"
#include "files/texture.h"
#include "files/vfs.h"
#include "net/client.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render/flat_draw.h"
#include "render/ground_cache.h"
#include "render/hud_draw.h"
#include "render/render_setup.h"
#include "render/screenshot.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/view.h"
#include "render/world.h"
#include "replay/demo.h"
#include "replay/series.h"
#include "robots/lines.h"
#include "sound/engine_sound.h"
#include "track/terrain.h"
#include "ui/menu.h"

CommandLine g_cmdline;
LoopState g_loop;
bool g_fixed_files_ok;
RenderParams g_render;
ZolmWindow *g_window;
NavigationKeys g_nav_keys;

static FILE *s_audio_record;            // "--record-audio" file, while open
static bool s_screenshot_wanted;        // the key asked; the next frame saves it
static ZolmAxis *s_cursor_axes[2];      // "cursor-x", "cursor-y"

enum {
    LOG_CONTROL_BYTE = 19,               // a log line starting with it sets the log's flushing
    RECORD_AUDIO_RATE = 88320,
    RECORD_AUDIO_SAMPLES = 690,          // 88320 x one tick
    FIRST_FRAME_RETRIES = 161,
    TERRAIN_LOD_FRAME_BUDGET = 8000,     // work units of the error computation a frame
};

const char *const k_shape_files[7] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// The digest of the seven shape files the default data set ships (made by
// tools/make_shapes.cpp); the data builder's tests fail when the two drift apart.
const char *const k_shape_digest = "5aa1071b7dc16014bf3d2cdf78e952e74f40722a";

// The race the game runs from start-up: the attract race behind the menu
// ("--track") or the New Race menu's race ("--race").
static bool s_racing;
static ControlApplyState s_controls;

static volatile sig_atomic_t s_quit_requested;

static void on_quit_signal(int) { s_quit_requested = 1; }

void game_request_quit() { s_quit_requested = 1; }

bool fixed_files_check(char digest_hex[41]) {
    Ripemd160 r;
    ripemd160_start(&r);
    for (const char *name : k_shape_files) {
        VfsFile *f = vfs_open(name, "rb");
        if (!f) continue;
        unsigned char buf[4096];
        size_t n;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) ripemd160_add(&r, buf, n);
        vfs_close(f);
    }
    uint8_t digest[RIPEMD160_BYTES];
    ripemd160_finish(&r, digest);
    ripemd160_to_hex(digest, digest_hex);
    return strcmp(digest_hex, k_shape_digest) == 0;
}

static bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

// "--help" and "--version" are answered before anything else, so they work
// without game data or a display. Returns the word asked, or none.
static const char *asks_for_help(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) return nullptr;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "--version") == 0) return argv[i];
    }
    return nullptr;
}

static void install_signal_handlers() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

static bool game_next_event(void *, bool until, int32_t seconds, int32_t microseconds, uint32_t *code,
                            bool *pressed) {
    if (!g_window) return false;
    if (until) return zolm_next_event_until(g_window, seconds, microseconds, code, pressed, nullptr, nullptr);
    return zolm_next_event(g_window, code, pressed, nullptr, nullptr);
}

static float game_axis(void *, int handle) { return (float)settings_axis_read(handle); }

// The pointer's position for the editor.
static void cursor_to_editor() {
    if (s_cursor_axes[0] && s_cursor_axes[1])
        editor_pointer(zolm_axis_read(s_cursor_axes[0]), zolm_axis_read(s_cursor_axes[1]));
}

// Every bike seated again on ground the editor may have changed.
static void reseat_bikes() {
    for (RiderSlot &slot : g_slots)
        if (slot.bike) bike_reseat(slot.bike);
}

// Key handling after the bindings took the event: a binding capture, then
// "esc" and the open menu, then the editor's keys (presses and releases)
// in the editor, then the keys of the race and the views.
static void game_key(void *, LoopState *loop, uint32_t code, bool pressed) {
    if (code == ZOLM_CODE_CLOSE) game_request_quit();
    if (loop->view_mode == VIEW_EDITOR && g_menu.menu == MENU_CLOSED && !g_menu.capture &&
        (int)code != g_nav_keys.code[NAV_ESC]) {
        cursor_to_editor();
        if (editor_key(code, pressed)) return;
    }
    if (!pressed) return;
    if (menu_capture_key(g_window, code)) return;
    if ((int)code == g_nav_keys.code[NAV_ESC]) {
        menu_escape();
        return;
    }
    if (g_menu.menu != MENU_CLOSED) {
        // A click acts where the pointer is now, not where the menu last saw
        // it move (it may have moved while no menu was open).
        if (s_cursor_axes[0] && s_cursor_axes[1]) {
            g_menu.cursor_x = zolm_axis_read(s_cursor_axes[0]);
            g_menu.cursor_y = zolm_axis_read(s_cursor_axes[1]);
        }
        menu_key(code);
        return;
    }
    // The console key opens the chat line (not in the editor).
    if ((int)code == g_settings.bindings[BIND_CONSOLE].code && loop->view_mode != VIEW_EDITOR) {
        menu_open(MENU_CHAT);
        return;
    }
    if (loop->view_mode == VIEW_TITLE) return;
    if ((int)code == g_settings.bindings[BIND_SCREENSHOT].code && loop->view_mode != VIEW_EDITOR) {
        s_screenshot_wanted = true;
        return;
    }
    // Rewind and skip move a demo being watched by a second.
    if (s_racing && (int)code == g_settings.bindings[BIND_REWIND].code) {
        playback_seek(-1, g_cmdline.accurate_skip);
        return;
    }
    if (s_racing && (int)code == g_settings.bindings[BIND_SKIP].code) {
        playback_seek(1, g_cmdline.accurate_skip);
        return;
    }
    int before = loop->view_mode;
    game_view_key(loop, code, g_cmdline.editor && g_terrain.heights);
    // Into the editor: opened (or found open on this terrain) at the size of
    // the last frame.
    if (before != VIEW_EDITOR && loop->view_mode == VIEW_EDITOR && !editor_open(g_view.width, g_view.height))
        loop->view_mode = VIEW_FREE;
    if (before == VIEW_EDITOR && loop->view_mode != VIEW_EDITOR) {
        editor_commit();
        reseat_bikes();
    }
}

// The local player's bike, when this computer simulates it; none otherwise.
static BikeState *local_bike() {
    for (RiderSlot &slot : g_slots)
        if (slot.bike && slot.kind == RIDER_LOCAL) return slot.bike;
    return nullptr;
}

// The race part of a tick. With no menu open and the local rider in view,
// the channels go to its bike; then the race step. Offline, a menu open
// over the player's own bike stops the race where it stands (behind the
// attract race's menu, and online, the race goes on). Until a track is
// loaded the game stays on the title screen, where no race step runs. In
// the orbit camera on someone else and in the free camera the channels move
// the camera, and the player's bike (if any) gets none.
static void run_tick(LoopState *loop) {
    if (!s_racing) return;
    // In the editor its tick runs in place of the race's offline; online the
    // race goes on.
    if (loop->view_mode == VIEW_EDITOR) {
        cursor_to_editor();
        editor_tick();
        if (!g_race.online) return;
    }
    bool menu_open = g_menu.menu != MENU_CLOSED;
    if (menu_open && !g_race.online && game_view_local_in_view()) return;
    static const float k_no_channels[CHANNEL_COUNT] = {};
    const float *channels = menu_open ? k_no_channels : loop->channels;
    bool player_in_view = game_view_tick(loop, channels);
    const float *to_bike = player_in_view ? channels : k_no_channels;
    // Backing up in a time trial gives the attempt up.
    if (player_in_view && g_race.time_trial && g_settings.time_trial_abort.index == 1 &&
        channels[CHANNEL_BACK_UP] > 0.5f)
        time_trial_restart();
    const BikeSetup *setup = &g_settings.setup;
    BikeState *bike = local_bike();
    if (bike)
        controls_apply(bike, to_bike, setup->reverse_steering.index == 1, setup->sticky_dab.index == 1, &s_controls);
    if (!loop->paused) race_step();
}

static int s_device_serial;   // zolm_device_serial when the pad defaults were last looked at

static void game_tick(void *, LoopState *loop) {
    online_tick();
    // A binding capture watches its axes; a finished one changes the rows.
    menu_capture_axes();
    if (g_menu.bindings_changed) {
        g_menu.bindings_changed = false;
        settings_pad_defaults_adopt();   // what the player sees now is what he keeps
        settings_bindings_to_rows(loop->bindings, CONTROL_BINDINGS);
    }
    // A pad plugged in or unplugged: its default bindings come or go.
    int serial = zolm_device_serial(g_window);
    if (serial != s_device_serial) {
        s_device_serial = serial;
        settings_pad_defaults(g_window, loop->bindings, CONTROL_BINDINGS);
    }
    if (g_menu.quit) loop->quit = true;
    // The menus changed the setup: the player's bike takes it once it is at
    // rest (the mechanic refuses a moving bike and says so).
    BikeState *bike = local_bike();
    if (g_menu.setup_pending && bike &&
        bike_apply_setup(bike, &g_settings.setup, g_race.tick * TICK, !online_no_arcade()))
        g_menu.setup_pending = false;
    if (!bike) g_menu.setup_pending = false;
    run_tick(loop);
    if (s_audio_record) {
        const int16_t *block = zolm_audio_mix();
        if (block && fwrite(block, sizeof *block, RECORD_AUDIO_SAMPLES, s_audio_record) != RECORD_AUDIO_SAMPLES) {
            zolm_log("Can't write the audio recording; recording stopped\n");
            fclose(s_audio_record);
            s_audio_record = nullptr;
        }
    }
    // The next tick's keys act on the menus again.
    menu_tick_begin();
}

// Shown over the title picture while a track loads or a race resets.
static void loading_message(const char *text) {
    ZolmViewport vp;
    if (!g_window || !zolm_begin_frame(g_window, &vp)) return;
    view_frame_begin(vp.width, vp.height, (float)g_settings.fov.value);
    title_screen_draw(text);
    zolm_swap(g_window);
}

// Frames a second, counted over each second of wall time.
static int frames_per_second() {
    static double since = 0;
    static int frames = 0, fps = 0;
    double now = zolm_time_seconds();
    frames++;
    if (now - since >= 1) {
        fps = since > 0 ? (int)lround(frames / (now - since)) : 0;
        since = now;
        frames = 0;
    }
    return fps;
}

// The HUD over the rider and orbit views (instruments, map, title card),
// the results, statistics and messages over every view, and the running
// order through a track camera.
static void hud_frame_draw() {
    static HudFrame s_hud;   // rebuilt every frame
    HudInput in = {};
    in.viewed = game_view_followed();
    in.instruments = g_loop.view_mode == VIEW_RIDER || g_loop.view_mode == VIEW_ORBIT;
    in.ticker = g_loop.view_mode == VIEW_FREE && g_cameras.current > 0 &&
                !(g_console_state.keycam && g_console_state.key_count > 0);
    in.game_clock = g_loop.game_clock;
    in.fps = frames_per_second();
    in.draw_fps = g_settings.draw_fps != 0;
    in.draw_time = g_settings.draw_time != 0;
    if (g_settings.draw_ping != 0 && net_connected() && g_net.newest_tick >= 0) {
        in.draw_ping = true;
        in.ping_ms = (int)((int64_t)g_net.ping * 1000 / TICKS_PER_SECOND);
        in.offset_ms = (int)((g_net.newest_tick - g_race.tick) * 1000 / TICKS_PER_SECOND);
    }
    in.draw_render_stats = g_cmdline.has_draw_render_stats && g_cmdline.draw_render_stats != 0;
    in.dabbing = g_settings.setup.sticky_dab.index == 1 && s_controls.sticky_dab;
    hud_build(&in, &s_hud);
    hud_draw_frame(&s_hud);
}

// One frame's drawing between begin-frame and swap. False when the swap
// failed, which ends the loop.
static bool draw_frame() {
    ZolmViewport vp;
    if (!zolm_begin_frame(g_window, &vp)) {
        // Minimised, hidden or busy: try again a little later.
        zolm_sleep_seconds(1.0 / 16.0);
        return true;
    }
    if (g_settings.video_mode.index == 1) {
        g_settings.xres = vp.width;
        g_settings.yres = vp.height;
    }
    view_frame_begin(vp.width, vp.height, (float)g_settings.fov.value);
    game_view_draw(&g_loop, g_cmdline.print_orientation, g_cmdline.hidden_hud);
    view_set_projection(vp.width, vp.height, (float)g_settings.fov.value);
    // A menu over the race covers it: the instruments under it would only
    // show through its text (the pitboard is white).
    if (!g_cmdline.hidden_hud && s_racing && g_loop.view_mode != VIEW_TITLE && g_loop.view_mode != VIEW_EDITOR &&
        g_menu.menu == MENU_CLOSED)
        hud_frame_draw();
    if (g_cmdline.record_video && !g_loop.paused && g_loop.view_mode != VIEW_TITLE)
        screenshot_write_ppm(vp.width, vp.height, stdout);
    if (g_loop.paused && !g_cmdline.hidden_pause) {
        overlay_begin(30);
        text_draw_at(0, -1, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, "Paused");
        overlay_end();
    }
    // Riding on a server without a place in its race: the warm-up.
    if (s_racing && g_race.online && net_connected() && g_race.own_place == RACE_NONE && local_bike()) {
        overlay_begin(30);
        text_draw_at(0, -28, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, "Warmup mode - collisions disabled");
        overlay_end();
    }
    menu_draw(vp.width, vp.height);
    if (s_screenshot_wanted) {
        s_screenshot_wanted = false;
        screenshot_save(vp.width, vp.height);
    }
    if (g_cmdline.glfinish) view_finish();
    return zolm_swap(g_window);
}

// Frame step 3: each rider's engine heard from the camera of the frame
// drawn. The base volume follows the menus, pause and the editor; riders
// other than the viewed one are scaled by "comp_volume"; ghosts are silent.
static void engine_sounds_update() {
    if (!s_racing) return;
    bool riding = local_bike() != nullptr;
    float base = loop_engine_base_volume(g_menu.menu != MENU_CLOSED, riding, g_loop.paused,
                                         g_loop.view_mode == VIEW_EDITOR);
    int viewed = game_view_followed();
    const Camera *cam = &g_world_camera;
    for (int i = 0; i < RACE_SLOTS; i++) {
        RiderSlot *slot = &g_slots[i];
        if (!slot->bike || !slot->sound) continue;
        EngineSoundInput in = {};
        in.volume = base * (float)g_settings.volume.value * 0.1f;
        if (i != viewed) in.volume *= (float)g_settings.comp_volume.value * 0.1f;
        if (rider_is_ghost(i)) in.volume = 0;
        in.rpm = bike_engine_rpm(slot->bike);
        in.torque = engine_torque(slot->bike);
        dBodyID frame = bike_frame_body(slot->bike);
        const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
        for (int k = 0; k < 3; k++) {
            in.position[k] = (float)p[k];
            in.velocity[k] = (float)v[k];
            in.camera[k] = cam->position[k];
            in.camera_velocity[k] = cam->velocity[k];
            in.camera_right[k] = cam->rotation[k];
        }
        engine_sound_update(slot->sound, &in);
    }
}

// Frame step 5: the cursor axes. While a menu is open (and no binding is
// being captured), a move selects the item under the cursor, or with the
// left button held drags a slider. The first joystick's pad is looked up
// again each frame a menu is open, since it may be plugged in any time.
static void cursor_to_menu() {
    static int last_x = -1, last_y = -1;
    if (!s_cursor_axes[0] || !s_cursor_axes[1]) return;
    int x = zolm_axis_read(s_cursor_axes[0]), y = zolm_axis_read(s_cursor_axes[1]);
    if (g_menu.menu == MENU_CLOSED) {
        last_x = x;
        last_y = y;
        return;
    }
    menu_resolve_pad(g_window);
    if (x == last_x && y == last_y) return;
    last_x = x;
    last_y = y;
    if (g_menu.capture) return;
    if (g_loop.mouse_held) menu_drag(x, y);
    else menu_hover(x, y);
}

// The game's work the loop's timing code calls for each event and tick.
static const LoopHooks k_game_loop_hooks = {nullptr, game_next_event, game_key, game_axis, game_tick};

// When the leader has finished: every slot type moves one slot on (the last
// to the first) and a race with the New Race settings starts.
static void warp_restart() {
    if (g_race.standings_count == 0 || !g_slots[g_race.standings[0].slot].gates.finished) return;
    int types[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++) types[(i + 1) % RACE_SLOTS] = g_slots[i].slot_type;
    RaceOptions options = {};
    options.record = g_settings.record.index == 1;
    options.race_ticks = (int32_t)(g_settings.minutes.value * 60 * TICKS_PER_SECOND);
    options.laps = (int)g_settings.laps.value;
    options.skill = g_settings.skill.index;
    game_start_race(types, &options, nullptr);
}

static void main_loop() {
    g_loop.last_time = zolm_time_seconds();
    // This line reaches the disk at once, with what a race start left
    // buffered before it (a race logs in blocks while it runs).
    zolm_log("%cFLUSH", LOG_CONTROL_BYTE);
    zolm_log("Entering the main loop\n");
    if (s_racing) zolm_log("%cNOFLUSH", LOG_CONTROL_BYTE);
    while (!g_loop.quit) {
        if (s_quit_requested) {
            zolm_log("Quit requested\n");
            g_loop.quit = true;
            break;
        }
        // 1. View mode: with no track loaded the title screen shows.
        game_view_choose_mode(&g_loop);
        // 2. Drawing between begin-frame and swap.
        if (!draw_frame()) {
            zolm_log("Swap failed\n");
            break;
        }
        // 3. Every engine's sound from the camera just drawn (the audio
        //    device mixes on its own thread; a recording mixes per tick).
        engine_sounds_update();
        // 4. Timing.
        double now;
        double w = loop_frame_advance(&g_loop, &k_system_clock, &now);
        // Online the race keeps pace with the server's clock: a little
        // faster when behind it, slower when ahead.
        g_loop.online = g_race.online && net_connected();
        if (g_loop.online && g_net.net_tick > 0)
            g_loop.target_time += loop_online_scale(w, g_net.net_tick, g_race.tick, g_race.start_tick) - w;
        // Animated pictures run on the race's steps (the flaggers start theirs
        // at a race tick); without a race, on the loop's.
        textures_update(s_racing ? g_race.tick : g_loop.ticks_run);
        console_set_clock(g_loop.game_clock);
        // 5. The cursor over an open menu: a move selects the item under
        //    it, a move with the button held drags.
        cursor_to_menu();
        // 6. The ticks due.
        loop_run_ticks(&g_loop, now, &k_game_loop_hooks);
        // 7. "--warp": a finished race starts again at once, the grid turned
        //    by one gate.
        if (g_loop.warp && s_racing && !g_race.online) warp_restart();
        // 8. Per-frame terrain work and console expiry, unless on the title screen.
        if (g_loop.view_mode != VIEW_TITLE) {
            terrain_lod_update(&g_terrain, TERRAIN_LOD_FRAME_BUDGET);
            low_detail_refresh(1);
            console_expire(g_loop.game_clock);
        }
    }
}

// The log line of a race start: how many ride and where the player is.
static void log_race_start(const char *kind) {
    if (!s_racing) {
        zolm_log("%s on %s: the track did not load\n", kind, settings_track_dir());
        return;
    }
    int riders = 0, local = -1;
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!g_slots[i].bike) continue;
        riders++;
        if (g_slots[i].kind == RIDER_LOCAL && local < 0) local = i;
    }
    if (local >= 0) {
        zolm_log("%s on %s: started, %d riders, the player in gate %d\n", kind, settings_track_dir(), riders,
                 local + 1);
    } else {
        // Every gate empty: the race puts a robot in the first one.
        int v = g_race.viewed;
        const char *number = v >= 0 && v < RACE_SLOTS && g_slots[v].bike ? g_slots[v].number : "";
        zolm_log("%s on %s: started, %d riders, the player watching #%s in gate %d\n", kind, settings_track_dir(),
                 riders, number, v + 1);
    }
}

void game_setup_changed() { g_menu.setup_pending = true; }

bool game_start_race(const int *slot_types, const RaceOptions *options, const char *kind) {
    // A race of our own leaves the race server first.
    if (!options->server) online_stop();
    RaceOptions o = *options;
    // "forcereload": this reset loads the track again.
    if (g_console_state.force_reload) o.reload = true;
    g_console_state.force_reload = false;
    o.update_method = render_update_method();
    game_settings_follow();
    s_racing = race_reset(slot_types, &o);
    if (s_racing) camera_reset(g_race.free_camera);
    // Without a track the title picture shows again.
    if (!s_racing) console_message("Can't load track %s", settings_track_dir());
    if (kind) log_race_start(kind);
    return s_racing;
}

bool game_start_series(int index, bool scored) {
    if (index < 0 || index >= g_series.count) return false;
    RaceOptions options = {};
    options.record = g_settings.record.index == 1;
    options.update_method = render_update_method();
    game_settings_follow();
    s_racing = race_series_start(index, &options, scored);
    if (s_racing) camera_reset(g_race.free_camera);
    const Series *series = &g_series.series[index];
    if (!s_racing) console_message("Can't start the next event of %s", series->name);
    zolm_log("Series %s%s: %s\n", series->name, scored ? "" : " (practice)",
             s_racing ? series->events[g_race_series.event].name : "every event is done, or the track did not load");
    return s_racing;
}

void game_settings_follow() {
    g_render.roost_budget = g_cmdline.has_roost_frequency ? g_cmdline.roost_frequency : (int)g_settings.roost_density.value;
    g_race_tick_options.roost_frequency = g_render.roost_budget;
    g_race_tick_options.erosion = g_cmdline.has_erode ? g_cmdline.erode : 0;
    g_model_options.reflections = g_settings.reflections.index == 1;
}

// Start-up steps 21-22: the slots empty and, with "--track", a robot alone
// in gate 1 behind the menu. A demo file given plays with every slot empty
// ("Playback Only"), or with "--race-against" the player in the first
// "Human" gate (gate 1 if none) among its riders, recording as the settings
// say. "--time-trial" starts a time trial on the start track; "--race"
// starts what the New Race menu's "Start" starts: the 40 gates of the
// settings with their record, minutes, laps and skill; "--series" the next
// event of a points series.
static void first_race_reset() {
    int types[RACE_SLOTS] = {};
    RaceOptions options = {};
    options.skill = g_settings.skill.index;
    const int *slot_types = types;
    const char *kind = "Attract race";
    if (g_cmdline.demo[0]) {
        options.playback = true;
        options.demo = g_cmdline.demo;
        options.laps = 10;
        if (g_cmdline.race_against) {
            int human = 0;
            for (int i = SETTINGS_GATES - 1; i >= 0; i--) {
                if (g_settings.slots[i].index == SLOT_HUMAN) human = i;
            }
            types[human] = SLOT_HUMAN;
            options.record = g_settings.record.index == 1;
        }
        game_start_race(types, &options, nullptr);
        log_race_start(demo_playing() ? "Demo" : "Demo (not played)");
        return;
    } else if (g_cmdline.time_trial) {
        slot_types = nullptr;
        options.laps = 1000;
        kind = "Time trial";
    } else if (g_cmdline.series[0]) {
        int index = series_find(g_cmdline.series);
        if (index < 0) {
            zolm_log("No points series \"%s\"\n", g_cmdline.series);
            return;
        }
        game_start_series(index, true);
        return;
    } else if (g_cmdline.race) {
        race_slot_types_from_settings(types);
        options.record = g_settings.record.index == 1;
        options.race_ticks = (int32_t)(g_settings.minutes.value * 60 * TICKS_PER_SECOND);
        options.laps = (int)g_settings.laps.value;
        kind = "Race";
    } else if (g_cmdline.track[0]) {
        types[0] = SLOT_ROBOT;
        options.laps = 1000;
    } else {
        return;
    }
    game_start_race(slot_types, &options, kind);
}

// Closes audio and the window on the way out of an out-of-memory exit.
static void close_devices() {
    if (zolm_audio_is_open()) zolm_audio_close();
    if (g_window) zolm_close_gl_window(g_window);
    g_window = nullptr;
}

void game_install() {
    g_race_hooks.message = loading_message;
    g_memory_hooks.shutdown = close_devices;
}

static void shut_down() {
    // The server is told first. Then the result of a series event under
    // way is stored, the robot lines are saved (with
    // "--learn"); then the demos, the bikes and the track (race_free), the
    // shapes and the physics world.
    online_stop();
    race_series_store();
    lines_save();
    race_free();
    s_racing = false;
    shapes_free();
    physics_shutdown();
    // Axes, audio and its recording, GL objects, the window.
    menu_capture_end();
    settings_release_bindings();
    for (ZolmAxis *&axis : s_cursor_axes) {
        if (axis) zolm_axis_close(axis);
        axis = nullptr;
    }
    if (zolm_audio_is_open()) zolm_audio_close();
    if (s_audio_record) fclose(s_audio_record);
    s_audio_record = nullptr;
    editor_close();
    if (g_window) {
        flat_picture_free();
        ground_cache_free();
        models_free();
        shaders_delete();
        fonts_free();
        textures_free();
        zolm_close_gl_window(g_window);
    }
    g_window = nullptr;
    menu_set_window(nullptr);
    if (g_debug_level) {
        zolm_log("Frame times (below 1, 2, 4, 8, 16, 32, 64 ticks, longer): %d %d %d %d %d %d %d %d\n",
                 g_loop.histogram[0], g_loop.histogram[1], g_loop.histogram[2], g_loop.histogram[3],
                 g_loop.histogram[4], g_loop.histogram[5], g_loop.histogram[6], g_loop.histogram[7]);
        zolm_log("Frame advance %.4f s shortest, %.4f s longest; %lld ticks\n", g_loop.shortest_frame,
                 g_loop.longest_frame, (long long)g_loop.ticks_run);
    }
    engine_sound_shutdown();
    namelist_free(&g_demos);
    series_free();
    namelist_free(&g_tracks);
    // The settings last (the model cache went with the window).
    if (!settings_save()) {
        zolm_log("Can't save the settings\n");
        fprintf(stderr, "quorvin: the settings could not be saved; the changes of this game are lost\n");
    }
    settings_free();
    zolm_log("Shut down\n");
    zolm_log(nullptr);
}

// Resolves the fixed navigation keys the menus use.
static void resolve_navigation_keys() {
    static const char *const names[NAV_KEY_COUNT] = {
        "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
        "cursor-left", "cursor-right", "page up", "page down",
    };
    for (int i = 0; i < NAV_KEY_COUNT; i++) g_nav_keys.code[i] = zolm_button_code(g_window, names[i]);
    g_loop.mouse_left_code = g_nav_keys.code[NAV_CURSOR_LEFT];
}

// Start-up steps 14-19: window, audio, first frame, GL state, bindings.
// False when the game must go straight to shut-down; *status is then the
// exit status.
static bool open_window_and_devices(int *status) {
    // 14. The window in the configured video mode.
    int width = 0, height = 0, flags = g_cmdline.depth & 0xff;
    if (g_settings.video_mode.index == 1) {
        width = g_settings.xres;
        height = g_settings.yres;
    } else {
        settings_video_mode_size(&width, &height);
        flags |= ZOLM_FULLSCREEN;
    }
    g_window = zolm_open_gl_window("Quorvin", width, height, flags, 0, g_cmdline.zdepth, 0, 0);
    if (!g_window) {
        zolm_message_box("Problem starting Quorvin", "Can't open the window (%s)\n", zolm_last_error());
        *status = 1;
        return false;
    }

    // 15. Audio: rendered into a file, played, or nothing at all.
    if (g_cmdline.record_audio[0]) {
        s_audio_record = fopen(g_cmdline.record_audio, "wb");
        if (!s_audio_record) {
            zolm_message_box("Problem starting Quorvin", "Can't write \"%s\"\n", g_cmdline.record_audio);
        } else if (!zolm_audio_open_readback(g_window, RECORD_AUDIO_RATE, RECORD_AUDIO_SAMPLES)) {
            fclose(s_audio_record);
            s_audio_record = nullptr;
        }
    } else if (!g_cmdline.nosound) {
        if (!zolm_audio_open(g_window)) zolm_log("No sound\n");
    }

    // 16. The first frame; about ten seconds at most.
    ZolmViewport vp;
    int tries = 0;
    while (!zolm_begin_frame(g_window, &vp)) {
        if (++tries > FIRST_FRAME_RETRIES || s_quit_requested) {
            zolm_log("No frame to draw into; giving up\n");
            *status = 0;
            return false;
        }
        zolm_sleep_seconds(1.0 / 16.0);
    }

    // 17. GL strings and extensions; which drawing paths this run takes.
    render_probe();
    render_setup(&g_render, g_cmdline.novertexarrays, g_debug_level);

    // 18. GL state, the fonts, the HUD pictures and the title, then the
    //     first frame ends.
    render_initial_state(g_cmdline.fugly);
    fonts_load();
    hud_textures_load();
    if (!title_screen_load()) zolm_log("Can't load title.png\n");
    if (!zolm_swap(g_window)) {
        zolm_log("Swap failed\n");
        *status = 0;
        return false;
    }

    // 19. Cursor axes, every key binding, the navigation keys.
    s_cursor_axes[0] = zolm_axis_open(g_window, "cursor-x");
    s_cursor_axes[1] = zolm_axis_open(g_window, "cursor-y");
    settings_resolve_bindings(g_window, g_loop.bindings, CONTROL_BINDINGS);
    settings_pad_defaults(g_window, g_loop.bindings, CONTROL_BINDINGS);
    s_device_serial = zolm_device_serial(g_window);
    resolve_navigation_keys();
    game_view_resolve_keys(g_window);
    editor_resolve_keys(g_window);
    menu_set_window(g_window);
    menu_resolve_keys(g_window);
    return true;
}

int game_main(int argc, char **argv) {
    if (const char *asked = asks_for_help(argc, argv)) {
        if (strcmp(asked, "--version") == 0) printf("quorvin %s\n", QV_VERSION);
        else cmdline_usage(stdout);
        return 0;
    }
    install_signal_handlers();

    // 1. Every module's hooks, the control table, the console ring.
    modules_install();
    loop_init(&g_loop, 0.0);
    menu_reset();
    console_clear();
    console_reset();
    cmdline_defaults(&g_cmdline);

    // 2. Game data and the log in the home directory.
    if (!vfs_find_game_data()) {
        zolm_message_box("Problem starting Quorvin", "Can't find game data\n");
        zolm_log(nullptr);
        return 0;
    }

    // 3. Fixed-file check of the physics shapes (reported to race servers).
    char shape_digest[41];
    g_fixed_files_ok = fixed_files_check(shape_digest);
    if (!g_fixed_files_ok) zolm_log("Shape files digest %s differs from the shipped one\n", shape_digest);

    // 4. The video-mode list and the processor probe. (The server history
    //    starts empty with the defaults below, before the settings file.)
    settings_video_modes(zolm_display_modes());
    g_cmdline.mmx = cpu_has_mmx();
    if (!g_cmdline.mmx) zolm_log("This CPU does not have MMX!\n");

    // 5-6. Defaults, the stability and "Compatibility" presets, gear lists.
    settings_init_defaults();

    // 7. "@config", and whether it can be written back: a player whose
    //    changes will be lost hears so now, not after playing.
    settings_load();
    g_console.max_shown = g_settings.message_lines;
    if (!settings_probe_save()) {
        fprintf(stderr, "quorvin: the home directory takes no files: settings will not be saved\n");
        console_message("Settings can't be saved here: changes will be lost when the game ends\n");
    }

    // 8. Renderer parameters from the settings, then the command line.
    settings_derive_render(&g_render);
    CmdlineResult parsed = cmdline_parse(&g_cmdline, argc, argv, stdout, stderr);
    if (parsed != CMDLINE_RUN) {
        settings_free();
        zolm_log(nullptr);
        return parsed == CMDLINE_EXIT_OK ? 0 : 1;
    }
    settings_apply_options(&g_render, &g_cmdline);
    g_debug_level = g_cmdline.debug;
    g_lines.learning = g_cmdline.learn;
    if (g_cmdline.open_home) {
        if (!vfs_open_home_folder()) zolm_log("Can't open the home directory\n");
        settings_free();
        zolm_log(nullptr);
        return 0;
    }
    memcpy(g_loop.chase_center, g_cmdline.chase_center, sizeof g_loop.chase_center);
    g_loop.warp = g_cmdline.warp;
    g_loop.lock_period = g_cmdline.lock_fps > 0.0f ? 1.0 / g_cmdline.lock_fps : 0.0;

    // 9. A server address overrides "--track".
    if (g_cmdline.connect[0]) g_cmdline.track[0] = 0;

    // 10. Tracks.
    if (tracklist_build(&g_tracks, g_debug_level) == 0) {
        fprintf(stderr, "No tracks found\n");
        zolm_log("No tracks found\n");
        settings_free();
        zolm_log(nullptr);
        return 1;
    }
    // 11. Demos.
    demolist_build(&g_demos, g_debug_level);
    // 12. The points series with their standings.
    series_load_all(race_track_installed, g_debug_level > 0);

    // 13. The start track: "--track", else the settings' track.
    settings_set_tracks(g_tracks.count, g_tracks.names, g_tracks.titles);
    // A track that is not installed is said so and nothing else: the saved
    //    choice stays, and no attract race starts on some other track.
    if (g_cmdline.track[0] && !settings_select_track(g_cmdline.track)) {
        fprintf(stderr, "quorvin: track '%s' is not installed\n", g_cmdline.track);
        console_message("Track '%.100s' is not installed\n", g_cmdline.track);
        g_cmdline.track[0] = 0;
    }
    zolm_log("%d tracks, %d demos, %d points series; start track %s\n", g_tracks.count, g_demos.count, g_series.count,
             settings_track_dir());

    // 14-19. Window, audio, the first frame, GL state, bindings.
    int status = 0;
    if (open_window_and_devices(&status)) {
        // 20. Physics world. Bikes load their models and textures from
        //     now on, since the GL is up.
        // 21-22. The demo file given, the rider slots and the first race reset.
        // 23. The main menu, unless connecting to a server or started
        //     straight into a race of the player's own.
        if (!physics_init()) {
            zolm_message_box("Quorvin", "The physics library on this machine is not built in double precision.");
            status = 1;
        } else {
            BikeOptions bikes = {true};
            bike_set_options(&bikes);
            mt_seed(&g_random, 0);
            online_start();
            first_race_reset();
            bool quick_start = g_cmdline.race || g_cmdline.time_trial || g_cmdline.series[0] ||
                               (g_cmdline.demo[0] && g_cmdline.race_against);
            if (!g_cmdline.connect[0] && !quick_start) menu_open(MENU_MAIN);
            main_loop();
        }
    }
    shut_down();
    return status;
}
