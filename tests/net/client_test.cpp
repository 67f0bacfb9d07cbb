// The client against a scripted server on loopback: the connection from the
// hello to racing, the packets it sends at each state with their bytes, the
// cases where it must leave, the states packet, the reliable layer, chat,
// timing records, commands and simulated loss.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "files/vfs.h"
#include "net/client.h"
#include "net/file_transfer.h"
#include "platform/clock.h"
#include "replay/history.h"
#include "test_util.h"
#include "track/content.h"
#include "track/gates.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Everything the hooks report to the client or record from it; SetUp replaces it with a fresh
// copy, so values changed by one test never reach the next.
struct Seen {
    // The client's tick as the hooks see it; the first server tick packet overwrites it through
    // set_tick, and tests set it by hand to choose which updates send a state packet.
    int64_t tick = 1000;
    // Cleared to make track_installed refuse even the "flat" track.
    bool track_ok = true;
    // Cleared to flip a bit of the reported digest's first byte, so it no longer matches the one
    // in the race packet.
    bool digest_ok = true;
    int resets = 0;
    int passages = 0;
    std::vector<std::pair<int, int32_t>> timing;
    int knockout[NET_KNOCKOUT_ENTRIES] = {};
    // Starts true so the no_arcade hook can tell the client that arcade physics were on and are
    // now off.
    bool arcade = true;
    // A value no command here sends, so any change shows the off_course_bias command reached the
    // hook.
    float bias = 10;
};
Seen g_seen;

