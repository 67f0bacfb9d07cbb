/*
 * Serves live timing over HTTP from a libmicrohttpd daemon running on its own thread: a fixed
 * page, a JSON snapshot of the race, Prometheus counters and the track's map picture. The race
 * loop calls server_http_update, which at most four times a second builds both texts from g_server
 * and swaps them into s_json and s_metrics under s_lock. Request handlers only copy those texts
 * under the same lock, so the HTTP thread never reads g_server. The map is read once at open,
 * using the configured track name, and freed at close.
 */
#include "server_http.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>

#include "files/vfs.h"
#include "server.h"
#include "server_http_page.h"
#include "track/content.h"
#include "track/terrain.h"

// Passed to the daemon as its limits at open; HTTP_MAP_MAX caps how much of the map file is kept.
enum {
    HTTP_CONNECTIONS = 64,
    HTTP_PER_ADDRESS = 8,
    HTTP_MEMORY = 16 * 1024,        // a connection's request and headers
    HTTP_TIMEOUT = 10,              // seconds an idle connection is kept
    HTTP_MAP_MAX = 8 * 1024 * 1024,
};

// A quarter second, the same period as the page's 250 ms poll.
static const double k_publish_every = 0.25;

static MHD_Daemon *s_daemon;
static uint16_t s_port;
static std::mutex s_lock;           // guards the three texts below
static char *s_json;
static char *s_metrics;
static uint8_t *s_map;              // the track's map picture, read once
static size_t s_map_size;
// -1 means nothing has been published yet, so the next update publishes whatever now is.
static double s_published = -1;

// Returns null when malloc fails; callers treat that as a failed answer or an empty result.
static char *copy_of(const char *text) {
    size_t n = strlen(text) + 1;
    char *out = static_cast<char *>(malloc(n));
    if (out) memcpy(out, text, n);
    return out;
}

