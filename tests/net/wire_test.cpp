// The protocol's bytes: the cursor never reads or writes past its buffer,
// the rider info text's two forms, the password proof's byte order, the
// knockout table, and the reliable layer's ordering on both ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ripemd160.h"
#include "net/reliable.h"
#include "net/wire.h"

TEST(NetWire, TheCursorStopsAtTheEnd) {
    const uint8_t bytes[] = {1, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0, 'x'};
    NetReader r = net_reader(bytes, sizeof bytes);
    EXPECT_EQ(net_get_u8(&r), 1);
    EXPECT_EQ(net_get_u16(&r), 0x1234);
    EXPECT_EQ(net_get_u32(&r), 0x12345678u);
    char text[8];
    net_get_text(&r, text, sizeof text);
    EXPECT_STREQ(text, "hi");
    EXPECT_FALSE(r.error);
    EXPECT_EQ(net_left(&r), 1u);
    EXPECT_EQ(net_get_u32(&r), 0u);   // three bytes short
    EXPECT_TRUE(r.error);
    uint8_t out[4] = {9, 9, 9, 9};
    net_get_bytes(&r, out, sizeof out);
    EXPECT_EQ(out[0] | out[3], 0);
    net_get_text(&r, text, sizeof text);
    EXPECT_STREQ(text, "");

    // Text without a terminator runs to the end and is cut to fit.
    const char raw[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    NetReader t = net_reader(raw, sizeof raw);
    net_get_text(&t, text, 4);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(net_left(&t), 0u);

    uint8_t buf[6];
    NetWriter w = net_writer(buf, sizeof buf);
    net_put_u32(&w, 0xa1b2c3d4);
    net_put_u32(&w, 7);   // does not fit: nothing of it written
    EXPECT_TRUE(w.error);
    EXPECT_EQ(w.size, 4u);
    EXPECT_EQ(buf[0], 0xd4);
    EXPECT_EQ(buf[3], 0xa1);
}

TEST(NetWire, RiderInfoTextBothForms) {
    NetRiderInfo in = {};
    strcpy(in.bike, "kx125");
    strcpy(in.appearance[1], "@rider_body-alt1.png");
    strcpy(in.number, "23");
    strcpy(in.name, "Ann");
    char text[1024];
    int n = net_rider_info_format(&in, 982, text, sizeof text);
    EXPECT_STREQ(text, "kx125||@rider_body-alt1.png||\n23\nAnn");
    EXPECT_EQ(n, (int)strlen(text));
    // Too long for the update message's 465: the short form.
    for (auto &a : in.appearance) memset(a, 'x', sizeof a - 1);
    n = net_rider_info_format(&in, 200, text, sizeof text);
    EXPECT_STREQ(text, "kx125\n23\nAnn");

    struct Case {
        const char *text;
        const char *bike, *helmet, *number, *name;
    } cases[] = {
        {"kx125|h|b||\n23\nAnn", "kx125", "h", "23", "Ann"},
        {"kx125\n1234\nBob\nextra", "kx125", "", "123", "Bob"},
        {"rm250", "rm250", "", "", ""},
        {"a|b|c|d|e|f|g\n7", "a", "b", "7", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        NetRiderInfo out;
        net_rider_info_parse(c.text, &out);
        EXPECT_STREQ(out.bike, c.bike) << c.text;
        EXPECT_STREQ(out.appearance[0], c.helmet) << c.text;
        EXPECT_STREQ(out.number, c.number) << c.text;
        EXPECT_STREQ(out.name, c.name) << c.text;
    }
    // A 5000-character name is cut to its field.
    std::string huge = "kx125\n1\n" + std::string(5000, 'n');
    NetRiderInfo out;
    net_rider_info_parse(huge.c_str(), &out);
    EXPECT_EQ(strlen(out.name), sizeof out.name - 1);
}

TEST(NetWire, PasswordProofIsTheDigestsFirstBytesReversed) {
    EXPECT_EQ(net_password_proof("", 5), 0u);
    EXPECT_EQ(net_password_proof(nullptr, 5), 0u);
    const uint8_t input[] = {'s', 'e', 'c', 'r', 'e', 't', 0x78, 0x56, 0x34, 0x12};
    Ripemd160 h;
    ripemd160_start(&h);
    ripemd160_add(&h, input, sizeof input);
    uint8_t d[RIPEMD160_BYTES];
    ripemd160_finish(&h, d);
    uint32_t proof = net_password_proof("secret", 0x12345678);
    uint8_t wire[4];
    NetWriter w = net_writer(wire, sizeof wire);
    net_put_u32(&w, proof);
    EXPECT_EQ(wire[0], d[3]);
    EXPECT_EQ(wire[1], d[2]);
    EXPECT_EQ(wire[2], d[1]);
    EXPECT_EQ(wire[3], d[0]);
}

TEST(NetWire, KnockoutTable) {
    struct Case {
        const char *numbers;
        int first, second, last;
    } cases[] = {
        {" 3 5", 3, 5, 5},
        {"", 0, 0, 0},
        {" 7", 7, 7, 7},
        {" -4 99999999999 x 3", 0, 128 * 600, 128 * 600},
        {" garbage 3", 0, 0, 0},
    };
    for (const Case &c : cases) {
        int table[NET_KNOCKOUT_ENTRIES];
        net_knockout_parse(c.numbers, table);
        EXPECT_EQ(table[0], c.first) << c.numbers;
        EXPECT_EQ(table[1], c.second) << c.numbers;
        EXPECT_EQ(table[15], c.last) << c.numbers;
    }
}

static void collect(void *context, const NetMessage *m) {
    static_cast<std::vector<uint32_t> *>(context)->push_back(m->sequence);
}

static bool receive(NetInbox *in, uint32_t sequence, std::vector<uint32_t> *got) {
    NetMessage m = {};
    m.sequence = sequence;
    m.subtype = 19;
    return net_inbox_receive(in, &m, collect, got);
}

TEST(NetReliable, InOrderDeliveryEarlyHeldRepeatsOnlyAcknowledged) {
    NetInbox in = {};
    in.expected = 5;
    std::vector<uint32_t> got;
    EXPECT_TRUE(receive(&in, 5, &got));
    EXPECT_TRUE(receive(&in, 7, &got));
    EXPECT_TRUE(receive(&in, 7, &got));   // held once
    EXPECT_EQ(in.count, 1);
    EXPECT_TRUE(receive(&in, 6, &got));
    EXPECT_TRUE(receive(&in, 6, &got));   // a repeat
    EXPECT_EQ(got, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(in.expected, 8u);
    // Too far ahead to hold: not acknowledged, so the peer sends it again.
    EXPECT_FALSE(receive(&in, 8 + NET_INBOX_WINDOW + 1, &got));
    EXPECT_EQ(in.count, 0);
    net_inbox_free(&in);

    NetOutbox out = {};
    uint8_t big[NET_RELIABLE_MAX + 1] = {};
    EXPECT_FALSE(net_outbox_push(&out, 19, big, sizeof big));
    for (int i = 0; i < 40; i++) ASSERT_TRUE(net_outbox_push(&out, 19, big, 3));
    const NetMessage *m = net_outbox_due(&out, 10.0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sequence, 0u);
    EXPECT_EQ(net_outbox_due(&out, 10.4), nullptr);   // one in flight, again after half a second
    ASSERT_NE(net_outbox_due(&out, 10.5), nullptr);
    EXPECT_FALSE(net_outbox_ack(&out, 1));             // not the head
    EXPECT_TRUE(net_outbox_ack(&out, 0));
    m = net_outbox_due(&out, 10.6);                    // the next goes at once
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sequence, 1u);
    EXPECT_EQ(out.count, 39);
    // The tail may still grow while it has not gone out: never the head in flight.
    NetOutbox one = {};
    ASSERT_TRUE(net_outbox_push(&one, 21, big, 8));
    EXPECT_NE(net_outbox_unsent_tail(&one), nullptr);
    ASSERT_NE(net_outbox_due(&one, 1.0), nullptr);
    EXPECT_EQ(net_outbox_unsent_tail(&one), nullptr);
    ASSERT_TRUE(net_outbox_push(&one, 21, big, 8));
    ASSERT_NE(net_outbox_unsent_tail(&one), nullptr);
    EXPECT_EQ(net_outbox_unsent_tail(&one)->sequence, 1u);
    net_outbox_free(&one);
    net_outbox_free(&out);
}
