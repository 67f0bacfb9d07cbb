/*
 * Implements the wire cursor as bounds-checked little-endian reads and writes whose error flag
 * sticks, so a handler can read or build a whole packet and test the flag once. It also holds the
 * text helpers the packets carry: the password proof, rider info text both ways and the knockout
 * table.
 */
#include "net/wire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ripemd160.h"

NetReader net_reader(const void *data, size_t size) {
    // A null buffer gives size 0, so every read fails.
    NetReader r = {static_cast<const uint8_t *>(data), data ? size : 0, 0, false};
    return r;
}

size_t net_left(const NetReader *r) { return r->at < r->size ? r->size - r->at : 0; }

static bool take(NetReader *r, size_t n) {
    // Moving at to size makes net_left 0 after an error, and the flag fails every later take.
    if (r->error || net_left(r) < n) {
        r->error = true;
        r->at = r->size;
        return false;
    }
    return true;
}

uint8_t net_get_u8(NetReader *r) {
    if (!take(r, 1)) return 0;
    return r->data[r->at++];
}

uint16_t net_get_u16(NetReader *r) {
    if (!take(r, 2)) return 0;
    // Bytes 34 12 read as 0x1234.
    uint16_t v = (uint16_t)(r->data[r->at] | r->data[r->at + 1] << 8);
    r->at += 2;
    return v;
}

