/*
 * Turns each entered console line into either rate-limited chat for the server or a slash command.
 * console_line copies at most CONSOLE_LINE_MAX characters. A leading '/' or '\' then sends the
 * rest to command, which tries each word in turn and hands off to small helpers that change
 * settings, toggle HUD values, rename the demo being recorded or print diagnostics. Keyframes stay
 * sorted by tick in g_console_state. add_key captures the free camera rig with the camangle aim,
 * and console_keyframe_camera interpolates between neighbouring keys for a given tick.
 */
#include "core/console_commands.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "common/console.h"
#include "common/setting.h"
#include "common/tick.h"
#include "core/camera.h"
#include "core/cmdline.h"
#include "core/game.h"
#include "core/game_view.h"
#include "core/hud.h"
#include "core/race.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "net/client.h"
#include "net/file_transfer.h"
#include "render/world.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "sound/engine_sound.h"

// Zeroed by console_reset, so the keyframe camera starts off, with no keyframes and no pending
// reload.
ConsoleState g_console_state;

static const float k_pi = 3.14159265358979f;
static double s_last_chat = -1;   // the game clock of the last accepted chat line; below 0 none

// Must run before the first line. s_last_chat is outside g_console_state, so the memset alone
// would leave the previous chat time and the two-second guard armed.
void console_reset() {
    memset(&g_console_state, 0, sizeof g_console_state);
    s_last_chat = -1;
}

// --- numbers and names ---------------------------------------------------------------

// Reads numbers as scanf would into the given variables, which keep their
// values when a number is missing or does not parse. The count read.
static int read_floats(const char *text, float *out, int count) {
    int n = 0;
    const char *p = text;
    // Stops at the first text strtod cannot read, or at an infinity or NaN. With count 3, "1 x 3"
    // stores only 1 and returns 1, and the caller's defaults keep the other slots.
    for (; n < count; n++) {
        char *end = nullptr;
        double v = strtod(p, &end);
        if (end == p || !std::isfinite(v)) break;
        out[n] = (float)v;
        p = end;
    }
    return n;
}

static bool read_int(const char *text, int *out) {
    char *end = nullptr;
    // Base 10, and trailing text after the digits is ignored, so "12abc" reads 12. If there are no
    // digits or the value is beyond plus or minus one billion, it returns false and *out is left
    // untouched.
    long v = strtol(text, &end, 10);
    if (end == text || v < -1000000000L || v > 1000000000L) return false;
    *out = (int)v;
    return true;
}

static void toggle(bool *flag, const char *name) {
    *flag = !*flag;
    console_message("%.60s %s\n", name, *flag ? "ON" : "OFF");
}

static void toggle_int(int *flag, const char *name) {
    *flag = *flag ? 0 : 1;
    console_message("%.60s %s\n", name, *flag ? "ON" : "OFF");
}

// --- the keyframe camera -------------------------------------------------------------

// A camera's rotation rows (right, up, back) as a unit quaternion and back.
static void quat_from_rows(const float m[9], float q[4]) {
    // Takes the branch whose square-root argument is largest, which keeps s away from zero. For
    // identity rows the trace is 3, s is 4, and q comes out (1, 0, 0, 0) in the w, x, y, z order
    // Keyframe.rotation uses.
    float trace = m[0] + m[4] + m[8];
    if (trace > 0) {
        float s = sqrtf(trace + 1.0f) * 2;
        q[0] = 0.25f * s;
        q[1] = (m[7] - m[5]) / s;
        q[2] = (m[2] - m[6]) / s;
        q[3] = (m[3] - m[1]) / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        float s = sqrtf(1.0f + m[0] - m[4] - m[8]) * 2;
        q[0] = (m[7] - m[5]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[1] + m[3]) / s;
        q[3] = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        float s = sqrtf(1.0f + m[4] - m[0] - m[8]) * 2;
        q[0] = (m[2] - m[6]) / s;
        q[1] = (m[1] + m[3]) / s;
        q[2] = 0.25f * s;
        q[3] = (m[5] + m[7]) / s;
    } else {
        float s = sqrtf(1.0f + m[8] - m[0] - m[4]) * 2;
        q[0] = (m[3] - m[1]) / s;
        q[1] = (m[2] + m[6]) / s;
        q[2] = (m[5] + m[7]) / s;
        q[3] = 0.25f * s;
    }
}

