// View modes, cameras and the view keys of the main loop.
#include "core/game_view.h"

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/camera.h"
#include "core/console_commands.h"
#include "core/loop.h"
#include "core/race.h"
#include "core/scene.h"
#include "core/settings.h"
#include "editor/editor.h"
#include "platform/input.h"
#include "render/rider_draw.h"
#include "render/text.h"
#include "render/view.h"
#include "render/world.h"
#include "track/content.h"

// The name overlay is 25 text lines tall, so the screen middle and the offset under the track
// camera's running order are measured in those lines.
enum { NAME_OVERLAY_LINES = 25 };

// The orbit camera's field of view: the rider view's wide angle makes a bike
// ten feet away look small, so the outside view keeps to at most 75 degrees.
static const float CHASE_MAX_FOV = 75.0f;

// The settings' field of view with a ceiling: a setting of 90 gives 75 here, while 60 stays 60.
static float chase_fov() {
    float fov = (float)g_settings.fov.value;
    return fov < CHASE_MAX_FOV ? fov : CHASE_MAX_FOV;
}

// Key codes for "0" to "9", filled by game_view_resolve_keys; entry i selects track camera i
// through camera_select in game_view_key.
static int s_digit_codes[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
static int s_tab_code = -1;

void game_view_resolve_keys(ZolmWindow *window) {
    // The Tab key code, filled by game_view_resolve_keys; until then it stays -1.
    s_tab_code = zolm_button_code(window, "Tab");
    for (int i = 0; i < 10; i++) {
        char name[2] = {(char)('0' + i), 0};
        s_digit_codes[i] = zolm_button_code(window, name);
    }
}

// Falls back in a fixed order and writes the choice into g_race.viewed, so later calls stay on it.
// For example, if viewed slot 3 has no bike and the leader is slot 5 with a bike, viewed becomes
// 5.
int game_view_followed() {
    int v = g_race.viewed;
    if (v >= 0 && v < RACE_SLOTS && g_slots[v].bike) return v;
    if (g_race.standings_count > 0 && g_slots[g_race.standings[0].slot].bike) {
        g_race.viewed = g_race.standings[0].slot;
        return g_race.viewed;
    }
    // The last resort is the first slot that has a bike, in slot order.
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (g_slots[i].bike) return g_race.viewed = i;
    }
    return -1;
}

bool game_view_local_in_view() {
    int v = game_view_followed();
    return v >= 0 && g_slots[v].kind == RIDER_LOCAL;
}

// With no track loaded the title always shows. Leaving the title goes to the rider view. With
// nobody to follow the free camera shows. While the local rider is followed, only the rider, orbit
// and editor views are kept, so the free camera gives way to the rider view.
void game_view_choose_mode(LoopState *loop) {
    if (!g_track.name[0]) {
        loop->view_mode = VIEW_TITLE;
        return;
    }
    if (loop->view_mode == VIEW_TITLE) loop->view_mode = VIEW_RIDER;
    int v = game_view_followed();
    if (v < 0) {
        loop->view_mode = VIEW_FREE;
    } else if (g_slots[v].kind == RIDER_LOCAL && loop->view_mode != VIEW_RIDER && loop->view_mode != VIEW_ORBIT &&
               loop->view_mode != VIEW_EDITOR) {
        loop->view_mode = VIEW_RIDER;
    }
}

// The free camera's caption: the name of the replayed rider it tracks, at
// the top of the screen while the rider is in front of the camera.
static void tracked_name_draw(const Camera *cam, int slot) {
    if (slot < 0 || !g_cameras.tracking || g_slots[slot].kind != RIDER_REPLAYED || !g_slots[slot].name[0]) return;
    const dReal *p = dBodyGetPosition(g_slots[slot].bike->bodies[BODY_FRAME]);
    // The third row of the camera rotation is its backward axis, so minus the dot product with the
    // offset to the bike is the distance in front; zero or less means the rider is behind the
    // camera.
    const float *back = cam->rotation + 6;
    float ahead = -(back[0] * ((float)p[0] - cam->position[0]) + back[1] * ((float)p[1] - cam->position[1]) +
                    back[2] * ((float)p[2] - cam->position[2]));
    if (ahead <= 0.0f) return;
    overlay_begin(NAME_OVERLAY_LINES);
    // Half the overlay width in line units: with hx 4 and hy 3, 25 * 4 / 6 gives about 16.7.
    float middle = g_view.hx * NAME_OVERLAY_LINES / (2.0f * g_view.hy);
    // Through a track camera the running order takes the top of the screen;
    // the name goes under it.
    float line = g_cameras.current > 0 ? -(float)NAME_OVERLAY_LINES * 3 / 40 : 0.0f;
    text_draw_at(middle, line, 1, TEXT_ALIGN_CENTER, 1, 1, 1, 1, g_slots[slot].name);
    overlay_end();
}