uint32_t net_get_u32(NetReader *r) {
    if (!take(r, 4)) return 0;
    const uint8_t *p = r->data + r->at;
    r->at += 4;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int32_t net_get_i32(NetReader *r) { return (int32_t)net_get_u32(r); }

void net_get_bytes(NetReader *r, void *out, size_t n) {
    if (!take(r, n)) {
        memset(out, 0, n);
        return;
    }
    memcpy(out, r->data + r->at, n);
    r->at += n;
}

// Never sets the error, and after one gives an empty text. A long text is cut but the cursor
// passes all of it: "abc", a zero byte, then "de", with out_size 3, gives "ab" and advances 4.
void net_get_text(NetReader *r, char *out, size_t out_size) {
    if (out_size == 0) return;
    size_t left = r->error ? 0 : net_left(r);
    const uint8_t *p = r->data + (r->error ? 0 : r->at);
    size_t n = 0;
    while (n < left && p[n] != 0) n++;
    size_t kept = n < out_size - 1 ? n : out_size - 1;
    if (kept) memcpy(out, p, kept);
    out[kept] = 0;
    r->at += n < left ? n + 1 : n;   // past the terminator when there is one
}

NetWriter net_writer(void *data, size_t capacity) {
    NetWriter w = {static_cast<uint8_t *>(data), data ? capacity : 0, 0, false};
    return w;
}

static bool room(NetWriter *w, size_t n) {
    // size never passes capacity, so the subtraction cannot wrap.
    if (w->error || w->capacity - w->size < n) {
        w->error = true;
        return false;
    }
    return true;
}

void net_put_u8(NetWriter *w, uint8_t v) {
    if (room(w, 1)) w->data[w->size++] = v;
}

void net_put_u16(NetWriter *w, uint16_t v) {
    if (!room(w, 2)) return;
    w->data[w->size++] = (uint8_t)v;
    w->data[w->size++] = (uint8_t)(v >> 8);
}

void net_put_u32(NetWriter *w, uint32_t v) {
    if (!room(w, 4)) return;
    for (int i = 0; i < 4; i++) w->data[w->size++] = (uint8_t)(v >> (8 * i));
}

void net_put_bytes(NetWriter *w, const void *bytes, size_t n) {
    if (!room(w, n)) return;
    if (n) memcpy(w->data + w->size, bytes, n);
    w->size += n;
}

void net_put_text(NetWriter *w, const char *text) { net_put_bytes(w, text, text ? strlen(text) : 0); }

// 1 + 4 + 4 bytes, NET_HEADER_BYTES.
void net_put_header(NetWriter *w, uint8_t type, uint32_t slot, uint32_t key) {
    net_put_u8(w, type);
    net_put_u32(w, slot);
    net_put_u32(w, key);
}

uint32_t net_password_proof(const char *password, uint32_t key) {
    // The password is hashed without its terminator.
    if (!password || !password[0]) return 0;
    uint8_t k[4] = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
    Ripemd160 h;
    ripemd160_start(&h);
    ripemd160_add(&h, password, strlen(password));
    ripemd160_add(&h, k, sizeof k);
    uint8_t d[RIPEMD160_BYTES];
    ripemd160_finish(&h, d);
    // Bytes 9-12 of the packet are d3, d2, d1, d0.
    return (uint32_t)d[3] | (uint32_t)d[2] << 8 | (uint32_t)d[1] << 16 | (uint32_t)d[0] << 24;
}

int net_rider_info_format(const NetRiderInfo *info, int limit, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    int n = snprintf(out, out_size, "%s|%s|%s|%s|%s\n%s\n%s", info->bike, info->appearance[0], info->appearance[1],
                     info->appearance[2], info->appearance[3], info->number, info->name);
    // Otherwise the short form is cut to the smaller of out_size - 1 and limit, a negative limit
    // counting as 0. Limit 20 with a 35-character long form and a 30-character short one keeps 20
    // characters and returns 20.
    if (n >= 0 && n <= limit && (size_t)n < out_size) return n;
    n = snprintf(out, out_size, "%s\n%s\n%s", info->bike, info->number, info->name);
    size_t cap = out_size - 1 < (size_t)(limit < 0 ? 0 : limit) ? out_size - 1 : (size_t)(limit < 0 ? 0 : limit);
    if (n < 0) n = 0;
    if ((size_t)n > cap) n = (int)cap;
    out[n] = 0;
    return n;
}

// Copies [from, to) into out, cut to fit.
static void copy_part(const char *from, const char *to, char *out, size_t out_size) {
    size_t n = (size_t)(to - from);
    // Callers pass arrays of at least 4 bytes, so out_size - 1 does not wrap.
    if (n > out_size - 1) n = out_size - 1;
    memcpy(out, from, n);
    out[n] = 0;
}

void net_rider_info_parse(const char *text, NetRiderInfo *out) {
    memset(out, 0, sizeof *out);
    if (!text) return;
    const char *line_end = strchr(text, '\n');
    const char *first_end = line_end ? line_end : text + strlen(text);
    const char *p = text;
    // Anything after the fifth field is dropped: "bmx|red\n07\nAnn" gives bike "bmx",
    // appearance[0] "red", the other three empty, number "07" and name "Ann".
    for (int field = 0; field < 5 && p <= first_end; field++) {
        const char *bar = static_cast<const char *>(memchr(p, '|', (size_t)(first_end - p)));
        const char *end = bar ? bar : first_end;
        if (field == 0) copy_part(p, end, out->bike, sizeof out->bike);
        else copy_part(p, end, out->appearance[field - 1], sizeof out->appearance[0]);
        if (!bar) break;
        p = bar + 1;
    }
    if (!line_end) return;
    const char *number = line_end + 1;
    const char *number_end = strchr(number, '\n');
    const char *stop = number_end ? number_end : number + strlen(number);
    copy_part(number, number + ((stop - number) < 3 ? (stop - number) : 3), out->number, sizeof out->number);
    if (!number_end) return;
    const char *name = number_end + 1;
    const char *name_end = strchr(name, '\n');
    copy_part(name, name_end ? name_end : name + strlen(name), out->name, sizeof out->name);
}

void net_knockout_parse(const char *numbers, int out[NET_KNOCKOUT_ENTRIES]) {
    int last = 0;
    int read = 0;
    const char *p = numbers ? numbers : "";
    while (read < NET_KNOCKOUT_ENTRIES) {
        char *end = nullptr;
        errno = 0;
        // strtol skips leading spaces and takes a sign, so "10 -5 20" reads 10, 0 and 20, while
        // "10,20" stops at the comma after 10.
        long v = strtol(p, &end, 10);
        if (end == p) break;
        // Overflow or anything above 76800 is held to 76800, and a negative overflow to 0.
        if (errno == ERANGE || v > NET_KNOCKOUT_MAX_TICKS) v = v < 0 ? 0 : NET_KNOCKOUT_MAX_TICKS;
        if (v < 0) v = 0;
        out[read++] = (int)v;
        last = (int)v;
        p = end;
    }
    // "10 20 x 30" stops at x and repeats 20 through entry 15.
    for (int i = read; i < NET_KNOCKOUT_ENTRIES; i++) out[i] = read ? last : 0;
}