// Expects a unit quaternion; console_keyframe_camera normalizes before calling. m[3*r+c] is row r,
// column c, the same indexing quat_from_rows reads.
static void rows_from_quat(const float q[4], float m[9]) {
    float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

bool console_keyframe_add(const float position[3], const float rotation[4], float fov, int32_t tick) {
    ConsoleState *c = &g_console_state;
    // When the list is full nothing changes, and the caller reports it.
    if (c->key_count >= CONSOLE_KEYFRAMES_MAX) return false;
    int at = c->key_count;
    // This is an insertion step that shifts later keys up one slot until the new tick fits. With
    // ticks 10 and 20, adding 15 moves 20 into slot 2 and writes slot 1.
    while (at > 0 && c->keys[at - 1].tick > tick) {
        c->keys[at] = c->keys[at - 1];
        at--;
    }
    Keyframe *k = &c->keys[at];
    memcpy(k->position, position, sizeof k->position);
    memcpy(k->rotation, rotation, sizeof k->rotation);
    k->fov = fov;
    k->tick = tick;
    c->key_count++;
    return true;
}

bool console_keyframe_camera(int32_t tick, Camera *out) {
    const ConsoleState *c = &g_console_state;
    if (!c->keycam || c->key_count == 0) return false;
    int b = 0;
    while (b < c->key_count && c->keys[b].tick <= tick) b++;
    Keyframe k;
    if (b == 0 || b == c->key_count) {
        // Outside the keyframes' range: the nearest end held.
        k = c->keys[b == 0 ? 0 : c->key_count - 1];
    } else {
        const Keyframe &ka = c->keys[b - 1], &kb = c->keys[b];
        float f = kb.tick == ka.tick ? 0.0f : (float)(tick - ka.tick) / (float)(kb.tick - ka.tick);
        // The clamp keeps f within 0 to 1 whatever float rounding gives.
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        for (int i = 0; i < 3; i++) k.position[i] = ka.position[i] + f * (kb.position[i] - ka.position[i]);
        // The short way round: a quaternion and its negation are the same turn.
        float dot = 0, qa[4];
        for (int i = 0; i < 4; i++) dot += ka.rotation[i] * kb.rotation[i];
        for (int i = 0; i < 4; i++) qa[i] = dot < 0 ? -ka.rotation[i] : ka.rotation[i];
        // This blends the quaternions linearly and then scales the result back to unit length. A
        // zero length falls back to the identity (1, 0, 0, 0).
        float length = 0;
        for (int i = 0; i < 4; i++) {
            k.rotation[i] = qa[i] + f * (kb.rotation[i] - qa[i]);
            length += k.rotation[i] * k.rotation[i];
        }
        length = sqrtf(length);
        for (int i = 0; i < 4; i++) k.rotation[i] = length > 0 ? k.rotation[i] / length : (i == 0);
        k.fov = ka.fov + f * (kb.fov - ka.fov);
        k.tick = tick;
    }
    // The camera is cleared first, so every field except position, rotation and fov is zero.
    memset(out, 0, sizeof *out);
    memcpy(out->position, k.position, sizeof out->position);
    rows_from_quat(k.rotation, out->rotation);
    out->fov = k.fov;
    return true;
}

static void add_key() {
    // Takes the free rig's position but the camangle aim, not the rig's own turn, together with
    // the fov setting and the current race tick.
    CameraRig *rig = &g_cameras.free_rig;
    float p[3] = {rig->x, rig->y, rig->z}, q[4];
    Camera cam;
    camera_from_angles(p, g_console_state.key_yaw, g_console_state.key_pitch, (float)g_settings.fov.value, &cam);
    quat_from_rows(cam.rotation, q);
    if (console_keyframe_add(p, q, cam.fov, g_race.tick)) console_message("Keyframe added\n");
    else console_message("Too many keyframes\n");
}

// "/" deletes the first keyframe at or after the tick, "\" the last at or
// before it.
static void delete_key(bool forward) {
    ConsoleState *c = &g_console_state;
    int at = -1;
    // The first match ends either loop through the at < 0 test.
    if (forward) {
        for (int i = 0; i < c->key_count && at < 0; i++)
            if (c->keys[i].tick >= g_race.tick) at = i;
    } else {
        for (int i = c->key_count - 1; i >= 0 && at < 0; i--)
            if (c->keys[i].tick <= g_race.tick) at = i;
    }
    if (at < 0) {
        console_message("No keyframe to delete\n");
        return;
    }
    // Closes the gap so the list stays contiguous and sorted. Deleting the last key moves zero
    // bytes.
    memmove(&c->keys[at], &c->keys[at + 1], sizeof(Keyframe) * (size_t)(c->key_count - at - 1));
    c->key_count--;
    console_message("Keyframe deleted\n");
}

static void list_keys() {
    const ConsoleState *c = &g_console_state;
    for (int i = 0; i < c->key_count; i++) {
        const Keyframe &k = c->keys[i];
        console_message("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f\n", k.position[0],
                        k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                        k.tick * TICK);
    }
}

// --- the other commands --------------------------------------------------------------

static void pipe(const char *args) {
    int slot = game_view_followed();
    BikeState *bike = slot >= 0 && slot < RACE_SLOTS ? g_slots[slot].bike : nullptr;
    const char *engine = bike ? bike_engine_class(bike) : "";
    bool four = engine && (!strcmp(engine, "250f") || !strcmp(engine, "450f"));
    // Defaults depend on the followed bike. The engine classes "250f" and "450f" get the first set
    // of values, and any other class or no bike gets the second. Typed numbers replace them from
    // the left, so "/pipe 3" changes only the first value.
    float v[5] = {four ? 5.0f : 1.75f, four ? 0.918f : 0.3f, four ? -0.85f : -0.75f, 0, 15};
    read_floats(args, v, 5);
    // The last two values are truncated to int.
    SoundPipe p = {v[0], v[1], v[2], (int)v[3], (int)v[4]};
    if (bike && g_slots[slot].sound) engine_sound_set_pipe(g_slots[slot].sound, &p);
    // Printed even when no bike or sound was updated.
    console_message("Pipe updated\n");
}

static void name_demo(const char *args) {
    char name[1100];
    size_t n = 0;
    while (*args == ' ' || *args == '\t') args++;
    while (args[n] && args[n] != ' ' && args[n] != '\t' && n < sizeof name - 1) n++;
    memcpy(name, args, n);
    name[n] = 0;
    // Time-trial recordings are reported as not recording, so they cannot be renamed here.
    if (!demo_recording() || g_race.time_trial) {
        console_message("Not currently recording a demo\n");
    } else if (n + 8 > 1024) {
        console_message("Name too long\n");
    } else if (demo_set_save_name(name)) {
        console_message("Demo name updated\n");
    } else {
        console_message("Bad demo name\n");
    }
}

static void fps_histogram() {
    char text[256];
    int n = 0;
    // Bucket i is labelled 128 >> i, so the labels run 128, 64, 32 and on down. Each count is
    // reset as it is read, so each call shows the frames since the previous call.
    for (int i = 0; i < FRAME_HISTOGRAM_BUCKETS; i++) {
        n += snprintf(text + n, sizeof text - (size_t)n, "%d=%d ", 128 >> i, g_loop.histogram[i]);
        g_loop.histogram[i] = 0;
    }
    console_message("%s\n", text);
}

static void rand_dump() {
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!g_slots[i].bike) continue;
        char bits[33];
        uint32_t m = g_rider_history[i].markers;
        // Bit 31 prints first, so the most significant marker is on the left.
        for (int b = 0; b < 32; b++) bits[b] = (m >> (31 - b)) & 1 ? '1' : '0';
        bits[32] = 0;
        console_message("%d %.40s: %s\n", i, g_slots[i].name, bits);
    }
}

