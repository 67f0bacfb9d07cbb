// The race-server client: one connection per process over a non-blocking
// UDP socket, the connection states from contacting to racing and leaving,
// every packet the client sends and accepts, the reliable layer's two ends,
// chat, timing records, the server's commands and the simulated lag and loss
// that tests use.
//
// Owns: g_net (the connection record, its socket and queues) from
// net_connect to the server's "disconnected" or net_shutdown.
// Never: blocks; stops single-player riding on any failure; trusts a packet:
// every one is read through the wire cursor and dropped when short, from the
// wrong state or of another race. It reaches the race through g_net_hooks,
// each entry of which may be none.
//
// The client identity block of the client info packet (ours to define):
// identity number 0x39305651 (the bytes "QV09"), also sent in the hello; the
// nonce drawn at connecting from the clock's microseconds; the identity
// digest RIPEMD-160 over the rider info text sent and the nonce's four
// little-endian bytes. The race protocol itself does not use them.
//
// The race packet's three parameters are the start tick, the race length in
// ticks (0: a lap race) and the laps (0: a timed race).
#pragma once

#include <cstdint>

#include "net/reliable.h"
#include "net/wire.h"
#include "platform/udp.h"

enum NetState {
    NET_CONTACTING = 0,
    NET_WELCOMED = 3,
    NET_TRACK_KNOWN = 5,
    NET_INFOS = 7,
    NET_JOINED = 9,
    NET_RACING = 11,
    NET_RESTARTING = 14,
    NET_LEAVING = 15,
};

enum {
    NET_IDENTITY = 0x39305651,
    NET_LAG_QUEUE = 1024,
    NET_TRACK_NAME = 256,
    NET_ADDRESS_TEXT = 256,
    NET_PASSWORD_BYTES = 256,
};

// One slot as the server announced it.
struct NetRider {
    bool known;                 // a rider info arrived for it
    bool remote;
    bool local;
    NetRiderInfo info;
    int ping;                   // ticks, from the states packets
};

struct NetDelayed {
    double arrival;
    uint16_t size;
    uint8_t bytes[NET_BUFFER_BYTES];
};

struct NetClient {
    int socket;                 // -1: not connected
    bool pending;               // net_connect set an address: the next update connects
    char address[NET_ADDRESS_TEXT];
    ZolmAddress server;
    int state;
    uint32_t slot;              // NET_NONE: none
    uint32_t key;
    uint32_t race_id;           // 0: none
    int32_t params[3];          // start tick, race ticks, laps
    uint8_t digest[NET_DIGEST_BYTES];
    char track[NET_TRACK_NAME];
    uint32_t last_info;         // NET_NONE: none accepted
    uint32_t place;             // my place in the race; NET_NONE: warm-up
    int64_t newest_tick;        // newest server tick seen; -1: none
    int64_t net_tick;           // the network tick counter; 0: not running
    int ping;                   // my ping in ticks
    int32_t server_value;
    double last_send;           // time of the last state packet; below 0: never
    double last_chat;           // below 0: none yet
    int passages_sent;          // entries of my passage log reported
    bool info_changed;
    uint32_t nonce;
    char password[NET_PASSWORD_BYTES];
    NetOutbox out;
    NetInbox in;
    NetRider riders[NET_SLOTS];
    double fake_lag;            // seconds
    float fake_loss;            // percent
    NetDelayed *delayed;        // NET_LAG_QUEUE packets while lag or loss is set
    int delayed_first, delayed_count;
    uint32_t random;            // the loss generator
    char last_error[32];        // the last socket error's name
    uint64_t bytes_in, bytes_out, packets_in, packets_out;
};

// What the client asks of the game. Each entry may be none.
struct NetHooks {
    int64_t (*tick)();                                  // my simulation tick
    void (*set_tick)(int64_t tick);
    bool (*fixed_files_ok)();
    bool (*track_installed)(const char *name);
    // "your info": reset the race for the server's track and parameters.
    void (*race_reset)(const NetClient *client);
    bool (*track_digest)(uint8_t out[NET_DIGEST_BYTES]);   // the loaded track's
    void (*rider_info)(int slot, const NetRiderInfo *info, bool local);
    void (*my_info)(NetRiderInfo *out);                 // my rider as the settings give it
    bool (*my_record)(uint8_t out[NET_STATE_BYTES]);     // false without a rider
    bool (*remote_has_rider)(int slot);
    int (*passage_count)();                             // my rider's passage log
    int32_t (*passage)(int index);
    void (*set_passage)(int slot, int index, int32_t value);   // stored, the log cut after it
    void (*positions)();                                // race places again
    void (*server_value)(int32_t value);
    bool (*no_arcade)();                                // true when the aid was on
    void (*off_course_bias)(float seconds);
    void (*off_course_scale)(float scale);
    void (*knockout)(const int table[NET_KNOCKOUT_ENTRIES]);
    void (*disconnected)();                             // the off-course settings back to 10 and 1.5
};

extern NetClient g_net;         // whole process; reset by net_init and the server's "disconnected"
extern NetHooks g_net_hooks;    // whole process; filled by modules_install

// An empty record (no socket): at start and after a disconnection.
void net_init();
// "host[:port]" (a leading "quorvin:" is skipped); the next update connects.
// False for an empty host or a bad port.
bool net_connect(const char *address, const char *password);
// Once a simulation tick at the platform clock's time.
void net_update();
void net_update_at(double now);
// State 15: the disconnect packet goes once a second until the server
// answers.
void net_disconnect();
// Closes the socket and frees the queues (shut-down, after net_disconnect).
void net_shutdown();
// A chat line. False with the console's "No one likes a spammer" within
// 2 s of the last, or "Not connected to server" without a socket.
bool net_say(const char *text, double now);
// A reliable message to the server; false when it could not be queued.
bool net_queue(uint8_t subtype, const void *payload, size_t size);
void net_rider_info_changed();
// "Request Restart": only in state 11.
bool net_request_restart();
// Simulated lag (seconds) and loss (percent) of received packets.
void net_set_fake(double lag, float loss);
// One received datagram, as the update hands it on (tests and the fuzz
// target call it directly).
void net_handle_packet(const uint8_t *data, size_t size, double now);
bool net_connected();
// "%d laps", "%d minutes" or "%d minutes + %d laps".
void net_race_length_text(int32_t race_ticks, int laps, char *out, size_t out_size);
