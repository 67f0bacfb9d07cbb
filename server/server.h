// The race server: one race on one track for up to 160 riders over UDP, the
// other side of the game's client. Riders join while the server warms up,
// race from a start tick the server announces, report their gate passages,
// and see everyone's states relayed; the server keeps the standings, writes
// the results and starts the next race after a pause.
//
// Owns: g_server (its socket, the clients with their queues, the race) from
// server_open to server_close; the loaded track (for its digest and gates).
// Never: trusts a datagram (every one is read through the wire cursor and
// dropped when short, out of state or of another race); holds a slot for an
// address that has not shown it received the welcome; blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/reliable.h"
#include "net/wire.h"
#include "platform/udp.h"

enum {
    SERVER_TEXT = 256,
    SERVER_TICK_HZ = 128,
    SERVER_STATES_EVERY = 4,        // ticks between states packets: 32 a second
    SERVER_PASSAGES_MAX = 4096,     // positions of one rider's passage log
    SERVER_NEAR_RIDERS = 8,         // riders sent every time, the rest less often
    SERVER_FAR_EVERY = 4,           // the rest: every fourth states packet
};

struct ServerConfig {
    char track[SERVER_TEXT];
    char name[SERVER_TEXT];
    char password[SERVER_TEXT];
    char results[SERVER_TEXT];      // the results file ("results.txt")
    uint32_t bind_ip;               // host order; 0: every address
    uint16_t port;
    int laps;
    int minutes;                    // 0: a lap race
    int max_riders;                 // 1..160
    int min_riders;                 // the warm-up lasts until this many have joined
    double warmup;                  // seconds of warm-up once a rider is in
    double pause;                   // seconds between a race's end and the next
    double start_delay;             // seconds from the race reset to the gate drop
    double timeout;                 // seconds of silence before a client is dropped
    double status_every;            // seconds between status lines; 0: none
    int knockout[NET_KNOCKOUT_ENTRIES];
    bool knockout_set;
    bool no_arcade;
    int http_port;                  // live timing; -1: none, 0: any free port
    char uploads[SERVER_TEXT];      // where uploads are stored ("@uploads")
    int upload_max;                 // bytes of one upload; 0: uploads refused
    int rate_limit;                 // datagrams a second from one address; 0: no limit
    float off_course_bias;          // sent to every rider when set
    float off_course_scale;
    bool off_course_bias_set, off_course_scale_set;
    int sdk_port;                   // the orchestrator's local HTTP port; 0: none
};

// Where a client is in joining the race the server runs.
enum ServerClientState {
    SC_FREE = 0,
    SC_RACE,                        // proven: the race packet goes until the track acknowledgment
    SC_INFOS,                       // rider infos one at a time, then "your info"
    SC_JOINED,                      // "your info" sent: ticks until it reports joined or racing
    SC_RACING,                      // states both ways
    SC_NEW_RACE,                    // "new race" until its restart acknowledgment
    SC_LEAVING,                     // "disconnected" sent; freed after the reply window
};

struct ServerClient {
    int state;
    ZolmAddress address;
    uint32_t key;
    double last_heard;
    double last_sent;               // of the state's repeated packet
    char info_text[NET_CLIENT_INFO_TEXT + 1];
    NetRiderInfo info;
    uint32_t place;                 // NET_NONE: warm-up or spectator
    uint32_t race_id;               // the race it was told of
    int next_info;                  // the slot whose info goes next; NET_NONE: all sent
    NetOutbox out;
    NetInbox in;
    uint8_t record[NET_STATE_BYTES];
    int32_t record_tick;            // -1: none yet
    uint32_t echo;                  // its newest tick, echoed back
    int ping;                       // ticks
    int32_t *passages;              // SERVER_PASSAGES_MAX entries
    int passage_count;
    bool finished;
    int32_t finish_tick;
    bool restart_vote;
    double last_chat;
    double chat_tokens;
    uint32_t states_sent;
    double progress_seen;           // when its passage log last grew (for the stall rule)
    uint64_t bytes_in, bytes_out;
    const char *drop_why;           // set: dropped at its next step, with this reason
    uint8_t *upload;                // the upload under way ("sendfile" to "namefile"); none: none
    size_t upload_size;
};

