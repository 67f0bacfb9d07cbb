// The race's demo work: which file a race records and which riders, the
// states it encodes for the recorder, the demo riders it seats in empty
// slots, the read-ahead of each tick, and the time trial's ghost (the
// fastest lap kept as "fastlap.qvdemo", ridden again from the lap line).
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bike/bike.h"
#include "common/console.h"
#include "core/race.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "track/content.h"
#include "track/terrain.h"

// Records and plays demos for the race and runs the time trial's ghost. race_demo_record_start
// picks the file: the track's "lastlap.qvdemo" in a time trial, otherwise the given path or this
// default, whose older copies are first rotated into backups. It then writes a header and one
// DemoRider for each slot that in_demo admits, and stores each slot's index into that list as its
// demo_index. race_demo_tick encodes the recorded riders every fourth tick and moves playback on,
// while race_demo_rider and race_demo_rider_lost seat played riders in slots and free them again.
// race_time_trial_ghost closes both streams, may keep the last lap as "fastlap.qvdemo", and
// reopens that file as the ghost from slot 1.
static const char k_default_demo[] = "@demos/default.qvdemo";

// Copies at most size - 1 characters and always writes the terminator, so a null text gives an
// empty string; size must be positive.
static void copy_text(char *out, int size, const char *text) {
    int n = 0;
    for (; text && text[n] && n < size - 1; n++) out[n] = text[n];
    out[n] = '\0';
}

// Builds a path in the current track's directory, e.g. "@<track>/lastlap.qvdemo"; snprintf
// truncates it to size.
static void track_file(const char *file, char *out, int size) {
    snprintf(out, (size_t)size, "@%s/%s", g_track.name, file);
}

bool race_track_installed(const char *name) {
    // Empty names, names starting with '.', and names holding either slash are refused, so the
    // name stays one directory below the data root; a track counts as installed when its
    // terrain.hf opens.
    if (!name || !name[0] || name[0] == '.' || strchr(name, '/') || strchr(name, '\\')) return false;
    char path[TRACK_NAME_MAX + 16];
    snprintf(path, sizeof path, "@%s/terrain.hf", name);
    VfsFile *f = vfs_open(path, "rb");
    if (!f) return false;
    vfs_close(f);
    return true;
}

bool race_demo_open(const char *name) {
    if (!demo_open(name)) return false;
    // A demo of a track that isn't installed is closed again, so on false nothing stays open.
    if (race_track_installed(g_demo_player.header.track)) return true;
    console_message("Can't play the demo \"%s\": track \"%s\" is not installed\n", name, g_demo_player.header.track);
    demo_close();
    return false;
}

bool race_demo_rider(int slot, RiderSlot *s) {
    // A null result means no demo rider is given to this slot, and the slot is left untouched.
    const DemoRider *r = demo_give_slot(slot);
    if (!r) return false;
    copy_text(s->bike_model, sizeof s->bike_model, bike_list_legacy_name(r->model));
    copy_text(s->number, sizeof s->number, r->number);
    copy_text(s->name, sizeof s->name, r->name);
    copy_text(s->rider_texture, sizeof s->rider_texture, r->rider_texture);
    copy_text(s->helmet_texture, sizeof s->helmet_texture, r->helmet_texture);
    copy_text(s->bike_texture, sizeof s->bike_texture, r->bike_texture);
    copy_text(s->wheel_texture, sizeof s->wheel_texture, r->wheel_texture);
    // The pointer difference is the rider's index in g_demo_player.riders, which
    // race_demo_rider_lost uses to release it.
    s->demo_index = (int)(r - g_demo_player.riders);
    return true;
}

void race_demo_rider_lost(int slot) {
    int i = g_slots[slot].demo_index;
    // The index is checked against the header's rider count, so -1 or a stale index changes
    // nothing; slot -1 frees the demo rider for another slot.
    if (demo_playing() && i >= 0 && i < g_demo_player.header.riders) g_demo_player.riders[i].slot = -1;
    g_slots[slot].demo_index = -1;
}

