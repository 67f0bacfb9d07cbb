/*
 * Runs the client side of a UDP race connection as one global record, g_net, driven by regular
 * calls to net_update or net_update_at. net_connect only stores the address; the next update
 * resolves it, opens the socket and then walks a state machine: contacting, welcomed, track known,
 * rider infos, joined, racing, with restarting and leaving as side paths. Each update drains and
 * filters incoming packets (optionally through simulated loss and lag), handles them in
 * net_handle_packet, sends at most one due reliable message, and then either the racing traffic or
 * the current state's packet, resent each second until the server's reply moves the state on.
 * Game-side effects go through the g_net_hooks callbacks, each checked for null before use.
 */
#include "net/client.h"
#include "net/file_transfer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/memory.h"
#include "common/ripemd160.h"
#include "common/tick.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "replay/demo.h"
#include "replay/history.h"

// Not connected from the start: no socket is -1, and the slot, info index
// and place "none" are 160.
static NetClient initial_client() {
    // Zeroing the whole record first means every counter, flag, pointer and queue index not set
    // below starts at zero or null.
    NetClient c;
    memset(&c, 0, sizeof c);
    c.socket = -1;
    c.slot = NET_NONE;
    c.last_info = NET_NONE;
    c.place = NET_NONE;
    // A newest_tick of -1 means no server tick has arrived yet; clock_update uses this to set the
    // local clock once from the first one.
    c.newest_tick = -1;
    // A last_send of -1 makes the next update send at once instead of waiting out the one-second
    // resend gap.
    c.last_send = -1;
    c.last_chat = -1;
    // Seed for next_random's sequence, so simulated loss drops the same pattern of packets in
    // every session.
    c.random = 1;
    return c;
}

NetClient g_net = initial_client();
NetHooks g_net_hooks;

// Seconds between resends of a state packet, and between "joined" keep-alives while racing.
static const double k_state_resend = 1.0;
// Minimum seconds between two chat lines sent by net_say.
static const double k_chat_gap = 2.0;

// Without a tick hook the local tick reads as 0, which makes ping and the every-fourth-tick state
// sends fall back to that value.
static int64_t my_tick() { return g_net_hooks.tick ? g_net_hooks.tick() : 0; }

static void clear_riders() {
    for (int i = 0; i < NET_SLOTS; i++) memset(&g_net.riders[i], 0, sizeof g_net.riders[i]);
}

// Frees the reliable queues and the lag buffer before the record is overwritten, since
// initial_client zeroes the pointers that own them.
void net_init() {
    net_outbox_free(&g_net.out);
    net_inbox_free(&g_net.in);
    free(g_net.delayed);
    double lag = g_net.fake_lag;
    float loss = g_net.fake_loss;
    g_net = initial_client();
    g_net.fake_lag = lag;   // a command-line choice, kept over connections
    g_net.fake_loss = loss;
}

bool net_connected() { return g_net.socket >= 0; }

bool net_connect(const char *address, const char *password) {
    if (!address) return false;
    if (!strncmp(address, "quorvin:", 8)) address += 8;
    while (*address == '/') address++;
    if (!address[0] || strlen(address) >= NET_ADDRESS_TEXT) return false;
    const char *colon = strrchr(address, ':');
    if (colon) {
        char *end = nullptr;
        long port = strtol(colon + 1, &end, 10);
        // The port must be all digits after the last colon and lie in 1..65535; an address with no
        // colon uses the default port later.
        if (colon == address || end == colon + 1 || *end || port < 1 || port > 65535) return false;
    }
    // An existing connection is closed first, so a second connect replaces the first rather than
    // running beside it.
    if (g_net.socket >= 0) net_shutdown();
    net_init();
    snprintf(g_net.address, sizeof g_net.address, "%s", address);
    snprintf(g_net.password, sizeof g_net.password, "%s", password ? password : "");
    // Picked up by net_update_at, which attempts the connection once and clears the flag whether
    // or not it succeeds.
    g_net.pending = true;
    return true;
}

// A failed send only records and prints the error name; the packet is not retried here, and the
// state resend timer covers lost state packets.
static void send_bytes(const uint8_t *data, size_t size, const char *what) {
    if (g_net.socket < 0) return;
    int error = 0;
    if (!zolm_udp_send(g_net.socket, &g_net.server, data, size, &error)) {
        snprintf(g_net.last_error, sizeof g_net.last_error, "%s", zolm_udp_error_name(error));
        console_message("sendto error (%.100s)\n", g_net.last_error);
        (void)what;
        return;
    }
    g_net.packets_out++;
    g_net.bytes_out += size;
}