enum ServerRaceState {
    SR_IDLE = 0,                    // nobody here
    SR_WARMUP,                      // riders joining, no places
    SR_RACING,                      // the race with places
    SR_FINISHED,                    // results written; the pause before the next
};

struct ServerStanding {
    int slot;
    int passages;
    int32_t last_tick;
    bool finished;
    int32_t finish_tick;
};

struct Server {
    int socket;
    ServerConfig config;
    ServerClient clients[NET_SLOTS];
    uint32_t secret;                // keys the welcome's client key to an address
    double offered_at[NET_SLOTS];   // when each slot was last offered in a welcome
    uint32_t offered_to[NET_SLOTS]; // and to which address (its key)
    uint32_t race_id;
    int race_state;
    double race_epoch;              // the time of server tick 0 of this race
    double state_since;
    int32_t start_tick;
    int32_t race_ticks;
    int laps;
    int first_count, normal_count;  // the track's gate sequence
    uint8_t digest[NET_DIGEST_BYTES];
    int64_t tick;                   // the server's clock for this race
    int64_t last_states_tick;
    ServerStanding standings[NET_SLOTS];
    int standing_count;
    bool results_written;
    double last_status;
    uint64_t bytes_in, bytes_out, packets_in, packets_out;
    double counted_since;
    uint64_t counted_in, counted_out;
    double rate_in, rate_out;       // bytes a second over the last status period
    uint64_t dropped;               // datagrams dropped as malformed, out of state or over the rate
    uint64_t rate_dropped;          // of those, over an address's rate
    int races_run;
};

extern Server g_server;   // whole process; filled by server_open, emptied by server_close

void server_config_defaults(ServerConfig *c);
// "--key value" options and "key value" config lines share their names:
// track, port, laps, minutes, max-riders, password, name, results, bind,
// warmup, pause, start-delay, timeout, status, knockout, no-arcade,
// off-course-bias, off-course-scale, rate-limit, agones-sdk.
// False with a message in error for an unknown key or a bad value.
bool server_config_set(ServerConfig *c, const char *key, const char *value, char *error, size_t error_size);
// A config file: "key value" lines, "#" comments. False with the line's
// message in error.
bool server_config_read(ServerConfig *c, const char *path, char *error, size_t error_size);

// What server_open checks before it opens anything: a race length and the
// track. False with a message printed.
bool server_check(const ServerConfig *config);
// Loads the track (digest and gates) and opens the socket. False with a
// message logged and printed.
bool server_open(const ServerConfig *config);
// Receives every waiting datagram and runs the race and the clients at
// time now.
void server_step(double now);
// One datagram from an address (the fuzz target calls it directly).
void server_handle_packet(const uint8_t *data, size_t size, const ZolmAddress *from, double now);
// The client key the welcome gives an address (tests and the fuzz target).
uint32_t server_address_key(const ZolmAddress *address);
// Tells every client "disconnected" and frees everything.
void server_close();
// "riders 3/40, racing 1:02 (race 4), in 12.3 kB/s, out 80.1 kB/s".
void server_status_line(char *out, size_t out_size);
int server_rider_count();

// An upload's commands from a client ("sendfile", "sendpart -" + bytes,
// "namefile NAME"): stored under the uploads folder with a safe name.
void server_upload_command(int slot, const uint8_t *payload, size_t size);

// The race (server_race.cpp).
void server_race_step(double now);
void server_race_passage(int slot, int index, int32_t value, double now);
void server_race_restart(double now);
void server_standings_update();
bool server_write_results();
// Completed laps of a slot's rider; its last and best lap in ticks (false
// before its first lap).
int server_rider_laps(int slot);
bool server_rider_lap_times(int slot, int32_t *last, int32_t *best);
// Sends one datagram to a client, counting its bytes.
void server_send(int slot, const void *data, size_t size);
// Queues a reliable message to one client (a slot) or every joined client
// (-1). A client whose queue is full is dropped.
void server_queue(int slot, uint8_t subtype, const void *payload, size_t size);
void server_say(const char *format, ...) __attribute__((format(printf, 1, 2)));