static bool contains_folded(const char *text, const char *part) {
    size_t n = strlen(part);
    // An empty part matches every text, so "/listfiles" with no argument lists every file.
    if (n == 0) return true;
    for (; *text; text++) {
        size_t k = 0;
        while (k < n && text[k] && tolower((unsigned char)text[k]) == tolower((unsigned char)part[k])) k++;
        if (k == n) return true;
    }
    return false;
}

static void list_files(const char *pattern) {
    int count = 0, shown = 0;
    const VfsIndexEntry *entries = vfs_index(&count);
    for (int i = 0; i < count; i++) {
        char line[CONSOLE_LINE_BYTES * 4];
        // The filter matches against the name and container together, so text naming a container
        // selects all its files. The printed line shows only the name and length.
        snprintf(line, sizeof line, "%s (%s)", entries[i].name, entries[i].container);
        if (!contains_folded(line, pattern)) continue;
        console_message("%.120s %u\n", entries[i].name, (unsigned)entries[i].length);
        shown++;
    }
    console_message("%d of %d files\n", shown, count);
}

static void help() {
    static const char *const k_lines[] = {
        "/savetrackinfo - write the track's .trackinfo",
        "/renderstats - show the render statistics",
        "/togglespy - watch any rider during a race",
        "/bbopt N - billboard optimization window",
        "/pipe L S G F T - exhaust sound of the viewed bike",
        "/namedemo NAME - save the demo being recorded as NAME",
        "/camangle YAW PITCH - aim the keyframe camera (degrees)",
        "/fov DEGREES - field of view",
        "/fpshist - frame time histogram",
        "/forcereload - reload the track at the next restart",
        "/readsetup NAME, /writesetup NAME - bike setups",
        "/randdump - the riders' state markers",
        "/addkey, /deletekey, /clearkeys, /listkeys - keyframes",
        "/togglekeycam - the keyframe camera",
        "/togglefps, /toggletime, /toggleping - HUD lines",
        "/sendfile NAME - upload a file to the server",
        "/listfiles [TEXT] - the data files",
        "/messagelines N, /demobackups N, /mapscale X",
        "Anything else is chat to the server",
    };
    for (const char *line : k_lines) console_message("%s\n", line);
}

