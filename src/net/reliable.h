// The reliable layer both sides of the race protocol run: numbered
// messages, one in flight each way, resent every half second until
// acknowledged, delivered in order with early arrivals held and repeats
// only acknowledged.
//
// Owns: the queues inside each NetOutbox and NetInbox it is given, from the
// first message to net_outbox_free / net_inbox_free.
// Never: sends or receives itself; holds an arrival more than
// NET_INBOX_WINDOW ahead of the next expected number, or more than
// NET_OUTBOX_MAX messages waiting (a peer that never acknowledges).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wire.h"

enum {
    NET_INBOX_WINDOW = 256,
    NET_OUTBOX_MAX = 4096,
};

struct NetMessage {
    uint32_t sequence;
    uint8_t subtype;
    uint16_t size;
    uint8_t payload[NET_RELIABLE_MAX];
};

struct NetOutbox {
    NetMessage *items;          // a ring: count from first
    int capacity;
    int first;
    int count;
    uint32_t next_sequence;
    double head_sent;           // when the head last went out; below 0: not yet
};

struct NetInbox {
    uint32_t expected;
    NetMessage *early;          // held arrivals, in sequence order
    int count;
    int capacity;
};

// Appends a message with the next number. False (nothing queued) for a
// payload over NET_RELIABLE_MAX or a full queue.
bool net_outbox_push(NetOutbox *box, uint8_t subtype, const void *payload, size_t size);
// The head when it is due at time now (never sent, or half a second since),
// marked as sent; none otherwise.
const NetMessage *net_outbox_due(NetOutbox *box, double now);
// The newest queued message when it has not gone out yet (so it may still
// grow); none otherwise.
NetMessage *net_outbox_unsent_tail(NetOutbox *box);
// Drops the head when sequence is its number. False otherwise.
bool net_outbox_ack(NetOutbox *box, uint32_t sequence);
void net_outbox_free(NetOutbox *box);

typedef void (*NetDeliver)(void *context, const NetMessage *message);
// A received message: the expected one is delivered with every held one that
// follows it, a later one is held (a second copy dropped), an earlier one is
// a repeat. Returns whether to acknowledge it: false only for one too far
// ahead to hold, which the peer sends again.
bool net_inbox_receive(NetInbox *box, const NetMessage *message, NetDeliver deliver, void *context);
void net_inbox_free(NetInbox *box);

// The reliable packet's bytes after the common header (client) or type byte
// (server): sequence, subtype, payload. False when the packet is short.
bool net_message_read(NetReader *r, NetMessage *out);
void net_message_write(NetWriter *w, const NetMessage *m);
