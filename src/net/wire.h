// The race protocol's bytes: packet types, sizes and the cursor that reads
// and writes them. The client and the race server both build and take apart
// their packets here, so the two sides share one layout.
//
// Owns: nothing process-wide.
// Never: reads or writes outside the buffer it is given; casts received
// bytes to a record. A read past the end returns 0 or empty and sets the
// cursor's error; the handler drops the packet when it is set.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    NET_PORT = 19800,
    NET_CLIENT_VERSION = 23,
    NET_PROTOCOL_VERSION = 6,
    NET_BUFFER_BYTES = 1023,        // the client's receive buffer: no packet is longer
    NET_RELIABLE_MAX = 466,         // payload of one reliable message
    NET_SLOTS = 160,
    NET_NONE = 160,                 // "no slot", "no place", "no index"
    NET_HEADER_BYTES = 9,           // type, slot, client key
    NET_STATE_BYTES = 39,           // the rider state record
    NET_STATE_PACKET_BYTES = 60,    // the client's rider state packet
    NET_STATES_HEADER_BYTES = 17,   // the server's states packet before its records
    NET_STATES_ENTRY_BYTES = 47,    // slot, ping, tick, record
    NET_STATES_PER_PACKET = (NET_BUFFER_BYTES - NET_STATES_HEADER_BYTES) / NET_STATES_ENTRY_BYTES,
    NET_DIGEST_BYTES = 20,
    NET_CLIENT_INFO_TEXT = 982,     // rider info text in the client info packet
    NET_UPDATE_INFO_TEXT = 465,     // rider info text in an update message
    NET_TIMING_BYTES = 12,          // race id, passage index, value
    NET_KNOCKOUT_ENTRIES = 16,
    NET_KNOCKOUT_MAX_TICKS = 128 * 600,   // ten minutes down
};

// Packets the client sends (byte 0).
enum NetClientPacket {
    NETC_HELLO = 0,
    NETC_CLIENT_INFO = 3,
    NETC_TRACK_ACK = 5,
    NETC_BIKE_ACK = 7,
    NETC_JOINED = 9,
    NETC_RIDER_STATE = 11,
    NETC_RESTART_REQUEST = 13,
    NETC_RESTART_ACK = 14,
    NETC_DISCONNECT = 15,
    NETC_RELIABLE = 17,
    NETC_ACK = 18,
};

// Packets the server sends (byte 0).
enum NetServerPacket {
    NETS_FULL = 1,
    NETS_WELCOME = 2,
    NETS_RACE = 4,
    NETS_RIDER_INFO = 6,
    NETS_YOUR_INFO = 8,
    NETS_TICK = 10,
    NETS_STATES = 11,
    NETS_SERVER_VALUE = 13,
    NETS_NEW_RACE = 14,
    NETS_DISCONNECTED = 15,
    NETS_ERROR = 16,
    NETS_RELIABLE = 17,
    NETS_ACK = 18,
};

// Reliable message subtypes, both ways.
enum NetSubtype {
    NET_SUB_RIDER_INFO = 3,
    NET_SUB_TEXT = 19,
    NET_SUB_TIMING = 21,
    NET_SUB_COMMAND = 24,
};

// Reading: a cursor over received bytes.
struct NetReader {
    const uint8_t *data;
    size_t size;
    size_t at;
    bool error;                 // a read went past the end
};

// Writing: the mirror image over a fixed buffer.
struct NetWriter {
    uint8_t *data;
    size_t capacity;
    size_t size;
    bool error;                 // a write did not fit (nothing of it written)
};

NetReader net_reader(const void *data, size_t size);
uint8_t net_get_u8(NetReader *r);
uint16_t net_get_u16(NetReader *r);
uint32_t net_get_u32(NetReader *r);
int32_t net_get_i32(NetReader *r);
// n bytes into out; a short read fills out with zeros and sets the error.
void net_get_bytes(NetReader *r, void *out, size_t n);
// The rest of the packet as text up to its first zero byte, cut to fit
// out_size - 1 characters; always terminated. Empty at the end (no error).
void net_get_text(NetReader *r, char *out, size_t out_size);
size_t net_left(const NetReader *r);

NetWriter net_writer(void *data, size_t capacity);
void net_put_u8(NetWriter *w, uint8_t v);
void net_put_u16(NetWriter *w, uint16_t v);
void net_put_u32(NetWriter *w, uint32_t v);
void net_put_bytes(NetWriter *w, const void *bytes, size_t n);
// The text's characters, without a terminator (the packet's end ends it).
void net_put_text(NetWriter *w, const char *text);

// The common header of every client packet but the hello.
void net_put_header(NetWriter *w, uint8_t type, uint32_t slot, uint32_t key);

// The password proof: RIPEMD-160 of the password's bytes and the key's four
// little-endian bytes, the first four digest bytes in reverse order as a
// little-endian number. 0 without a password.
uint32_t net_password_proof(const char *password, uint32_t key);

// Rider info text. The long form "bike|a|b|c|d\nnumber\nname" when it fits
// limit characters, else "bike\nnumber\nname" (cut to fit). Returns the length.
struct NetRiderInfo {
    char bike[64];
    char appearance[4][64];     // helmet, body, and the two others: empty when unset
    char number[4];             // three characters
    char name[64];
};
int net_rider_info_format(const NetRiderInfo *info, int limit, char *out, size_t out_size);
// The first line split at "|" into up to five fields, the second line's first
// three characters, the third line; missing parts are empty, long ones cut.
void net_rider_info_parse(const char *text, NetRiderInfo *out);

// "knockout" numbers: the crash delay table (ticks a crashed rider stays
// down, by crash count) from up to 16 integers; every entry after the last
// number read repeats it, none read: all 0. Reading stops at the first word
// that is not a number; numbers are held to 0..NET_KNOCKOUT_MAX_TICKS.
void net_knockout_parse(const char *numbers, int out[NET_KNOCKOUT_ENTRIES]);