void game_view_draw(LoopState *loop, bool print_orientation, bool hidden_hud) {
    static WorldScene s_scene;   // rebuilt every frame
    int v = game_view_followed();
    if (loop->view_mode != VIEW_TITLE) scene_build(&s_scene);
    // Rider and orbit views without a followed slot fall through to the free camera below.
    switch (loop->view_mode) {
    case VIEW_RIDER:
        if (v >= 0) {
            first_person_view(&s_scene, v, print_orientation, nullptr);
            return;
        }
        break;
    case VIEW_ORBIT:
        if (v >= 0) {
            Camera cam;
            camera_orbit(g_slots[v].bike, loop->chase_center, g_slots[v].kind == RIDER_LOCAL,
                         g_settings.rigid_camera.index == 1, (float)g_settings.third_person_distance.value,
                         (float)g_settings.third_person_height.value, loop->orbit_yaw, loop->orbit_distance,
                         loop->orbit_height, chase_fov(), &cam);
            world_draw(&s_scene, &cam, v, RIDER_VIEW_OUTSIDE);
            return;
        }
        break;
    case VIEW_TITLE:
        title_screen_draw("");
        return;
    case VIEW_EDITOR:
        editor_draw(g_view.width, g_view.height);
        return;
    default:
        break;
    }
    Camera cam;
    // The keyframe camera ("togglekeycam") flies the free view by the tick.
    if (console_keyframe_camera(g_race.tick, &cam)) {
        world_draw(&s_scene, &cam, -1, RIDER_VIEW_OUTSIDE);
        return;
    }
    camera_free_view(&cam);
    // A track camera draws the world itself when it can; otherwise the free camera draws. The name
    // caption always uses the free camera's pose.
    if (!track_camera_view(&s_scene, g_cameras.current)) world_draw(&s_scene, &cam, -1, RIDER_VIEW_OUTSIDE);
    if (!hidden_hud) tracked_name_draw(&cam, v);
}

// Moves the viewed rider one place up (-1) or down (+1) the standings.
static void game_view_step_standings(int step) {
    int v = game_view_followed();
    int place = v >= 0 ? standings_place(v) : -1;
    if (place < 0 || g_race.standings_count <= 0) return;
    // Clamped to the standings: stepping up from first place stays on the leader.
    int next = place + step;
    if (next < 0) next = 0;
    if (next >= g_race.standings_count) next = g_race.standings_count - 1;
    g_race.viewed = g_race.standings[next].slot;
}

// Tab: rider view, orbit camera, (the editor,) free camera, rider view.
void game_view_cycle(LoopState *loop, bool editor_allowed) {
    switch (loop->view_mode) {
    case VIEW_RIDER: loop->view_mode = VIEW_ORBIT; break;
    case VIEW_ORBIT: loop->view_mode = editor_allowed ? VIEW_EDITOR : VIEW_FREE; break;
    case VIEW_EDITOR: loop->view_mode = VIEW_ORBIT; break;
    case VIEW_FREE: loop->view_mode = VIEW_RIDER; break;
    default: break;
    }
}

bool game_view_key(LoopState *loop, uint32_t code, bool editor_allowed) {
    int c = (int)code;
    // On the title screen no key is taken, so the caller can use them all.
    if (loop->view_mode == VIEW_TITLE) return false;
    const KeyBinding *b = g_settings.bindings;
    if (c == b[BIND_PAUSE].code) {
        // Online play never pauses, but the key is still taken.
        if (!loop->online) loop->paused = !loop->paused;
        return true;
    }
    if (c == b[BIND_STEP].code) {
        if (loop->paused && g_track.name[0]) race_step();
        return true;
    }
    if (c == s_tab_code) {
        game_view_cycle(loop, editor_allowed);
        return true;
    }
    for (int i = 0; i < 10; i++) {
        if (c == s_digit_codes[i]) {
            camera_select(i);
            return true;
        }
    }
    if (c == b[BIND_PREV].code || c == b[BIND_NEXT].code) {
        // Inside their own race, players browse other riders only with the spy setting. Spectators
        // of an online race and viewers of other riders always may.
        bool own_race = game_view_local_in_view() && (!g_race.online || g_race.own_place != RACE_NONE);
        if (!own_race || g_settings.spy) game_view_step_standings(c == b[BIND_PREV].code ? -1 : 1);
        return true;
    }
    return false;
}

bool game_view_tick(LoopState *loop, const float *channels) {
    int v = game_view_followed();
    bool local = v >= 0 && g_slots[v].kind == RIDER_LOCAL;
    // True hands the channels to the player's bike: the rider view, or the orbit camera around the
    // local rider. In all other cases the channels steer the orbit or free camera.
    if (loop->view_mode == VIEW_RIDER || (loop->view_mode == VIEW_ORBIT && local)) return true;
    if (loop->view_mode == VIEW_ORBIT) {
        camera_orbit_tick(loop, channels);
    } else if (loop->view_mode == VIEW_FREE) {
        camera_free_tick(channels, v >= 0 ? g_slots[v].bike : nullptr, v >= 0 ? g_slots[v].gates.progress : 0, v);
    }
    return false;
}