// The digest the scripted race packet carries and the hook reports, so the two match unless
// digest_ok is cleared.
const uint8_t k_digest[NET_DIGEST_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Starts from a default NetHooks so no hook from an earlier test survives, then points each hook
// at g_seen.
void install_hooks() {
    g_net_hooks = NetHooks();
    g_net_hooks.tick = [] { return g_seen.tick; };
    g_net_hooks.set_tick = [](int64_t t) { g_seen.tick = t; };
    // Only "flat" counts as installed, so race(7, "nosuch") fails with "Can't find track".
    g_net_hooks.track_installed = [](const char *name) { return g_seen.track_ok && !strcmp(name, "flat"); };
    g_net_hooks.race_reset = [](const NetClient *) { g_seen.resets++; };
    g_net_hooks.track_digest = [](uint8_t out[NET_DIGEST_BYTES]) {
        memcpy(out, k_digest, NET_DIGEST_BYTES);
        if (!g_seen.digest_ok) out[0] ^= 1;
        return true;
    };
    g_net_hooks.my_info = [](NetRiderInfo *out) {
        strcpy(out->bike, "rm125");
        strcpy(out->number, "7");
        strcpy(out->name, "Ann");
    };
    // A record of 0x5a bytes lets the racing test find it at a known offset of the state packet.
    g_net_hooks.my_record = [](uint8_t out[NET_STATE_BYTES]) {
        memset(out, 0x5a, NET_STATE_BYTES);
        return true;
    };
    g_net_hooks.remote_has_rider = [](int) { return true; };
    g_net_hooks.passage_count = [] { return g_seen.passages; };
    // Passage i is worth 2000 + i: with three passages the newest, index 2, is sent as 2002.
    g_net_hooks.passage = [](int i) { return (int32_t)(2000 + i); };
    g_net_hooks.set_passage = [](int slot, int index, int32_t value) {
        // Slot and index fold into one number, slot * 1000 + index: slot 2, index 5 becomes 2005.
        g_seen.timing.push_back({slot * 1000 + index, value});
    };
    g_net_hooks.knockout = [](const int t[NET_KNOCKOUT_ENTRIES]) { memcpy(g_seen.knockout, t, sizeof g_seen.knockout); };
    // Reports the value before clearing it, so a second call would return false.
    g_net_hooks.no_arcade = [] {
        bool was = g_seen.arcade;
        g_seen.arcade = false;
        return was;
    };
    g_net_hooks.off_course_bias = [](float v) { g_seen.bias = v; };
}

// The scripted server: a socket on loopback and the client's address.
class NetClientTest : public testing::Test {
protected:
    // g_seen is reset before the hooks are installed and before net_init, so the client starts
    // from tick 1000.
    void SetUp() override {
        g_seen = Seen();
        install_hooks();
        net_init();
        history_clear();
        console_clear();
        server = zolm_udp_open(0x7f000001, 0, nullptr);
        ASSERT_GE(server, 0);
        port = zolm_udp_port(server);
    }
    // Fake lag and loss go back to zero here, since one test changes them and they would otherwise
    // reach the next.
    void TearDown() override {
        net_shutdown();
        net_set_fake(0, 0);
        zolm_udp_close(server);
        g_net_hooks = NetHooks();
    }
    // The next packet the client sent (waits up to a second), or empty.
    Bytes take() {
        uint8_t buf[2048];
        // Polls a thousand times with a millisecond's sleep; each receive also records the
        // client's address, which send() needs in order to answer.
        for (int i = 0; i < 1000; i++) {
            size_t size = 0;
            int got = zolm_udp_receive(server, buf, sizeof buf, &size, &client, nullptr);
            if (got == 1) return Bytes(buf, buf + size);
            zolm_sleep_seconds(0.001);
        }
        return Bytes();
    }
    // Everything the client has sent so far.
    std::vector<Bytes> drain() {
        std::vector<Bytes> all;
        uint8_t buf[2048];
        size_t size = 0;
        // A short wait so packets already sent have arrived before the non-blocking reads find the
        // socket empty.
        zolm_sleep_seconds(0.01);
        while (zolm_udp_receive(server, buf, sizeof buf, &size, &client, nullptr) == 1) all.push_back(Bytes(buf, buf + size));
        return all;
    }
    void send(const Bytes &b) {
        ASSERT_TRUE(zolm_udp_send(server, &client, b.data(), b.size(), nullptr));
        // Gives the packet time to arrive before the next step() reads it.
        zolm_sleep_seconds(0.002);
    }
    // Lets the client read what was sent and answer, at time t.
    void step(double t) { net_update_at(t); }

    static void put32(Bytes *b, uint32_t v) {
        for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
    }
    static void put_text(Bytes *b, const std::string &s) { b->insert(b->end(), s.begin(), s.end()); }
    static uint32_t get32(const Bytes &b, size_t at) {
        // The top byte is widened to uint32_t before the shift by 24, since an int shifted into
        // its sign bit would overflow for bytes of 0x80 and above.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
    }
    // Slot 4 and key 0xabcd, which the client must echo at offsets 1 and 5 of its client info.
    Bytes welcome(uint32_t version) {
        Bytes b = {NETS_WELCOME};
        put32(&b, 4);
        put32(&b, 0xabcd);
        put32(&b, version);
        return b;
    }
    // Race id, three more numbers, the 20-byte digest, then the track name running to the end of
    // the packet.
    Bytes race(uint32_t id, const std::string &track) {
        Bytes b = {NETS_RACE};
        put32(&b, id);
        put32(&b, 1792);
        put32(&b, 0);
        put32(&b, 2);
        b.insert(b.end(), k_digest, k_digest + NET_DIGEST_BYTES);
        put_text(&b, track);
        return b;
    }
    Bytes rider_info(uint32_t slot, const std::string &text) {
        Bytes b = {NETS_RIDER_INFO};
        put32(&b, 7);
        put32(&b, slot);
        put_text(&b, text);
        return b;
    }
    Bytes your_info(uint32_t place) {
        Bytes b = {NETS_YOUR_INFO};
        put32(&b, 7);
        put32(&b, place);
        put_text(&b, "rm125||||\n7\nAnn");
        return b;
    }
    // Sequence, one subtype byte, then the payload; in the client's own reliable packets the
    // payload starts at offset 14.
    Bytes reliable(uint32_t sequence, uint8_t subtype, const std::string &payload) {
        Bytes b = {NETS_RELIABLE};
        put32(&b, sequence);
        b.push_back(subtype);
        put_text(&b, payload);
        return b;
    }
    // Connects as far as the given state with the scripted answers.
    void connect_to(int state) {
        ASSERT_TRUE(net_connect(("quorvin:127.0.0.1:" + std::to_string(port)).c_str(), "secret"));
        step(0);
        Bytes hello = take();
        ASSERT_EQ(hello.size(), 13u);
        EXPECT_EQ(hello[0], NETC_HELLO);
        EXPECT_EQ(get32(hello, 9), (uint32_t)NET_CLIENT_VERSION);
        if (state == NET_CONTACTING) return;
        send(welcome(NET_PROTOCOL_VERSION));
        step(0.1);
        ASSERT_EQ(g_net.state, NET_WELCOMED);
        Bytes info = take();
        // Client info: slot at 1, key at 5, the password proof at 9, the rider text from 41.
        ASSERT_GE(info.size(), 41u);
        EXPECT_EQ(info[0], NETC_CLIENT_INFO);
        EXPECT_EQ(get32(info, 1), 4u);
        EXPECT_EQ(get32(info, 5), 0xabcdu);
        EXPECT_EQ(get32(info, 9), net_password_proof("secret", 0xabcd));
        EXPECT_EQ(std::string(info.begin() + 41, info.end()), "rm125||||\n7\nAnn");
        if (state == NET_WELCOMED) return;
        send(race(7, "flat"));
        step(0.2);
        ASSERT_EQ(g_net.state, NET_TRACK_KNOWN);
        Bytes ack = take();
        ASSERT_EQ(ack.size(), 13u);
        EXPECT_EQ(ack[0], NETC_TRACK_ACK);
        EXPECT_EQ(get32(ack, 9), 7u);
        if (state == NET_TRACK_KNOWN) return;
        send(rider_info(2, "kx125||||\n23\nBob"));
        send(rider_info(1, "old||||\n1\nOld"));   // not newer: ignored
        step(0.3);
        ASSERT_EQ(g_net.state, NET_INFOS);
        Bytes bike = take();
        // The bike acknowledgment names slot 2 at offset 13, the newest info accepted; the older
        // slot 1 text leaves riders[1] unknown.
        ASSERT_EQ(bike.size(), 17u);
        EXPECT_EQ(bike[0], NETC_BIKE_ACK);
        EXPECT_EQ(get32(bike, 13), 2u);
        EXPECT_FALSE(g_net.riders[1].known);
        EXPECT_STREQ(g_net.riders[2].info.name, "Bob");
        if (state == NET_INFOS) return;
        // Place 0; the digest check happens here, which is why a mismatch only shows after this
        // packet.
        send(your_info(0));
        step(0.4);
        if (state == NET_JOINED) return;
        // Race 7, server tick 5000 and a zero; the first tick packet takes the client to racing.
        Bytes tick = {NETS_TICK};
        put32(&tick, 7);
        put32(&tick, 5000);
        put32(&tick, 0);
        send(tick);
        step(0.5);
        ASSERT_EQ(g_net.state, NET_RACING);
    }
    int server = -1;
    uint16_t port = 0;
    // Filled in by each receive with the address the client sent from.
    ZolmAddress client = {};
};

// Searches only the 16 most recent console lines, skipping null ones past the end of what was
// printed.
bool console_has(const char *text) {
    for (int i = 0; i < 16; i++) {
        const char *line = console_recent_line(i);
        if (line && strstr(line, text)) return true;
    }
    return false;
}

TEST_F(NetClientTest, ConnectsToRacingAndSendsItsState) {
    connect_to(NET_RACING);
    EXPECT_EQ(g_seen.resets, 1);
    EXPECT_EQ(g_seen.tick, 5000);   // the first server tick sets the clock
    EXPECT_TRUE(console_has("2 laps"));
    // Clears what connecting sent, so only the state packet below is counted.
    drain();
    // Four ticks after the server's 5000: exactly one state packet goes out.
    g_seen.tick = 5004;
    step(0.6);
    std::vector<Bytes> sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), (size_t)NET_STATE_PACKET_BYTES);
    EXPECT_EQ(sent[0][0], NETC_RIDER_STATE);
    // Race 7 at 9, the server's tick 5000 at 13, the client's own 5004 at 17, and the 0x5a record
    // further on.
    EXPECT_EQ(get32(sent[0], 9), 7u);
    EXPECT_EQ(get32(sent[0], 13), 5000u);
    EXPECT_EQ(get32(sent[0], 17), 5004u);
    EXPECT_EQ(sent[0][59], 0x5a);
    g_seen.tick = 5005;   // not a fourth tick: nothing
    step(0.61);
    EXPECT_TRUE(drain().empty());

    // A passage: one timing record (race, index, value) through the reliable layer.
    g_seen.passages = 3;
    // 5006 is not a fourth tick, so only the reliable timing record goes out.
    g_seen.tick = 5006;
    step(0.7);
    step(0.71);   // queued on one update, sent on the next
    sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 14u + NET_TIMING_BYTES);
    EXPECT_EQ(sent[0][0], NETC_RELIABLE);
    EXPECT_EQ(sent[0][13], NET_SUB_TIMING);
    // Race 7, passage index 2 (the newest of three), and its value 2002.
    EXPECT_EQ(get32(sent[0], 14), 7u);
    EXPECT_EQ(get32(sent[0], 18), 2u);
    EXPECT_EQ(get32(sent[0], 22), 2002u);

    // Leaving: disconnect packets until the server says it is done.
    net_disconnect();
    // Disconnect packets are 9 bytes and repeat until NETS_DISCONNECTED arrives.
    step(0.8);
    sent = drain();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().size(), 9u);
    EXPECT_EQ(sent.back()[0], NETC_DISCONNECT);
    send(Bytes{NETS_DISCONNECTED});
    step(0.9);
    EXPECT_FALSE(net_connected());
    EXPECT_TRUE(console_has("Disconnected"));
}