// A writer that ran out of room sets its error flag, and such a truncated packet is dropped rather
// than sent.
static void send_writer(const NetWriter *w, const char *what) {
    if (!w->error) send_bytes(w->data, w->size, what);
}

// Steps 1-4 of connecting; false leaves the record unconnected.
static bool open_connection(double now) {
    // Cleared before any check, so a failed attempt is not retried on the next update; the caller
    // has to connect again.
    g_net.pending = false;
    if (g_net_hooks.fixed_files_ok && !g_net_hooks.fixed_files_ok()) {
        console_message("Fixed file mismatch\n");
        return false;
    }
    char host[NET_ADDRESS_TEXT];
    snprintf(host, sizeof host, "%s", g_net.address);
    uint16_t port = NET_PORT;
    // The last colon splits off the port; net_connect has already checked that the text after it
    // is a valid port number.
    char *colon = strrchr(host, ':');
    if (colon) {
        *colon = 0;
        port = (uint16_t)atoi(colon + 1);
    }
    if (!zolm_resolve(host, port, &g_net.server)) {
        console_message("Can't resolve address\n");
        return false;
    }
    int error = 0;
    // Port 0 leaves the choice of local port to the system.
    g_net.socket = zolm_udp_open(0, 0, &error);
    if (g_net.socket < 0) {
        console_message("Can't create socket\n");
        return false;
    }
    g_net.state = NET_CONTACTING;
    int32_t s = 0, us = 0;
    zolm_time(&s, &us);
    // The nonce comes from the microsecond part of the clock through one step of a linear
    // congruential formula; it is sent with the client info and hashed with it.
    g_net.nonce = (uint32_t)us * 1103515245u + 12345u;
    g_net.last_send = -1;
    (void)now;
    return true;
}