// --- the line ------------------------------------------------------------------------

static bool chat(const char *text, double game_clock) {
    // A line within two seconds of the last accepted one is refused. The game_clock >= s_last_chat
    // test lets a clock that has moved backwards through instead of blocking chat until it catches
    // up.
    if (s_last_chat >= 0 && game_clock - s_last_chat < 2.0 && game_clock >= s_last_chat) {
        console_message("No one likes a spammer\n");
        return false;
    }
    // The time is recorded before the connection check, so an offline line still arms the guard
    // and counts as accepted.
    s_last_chat = game_clock;
    if (!net_connected()) {
        console_message("Not connected to server\n");
        return true;
    }
    size_t n = strlen(text);
    if (n > CONSOLE_CHAT_MAX) n = CONSOLE_CHAT_MAX;
    // Sent as n bytes without a terminator.
    net_queue(NET_SUB_TEXT, text, n);
    return true;
}

// Whether the command is word followed by the end ("exact") or, with
// argument, by one separating character (*args after it) or the end.
static bool word_is(const char *command, const char *word, bool argument, const char **args) {
    size_t n = strlen(word);
    if (strncmp(command, word, n) != 0) return false;
    if (!argument) return command[n] == 0;
    *args = command[n] ? command + n + 1 : command + n;
    return true;
}

// Words taking what follows after any blanks.
static bool word_then(const char *command, const char *word, const char **args) {
    size_t n = strlen(word);
    if (strncmp(command, word, n) != 0) return false;
    const char *p = command + n;
    while (*p == ' ' || *p == '\t') p++;
    *args = p;
    return true;
}