// Whether the demo being played is the file path names (the same file
// under any name).
static bool playing_file(const char *path) {
    // Matches by device and inode against the stream being played, so two spellings of one file
    // are equal; any stat failure counts as a different file.
    if (!demo_playing() || !g_demo_player.in->file) return false;
    char full[VFS_PATH_MAX];
    // The '@' is replaced by the data directory with no separator added, e.g.
    // "@demos/default.qvdemo" becomes home followed by "demos/default.qvdemo".
    if (path[0] == '@') {
        const char *home = vfs_data_dir(0);
        if (!home) return false;
        snprintf(full, sizeof full, "%s%s", home, path + 1);
    } else {
        copy_text(full, sizeof full, path);
    }
    struct stat a, b;
    if (stat(full, &a) != 0 || fstat(fileno(g_demo_player.in->file), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only slots with a bike that are simulated here, local or robot, have their states encoded.
static bool recorded(const RiderSlot *s) { return s->bike && (s->kind == RIDER_LOCAL || s->kind == RIDER_ROBOT); }

// The riders a demo holds: offline, those simulated here; in a server race
// with a place, everyone on the track; without one (the warm-up, a
// spectator), the riders from elsewhere and the robots.
static bool in_demo(const RiderSlot *s) {
    if (!g_race.online) return recorded(s);
    if (!s->bike) return false;
    return g_race.own_place != RACE_NONE || s->kind == RIDER_REPLAYED || s->kind == RIDER_ROBOT;
}

// Every recorded rider's state at this tick into its history.
static void encode_states() {
    for (int i = 0; i < RACE_SLOTS; i++) {
        if (!recorded(&g_slots[i])) continue;
        uint8_t record[STATE_RECORD_BYTES];
        // States are encoded against the loaded terrain's world size and minimum height.
        state_encode(g_slots[i].bike, g_terrain.world_size, g_terrain.loaded_min_height, record);
        add_state_to_history(i, record, g_race.tick);
    }
}

void race_demo_record_start(const char *path) {
    char file[TRACK_NAME_MAX + 32];
    // A time trial always records to the lastlap file and ignores path; elsewhere a null path
    // means the default demo.
    if (g_race.time_trial) {
        track_file("lastlap.qvdemo", file, sizeof file);
        path = file;
    } else if (!path) {
        path = k_default_demo;
    }
    // Recording into the file being played would overwrite its source, so the recording is not
    // started at all.
    if (playing_file(path)) {
        console_message("Can't record and play from same file - recording disabled\n");
        return;
    }
    // This is a pointer comparison, so backups rotate only when the default was chosen here, not
    // when a caller passes its own string naming the same file.
    if (path == k_default_demo) demo_rotate_backups(g_settings.demo_backups);

    // The array has static storage. Slots after DEMO_RIDERS_MAX riders, and slots in_demo rejects,
    // keep their earlier demo_index.
    static DemoRider riders[DEMO_RIDERS_MAX];
    int n = 0;
    for (int i = 0; i < RACE_SLOTS && n < DEMO_RIDERS_MAX; i++) {
        RiderSlot *s = &g_slots[i];
        if (!in_demo(s)) continue;
        DemoRider *r = &riders[n];
        memset(r, 0, sizeof *r);
        copy_text(r->model, sizeof r->model, s->bike_model);
        copy_text(r->rider_texture, sizeof r->rider_texture, s->rider_texture);
        copy_text(r->bike_texture, sizeof r->bike_texture, s->bike_texture);
        copy_text(r->wheel_texture, sizeof r->wheel_texture, s->wheel_texture);
        copy_text(r->helmet_texture, sizeof r->helmet_texture, s->helmet_texture);
        copy_text(r->number, sizeof r->number, s->number);
        copy_text(r->name, sizeof r->name, s->name);
        r->slot = i;
        // Demo indexes count from 0 in slot order and match the riders' order in the header.
        s->demo_index = n++;
    }
    DemoHeader h = {};
    h.version = DEMO_VERSION;
    h.riders = n;
    h.race_ticks = g_race.race_ticks;
    h.laps = g_race.laps;
    h.start_tick = g_race.start_tick;
    copy_text(h.track, sizeof h.track, g_track.name);
    // The rings hold nothing this recording has not written yet.
    for (int i = 0; i < RACE_SLOTS; i++) g_rider_history[i].pending = 0;
    demo_record_start(path, &h, riders, n);
}

void race_demo_record_stop() {
    if (!demo_recording()) return;
    encode_states();
    // The states just encoded go out as a forced tick before the file is closed.
    demo_record_tick(g_race.tick, true);
    demo_record_stop();
}

void race_demo_tick(bool forced) {
    if (demo_recording()) {
        // Unless forced, states are encoded only on ticks 0, 4, 8 and so on, but demo_record_tick
        // still runs every tick.
        if ((g_race.tick & 3) == 0 || forced) encode_states();
        demo_record_tick(g_race.tick, forced);
    }
    // Playback gets g_race.tick by pointer and may change it.
    if (demo_playing()) demo_play_tick(&g_race.tick, g_race.time_trial);
}

void race_demo_close() {
    // Stopping first writes the final states before playback is closed.
    race_demo_record_stop();
    demo_close();
}

// --- the time trial's ghost ----------------------------------------------------------

bool race_fastlap_exists() {
    char path[TRACK_NAME_MAX + 32];
    track_file("fastlap.qvdemo", path, sizeof path);
    VfsFile *f = vfs_open(path, "rb");
    if (!f) return false;
    vfs_close(f);
    return true;
}

// Callback for vfs_write_atomic: copies the stream given as ctx in 16 KiB blocks and stops at the
// first short write.
static void copy_stream(VfsFile *out, void *ctx) {
    VfsFile *in = (VfsFile *)ctx;
    char buffer[16384];
    size_t n;
    while ((n = vfs_read(in, buffer, sizeof buffer)) > 0) {
        if (vfs_write(out, buffer, n) != n) return;
    }
}

// "lastlap.qvdemo" becomes "fastlap.qvdemo", whole or not at all.
static void keep_last_lap() {
    char last[TRACK_NAME_MAX + 32], fast[TRACK_NAME_MAX + 32];
    track_file("lastlap.qvdemo", last, sizeof last);
    track_file("fastlap.qvdemo", fast, sizeof fast);
    VfsFile *in = vfs_open(last, "rb");
    if (!in) return;
    // fast + 1 leaves the leading '@' out of the message.
    if (!vfs_write_atomic(fast, copy_stream, in)) console_message("Can't keep the lap as \"%s\"\n", fast + 1);
    vfs_close(in);
}

void race_time_trial_ghost(bool keep) {
    demo_close();
    // The recording is stopped and closed before keep_last_lap copies it. All slots but slot 0 are
    // freed, so the ghost can be seated again from slot 1.
    race_demo_record_stop();
    for (int i = 1; i < RACE_SLOTS; i++) race_free_slot(i);
    if (keep) keep_last_lap();
    history_clear();
    char fast[TRACK_NAME_MAX + 32];
    track_file("fastlap.qvdemo", fast, sizeof fast);
    // The ghost is seated only when the kept file names the current track; a file for another
    // track is closed.
    if (race_fastlap_exists() && demo_open(fast)) {
        if (strcmp(g_demo_player.header.track, g_track.name) != 0) demo_close();
        else race_add_demo_riders(1);
    }
}

void race_time_trial_record() {
    // With a null path, race_demo_record_start itself picks lastlap in a time trial; the forced
    // tick stores the starting states at once.
    race_demo_record_start(nullptr);
    race_demo_tick(true);
}