static MHD_Result answer(MHD_Connection *c, unsigned status, const void *data, size_t size, const char *type) {
    // MUST_COPY makes the daemon keep its own bytes, so the caller may free data right after. The
    // response is released after queueing because the queue keeps its own reference.
    MHD_Response *r = MHD_create_response_from_buffer(size, const_cast<void *>(data), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", type);
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

// The address of the pointer is passed so that the pointer is read only under the lock. The copy
// is sent after the lock is released, so a publish that frees the old text in between cannot touch
// it. Before the first publish an empty body is sent.
static MHD_Result answer_published(MHD_Connection *c, char *const *text, const char *type) {
    char *copy = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        copy = copy_of(*text ? *text : "");
    }
    if (!copy) return MHD_NO;
    MHD_Result ok = answer(c, MHD_HTTP_OK, copy, strlen(copy), type);
    free(copy);
    return ok;
}

static MHD_Result on_request(void *, MHD_Connection *c, const char *url, const char *method, const char *,
                             const char *, size_t *upload_size, void **state) {
    // Only its address matters: a non-null marker that the headers have been seen.
    static int first_call;
    if (!*state) {   // the headers: wait for the body (none is taken)
        *state = &first_call;
        return MHD_YES;
    }
    if (*upload_size) {
        *upload_size = 0;   // read-only: a body is dropped
        return MHD_YES;
    }
    // HEAD goes through the same answers as GET.
    if (strcmp(method, "GET") && strcmp(method, "HEAD")) {
        static const char k_no[] = "read-only\n";
        return answer(c, MHD_HTTP_METHOD_NOT_ALLOWED, k_no, sizeof k_no - 1, "text/plain");
    }
    if (!strcmp(url, "/") || !strcmp(url, "/index.html"))
        return answer(c, MHD_HTTP_OK, k_live_page, sizeof k_live_page - 1, "text/html; charset=utf-8");
    if (!strcmp(url, "/live.json")) return answer_published(c, &s_json, "application/json");
    if (!strcmp(url, "/metrics")) return answer_published(c, &s_metrics, "text/plain; version=0.0.4");
    // Without a map picture, /map.png falls through to "not found".
    if (!strcmp(url, "/map.png") && s_map) return answer(c, MHD_HTTP_OK, s_map, s_map_size, "image/png");
    static const char k_missing[] = "not found\n";
    return answer(c, MHD_HTTP_NOT_FOUND, k_missing, sizeof k_missing - 1, "text/plain");
}

// The buffer starts at 64 KiB and doubles (128 KiB, 256 KiB, up to 8 MiB); once 8 MiB are full,
// reading stops and only those bytes are kept. If realloc fails, what was read so far is kept. If
// the first malloc fails, s_map ends up null. A missing file leaves s_map unchanged.
static void read_map() {
    char name[SERVER_TEXT + 16];
    snprintf(name, sizeof name, "@%s/map.png", g_server.config.track);
    VfsFile *f = vfs_open(name, "rb");
    if (!f) return;
    size_t capacity = 64 * 1024;
    uint8_t *bytes = static_cast<uint8_t *>(malloc(capacity));
    size_t n = 0;
    while (bytes) {
        if (n == capacity) {
            if (capacity >= HTTP_MAP_MAX) break;
            uint8_t *grown = static_cast<uint8_t *>(realloc(bytes, capacity * 2));
            if (!grown) break;
            bytes = grown;
            capacity *= 2;
        }
        size_t got = vfs_read(f, bytes + n, capacity - n);
        if (got == 0) break;
        n += got;
    }
    vfs_close(f);
    s_map = bytes;
    s_map_size = n;
}

bool server_http_open(uint32_t ip, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // ip arrives in host order, as ServerConfig keeps it, and is bound through
    // MHD_OPTION_SOCK_ADDR.
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    s_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, port, nullptr, nullptr, on_request,
                                nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&a),
                                MHD_OPTION_CONNECTION_LIMIT, (unsigned)HTTP_CONNECTIONS,
                                MHD_OPTION_PER_IP_CONNECTION_LIMIT, (unsigned)HTTP_PER_ADDRESS,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)HTTP_MEMORY,
                                MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)HTTP_TIMEOUT, MHD_OPTION_END);
    if (!s_daemon) {
        fprintf(stderr, "quorvin-server: can't serve HTTP on port %u\n", port);
        return false;
    }
    // With port 0 the system picks the port, and this reads it back; if the query fails, the
    // requested port is kept.
    const MHD_DaemonInfo *info = MHD_get_daemon_info(s_daemon, MHD_DAEMON_INFO_BIND_PORT);
    s_port = info ? info->port : port;
    read_map();
    // Reset so that the update(0) below publishes at once, even after an earlier open and close.
    s_published = -1;
    server_http_update(0);
    return true;
}

uint16_t server_http_port() { return s_daemon ? s_port : 0; }

void server_http_close() {
    // The daemon is stopped before the texts are freed, so no handler can be copying them at that
    // point.
    if (s_daemon) MHD_stop_daemon(s_daemon);
    s_daemon = nullptr;
    s_port = 0;
    std::lock_guard<std::mutex> hold(s_lock);
    free(s_json);
    free(s_metrics);
    free(s_map);
    s_json = s_metrics = nullptr;
    s_map = nullptr;
    s_map_size = 0;
}

static const char *state_name(int state) {
    static const char *const k_names[] = {"idle", "warm-up", "racing", "finished"};
    // Any state outside 0..3 is shown as "idle".
    return state >= 0 && state < 4 ? k_names[state] : "idle";
}

static void add_seconds(cJSON *o, const char *key, int32_t ticks, bool have) {
    // Ticks are turned into seconds, so 256 ticks give 2.0. Without a value the key is null and
    // the page shows an empty cell.
    if (have) cJSON_AddNumberToObject(o, key, ticks / (double)SERVER_TICK_HZ);
    else cJSON_AddNullToObject(o, key);
}