// Returns false only when no word matches. Every matched command returns true, even when its
// arguments could not be read.
static bool command(const char *c, bool forward) {
    Settings *s = &g_settings;
    const char *a = "";
    int n = 0;
    float f[2];
    if (word_is(c, "savetrackinfo", false, &a)) {
        save_track_info();
    } else if (word_is(c, "renderstats", false, &a)) {
        // Turns the render-stats HUD on through the command-line record rather than the settings,
        // and clears its counters.
        g_cmdline.has_draw_render_stats = true;
        g_cmdline.draw_render_stats = 1;
        hud_render_stats_clear();
    } else if (word_is(c, "togglespy", false, &a)) {
        toggle_int(&s->spy, "Spy mode");
    } else if (word_is(c, "bbopt", true, &a)) {
        if (read_int(a, &n)) s->billboard_optimize_lookahead = n;
        console_message("Billboard optimization window is now %d\n", s->billboard_optimize_lookahead);
    } else if (word_is(c, "pipe", true, &a)) {
        pipe(a);
    } else if (word_is(c, "namedemo", true, &a)) {
        name_demo(a);
    } else if (word_is(c, "camangle", true, &a)) {
        if (read_floats(a, f, 2) == 2) {
            // Degrees in, radians stored. The free rig's yaw and pitch rates are zeroed as well.
            g_console_state.key_yaw = f[0] * k_pi / 180;
            g_console_state.key_pitch = f[1] * k_pi / 180;
            g_cameras.free_rig.yaw_rate = g_cameras.free_rig.pitch_rate = 0;
            console_message("Camera aimed\n");
        } else {
            console_message("Usage: camangle <yaw> <pitch>\n");
        }
    } else if (word_is(c, "fov", true, &a)) {
        if (read_floats(a, f, 1) == 1) {
            number_set(&s->fov, f[0]);
            console_message("fov set\n");
        } else {
            console_message("Usage: fov <degrees>\n");
        }
    } else if (word_is(c, "fpshist", true, &a)) {
        fps_histogram();
    } else if (word_is(c, "forcereload", false, &a)) {
        g_console_state.force_reload = true;
        console_message("Track will be reloaded on next restart\n");
    } else if (word_is(c, "readsetup", true, &a)) {
        char name[CONSOLE_LINE_MAX + 1];
        snprintf(name, sizeof name, "%s", a);
        size_t len = strlen(name);
        while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\t')) name[--len] = 0;
        if (setup_read_file(name)) game_setup_changed();
    } else if (word_is(c, "writesetup", true, &a)) {
        setup_write_file(a);
    } else if (word_is(c, "randdump", false, &a)) {
        rand_dump();
    } else if (word_is(c, "addkey", false, &a)) {
        add_key();
    } else if (word_is(c, "deletekey", false, &a) || word_is(c, "rmkey", false, &a)) {
        delete_key(forward);
    } else if (word_is(c, "clearkeys", false, &a)) {
        g_console_state.key_count = 0;
        console_message("Keyframes cleared\n");
    } else if (word_is(c, "listkeys", false, &a)) {
        list_keys();
    } else if (word_is(c, "togglekeycam", false, &a)) {
        toggle(&g_console_state.keycam, "Keycam mode");
    } else if (word_is(c, "togglefps", false, &a)) {
        toggle_int(&s->draw_fps, "FPS display");
    } else if (word_is(c, "toggletime", false, &a)) {
        toggle_int(&s->draw_time, "Time display");
    } else if (word_is(c, "toggleping", false, &a)) {
        toggle_int(&s->draw_ping, "Ping display");
    } else if (word_then(c, "sendfile", &a)) {
        send_file(a);
    } else if (word_then(c, "listfiles", &a)) {
        list_files(a);
    } else if (word_then(c, "messagelines", &a)) {
        if (read_int(a, &n)) {
            s->message_lines = n;
            // The setting keeps the typed value, but the console shows between 0 and CONSOLE_LINES
            // lines. For example, -5 is stored as -5 and shows none.
            g_console.max_shown = n < 0 ? 0 : n > CONSOLE_LINES ? CONSOLE_LINES : n;
        }
        console_message("Maximum showing messages is now %d\n", s->message_lines);
    } else if (word_then(c, "demobackups", &a)) {
        if (read_int(a, &n)) s->demo_backups = n;
        console_message("Now keeping %d demo backups\n", s->demo_backups);
    } else if (word_then(c, "mapscale", &a)) {
        // The value is clamped to 0.125 through 8, so 20 stores 8. Unreadable text leaves the
        // scale unchanged, and the message still prints.
        if (read_floats(a, f, 1) == 1) s->map_scale = f[0] < 0.125f ? 0.125f : f[0] > 8 ? 8 : f[0];
        console_message("Map scale set to %f\n", s->map_scale);
    } else if (word_is(c, "help", false, &a)) {
        help();
    } else {
        return false;
    }
    return true;
}

bool console_line(const char *line, double game_clock) {
    if (!line) return false;
    char text[CONSOLE_LINE_MAX + 1];
    // Longer lines are cut to CONSOLE_LINE_MAX characters before parsing.
    size_t n = strnlen(line, CONSOLE_LINE_MAX);
    memcpy(text, line, n);
    text[n] = 0;
    // The leading character is dropped. It also decides deletekey's direction: '/' searches
    // forward.
    if (text[0] == '/' || text[0] == '\\') return command(text + 1, text[0] == '/');
    // An empty line says nothing.
    if (!text[0]) return false;
    return chat(text, game_clock);
}