// Each of these ends with the client leaving (state 15) and saying why.
TEST_F(NetClientTest, LeavesWhenItCannotRaceThere) {
    struct Case {
        const char *why;
        const char *message;
    } cases[] = {
        {"version", "Server version does not match client version"},
        {"track", "Can't find track 'nosuch'"},
        {"digest", "Client track modified - does not match server's track (flat)"},
        {"error", "Server shutting down"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Tearing down and setting up by hand gives each case a fresh client and socket; the
        // fixture's own TearDown still runs after the loop.
        TearDown();
        SetUp();
        std::string why = c.why;
        if (why == "version") {
            connect_to(NET_CONTACTING);
            // Version 7 is not NET_PROTOCOL_VERSION, so the welcome is refused.
            send(welcome(7));
            step(0.1);
        } else if (why == "track") {
            connect_to(NET_WELCOMED);
            send(race(7, "nosuch"));
            step(0.2);
        } else if (why == "digest") {
            // Set before connecting, yet connect_to still reaches NET_INFOS: the mismatch only
            // shows once your_info arrives.
            g_seen.digest_ok = false;
            connect_to(NET_INFOS);
            send(your_info(0));
            step(0.4);
        } else {
            connect_to(NET_TRACK_KNOWN);
            Bytes e = {NETS_ERROR};
            put_text(&e, "Server shutting down");
            send(e);
            step(0.3);
        }
        EXPECT_EQ(g_net.state, NET_LEAVING);
        EXPECT_TRUE(console_has(c.message));
        std::vector<Bytes> sent = drain();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back()[0], NETC_DISCONNECT);
    }
}