// Builds the single packet that stands for the current state; it is resent each second by
// net_update_at until a server reply changes the state. States with no packet of their own, racing
// among them, send nothing here.
static void send_state_packet(double now) {
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    g_net.last_send = now;
    switch (g_net.state) {
    case NET_CONTACTING:
        net_put_u8(&w, NETC_HELLO);
        net_put_u32(&w, 0);
        net_put_u32(&w, NET_IDENTITY);
        net_put_u32(&w, NET_CLIENT_VERSION);
        zolm_log("Contacting server\n");
        break;
    case NET_WELCOMED: {
        NetRiderInfo me;
        memset(&me, 0, sizeof me);
        if (g_net_hooks.my_info) g_net_hooks.my_info(&me);
        char text[NET_CLIENT_INFO_TEXT + 1];
        int n = net_rider_info_format(&me, NET_CLIENT_INFO_TEXT, text, sizeof text);
        // The nonce is hashed as four bytes, least significant first, after the info text, so the
        // digest is tied to this connection attempt.
        uint8_t nonce[4] = {(uint8_t)g_net.nonce, (uint8_t)(g_net.nonce >> 8), (uint8_t)(g_net.nonce >> 16),
                            (uint8_t)(g_net.nonce >> 24)};
        Ripemd160 h;
        ripemd160_start(&h);
        ripemd160_add(&h, text, (size_t)n);
        ripemd160_add(&h, nonce, sizeof nonce);
        uint8_t digest[RIPEMD160_BYTES];
        ripemd160_finish(&h, digest);
        net_put_header(&w, NETC_CLIENT_INFO, g_net.slot, g_net.key);
        net_put_u32(&w, net_password_proof(g_net.password, g_net.key));
        net_put_u32(&w, NET_IDENTITY);
        net_put_u32(&w, g_net.nonce);
        net_put_bytes(&w, digest, sizeof digest);
        net_put_bytes(&w, text, (size_t)n);
        zolm_log("Sending client info\n");
        break;
    }
    case NET_TRACK_KNOWN:
        net_put_header(&w, NETC_TRACK_ACK, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        zolm_log("Sending track acknowledgment\n");
        break;
    case NET_INFOS:
        net_put_header(&w, NETC_BIKE_ACK, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        // Reports the highest rider info index received so far, so the server can tell which infos
        // still have to be sent.
        net_put_u32(&w, g_net.last_info);
        zolm_log("Sending bike acknowledgment %d\n", (int)g_net.last_info);
        break;
    case NET_JOINED:
        net_put_header(&w, NETC_JOINED, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        break;
    case NET_RESTARTING:
        net_put_header(&w, NETC_RESTART_ACK, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        zolm_log("Sending restart\n");
        break;
    case NET_LEAVING:
        net_put_header(&w, NETC_DISCONNECT, g_net.slot, g_net.key);
        zolm_log("Disconnecting\n");
        break;
    default:
        return;
    }
    send_writer(&w, "state");
}

// No positive tick count gives laps only, no positive lap count gives minutes only, and both give
// the sum; for example race_ticks 0 and laps 3 gives "3 laps". The minute count is rounded to the
// nearest whole number.
void net_race_length_text(int32_t race_ticks, int laps, char *out, size_t out_size) {
    int minutes = (int)lround((double)race_ticks * TICK / 60.0);
    if (race_ticks <= 0) snprintf(out, out_size, "%d laps", laps);
    else if (laps <= 0) snprintf(out, out_size, "%d minutes", minutes);
    else snprintf(out, out_size, "%d minutes + %d laps", minutes, laps);
}

// Called on every tick and states packet. A non-zero echo is one of this client's own ticks sent
// back by the server, so the difference from the current tick is the round trip in ticks.
static void clock_update(int64_t server_tick, uint32_t echo) {
    if (echo != 0) g_net.ping = (int)(my_tick() - (int64_t)echo);
    if (g_net.newest_tick < 0 && g_net_hooks.set_tick) g_net_hooks.set_tick(server_tick);
    // Older or repeated server ticks never move the clock backwards.
    if (server_tick > g_net.newest_tick) {
        g_net.newest_tick = server_tick;
        g_net.net_tick = server_tick;
    }
    // The first clock packet after joining is what moves the client into racing, and it prints the
    // race length once at that point.
    if (g_net.state == NET_JOINED) {
        g_net.state = NET_RACING;
        char text[64];
        net_race_length_text(g_net.params[1], g_net.params[2], text, sizeof text);
        console_message("%s\n", text);
    }
}

static void deliver_command(const char *line) {
    char word[32] = "";
    int used = 0;
    // The first word picks the command; %n records where it ends so the arguments can be parsed
    // from the rest of the line.
    if (sscanf(line, "%31s%n", word, &used) != 1) return;
    const char *rest = line + used;
    if (!strcmp(word, "no_arcade")) {
        if (g_net_hooks.no_arcade && g_net_hooks.no_arcade()) console_message("Arcade physics disabled\n");
    } else if (!strcmp(word, "off_course_bias") || !strcmp(word, "off_course_scale")) {
        float v = 0;
        if (sscanf(rest, "%f", &v) != 1 || !std::isfinite(v)) return;
        // Both names share the prefix "off_course_", 11 characters long, so index 11 is 'b' for
        // bias and 's' for scale.
        if (word[11] == 'b') {
            if (g_net_hooks.off_course_bias) g_net_hooks.off_course_bias(v);
        } else if (g_net_hooks.off_course_scale) {
            g_net_hooks.off_course_scale(v);
        }
    } else if (!strcmp(word, "knockout")) {
        int table[NET_KNOCKOUT_ENTRIES];
        net_knockout_parse(rest, table);
        if (g_net_hooks.knockout) g_net_hooks.knockout(table);
    } else if (!strcmp(word, "sendready")) {
        file_transfer_ready();
    } else if (!strcmp(word, "senddenied")) {
        file_transfer_denied();
    }
}

// Called by the inbox for each reliable message it hands on. The payload is copied and
// nul-terminated so text messages and commands can be used as C strings.
static void deliver(void *, const NetMessage *m) {
    char text[NET_RELIABLE_MAX + 1];
    memcpy(text, m->payload, m->size);
    text[m->size] = 0;
    if (m->subtype == NET_SUB_TEXT) {
        console_message("%s\n", text);
        demo_record_text((int32_t)my_tick(), text);
    } else if (m->subtype == NET_SUB_COMMAND) {
        deliver_command(text);
    } else if (m->subtype == NET_SUB_TIMING) {
        NetReader r = net_reader(m->payload, m->size);
        uint32_t race = net_get_u32(&r);
        uint32_t n = net_get_u32(&r);
        if (r.error || race != g_net.race_id) return;
        // Each timing entry is slot, passage index and value; the loop also stops when fewer bytes
        // than one entry remain, whatever the count says.
        for (uint32_t k = 0; k < n && net_left(&r) >= NET_TIMING_BYTES; k++) {
            uint32_t slot = net_get_u32(&r);
            uint32_t index = net_get_u32(&r);
            int32_t value = net_get_i32(&r);
            // Entries for this client's own slot are skipped, since the local passages are already
            // known here.
            if (slot >= NET_SLOTS || slot == g_net.slot || index > INT16_MAX) continue;
            if (g_net_hooks.remote_has_rider && !g_net_hooks.remote_has_rider((int)slot)) continue;
            if (g_net_hooks.set_passage) g_net_hooks.set_passage((int)slot, (int)index, value);
        }
        // Called once after the whole batch, so the standings are recomputed once per message
        // rather than once per entry.
        if (g_net_hooks.positions) g_net_hooks.positions();
    }
}

// Acknowledges a reliable message by its sequence number so the server stops resending it.
static void send_ack(uint32_t sequence) {
    uint8_t buf[16];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_header(&w, NETC_ACK, g_net.slot, g_net.key);
    net_put_u32(&w, sequence);
    send_writer(&w, "ack");
}

// Reads the next four bytes as a race id; a short packet or a packet from another race fails the
// check.
static bool race_matches(NetReader *r) {
    uint32_t id = net_get_u32(r);
    return !r->error && id == g_net.race_id;
}

static bool in_state(int a, int b) { return g_net.state == a || g_net.state == b; }

// Only slots known as remote riders are stored. A record no newer than the newest tick already in
// the slot's history is dropped, which discards duplicates and reordered packets.
static void store_state_record(int slot, int ping, int32_t tick, const uint8_t *record) {
    if (slot >= NET_SLOTS || !g_net.riders[slot].remote) return;
    if (g_net_hooks.remote_has_rider && !g_net_hooks.remote_has_rider(slot)) return;
    const RiderHistory &h = g_rider_history[slot];
    // A negative tick at the history head means the history is still empty, so the first record is
    // always taken.
    if (h.ticks[h.head] >= 0 && tick <= h.ticks[h.head]) return;
    add_state_to_history(slot, record, tick);
    g_net.riders[slot].ping = ping;
}

void net_handle_packet(const uint8_t *data, size_t size, double now) {
    (void)now;
    // Packets arriving after the socket is closed are ignored, which also covers held packets
    // released after a shutdown.
    if (!data || size == 0 || size > NET_BUFFER_BYTES || g_net.socket < 0) return;
    uint8_t type = data[0];
    NetReader r = net_reader(data + 1, size - 1);
    // These are the only packet types accepted before the server has assigned a slot; everything
    // else needs a slot first.
    bool without_slot = type == NETS_FULL || type == NETS_WELCOME || type == NETS_DISCONNECTED ||
                        type == NETS_ERROR || type == NETS_RELIABLE || type == NETS_ACK;
    if (g_net.slot == NET_NONE && !without_slot) return;
    switch (type) {
    case NETS_FULL:
        if (g_net.state == NET_CONTACTING) console_message("Server is full\n");
        break;
    case NETS_WELCOME: {
        // A second welcome before the race packet moves us to another slot
        // (another rider took ours while we joined together).
        if (g_net.state != NET_CONTACTING && g_net.state != NET_WELCOMED) break;
        uint32_t slot = net_get_u32(&r);
        uint32_t key = net_get_u32(&r);
        uint32_t version = net_get_u32(&r);
        if (r.error || slot >= NET_SLOTS) break;
        // A repeated welcome for the same slot is only a resend of the one already handled and
        // changes nothing.
        if (g_net.state == NET_WELCOMED && slot == g_net.slot) break;
        g_net.slot = slot;
        g_net.key = key;
        if (version != NET_PROTOCOL_VERSION) {
            console_message("Server version does not match client version\n");
            g_net.state = NET_LEAVING;
        } else {
            g_net.state = NET_WELCOMED;
        }
        // Forces the reply for the new state to go out on the next update.
        g_net.last_send = -1;
        break;
    }
    case NETS_RACE: {
        if (!in_state(NET_WELCOMED, NET_RESTARTING)) break;
        uint32_t id = net_get_u32(&r);
        int32_t params[3];
        for (int i = 0; i < 3; i++) params[i] = net_get_i32(&r);
        uint8_t digest[NET_DIGEST_BYTES];
        net_get_bytes(&r, digest, sizeof digest);
        char track[NET_TRACK_NAME];
        net_get_text(&r, track, sizeof track);
        // Race id 0 is never accepted. Once a race id is known, only that id passes, which after a
        // new-race notice is the id taken from it.
        if (r.error || id == 0 || (g_net.race_id != 0 && id != g_net.race_id)) break;
        if (!track[0] || (g_net_hooks.track_installed && !g_net_hooks.track_installed(track))) {
            console_message("Can't find track '%.150s'\n", track);
            g_net.state = NET_LEAVING;
            g_net.last_send = -1;
            break;
        }
        g_net.race_id = id;
        memcpy(g_net.params, params, sizeof params);
        memcpy(g_net.digest, digest, sizeof digest);
        snprintf(g_net.track, sizeof g_net.track, "%s", track);
        // A new race discards all rider infos and stored rider histories, and infos are then
        // counted again from none.
        clear_riders();
        history_clear();
        g_net.last_info = NET_NONE;
        g_net.state = NET_TRACK_KNOWN;
        g_net.last_send = -1;
        break;
    }
    case NETS_RIDER_INFO: {
        if (!in_state(NET_TRACK_KNOWN, NET_INFOS) || !race_matches(&r)) break;
        uint32_t i = net_get_u32(&r);
        char text[NET_BUFFER_BYTES];
        net_get_text(&r, text, sizeof text);
        if (r.error || i >= NET_SLOTS) break;
        // Rider infos are taken in rising slot order only, so a resent or older info cannot
        // overwrite one already processed.
        if (g_net.last_info != NET_NONE && i <= g_net.last_info) break;
        NetRider *rider = &g_net.riders[i];
        net_rider_info_parse(text, &rider->info);
        rider->known = true;
        rider->remote = i != g_net.slot;
        rider->local = i == g_net.slot;
        if (g_net_hooks.rider_info) g_net_hooks.rider_info((int)i, &rider->info, rider->local);
        g_net.last_info = i;
        g_net.state = NET_INFOS;
        g_net.last_send = -1;   // acknowledged at once, so the next comes sooner
        break;
    }
    case NETS_YOUR_INFO: {
        if (!in_state(NET_TRACK_KNOWN, NET_INFOS) || !race_matches(&r)) break;
        uint32_t place = net_get_u32(&r);
        char text[NET_BUFFER_BYTES];
        net_get_text(&r, text, sizeof text);
        if (r.error) break;
        // Out-of-range places are clamped to NET_NONE, which send_racing treats as a spectator
        // that sends no rider states.
        g_net.place = place > (uint32_t)NET_NONE ? (uint32_t)NET_NONE : place;
        NetRider *me = &g_net.riders[g_net.slot];
        net_rider_info_parse(text, &me->info);
        me->known = true;
        me->local = true;
        me->remote = false;
        if (g_net_hooks.rider_info) g_net_hooks.rider_info((int)g_net.slot, &me->info, true);
        // The race is reset and the passage and clock counters cleared before joining, so the
        // first clock packet sets the local tick again.
        if (g_net_hooks.race_reset) g_net_hooks.race_reset(&g_net);
        g_net.passages_sent = 0;
        g_net.newest_tick = -1;
        g_net.state = NET_JOINED;
        g_net.last_send = -1;
        uint8_t mine[NET_DIGEST_BYTES];
        // The state was already set to joined above; a missing or different local track digest
        // overrides it with leaving.
        if (g_net_hooks.track_digest && (!g_net_hooks.track_digest(mine) || memcmp(mine, g_net.digest, sizeof mine))) {
            console_message("Client track modified - does not match server's track (%.100s)\n", g_net.track);
            g_net.state = NET_LEAVING;
        }
        break;
    }
    case NETS_TICK: {
        if (!in_state(NET_JOINED, NET_RACING) || !race_matches(&r)) break;
        uint32_t server_tick = net_get_u32(&r);
        uint32_t echo = net_get_u32(&r);
        // A server tick is accepted only when it fits a signed 32-bit value.
        if (r.error || server_tick > INT32_MAX) break;
        clock_update(server_tick, echo);
        break;
    }
    case NETS_STATES: {
        if (!in_state(NET_JOINED, NET_RACING) || !race_matches(&r)) break;
        uint32_t server_tick = net_get_u32(&r);
        uint32_t echo = net_get_u32(&r);
        uint32_t n = net_get_u32(&r);
        if (r.error || server_tick > INT32_MAX) break;
        // Each entry is slot, ping, tick and a fixed-size state record; a short packet stops the
        // loop but still updates the clock below.
        for (uint32_t k = 0; k < n; k++) {
            if (net_left(&r) < NET_STATES_ENTRY_BYTES) {
                console_message("State packet too small\n");
                break;
            }
            int slot = net_get_u16(&r);
            int ping = net_get_u16(&r);
            int32_t tick = net_get_i32(&r);
            uint8_t record[NET_STATE_BYTES];
            net_get_bytes(&r, record, sizeof record);
            // Entries with a negative tick are read past and not stored.
            if (tick >= 0) store_state_record(slot, ping, tick, record);
        }
        clock_update(server_tick, echo);
        break;
    }
    case NETS_SERVER_VALUE: {
        if (!in_state(NET_JOINED, NET_RACING)) break;
        int32_t v = net_get_i32(&r);
        if (r.error) break;
        g_net.server_value = v;
        if (g_net_hooks.server_value) g_net_hooks.server_value(v);
        break;
    }
    case NETS_NEW_RACE: {
        if (!in_state(NET_JOINED, NET_RACING)) break;
        uint32_t id = net_get_u32(&r);
        // Only a higher race id starts a restart, so a repeated notice for the same race is
        // ignored.
        if (r.error || id <= g_net.race_id) break;
        g_net.race_id = id;
        g_net.state = NET_RESTARTING;
        g_net.last_send = -1;
        break;
    }
    case NETS_DISCONNECTED:
        console_message("Disconnected\n");
        // The shutdown comes before the hook, so the hook already sees an unconnected client.
        net_shutdown();
        if (g_net_hooks.disconnected) g_net_hooks.disconnected();
        break;
    case NETS_ERROR: {
        char text[NET_BUFFER_BYTES];
        net_get_text(&r, text, sizeof text);
        console_message("%s\n", text);
        // Switching to leaving makes the next update send a disconnect to the server.
        g_net.state = NET_LEAVING;
        g_net.last_send = -1;
        break;
    }
    case NETS_RELIABLE: {
        NetMessage m;
        if (!net_message_read(&r, &m)) break;
        // Only messages the inbox accepts are acknowledged.
        if (net_inbox_receive(&g_net.in, &m, deliver, nullptr)) send_ack(m.sequence);
        break;
    }
    case NETS_ACK: {
        uint32_t sequence = net_get_u32(&r);
        // Removes the acknowledged message from the outbox so it is not resent.
        if (!r.error) net_outbox_ack(&g_net.out, sequence);
        break;
    }
    default:
        break;
    }
}

// Queues a message for reliable delivery; it goes out through send_reliable_head, one per update,
// until acknowledged.
bool net_queue(uint8_t subtype, const void *payload, size_t size) {
    if (g_net.socket < 0) return false;
    return net_outbox_push(&g_net.out, subtype, payload, size);
}

void net_rider_info_changed() { g_net.info_changed = true; }

bool net_say(const char *text, double now) {
    if (g_net.socket < 0) {
        console_message("Not connected to server\n");
        return false;
    }
    // The last check means a clock that has gone backwards never blocks chat.
    if (g_net.last_chat >= 0 && now - g_net.last_chat < k_chat_gap && now >= g_net.last_chat) {
        console_message("No one likes a spammer\n");
        return false;
    }
    size_t n = text ? strlen(text) : 0;
    // Longer chat lines are cut to the largest reliable payload rather than refused.
    if (n > NET_RELIABLE_MAX) n = NET_RELIABLE_MAX;
    if (!net_queue(NET_SUB_TEXT, text, n)) return false;
    g_net.last_chat = now;
    return true;
}

// Sent once, straight to the socket rather than through the reliable queue, and only while racing.
bool net_request_restart() {
    if (g_net.socket < 0 || g_net.state != NET_RACING) return false;
    uint8_t buf[16];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_header(&w, NETC_RESTART_REQUEST, g_net.slot, g_net.key);
    net_put_u32(&w, 1);
    int error = 0;
    if (!zolm_udp_send(g_net.socket, &g_net.server, w.data, w.size, &error)) {
        console_message("sendto error (%.100s)\n", zolm_udp_error_name(error));
        return false;
    }
    console_message("Requesting restart\n");
    return true;
}

void net_disconnect() {
    // Without a socket this only cancels a connection that has not been opened yet.
    if (g_net.socket < 0) {
        g_net.pending = false;
        return;
    }
    // The socket stays open here; the next update sends the disconnect packet for the leaving
    // state.
    g_net.state = NET_LEAVING;
    g_net.last_send = -1;
}

void net_shutdown() {
    file_transfer_reset();
    zolm_udp_close(g_net.socket);
    g_net.socket = -1;
    // net_init keeps the simulated lag and loss settings, so they survive reconnects.
    net_init();
}

void net_set_fake(double lag, float loss) {
    // Non-finite or non-positive values turn the simulation off; lag is capped at 10 seconds and
    // loss at 100 percent.
    g_net.fake_lag = std::isfinite(lag) && lag > 0 ? (lag > 10 ? 10 : lag) : 0;
    g_net.fake_loss = std::isfinite(loss) && loss > 0 ? (loss > 100 ? 100 : loss) : 0;
}

// A linear congruential generator returning bits 16 to 30 of its state, so results range over
// 0..32767.
static uint32_t next_random() {
    g_net.random = g_net.random * 1103515245u + 12345u;
    return g_net.random >> 16 & 32767;
}

// A received packet under simulated loss and lag: dropped, or held until its
// time has come (the queue full: the oldest goes on at once).
static void hold(const uint8_t *data, size_t size, double now) {
    // Loss p drops a packet when a number 0..32767 falls below p percent of
    // 32768, so 100 drops every one.
    if (g_net.fake_loss > 0 && next_random() < (uint32_t)(g_net.fake_loss * 327.68f)) return;
    // The ring buffer of held packets is allocated on first use and freed only by net_init.
    if (!g_net.delayed) g_net.delayed = static_cast<NetDelayed *>(mem_calloc(NET_LAG_QUEUE, sizeof(NetDelayed)));
    if (g_net.delayed_count == NET_LAG_QUEUE) {
        NetDelayed *oldest = &g_net.delayed[g_net.delayed_first];
        g_net.delayed_first = (g_net.delayed_first + 1) % NET_LAG_QUEUE;
        g_net.delayed_count--;
        // Handling a packet can shut the connection down and free the buffer through net_init, so
        // both are checked again before the new packet is stored.
        net_handle_packet(oldest->bytes, oldest->size, now);
        if (g_net.socket < 0 || !g_net.delayed) return;
    }
    NetDelayed *d = &g_net.delayed[(g_net.delayed_first + g_net.delayed_count) % NET_LAG_QUEUE];
    d->arrival = now;
    d->size = (uint16_t)size;
    memcpy(d->bytes, data, size);
    g_net.delayed_count++;
}

// Handles held packets in arrival order once each has waited the configured lag, stopping at the
// first one still too young.
static void release_held(double now) {
    while (g_net.socket >= 0 && g_net.delayed && g_net.delayed_count > 0) {
        NetDelayed *d = &g_net.delayed[g_net.delayed_first];
        if (d->arrival + g_net.fake_lag > now) break;
        uint8_t bytes[NET_BUFFER_BYTES];
        size_t size = d->size;
        // The bytes are copied out and the slot released before handling, because handling can
        // free the buffer through net_init.
        memcpy(bytes, d->bytes, size);
        g_net.delayed_first = (g_net.delayed_first + 1) % NET_LAG_QUEUE;
        g_net.delayed_count--;
        net_handle_packet(bytes, size, now);
    }
}

static void receive_all(double now) {
    uint8_t buf[NET_BUFFER_BYTES];
    // At most 4096 packets are taken per update, so a flood cannot keep the update from returning.
    for (int guard = 0; guard < 4096 && g_net.socket >= 0; guard++) {
        size_t size = 0;
        ZolmAddress from;
        int error = 0;
        int got = zolm_udp_receive(g_net.socket, buf, sizeof buf, &size, &from, &error);
        if (got == 0) break;
        if (got < 0) {
            snprintf(g_net.last_error, sizeof g_net.last_error, "%s", zolm_udp_error_name(error));
            zolm_log("%s\n", g_net.last_error);
            break;
        }
        // Only the server's own address speaks for the server.
        if (from.ip != g_net.server.ip || from.port != g_net.server.port) continue;
        g_net.packets_in++;
        g_net.bytes_in += size;
        if (g_net.fake_lag > 0 || g_net.fake_loss > 0) hold(buf, size, now);
        else net_handle_packet(buf, size, now);
    }
    // Called even when nothing arrived, so held packets still come out as time passes.
    release_held(now);
}

// Sends at most one reliable message per update, the one the outbox reports as due at this time.
static void send_reliable_head(double now) {
    const NetMessage *m = net_outbox_due(&g_net.out, now);
    if (!m) return;
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_header(&w, NETC_RELIABLE, g_net.slot, g_net.key);
    net_message_write(&w, m);
    send_writer(&w, "reliable");
}

// State 11: the rider state every fourth tick, a timing record when my
// passage log grew, the rider info when it changed.
static void send_racing(double now) {
    // Warm-up and spectators send no states: "joined" once a second tells
    // the server this client is still there (and so does it whenever no
    // state went out for a second).
    if (g_net.last_send < 0 || now - g_net.last_send >= k_state_resend || now < g_net.last_send) {
        uint8_t buf[16];
        NetWriter w = net_writer(buf, sizeof buf);
        net_put_header(&w, NETC_JOINED, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        send_writer(&w, "joined");
        g_net.last_send = now;
    }
    // A client without a place is a spectator: it sends only the keep-alive above, no states,
    // timings or info updates.
    if (g_net.place == NET_NONE) return;
    int64_t tick = my_tick();
    uint8_t record[NET_STATE_BYTES];
    // Rider states go out on ticks divisible by four, and only when the hook supplies a record.
    if (tick % 4 == 0 && g_net_hooks.my_record && g_net_hooks.my_record(record)) {
        uint8_t buf[NET_STATE_PACKET_BYTES];
        NetWriter w = net_writer(buf, sizeof buf);
        net_put_header(&w, NETC_RIDER_STATE, g_net.slot, g_net.key);
        net_put_u32(&w, g_net.race_id);
        net_put_u32(&w, (uint32_t)(g_net.newest_tick < 0 ? 0 : g_net.newest_tick));
        net_put_u32(&w, (uint32_t)tick);
        net_put_bytes(&w, record, sizeof record);
        send_writer(&w, "rider state");
        g_net.last_send = now;
    }
    int count = g_net_hooks.passage_count ? g_net_hooks.passage_count() : 0;
    // Only the newest passage is sent, at index count - 1. A shrinking count, such as a reset to
    // zero, only updates the sent counter.
    if (count != g_net.passages_sent) {
        if (count > 0) {
            uint8_t payload[NET_TIMING_BYTES];
            NetWriter w = net_writer(payload, sizeof payload);
            net_put_u32(&w, g_net.race_id);
            net_put_u32(&w, (uint32_t)(count - 1));
            net_put_u32(&w, (uint32_t)(g_net_hooks.passage ? g_net_hooks.passage(count - 1) : 0));
            net_queue(NET_SUB_TIMING, payload, w.size);
        }
        g_net.passages_sent = count;
    }
    if (g_net.info_changed) {
        NetRiderInfo me;
        memset(&me, 0, sizeof me);
        if (g_net_hooks.my_info) g_net_hooks.my_info(&me);
        char text[NET_UPDATE_INFO_TEXT + 1];
        int n = net_rider_info_format(&me, NET_UPDATE_INFO_TEXT, text, sizeof text);
        // The flag is cleared only when the message was queued, so a full outbox retries the
        // update on a later call.
        if (net_queue(NET_SUB_RIDER_INFO, text, (size_t)n)) g_net.info_changed = false;
    }
}

void net_update_at(double now) {
    // A pending connection is opened here, on the first update after net_connect.
    if (g_net.pending && g_net.socket < 0 && !open_connection(now)) return;
    if (g_net.socket < 0) return;
    // Once the server clock is known, it is advanced by one each update so it keeps moving between
    // server packets.
    if (g_net.net_tick > 0) g_net.net_tick++;
    receive_all(now);
    // Received packets can close the connection, for example on a disconnect notice, so nothing
    // more is sent after that.
    if (g_net.socket < 0) return;
    file_transfer_step(now);
    send_reliable_head(now);
    if (g_net.state == NET_RACING) {
        send_racing(now);
        return;
    }
    // The state packet goes out at once after a state change, which sets last_send to -1, then
    // once a second, or at once if the clock went backwards.
    if (g_net.last_send < 0 || now - g_net.last_send >= k_state_resend || now < g_net.last_send) send_state_packet(now);
}

void net_update() { net_update_at(zolm_time_seconds()); }