// One rider as the page shows it; pos is its place in the running order
// (from 1), leader the slot in front of everyone.
static cJSON *rider_json(int slot, int pos, int leader) {
    const ServerClient &c = g_server.clients[slot];
    cJSON *o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "position", pos);
    cJSON_AddNumberToObject(o, "slot", slot);
    cJSON_AddStringToObject(o, "number", c.info.number);
    cJSON_AddStringToObject(o, "name", c.info.name);
    cJSON_AddStringToObject(o, "bike", c.info.bike);
    cJSON_AddNumberToObject(o, "laps", server_rider_laps(slot));
    cJSON_AddBoolToObject(o, "finished", c.finished);
    cJSON_AddNumberToObject(o, "ping_ms", c.ping * 1000.0 / SERVER_TICK_HZ);
    // The gap at the last gate both have passed.
    int32_t gap = 0;
    bool have_gap = false;
    // Only a rider other than the leader with at least one passage gets a gap.
    if (leader >= 0 && leader != slot && c.passage_count > 0) {
        const ServerClient &l = g_server.clients[leader];
        int p = c.passage_count - 1;
        while (p >= 0 && (p >= l.passage_count || c.passages[p] < 0 || l.passages[p] < 0)) p--;
        if (p >= 0) {
            gap = c.passages[p] - l.passages[p];
            have_gap = true;
        }
    }
    add_seconds(o, "gap", gap, have_gap);
    int32_t last = 0, best = 0;
    bool have_last = server_rider_lap_times(slot, &last, &best);
    add_seconds(o, "last_lap", last, have_last);
    add_seconds(o, "best_lap", best, have_last);
    // Where it is on the map: the record's frame position as a share of the
    // world, then of the map's window.
    if (c.record_tick >= 0 && g_terrain.world_size > 0) {
        const uint8_t *r = c.record;
        double world = g_terrain.world_size;
        // Bytes 0..2 and 6..8 are read as little-endian 24-bit fractions of the world. FF FF 7F
        // gives 8388607/16777215, about 0.5, so x is half of world_size.
        double x = (r[0] | r[1] << 8 | r[2] << 16) / 16777215.0 * world;
        double z = (r[6] | r[7] << 8 | r[8] << 16) / 16777215.0 * world;
        // map_window holds the x and z origin and then the size; a size of 0 means the whole
        // world. u and v are clamped to 0..1.
        double size = g_track.map_window[2] > 0 ? g_track.map_window[2] : world;
        cJSON_AddNumberToObject(o, "u", fmin(fmax((x - g_track.map_window[0]) / size, 0), 1));
        cJSON_AddNumberToObject(o, "v", fmin(fmax((z - g_track.map_window[1]) / size, 0), 1));
    } else {
        cJSON_AddNullToObject(o, "u");
        cJSON_AddNullToObject(o, "v");
    }
    return o;
}

static char *live_json() {
    cJSON *root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "server", g_server.config.name);
    cJSON_AddStringToObject(root, "track", g_server.config.track);
    cJSON_AddNumberToObject(root, "race", g_server.race_id);
    cJSON_AddStringToObject(root, "state", state_name(g_server.race_state));
    cJSON_AddNumberToObject(root, "laps", g_server.laps);
    // A race of 7680 ticks is 7680 / (60 * 128) = 1.0 minute; a lap race gives whatever race_ticks
    // holds.
    cJSON_AddNumberToObject(root, "minutes", g_server.race_ticks / (60.0 * SERVER_TICK_HZ));
    // This is negative before the start tick, and the page clamps it to zero.
    cJSON_AddNumberToObject(root, "seconds", (double)(g_server.tick - g_server.start_tick) / SERVER_TICK_HZ);
    cJSON *riders = cJSON_AddArrayToObject(root, "riders");
    int pos = 0;
    int leader = g_server.standing_count > 0 ? g_server.standings[0].slot : -1;
    // Marks slots already placed, so the second loop lists each rider once.
    bool listed[NET_SLOTS] = {};
    for (int k = 0; k < g_server.standing_count; k++) {
        int slot = g_server.standings[k].slot;
        listed[slot] = true;
        cJSON_AddItemToArray(riders, rider_json(slot, ++pos, leader));
    }
    // Riders without a place (warm-up, spectators) after the running order.
    for (int i = 0; i < NET_SLOTS; i++) {
        int s = g_server.clients[i].state;
        if (listed[i] || s == SC_FREE || s == SC_LEAVING) continue;
        // Leader -1 means no gap for riders without a place.
        cJSON_AddItemToArray(riders, rider_json(i, ++pos, -1));
    }
    // The caller owns and frees the text; it is null if printing fails.
    char *text = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    return text;
}