TEST_F(NetClientTest, StatesPacketStoresWhatItHolds) {
    connect_to(NET_RACING);
    // Header: race 7, newest server tick 5100, the echoed client tick 4990 used for the ping, and
    // an entry count.
    Bytes b = {NETS_STATES};
    put32(&b, 7);
    put32(&b, 5100);
    put32(&b, 4990);
    put32(&b, 3);   // announces three, carries two
    // Each entry holds slot 2, ping 9, its tick, and a record filled with the tick's low byte.
    for (int tick : {5090, 5094}) {
        b.push_back(2);
        b.push_back(0);
        b.push_back(9);
        b.push_back(0);
        put32(&b, (uint32_t)tick);
        b.insert(b.end(), NET_STATE_BYTES, (uint8_t)tick);
    }
    g_seen.tick = 5010;
    send(b);
    step(0.6);
    // The missing third entry is reported, but the two present before it are still stored.
    EXPECT_TRUE(console_has("State packet too small"));
    const RiderHistory &h = g_rider_history[2];
    EXPECT_EQ(h.ticks[h.head], 5094);
    EXPECT_EQ(g_net.riders[2].ping, 9);
    EXPECT_EQ(g_net.ping, 20);          // 5010 - 4990
    EXPECT_EQ(g_net.newest_tick, 5100);
    // My own slot and slots above 159 are never stored.
    Bytes mine = {NETS_STATES};
    put32(&mine, 7);
    put32(&mine, 5101);
    put32(&mine, 0);
    put32(&mine, 2);
    for (int slot : {4, 200}) {
        mine.push_back((uint8_t)slot);
        mine.push_back(0);
        put32(&mine, 0);
        put32(&mine, 5200);
        mine.insert(mine.end(), NET_STATE_BYTES, 1);
    }
    send(mine);
    step(0.7);
    // A negative tick at the head shows slot 4's history received nothing.
    EXPECT_LT(g_rider_history[4].ticks[g_rider_history[4].head], 0);
}

