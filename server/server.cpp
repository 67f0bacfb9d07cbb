/*
 * Runs the race server's network side over one UDP socket. Each step takes in every waiting
 * datagram, charges it to its sender's rate budget and checks its slot and address key. It then
 * advances the race and walks each held slot through SC_RACE, SC_INFOS, SC_JOINED and SC_RACING,
 * repeating each state's packet until the client acknowledges it. Reliable chat, timing and
 * command messages travel through each client's outbox and inbox. Everything lives in g_server:
 * server_open must succeed before server_step does any work, and server_close tells every rider
 * and frees every slot.
 */
#include "server.h"
#include "server_http.h"
#include "server_sdk.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/memory.h"
#include "common/ripemd160.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "track/content.h"
#include "track/gates.h"

// Zeroed with no socket, so server_step returns at once until server_open succeeds. Every slot
// starts in the zeroed state that free_client restores.
Server g_server = [] {
    Server s;
    memset(&s, 0, sizeof s);
    s.socket = -1;
    return s;
}();

// Rider infos are resent every 0.25 s until acknowledged, the race and your-info packets every
// second, and chat earns one token per two seconds.
static const double k_info_resend = 0.25;
static const double k_repeat = 1.0;
static const double k_chat_gap = 2.0;

// The welcome's key for an address: a client that sends it back received
// the welcome there, so a spoofed hello never holds a slot.
uint32_t server_address_key(const ZolmAddress *a) {
    // The 4-byte secret, the 4-byte ip and the 2-byte port are hashed with RIPEMD-160, and the
    // first four digest bytes, lowest first, form the key. server_open draws a new secret each
    // time, so keys do not carry over between runs.
    uint8_t bytes[10];
    memcpy(bytes, &g_server.secret, 4);
    memcpy(bytes + 4, &a->ip, 4);
    memcpy(bytes + 8, &a->port, 2);
    Ripemd160 h;
    ripemd160_start(&h);
    ripemd160_add(&h, bytes, sizeof bytes);
    uint8_t d[RIPEMD160_BYTES];
    ripemd160_finish(&h, d);
    uint32_t key = (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24;
    // A key is never zero.
    return key ? key : 1;
}

static bool same_address(const ZolmAddress *a, const ZolmAddress *b) { return a->ip == b->ip && a->port == b->port; }

// Slots in any state from SC_RACE up count as riders even before the track is acknowledged, so the
// max_riders limit covers riders still joining.
int server_rider_count() {
    int n = 0;
    for (const ServerClient &c : g_server.clients) n += c.state != SC_FREE && c.state != SC_LEAVING;
    return n;
}

// Traffic is counted only when the send succeeds; a failed send is not retried here, because the
// state repeats and the outbox resend it later.
void server_send(int slot, const void *data, size_t size) {
    ServerClient *c = &g_server.clients[slot];
    int error = 0;
    if (!zolm_udp_send(g_server.socket, &c->address, data, size, &error)) return;
    c->bytes_out += size;
    g_server.bytes_out += size;
    g_server.packets_out++;
}

static void send_to(const ZolmAddress *to, const void *data, size_t size) {
    if (!zolm_udp_send(g_server.socket, to, data, size, nullptr)) return;
    g_server.bytes_out += size;
    g_server.packets_out++;
}

// The slot is zeroed after its buffers are released, which returns it to the free state.
static void free_client(int slot) {
    ServerClient *c = &g_server.clients[slot];
    free(c->upload);
    net_outbox_free(&c->out);
    net_inbox_free(&c->in);
    free(c->passages);
    memset(c, 0, sizeof *c);
}

static void drop_client(int slot, const char *why) {
    ServerClient *c = &g_server.clients[slot];
    if (c->state == SC_FREE) return;
    char where[32];
    zolm_address_text(&c->address, where, sizeof where);
    zolm_log("Slot %d (%s, %s) left: %s\n", slot, c->info.name, where, why);
    // The name is copied first because free_client wipes info.name. The bye goes out before the
    // free while the address is still held, and the announcement comes after it, so the leaving
    // client is not queued.
    char name[sizeof c->info.name];
    snprintf(name, sizeof name, "%s", c->info.name[0] ? c->info.name : "A rider");
    uint8_t bye = NETS_DISCONNECTED;
    server_send(slot, &bye, 1);
    free_client(slot);
    server_say("%s left", name);
}

void server_queue(int slot, uint8_t subtype, const void *payload, size_t size) {
    // A slot of -1 sends to every client at SC_JOINED or beyond; a given slot receives the message
    // in any held state but leaving.
    for (int i = 0; i < NET_SLOTS; i++) {
        if (slot >= 0 && i != slot) continue;
        ServerClient *c = &g_server.clients[i];
        if (c->state == SC_FREE || c->state == SC_LEAVING) continue;
        if (slot < 0 && c->state < SC_JOINED) continue;
        // A client that never acknowledges is dropped at its next step (not
        // here: this may run inside the delivery of its own messages).
        if (!net_outbox_push(&c->out, subtype, payload, size)) c->drop_why = "its messages were never acknowledged";
    }
}

void server_say(const char *format, ...) {
    // Text longer than NET_RELIABLE_MAX characters is cut; the line is logged and sent to every
    // joined rider.
    char text[NET_RELIABLE_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zolm_log("%s\n", text);
    server_queue(-1, NET_SUB_TEXT, text, strlen(text));
}

static void send_race_packet(int slot) {
    // Carries the race id, start tick, race length in ticks, laps, the track digest and the track
    // name: everything a client needs to load and check the track.
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u8(&w, NETS_RACE);
    net_put_u32(&w, g_server.race_id);
    net_put_u32(&w, (uint32_t)g_server.start_tick);
    net_put_u32(&w, (uint32_t)g_server.race_ticks);
    net_put_u32(&w, (uint32_t)g_server.laps);
    net_put_bytes(&w, g_server.digest, NET_DIGEST_BYTES);
    net_put_text(&w, g_server.config.track);
    server_send(slot, buf, w.size);
}

// The next slot after `after` (NET_NONE: from the start) whose rider info a
// joining client gets: every other held client with an info.
static int next_info_slot(int self, int after) {
    // NET_NONE starts the search at slot 0. For example, with self 2 and slots 0, 2 and 5 held,
    // the calls give 0, then 5, then NET_NONE.
    for (int i = after == NET_NONE ? 0 : after + 1; i < NET_SLOTS; i++) {
        const ServerClient &c = g_server.clients[i];
        if (i != self && c.state >= SC_RACE && c.state != SC_LEAVING) return i;
    }
    return NET_NONE;
}

static void send_rider_info(int slot, int about) {
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u8(&w, NETS_RIDER_INFO);
    net_put_u32(&w, g_server.race_id);
    net_put_u32(&w, (uint32_t)about);
    net_put_text(&w, g_server.clients[about].info_text);
    server_send(slot, buf, w.size);
}

static void send_your_info(int slot) {
    // Carries the client's place and its info text as the server holds it; SC_JOINED repeats it
    // each second until the client confirms.
    ServerClient *c = &g_server.clients[slot];
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u8(&w, NETS_YOUR_INFO);
    net_put_u32(&w, g_server.race_id);
    net_put_u32(&w, c->place);
    net_put_text(&w, c->info_text);
    server_send(slot, buf, w.size);
}

static void send_commands(int slot) {
    // The commands are queued reliably, so each arrives once. They are sent at the one moment a
    // client reaches SC_JOINED. For example, the knockout line reads "knockout" followed by
    // NET_KNOCKOUT_ENTRIES numbers.
    const ServerConfig &cfg = g_server.config;
    char line[256];
    if (cfg.no_arcade) server_queue(slot, NET_SUB_COMMAND, "no_arcade", 9);
    if (cfg.knockout_set) {
        int n = snprintf(line, sizeof line, "knockout");
        for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++) n += snprintf(line + n, sizeof line - (size_t)n, " %d", cfg.knockout[i]);
        server_queue(slot, NET_SUB_COMMAND, line, strlen(line));
    }
    if (cfg.off_course_bias_set) {
        snprintf(line, sizeof line, "off_course_bias %g", (double)cfg.off_course_bias);
        server_queue(slot, NET_SUB_COMMAND, line, strlen(line));
    }
    if (cfg.off_course_scale_set) {
        snprintf(line, sizeof line, "off_course_scale %g", (double)cfg.off_course_scale);
        server_queue(slot, NET_SUB_COMMAND, line, strlen(line));
    }
}

// Moves a client on to the rider infos, or straight to its own when there
// are none to send.
static void start_infos(int slot, double now) {
    ServerClient *c = &g_server.clients[slot];
    c->next_info = next_info_slot(slot, NET_NONE);
    // A last_sent of -1 makes client_step send the first rider info on its next pass.
    c->last_sent = -1;
    c->state = SC_INFOS;
    if (c->next_info == NET_NONE) {
        c->state = SC_JOINED;
        send_your_info(slot);
        c->last_sent = now;
        send_commands(slot);
    }
}

// A client's part of the race each step: the packet its state repeats.
static void client_step(int slot, double now) {
    // A pending drop happens here, outside message delivery. The oldest due reliable message goes
    // out before the state's own packet. The timeout is measured from the last valid packet heard.
    ServerClient *c = &g_server.clients[slot];
    if (c->drop_why) {
        drop_client(slot, c->drop_why);
        return;
    }
    if (now - c->last_heard > g_server.config.timeout) {
        drop_client(slot, "silent");
        return;
    }
    const NetMessage *m = net_outbox_due(&c->out, now);
    if (m) {
        uint8_t buf[NET_BUFFER_BYTES];
        NetWriter w = net_writer(buf, sizeof buf);
        net_put_u8(&w, NETS_RELIABLE);
        net_message_write(&w, m);
        server_send(slot, buf, w.size);
    }
    // This is worked out once per step and used by the one-second repeats; SC_INFOS and
    // SC_NEW_RACE keep their own intervals.
    bool due = c->last_sent < 0 || now - c->last_sent >= k_repeat;
    switch (c->state) {
    case SC_RACE:
        if (due) {
            send_race_packet(slot);
            c->last_sent = now;
        }
        break;
    case SC_INFOS:
        // Each info repeats every 0.25 s until NETC_BIKE_ACK moves next_info on and clears
        // last_sent. A slot below SC_RACE has left, so the search moves past it.
        if (c->last_sent < 0 || now - c->last_sent >= k_info_resend) {
            // A rider who left meanwhile: on to the next.
            if (c->next_info != NET_NONE && g_server.clients[c->next_info].state < SC_RACE)
                c->next_info = next_info_slot(slot, c->next_info);
            if (c->next_info == NET_NONE) {
                c->state = SC_JOINED;
                send_your_info(slot);
                send_commands(slot);
            } else {
                send_rider_info(slot, c->next_info);
            }
            c->last_sent = now;
        }
        break;
    case SC_JOINED:
        if (due) {
            send_your_info(slot);
            c->last_sent = now;
        }
        break;
    case SC_NEW_RACE:
        // The new race announcement repeats every half second until NETC_RESTART_ACK puts the
        // client back to SC_RACE.
        if (c->last_sent < 0 || now - c->last_sent >= 0.5) {
            uint8_t buf[8];
            NetWriter w = net_writer(buf, sizeof buf);
            net_put_u8(&w, NETS_NEW_RACE);
            net_put_u32(&w, g_server.race_id);
            server_send(slot, buf, w.size);
            c->last_sent = now;
        }
        break;
    default:
        break;
    }
}

// The client's reliable messages: chat, timing records, rider info updates
// and commands.
struct Delivery {
    // The context for net_inbox_receive, so deliver knows which slot and time a message belongs
    // to.
    int slot;
    double now;
};

static void deliver(void *context, const NetMessage *m) {
    const Delivery *d = static_cast<const Delivery *>(context);
    ServerClient *c = &g_server.clients[d->slot];
    char text[NET_RELIABLE_MAX + 1];
    // Control characters become spaces in this copy only; the rider info case stores the raw
    // payload.
    memcpy(text, m->payload, m->size);
    text[m->size] = 0;
    for (char *p = text; *p; p++)
        if ((unsigned char)*p < 32) *p = ' ';
    switch (m->subtype) {
    case NET_SUB_TEXT:
        // A burst of five lines, then one every two seconds: the game's
        // own client sends one every two seconds at most.
        c->chat_tokens += (d->now - c->last_chat) / k_chat_gap;
        if (c->chat_tokens > 5) c->chat_tokens = 5;
        c->last_chat = d->now;
        if (c->chat_tokens < 1) break;
        c->chat_tokens -= 1;
        server_say("%s: %s", c->info.name[0] ? c->info.name : "?", text);
        break;
    case NET_SUB_TIMING: {
        NetReader r = net_reader(m->payload, m->size);
        uint32_t race = net_get_u32(&r);
        uint32_t index = net_get_u32(&r);
        int32_t value = net_get_i32(&r);
        // Timing is accepted only for the current race and from a client that has a place.
        if (r.error || race != g_server.race_id || c->place == NET_NONE) break;
        // An index above INT32_MAX is passed as -1 rather than wrapping to a negative slot number.
        server_race_passage(d->slot, (int)(index > INT32_MAX ? -1 : (int)index), value, d->now);
        break;
    }
    case NET_SUB_RIDER_INFO:
        memcpy(c->info_text, m->payload, m->size);
        c->info_text[m->size] = 0;
        net_rider_info_parse(c->info_text, &c->info);
        break;
    case NET_SUB_COMMAND:
        server_upload_command(d->slot, m->payload, m->size);
        break;
    default:
        break;
    }
}

// A slot to offer an address: a free one not offered to another address in
// the last two seconds, so riders joining together get slots of their own.
// Nothing is held: when every free slot was offered lately (a flood of
// hellos), the one offered longest ago goes again.
static int offer_slot(const ZolmAddress *from, double now) {
    // The loop stops at the first free slot that was offered to this same key, was offered two or
    // more seconds ago, or carries a time later than now. Otherwise the free slot offered longest
    // ago wins. It returns -1 only when no slot is free.
    uint32_t key = server_address_key(from);
    int oldest = -1;
    for (int i = 0; i < NET_SLOTS; i++) {
        if (g_server.clients[i].state != SC_FREE) continue;
        if (g_server.offered_to[i] == key || now - g_server.offered_at[i] >= 2 || now < g_server.offered_at[i]) {
            oldest = i;
            break;
        }
        if (oldest < 0 || g_server.offered_at[i] < g_server.offered_at[oldest]) oldest = i;
    }
    if (oldest >= 0) {
        g_server.offered_at[oldest] = now;
        g_server.offered_to[oldest] = key;
    }
    return oldest;
}

static void send_welcome(const ZolmAddress *to, int slot) {
    // Thirteen bytes: the type, the slot, the key the client must echo, and the protocol version.
    uint8_t buf[13];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u8(&w, NETS_WELCOME);
    net_put_u32(&w, (uint32_t)slot);
    net_put_u32(&w, server_address_key(to));
    net_put_u32(&w, NET_PROTOCOL_VERSION);
    send_to(to, buf, w.size);
}

static void handle_hello(const ZolmAddress *from, NetReader *r, double now) {
    net_get_u32(r);
    net_get_u32(r);   // identity
    net_get_u32(r);   // version: the welcome's protocol version answers it
    // The hello must hold exactly three u32 fields; anything shorter or longer gets no answer.
    if (r->error || net_left(r) != 0) return;
    // Already held: the welcome again with its slot.
    int slot = -1;
    // An address that already holds a slot gets that slot's welcome again, whatever the rider
    // count.
    for (int i = 0; i < NET_SLOTS && slot < 0; i++)
        if (g_server.clients[i].state != SC_FREE && same_address(&g_server.clients[i].address, from)) slot = i;
    if (slot < 0) {
        if (server_rider_count() >= g_server.config.max_riders) {
            uint8_t full = NETS_FULL;
            send_to(from, &full, 1);
            return;
        }
        slot = offer_slot(from, now);
        // No free slot: the hello goes unanswered.
        if (slot < 0) return;
    }
    send_welcome(from, slot);
}

static void send_error(const ZolmAddress *to, const char *text) {
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u8(&w, NETS_ERROR);
    net_put_text(&w, text);
    send_to(to, buf, w.size);
}

static void handle_client_info(uint32_t slot, uint32_t key, const ZolmAddress *from, NetReader *r, double now) {
    // An address holds one slot: a client info from an address already in
    // is a repeat, or a stray of a welcome it took after joining.
    for (const ServerClient &o : g_server.clients)
        if (o.state != SC_FREE && same_address(&o.address, from)) return;
    ServerClient *c = &g_server.clients[slot];
    // A held slot means the welcome was overtaken: the client is offered another slot unless the
    // server is full.
    if (c->state != SC_FREE) {
        // Another rider took this slot meanwhile: a welcome with another.
        if (server_rider_count() < g_server.config.max_riders) {
            int other = offer_slot(from, now);
            if (other >= 0) send_welcome(from, other);
        }
        return;
    }
    uint32_t proof = net_get_u32(r);
    net_get_u32(r);   // identity number
    net_get_u32(r);   // nonce
    uint8_t identity[NET_DIGEST_BYTES];
    net_get_bytes(r, identity, sizeof identity);
    char text[NET_CLIENT_INFO_TEXT + 1];
    net_get_text(r, text, sizeof text);
    if (r->error) return;
    // The proof must match net_password_proof of the password and this address's key, so a proof
    // made for one address fails from another.
    if (g_server.config.password[0] && proof != net_password_proof(g_server.config.password, key)) {
        send_error(from, "Wrong password");
        return;
    }
    // This is checked again because other riders may have joined between this client's hello and
    // its info.
    if (server_rider_count() >= g_server.config.max_riders) {
        uint8_t full = NETS_FULL;
        send_to(from, &full, 1);
        return;
    }
    memset(c, 0, sizeof *c);
    c->address = *from;
    c->key = key;
    c->last_heard = now;
    c->last_sent = -1;
    c->place = NET_NONE;
    c->record_tick = -1;
    c->last_chat = now;
    c->chat_tokens = 5;
    c->passages = static_cast<int32_t *>(mem_calloc(SERVER_PASSAGES_MAX, sizeof(int32_t)));
    snprintf(c->info_text, sizeof c->info_text, "%s", text);
    net_rider_info_parse(text, &c->info);
    // SC_RACE makes client_step send the race packet until the track is acknowledged.
    c->state = SC_RACE;
    c->race_id = g_server.race_id;
    char where[32];
    zolm_address_text(from, where, sizeof where);
    zolm_log("Slot %u: %s (%s) from %s\n", slot, c->info.name, c->info.bike, where);
    server_say("%s joined", c->info.name[0] ? c->info.name : "A rider");
}

void server_handle_packet(const uint8_t *data, size_t size, const ZolmAddress *from, double now) {
    // Empty or oversized datagrams are counted as dropped without a reply.
    if (!data || size == 0 || size > NET_BUFFER_BYTES) {
        g_server.dropped++;
        return;
    }
    uint8_t type = data[0];
    NetReader r = net_reader(data + 1, size - 1);
    // A hello alone needs no slot or key; every other packet starts with the slot and the key from
    // its welcome.
    if (type == NETC_HELLO) {
        handle_hello(from, &r, now);
        return;
    }
    uint32_t slot = net_get_u32(&r);
    uint32_t key = net_get_u32(&r);
    if (r.error || slot >= NET_SLOTS || key != server_address_key(from)) {
        g_server.dropped++;
        return;
    }
    // Client info comes before the holder check, since its slot is still free.
    if (type == NETC_CLIENT_INFO) {
        handle_client_info(slot, key, from, &r, now);
        return;
    }
    ServerClient *c = &g_server.clients[slot];
    // The slot must be held by this very address, not just carry a valid key.
    if (c->state == SC_FREE || !same_address(&c->address, from)) {
        // A client the server forgot (timed out, or the server restarted):
        // tell it so it can connect again.
        if (type != NETC_DISCONNECT) {
            uint8_t bye = NETS_DISCONNECTED;
            send_to(from, &bye, 1);
        }
        g_server.dropped++;
        return;
    }
    // Any valid packet from the holder resets its silence timeout.
    c->last_heard = now;
    c->bytes_in += size;
    switch (type) {
    case NETC_TRACK_ACK: {
        uint32_t race = net_get_u32(&r);
        // Each race's track must be acknowledged before the rider infos start.
        if (!r.error && c->state == SC_RACE && race == g_server.race_id) start_infos((int)slot, now);
        break;
    }
    case NETC_BIKE_ACK: {
        uint32_t race = net_get_u32(&r);
        uint32_t index = net_get_u32(&r);
        // Only the ack for the info now being sent counts; a late ack for an earlier one is
        // ignored.
        if (r.error || c->state != SC_INFOS || race != g_server.race_id || (int)index != c->next_info) break;
        c->next_info = next_info_slot((int)slot, (int)index);
        c->last_sent = -1;   // the next at once
        break;
    }
    case NETC_JOINED: {
        uint32_t race = net_get_u32(&r);
        if (!r.error && c->state == SC_JOINED && race == g_server.race_id) c->state = SC_RACING;
        break;
    }
    case NETC_RIDER_STATE: {
        uint32_t race = net_get_u32(&r);
        net_get_u32(&r);   // the newest server tick it has seen
        int32_t tick = net_get_i32(&r);
        uint8_t record[NET_STATE_BYTES];
        net_get_bytes(&r, record, sizeof record);
        if (r.error || race != g_server.race_id || c->place == NET_NONE) break;
        // A state record also confirms the join, in case NETC_JOINED was lost.
        if (c->state == SC_JOINED) c->state = SC_RACING;
        // Only strictly newer ticks are kept, so reordered or repeated records are ignored.
        if (c->state != SC_RACING || tick < 0 || tick <= c->record_tick) break;
        memcpy(c->record, record, sizeof record);
        c->record_tick = tick;
        c->echo = (uint32_t)tick;
        // The ping is in ticks. For example, a server tick of 1000 and a record tick of 990 give
        // 10, clamped to 0 through 65535.
        c->ping = (int)(g_server.tick - tick);
        if (c->ping < 0) c->ping = 0;
        if (c->ping > 65535) c->ping = 65535;
        break;
    }
    case NETC_RESTART_REQUEST:
        // Each racing client with a place votes once per race.
        if (c->state == SC_RACING && c->place != NET_NONE && g_server.race_state == SR_RACING && !c->restart_vote) {
            c->restart_vote = true;
            int votes = 0, racing = 0;
            for (const ServerClient &o : g_server.clients) {
                if (o.state == SC_FREE || o.place == NET_NONE) continue;
                racing++;
                votes += o.restart_vote;
            }
            server_say("%s asks for a restart (%d of %d)", c->info.name, votes, racing);
            // A strict majority is needed: 2 votes of 3 restarts the race (4 > 3), while 1 vote of
            // 2 does not (2 > 2 is false).
            if (votes * 2 > racing) server_race_restart(now);
        }
        break;
    case NETC_RESTART_ACK: {
        uint32_t race = net_get_u32(&r);
        if (!r.error && c->state == SC_NEW_RACE && race == g_server.race_id) {
            c->state = SC_RACE;
            c->last_sent = -1;
        }
        break;
    }
    case NETC_DISCONNECT:
        drop_client((int)slot, "disconnected");
        break;
    case NETC_RELIABLE: {
        NetMessage m;
        if (!net_message_read(&r, &m)) break;
        Delivery d = {(int)slot, now};
        // The ack is sent only when the inbox accepts the message.
        if (!net_inbox_receive(&c->in, &m, deliver, &d)) break;
        uint8_t buf[16];
        NetWriter w = net_writer(buf, sizeof buf);
        net_put_u8(&w, NETS_ACK);
        net_put_u32(&w, m.sequence);
        server_send((int)slot, buf, w.size);
        break;
    }
    case NETC_ACK: {
        uint32_t sequence = net_get_u32(&r);
        if (!r.error) net_outbox_ack(&c->out, sequence);
        break;
    }
    default:
        g_server.dropped++;
        break;
    }
}

// The states packets of one client: the riders nearest to it in the race
// every time, the rest every fourth time, as many as a packet holds.
static void send_states(int slot) {
    ServerClient *c = &g_server.clients[slot];
    int order[NET_SLOTS];
    int count = 0;
    int me_at = -1;
    // me_at stays -1 when this client has no standing, and it then gets the running order as it
    // stands.
    for (int i = 0; i < g_server.standing_count; i++) {
        if (g_server.standings[i].slot == slot) me_at = i;
    }
    // Riders by their distance from this client in the running order (a
    // spectator: the running order itself).
    if (me_at < 0) {
        for (int i = 0; i < g_server.standing_count; i++) order[count++] = g_server.standings[i].slot;
    } else {
        // Riders alternate ahead and behind. For example, with me_at 3 the order is 2, 4, 1, 5, 0,
        // 6 and so on, skipping sides that run out.
        for (int dist = 1; dist < g_server.standing_count; dist++) {
            if (me_at - dist >= 0) order[count++] = g_server.standings[me_at - dist].slot;
            if (me_at + dist < g_server.standing_count) order[count++] = g_server.standings[me_at + dist].slot;
        }
    }
    // The first call is a far turn, then every SERVER_FAR_EVERY-th call after it.
    bool far_turn = c->states_sent % SERVER_FAR_EVERY == 0;
    c->states_sent++;
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    int in_packet = 0;
    auto start = [&]() {
        w = net_writer(buf, sizeof buf);
        net_put_u8(&w, NETS_STATES);
        net_put_u32(&w, g_server.race_id);
        net_put_u32(&w, (uint32_t)g_server.tick);
        net_put_u32(&w, c->echo);
        net_put_u32(&w, 0);   // the count, set when the packet goes
        in_packet = 0;
    };
    auto flush = [&]() {
        // The count field sits at offset 13, after the type byte and three u32 fields. Its first
        // byte takes the entry count, which never exceeds NET_STATES_PER_PACKET, and the rest are
        // zeroed.
        buf[13] = (uint8_t)in_packet;
        buf[14] = buf[15] = buf[16] = 0;
        server_send(slot, buf, w.size);
    };
    start();
    for (int k = 0; k < count; k++) {
        const ServerClient &o = g_server.clients[order[k]];
        // Riders with no record yet are skipped, and riders beyond the nearest SERVER_NEAR_RIDERS
        // are sent only on far turns.
        if (o.record_tick < 0 || (k >= SERVER_NEAR_RIDERS && !far_turn)) continue;
        if (in_packet == NET_STATES_PER_PACKET) {
            flush();
            start();
        }
        net_put_u16(&w, (uint16_t)order[k]);
        net_put_u16(&w, (uint16_t)o.ping);
        net_put_u32(&w, (uint32_t)o.record_tick);
        net_put_bytes(&w, o.record, NET_STATE_BYTES);
        in_packet++;
    }
    // The last packet is always sent, even with no entries, so the client still gets the tick and
    // its echo.
    flush();
}

// Per-address budgets: a bucket of datagrams for each address (ip and
// port), refilled at the configured rate with room for two seconds' worth.
// Buckets live in a fixed table by hash; an address that lands on
// another's bucket starts it full again, which only ever lets more in.
// (Hellos hold nothing until the welcome's key comes back, so spoofed
// addresses are not what this is for: it caps what one sender costs.)
enum { RATE_BUCKETS = 4096 };

struct RateBucket {
    uint32_t ip;
    uint16_t port;
    bool used;
    float tokens;
    double last;
};

static RateBucket s_rate[RATE_BUCKETS];

static bool rate_allows(const ZolmAddress *from, double now) {
    double rate = g_server.config.rate_limit;
    // A rate of zero or below means no limit.
    if (rate <= 0) return true;
    uint32_t h = (from->ip * 2654435761u) ^ (from->port * 40503u);
    // The table index mixes the ip and port and drops the low eight bits before taking the
    // remainder.
    RateBucket *b = &s_rate[(h >> 8) % RATE_BUCKETS];
    double burst = rate * 2;
    // A new address, a collision or a clock running backward starts the bucket full.
    if (!b->used || b->ip != from->ip || b->port != from->port || now < b->last) {
        b->used = true;
        b->ip = from->ip;
        b->port = from->port;
        b->tokens = (float)burst;
        b->last = now;
    }
    // For example, at a rate of 256 the burst is 512, and an empty bucket holds 128 tokens after
    // half a second.
    double tokens = b->tokens + (now - b->last) * rate;
    b->tokens = (float)(tokens > burst ? burst : tokens);
    b->last = now;
    if (b->tokens < 1) return false;
    b->tokens -= 1;
    return true;
}

static void receive_all(double now) {
    // One byte of room past NET_BUFFER_BYTES lets a longer datagram show up as too long, which
    // server_handle_packet rejects.
    uint8_t buf[NET_BUFFER_BYTES + 1];
    // The guard caps one step at 100000 datagrams, so the race and clients still advance under a
    // flood.
    for (int guard = 0; guard < 100000; guard++) {
        size_t size = 0;
        ZolmAddress from;
        int got = zolm_udp_receive(g_server.socket, buf, sizeof buf, &size, &from, nullptr);
        if (got <= 0) break;
        g_server.packets_in++;
        g_server.bytes_in += size;
        if (!rate_allows(&from, now)) {
            g_server.dropped++;
            g_server.rate_dropped++;
            continue;
        }
        server_handle_packet(buf, size, &from, now);
    }
}

// Packets are taken in before the race advances, and clients are handled after it, so repeats and
// drops see this step's state.
void server_step(double now) {
    if (g_server.socket < 0) return;
    receive_all(now);
    server_race_step(now);
    for (int i = 0; i < NET_SLOTS; i++) {
        if (g_server.clients[i].state != SC_FREE) client_step(i, now);
    }
    // State snapshots go out once every SERVER_STATES_EVERY race ticks, and only while a race
    // exists.
    if (g_server.race_state != SR_IDLE && g_server.tick - g_server.last_states_tick >= SERVER_STATES_EVERY) {
        g_server.last_states_tick = g_server.tick;
        for (int i = 0; i < NET_SLOTS; i++) {
            int s = g_server.clients[i].state;
            if (s == SC_JOINED || s == SC_RACING) send_states(i);
        }
    }
    server_http_update(now);
    server_sdk_update(now);
    // Rates are averaged over at least a second. For example, 5000 bytes in 1.25 s gives 4000 B/s.
    if (now - g_server.counted_since >= 1.0) {
        double span = now - g_server.counted_since;
        g_server.rate_in = (double)(g_server.bytes_in - g_server.counted_in) / span;
        g_server.rate_out = (double)(g_server.bytes_out - g_server.counted_out) / span;
        g_server.counted_in = g_server.bytes_in;
        g_server.counted_out = g_server.bytes_out;
        g_server.counted_since = now;
    }
}

static bool check_and_load(const ServerConfig *config) {
    // A race ends by laps, by time or both, so at least one must be set.
    if (config->laps == 0 && config->minutes == 0) {
        fprintf(stderr, "quorvin-server: a race needs laps or minutes\n");
        return false;
    }
    if (!track_load(config->track, 0)) {
        zolm_log("Can't load track %s\n", config->track);
        fprintf(stderr, "quorvin-server: can't load track %s\n", config->track);
        return false;
    }
    return true;
}

bool server_check(const ServerConfig *config) {
    if (!check_and_load(config)) return false;
    track_unload();
    return true;
}

bool server_open(const ServerConfig *config) {
    g_server.config = *config;
    g_server.socket = -1;
    if (!check_and_load(config)) return false;
    memcpy(g_server.digest, g_track.digest, NET_DIGEST_BYTES);
    // When the gates are not timed, both gate counts are left at zero.
    g_server.first_count = gates_timed() ? g_gates.first_count : 0;
    g_server.normal_count = gates_timed() ? g_gates.normal_count : 0;
    int error = 0;
    g_server.socket = zolm_udp_open(config->bind_ip, config->port, &error);
    if (g_server.socket < 0) {
        zolm_log("Can't open UDP port %u (%s)\n", config->port, zolm_udp_error_name(error));
        fprintf(stderr, "quorvin-server: can't open UDP port %u (%s)\n", config->port, zolm_udp_error_name(error));
        track_unload();
        return false;
    }
    // An http_port below zero turns live timing off. A failure here closes the UDP socket and
    // unloads the track, so nothing stays open.
    if (config->http_port >= 0 && !server_http_open(config->bind_ip, (uint16_t)config->http_port)) {
        zolm_udp_close(g_server.socket);
        g_server.socket = -1;
        track_unload();
        return false;
    }
    int32_t s = 0, us = 0;
    zolm_time(&s, &us);
    // The secret mixes the time of day with the process id, so a restart within the same second
    // still gives new keys.
    g_server.secret = (uint32_t)us * 2654435761u ^ (uint32_t)s ^ (uint32_t)getpid();
    g_server.race_id = 1;
    g_server.race_state = SR_IDLE;
    g_server.counted_since = zolm_time_seconds();
    // Rate buckets from an earlier run are cleared.
    memset(s_rate, 0, sizeof s_rate);
    server_sdk_open((uint16_t)config->sdk_port);
    zolm_log("Serving %s on port %u\n", config->track, zolm_udp_port(g_server.socket));
    if (server_http_port()) zolm_log("Live timing on http port %u\n", server_http_port());
    return true;
}

void server_close() {
    // Each held slot is told it was disconnected before its memory is released.
    for (int i = 0; i < NET_SLOTS; i++) {
        if (g_server.clients[i].state == SC_FREE) continue;
        uint8_t bye = NETS_DISCONNECTED;
        server_send(i, &bye, 1);
        free_client(i);
    }
    zolm_udp_close(g_server.socket);
    g_server.socket = -1;
    server_http_close();
    server_sdk_close();
    track_unload();
}

void server_status_line(char *out, size_t out_size) {
    static const char *const k_states[] = {"idle", "warm-up", "racing", "finished"};
    // The elapsed race time comes from the tick count. Masking with 3 keeps the index within the
    // four state names.
    int64_t seconds = g_server.tick / SERVER_TICK_HZ;
    snprintf(out, out_size, "riders %d/%d, %s %d:%02d (race %u), in %.1f kB/s, out %.1f kB/s, dropped %llu",
             server_rider_count(), g_server.config.max_riders, k_states[g_server.race_state & 3], (int)(seconds / 60),
             (int)(seconds % 60), g_server.race_id, g_server.rate_in / 1000, g_server.rate_out / 1000,
             (unsigned long long)g_server.dropped);
}
