/*
 * Keeps both ends of the reliable layer in growable arrays. The outbox is a ring whose head alone
 * is handed out, again every half second, until net_outbox_ack matches its number. The inbox
 * delivers in sequence order through a callback and holds later arrivals sorted. Numbers are
 * compared by wrapped signed difference, so order survives the 32-bit wrap.
 */
#include "net/reliable.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"

static const double k_resend_seconds = 0.5;

// Sequence numbers wrap: a is before b when the signed difference says so.
static int32_t seq_diff(uint32_t a, uint32_t b) { return (int32_t)(a - b); }

bool net_outbox_push(NetOutbox *box, uint8_t subtype, const void *payload, size_t size) {
    if (size > NET_RELIABLE_MAX || box->count >= NET_OUTBOX_MAX) return false;
    if (box->count == box->capacity) {
        int grown = box->capacity ? box->capacity * 2 : 16;
        NetMessage *items = static_cast<NetMessage *>(mem_alloc(sizeof(NetMessage) * (size_t)grown));
        // Unrolls the ring so the oldest lands at index 0: with first 14 of 16, items 14, 15 and
        // 0..13 move to slots 0..15.
        for (int i = 0; i < box->count; i++) items[i] = box->items[(box->first + i) % box->capacity];
        free(box->items);
        box->items = items;
        box->capacity = grown;
        box->first = 0;
    }
    // A message pushed onto an empty queue is the new head and goes out on the next
    // net_outbox_due.
    if (box->count == 0) box->head_sent = -1;
    NetMessage *m = &box->items[(box->first + box->count) % box->capacity];
    m->sequence = box->next_sequence++;
    m->subtype = subtype;
    m->size = (uint16_t)size;
    if (size) memcpy(m->payload, payload, size);
    box->count++;
    return true;
}

const NetMessage *net_outbox_due(NetOutbox *box, double now) {
    if (box->count == 0) return nullptr;
    // Head sent at 10.0: nothing at 10.3, resent at 10.5; a now earlier than head_sent resends
    // too.
    if (box->head_sent >= 0 && now - box->head_sent < k_resend_seconds && now >= box->head_sent) return nullptr;
    box->head_sent = now;
    return &box->items[box->first];
}

NetMessage *net_outbox_unsent_tail(NetOutbox *box) {
    // Only the head is ever sent, so with two or more queued the tail is unsent; with one queued,
    // it is unsent only while head_sent is below 0.
    if (box->count == 0 || (box->count == 1 && box->head_sent >= 0)) return nullptr;
    return &box->items[(box->first + box->count - 1) % box->capacity];
}

bool net_outbox_ack(NetOutbox *box, uint32_t sequence) {
    if (box->count == 0 || box->items[box->first].sequence != sequence) return false;
    box->first = (box->first + 1) % box->capacity;
    box->count--;
    box->head_sent = -1;   // the next one goes at once
    return true;
}

void net_outbox_free(NetOutbox *box) {
    free(box->items);
    // This also resets next_sequence, so numbering restarts at 0.
    memset(box, 0, sizeof *box);
}

bool net_inbox_receive(NetInbox *box, const NetMessage *message, NetDeliver deliver, void *context) {
    int32_t ahead = seq_diff(message->sequence, box->expected);
    if (ahead < 0) return true;   // a repeat
    if (ahead > 0) {
        if (ahead > NET_INBOX_WINDOW) return false;
        int at = 0;
        while (at < box->count && seq_diff(box->early[at].sequence, message->sequence) < 0) at++;
        if (at < box->count && box->early[at].sequence == message->sequence) return true;   // held already
        if (box->count == box->capacity) {
            int grown = box->capacity ? box->capacity * 2 : 16;
            box->early = static_cast<NetMessage *>(mem_realloc(box->early, sizeof(NetMessage) * (size_t)grown));
            box->capacity = grown;
        }
        memmove(&box->early[at + 1], &box->early[at], sizeof(NetMessage) * (size_t)(box->count - at));
        box->early[at] = *message;
        box->count++;
        return true;
    }
    box->expected++;
    if (deliver) deliver(context, message);
    int taken = 0;
    // Expected 5 with 6, 7 and 9 held: receiving 5 delivers 5, 6 and 7, leaves expected at 8 and
    // leaves 9 alone at index 0. Numbers advance even without a callback.
    while (taken < box->count && box->early[taken].sequence == box->expected) {
        box->expected++;
        if (deliver) deliver(context, &box->early[taken]);
        taken++;
    }
    if (taken) {
        memmove(box->early, &box->early[taken], sizeof(NetMessage) * (size_t)(box->count - taken));
        box->count -= taken;
    }
    return true;
}

void net_inbox_free(NetInbox *box) {
    free(box->early);
    memset(box, 0, sizeof *box);
}

bool net_message_read(NetReader *r, NetMessage *out) {
    out->sequence = net_get_u32(r);
    out->subtype = net_get_u8(r);
    if (r->error) return false;
    size_t n = net_left(r);
    // There is no length field: the payload is all that follows the subtype, so a 5-byte packet
    // gives an empty one and net_message_write must be its packet's last write.
    if (n > NET_RELIABLE_MAX) return false;
    out->size = (uint16_t)n;
    net_get_bytes(r, out->payload, n);
    return !r->error;
}

void net_message_write(NetWriter *w, const NetMessage *m) {
    net_put_u32(w, m->sequence);
    net_put_u8(w, m->subtype);
    net_put_bytes(w, m->payload, m->size);
}