TEST_F(NetClientTest, ReliableMessagesInOrderAndCommands) {
    connect_to(NET_RACING);
    g_seen.tick = 5001;   // no state packet on these updates
    drain();
    send(reliable(0, NET_SUB_TEXT, "first"));
    // Sequence 2 arrives before 1: it is held until 1 comes, then both print in order.
    send(reliable(2, NET_SUB_TEXT, "third"));
    send(reliable(1, NET_SUB_TEXT, "second"));
    send(reliable(1, NET_SUB_TEXT, "second"));   // a repeat: acknowledged only
    step(0.6);
    std::vector<Bytes> acks = drain();
    // Each packet is acknowledged on arrival, the repeat too, so acks follow arrival order 0, 2,
    // 1, 1.
    ASSERT_EQ(acks.size(), 4u);
    std::vector<uint32_t> numbers;
    for (const Bytes &a : acks) {
        ASSERT_EQ(a.size(), 13u);
        EXPECT_EQ(a[0], NETC_ACK);
        numbers.push_back(get32(a, 9));
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 2, 1, 1}));
    EXPECT_STREQ(console_recent_line(0), "third\n");
    EXPECT_STREQ(console_recent_line(1), "second\n");
    EXPECT_STREQ(console_recent_line(2), "first\n");

    // The last number fills the rest of the table: entries 1 to 15 all become 5.
    send(reliable(3, NET_SUB_COMMAND, "knockout 3 5"));
    send(reliable(4, NET_SUB_COMMAND, "no_arcade"));
    send(reliable(5, NET_SUB_COMMAND, "off_course_bias 4.5"));
    // A bias of nan is not passed on, so the hook keeps 4.5.
    send(reliable(6, NET_SUB_COMMAND, "off_course_bias nan"));
    // The timing body follows an empty payload: race 7, a count of 3, then slot, index and value
    // for each.
    Bytes timing = reliable(7, NET_SUB_TIMING, "");
    put32(&timing, 7);
    put32(&timing, 3);
    for (uint32_t slot : {2u, 4u, 300u}) {   // another rider, mine, none
        put32(&timing, slot);
        put32(&timing, 5);
        put32(&timing, 4321);
    }
    send(timing);
    step(0.7);
    EXPECT_EQ(g_seen.knockout[0], 3);
    EXPECT_EQ(g_seen.knockout[1], 5);
    EXPECT_EQ(g_seen.knockout[15], 5);
    EXPECT_FALSE(g_seen.arcade);
    EXPECT_TRUE(console_has("Arcade physics disabled"));
    EXPECT_FLOAT_EQ(g_seen.bias, 4.5f);
    ASSERT_EQ(g_seen.timing.size(), 1u);
    // Only slot 2 reaches the hook, as 2 * 1000 + 5; the client's own slot 4 and slot 300 are
    // skipped.
    EXPECT_EQ(g_seen.timing[0].first, 2005);
    EXPECT_EQ(g_seen.timing[0].second, 4321);
}

TEST_F(NetClientTest, ChatIsRateLimited) {
    EXPECT_FALSE(net_say("hello", 0));
    EXPECT_TRUE(console_has("Not connected to server"));
    connect_to(NET_RACING);
    g_seen.tick = 5001;
    EXPECT_TRUE(net_say("hello", 10.0));
    // Refused 1.5 s after "hello", yet 12.0 is accepted only 0.5 s after this try, so a refused
    // try does not restart the wait.
    EXPECT_FALSE(net_say("again", 11.5));
    EXPECT_TRUE(console_has("No one likes a spammer"));
    EXPECT_TRUE(net_say("later", 12.0));
    drain();
    // Both accepted messages are queued; only the head goes out.
    step(12.1);
    std::vector<Bytes> sent = drain();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0][0], NETC_RELIABLE);
    EXPECT_EQ(std::string(sent[0].begin() + 14, sent[0].end()), "hello");
    // 0.2 s later, under the half second after which an unacknowledged head is resent, so nothing
    // goes out.
    step(12.3);   // no acknowledgment yet: the head waits
    EXPECT_TRUE(drain().empty());
    Bytes ack = {NETS_ACK};
    put32(&ack, get32(sent[0], 9));
    send(ack);
    step(12.4);
    sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin() + 14, sent[0].end()), "later");
}