static char *metrics_text() {
    static const char *const k_states[] = {"idle", "warm-up", "racing", "finished"};
    // The whole text is built in one fixed 4096-byte buffer, which the caller frees.
    char *out = static_cast<char *>(malloc(4096));
    if (!out) return nullptr;
    int n = snprintf(out, 4096,
                     "# HELP quorvin_riders Riders connected.\n# TYPE quorvin_riders gauge\nquorvin_riders %d\n"
                     "# HELP quorvin_max_riders Riders allowed at once.\n# TYPE quorvin_max_riders gauge\n"
                     "quorvin_max_riders %d\n"
                     "# HELP quorvin_race_id The race being run.\n# TYPE quorvin_race_id gauge\nquorvin_race_id %u\n"
                     "# HELP quorvin_races_total Races started with places.\n# TYPE quorvin_races_total counter\n"
                     "quorvin_races_total %d\n"
                     "# HELP quorvin_race_state The race's state (1 for the present one).\n"
                     "# TYPE quorvin_race_state gauge\n",
                     server_rider_count(), g_server.config.max_riders, g_server.race_id, g_server.races_run);
    // One line per state; the present state gets 1 and the other three get 0.
    for (int i = 0; i < 4; i++)
        n += snprintf(out + n, (size_t)(4096 - n), "quorvin_race_state{state=\"%s\"} %d\n", k_states[i],
                      g_server.race_state == i);
    snprintf(out + n, (size_t)(4096 - n),
             "# HELP quorvin_packets_received_total UDP datagrams received.\n"
             "# TYPE quorvin_packets_received_total counter\nquorvin_packets_received_total %llu\n"
             "# HELP quorvin_packets_sent_total UDP datagrams sent.\n"
             "# TYPE quorvin_packets_sent_total counter\nquorvin_packets_sent_total %llu\n"
             "# HELP quorvin_bytes_received_total UDP payload bytes received.\n"
             "# TYPE quorvin_bytes_received_total counter\nquorvin_bytes_received_total %llu\n"
             "# HELP quorvin_bytes_sent_total UDP payload bytes sent.\n"
             "# TYPE quorvin_bytes_sent_total counter\nquorvin_bytes_sent_total %llu\n"
             "# HELP quorvin_packets_dropped_total Datagrams dropped as malformed, of no client or out of state.\n"
             "# TYPE quorvin_packets_dropped_total counter\nquorvin_packets_dropped_total %llu\n"
             "# HELP quorvin_packets_rate_limited_total Of the dropped datagrams, those over an address's rate.\n"
             "# TYPE quorvin_packets_rate_limited_total counter\nquorvin_packets_rate_limited_total %llu\n",
             (unsigned long long)g_server.packets_in, (unsigned long long)g_server.packets_out,
             (unsigned long long)g_server.bytes_in, (unsigned long long)g_server.bytes_out,
             (unsigned long long)g_server.dropped, (unsigned long long)g_server.rate_dropped);
    return out;
}

void server_http_update(double now) {
    if (!s_daemon) return;
    // This skips while less than 0.25 s has passed. If now goes back before the last publish, it
    // publishes again.
    if (s_published >= 0 && now - s_published < k_publish_every && now >= s_published) return;
    s_published = now;
    // Both texts are built before the lock is taken, so a request waits only for the pointer swap
    // and the frees.
    char *json = live_json();
    char *metrics = metrics_text();
    std::lock_guard<std::mutex> hold(s_lock);
    free(s_json);
    free(s_metrics);
    s_json = json;
    s_metrics = metrics;
}

// Gives the caller its own copy to free; it is empty before the first publish.
void server_live_json(char **out) {
    std::lock_guard<std::mutex> hold(s_lock);
    *out = copy_of(s_json ? s_json : "");
}

void server_metrics_text(char **out) {
    // Gives the caller its own copy to free; it is empty before the first publish.
    std::lock_guard<std::mutex> hold(s_lock);
    *out = copy_of(s_metrics ? s_metrics : "");
}