TEST_F(NetClientTest, FullLossDropsEverythingAndLagHolds) {
    // With 100 every packet is dropped: none of the twenty welcomes arrives.
    net_set_fake(0, 100);
    connect_to(NET_CONTACTING);
    for (int i = 0; i < 20; i++) send(welcome(NET_PROTOCOL_VERSION));
    step(0.1);
    EXPECT_EQ(g_net.state, NET_CONTACTING);

    TearDown();
    SetUp();
    // The welcome sent just after time 0 is held 0.3 s: not seen at 0.1, seen by 0.45.
    net_set_fake(0.3, 0);
    connect_to(NET_CONTACTING);
    send(welcome(NET_PROTOCOL_VERSION));
    step(0.1);
    EXPECT_EQ(g_net.state, NET_CONTACTING);   // held for 0.3 s
    step(0.45);
    EXPECT_EQ(g_net.state, NET_WELCOMED);
}

// A second welcome before the race packet moves the client to its new slot
// and key (another rider took the first); after it, welcomes are ignored.
TEST_F(NetClientTest, ASecondWelcomeMovesToAnotherSlot) {
    connect_to(NET_WELCOMED);
    drain();
    Bytes again = {NETS_WELCOME};
    put32(&again, 9);
    put32(&again, 0x5555);
    put32(&again, NET_PROTOCOL_VERSION);
    send(again);
    step(0.15);
    EXPECT_EQ(g_net.slot, 9u);
    // The client info goes out again with slot 9 and key 0x5555.
    Bytes info = take();
    ASSERT_GE(info.size(), 41u);
    EXPECT_EQ(info[0], NETC_CLIENT_INFO);
    EXPECT_EQ(get32(info, 1), 9u);
    EXPECT_EQ(get32(info, 5), 0x5555u);
    send(race(7, "flat"));
    step(0.2);
    // Once the race packet has been taken, welcomes are ignored: slot and state stay as they were.
    send(welcome(NET_PROTOCOL_VERSION));
    step(0.25);
    EXPECT_EQ(g_net.slot, 9u);
    EXPECT_EQ(g_net.state, NET_TRACK_KNOWN);
}

TEST_F(NetClientTest, HostilePacketsAreIgnored) {
    connect_to(NET_INFOS);
    std::vector<Bytes> junk = {
        {},
        {NETS_WELCOME},                       // wrong state and short
        {NETS_RIDER_INFO, 7, 0, 0, 0, 200},   // short slot
        {NETS_STATES, 7, 0, 0},               // short
        {NETS_YOUR_INFO, 8, 0, 0, 0, 0, 0, 0, 0},   // another race
        {NETS_RELIABLE, 1},                   // short
        {99, 1, 2, 3},
    };
    // Slot 500 is past the rider slots and is ignored even with well-formed text.
    Bytes slot_high = rider_info(500, "x\n1\nx");
    junk.push_back(slot_high);
    // Fed straight to net_handle_packet at time 0.5, bypassing the socket, so even the empty
    // packet is tried.
    for (const Bytes &b : junk) net_handle_packet(b.data(), b.size(), 0.5);
    EXPECT_EQ(g_net.state, NET_INFOS);
    EXPECT_EQ(g_net.last_info, 2u);
    EXPECT_EQ(g_seen.resets, 0);
}

// Uploads: the name rules, then 600 bytes as parts of 256, 256 and 88 once
// the server is ready, each acknowledged before the next, and the closing
// command; an empty file sends the closing command alone.
TEST_F(NetClientTest, FileUploadInPartsThroughTheReliableLayer) {
    ScratchDir dir;
    // Uploads are read from Quorvin/outgoing under the scratch data directory.
    use_data_dirs(dir / "xdg", "");
    std::string long_line = "sendfile " + std::string(1100, 'a');
    struct Refused {
        const char *line, *message;
    } refused[] = {
        {"sendfile ../x", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile a-b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile nosuch.bin", "Can't open file"},
        {long_line.c_str(), "Filename too long"},
    };
    for (const Refused &r : refused) {
        console_clear();
        send_file(r.line);
        EXPECT_TRUE(console_has(r.message)) << r.line;
        EXPECT_FALSE(file_transfer_open());
    }
    std::string bytes;
    // i * 7 + i / 256 makes each 256-byte part differ, so the dedupe below never merges two real
    // parts.
    for (int i = 0; i < 600; i++) bytes += (char)(i * 7 + i / 256);   // no two parts alike
    write_file(dir / "xdg/Quorvin/outgoing/big.bin", bytes);
    write_file(dir / "xdg/Quorvin/outgoing/empty.bin", "");
    connect_to(NET_RACING);
    g_seen.tick = 5001;
    for (const char *name : {"big.bin", "empty.bin"}) {
        SCOPED_TRACE(name);
        drain();
        // Extra spaces around the command and the name are accepted.
        send_file((std::string("  sendfile  ") + name).c_str());
        ASSERT_TRUE(file_transfer_open());
        double t = 20;
        step(t);
        std::vector<Bytes> sent = drain();
        ASSERT_FALSE(sent.empty());
        // The first message is the bare "sendfile" request; parts wait for the server's
        // "sendready".
        EXPECT_EQ(std::string(sent[0].begin() + 14, sent[0].end()), "sendfile");
        Bytes ack = {NETS_ACK};
        put32(&ack, get32(sent[0], 9));
        send(ack);
        // Static, so the second file's "sendready" continues at sequence 1, the next the client's
        // inbox expects.
        static uint32_t server_sequence = 0;
        send(reliable(server_sequence++, NET_SUB_COMMAND, "sendready"));
        // Every message acknowledged at once; what went out, in order.
        std::vector<std::string> parts;
        // Steps of 0.125 s, at most 40; each packet is acknowledged at once, and a resent copy
        // equal to the last payload is not counted twice.
        for (int i = 0; i < 40 && parts.size() < 5; i++) {
            t += 0.125;
            step(t);
            for (const Bytes &b : drain()) {
                if (b[0] != NETC_RELIABLE) continue;
                std::string payload(b.begin() + 14, b.end());
                if (parts.empty() || parts.back() != payload) parts.push_back(payload);
                Bytes a = {NETS_ACK};
                put32(&a, get32(b, 9));
                send(a);
            }
            if (!parts.empty() && parts.back().rfind("namefile", 0) == 0) break;
        }
        std::vector<size_t> sizes;
        for (const std::string &p : parts) {
            // "sendpart -" is 10 characters; the rest of the payload is the part's bytes.
            if (p.rfind("sendpart -", 0) == 0) sizes.push_back(p.size() - 10);
        }
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back(), std::string("namefile ") + name);
        if (std::string(name) == "big.bin") {
            ASSERT_EQ(sizes, (std::vector<size_t>{256, 256, 88}));
            EXPECT_EQ(parts[0].substr(10) + parts[1].substr(10) + parts[2].substr(10), bytes);
        } else {
            EXPECT_TRUE(sizes.empty());
        }
        EXPECT_FALSE(file_transfer_open());
    }
    // Drops the scratch data directories before ScratchDir removes them.
    vfs_reset();
}

// ".trackinfo" byte for byte, and nothing without a track.
TEST_F(NetClientTest, TrackInfoFile) {
    ScratchDir dir;
    use_data_dirs(dir / "xdg", "");
    // The global track is copied and restored, since the test overwrites its name, title and
    // digest.
    Track saved = g_track;
    memset(g_track.name, 0, sizeof g_track.name);
    // With an empty name nothing is written and false is returned.
    EXPECT_FALSE(save_track_info());
    snprintf(g_track.name, sizeof g_track.name, "hills");
    snprintf(g_track.title, sizeof g_track.title, "Rolling Hills");
    // Digest bytes i * 13, which the file lists as hex: 00, 0d, 1a and onwards.
    for (int i = 0; i < 20; i++) g_track.digest[i] = (uint8_t)(i * 13);
    // Gate counts are saved and restored right after writing, so later tests see the real ones.
    int F = g_gates.first_count, L = g_gates.normal_count, G = g_gates.gate_count;
    g_gates.first_count = 7;
    g_gates.normal_count = 5;
    g_gates.gate_count = 6;
    EXPECT_TRUE(save_track_info());
    g_gates.first_count = F;
    g_gates.normal_count = L;
    g_gates.gate_count = G;
    std::string text;
    ASSERT_TRUE(read_file(dir / "xdg/Quorvin/hills.trackinfo", &text));
    EXPECT_EQ(text, "dir=hills\nlongname=Rolling Hills\nfirstlap=7\nnormallap=5\ngatecount=6\n"
                    "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");
    EXPECT_TRUE(console_has("Track info saved to hills.trackinfo"));
    g_track = saved;
    vfs_reset();
}

}  // namespace
