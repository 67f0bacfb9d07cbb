// The race server in this process on loopback, against scripted riders that
// speak the protocol byte by byte, and against the game's own client: the
// welcome, the password, a full server, spoofed hellos, silence, the rider
// infos in index order, reliable chat, a whole race whose standings every
// rider agrees on, and a restart by majority. The clock is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "files/vfs.h"
#include "net/client.h"
#include "platform/clock.h"
#include "replay/history.h"
#include "server.h"
#include "server_http.h"
#include "server_sdk.h"
#include "track/content.h"
#include "track/terrain.h"
#include "test_util.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint32_t get32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
void put32(Bytes *b, uint32_t v) {
    for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

// A rider that answers the server as the protocol says, byte by byte.
struct Rider {
    int socket = -1;
    ZolmAddress server = {};
    uint32_t slot = NET_NONE, key = 0, race = 0, place = NET_NONE;
    int32_t start_tick = 0;
    std::string name;
    std::vector<uint32_t> infos;                 // rider-info indices in the order accepted
    std::map<uint32_t, std::vector<int32_t>> passages;   // other riders' logs from timing records
    std::vector<std::string> texts;
    std::vector<std::string> commands;
    std::vector<uint32_t> states_from;           // slots seen in states packets
    uint32_t expected = 0;                       // the server's next reliable number
    uint32_t sequence = 0;                       // mine
    bool welcomed = false, joined = false, full = false, gone = false;
    std::string error;
    int your_infos = 0;

    Rider(uint16_t port, const std::string &n) : name(n) {
        socket = zolm_udp_open(0x7f000001, 0, nullptr);
        server = {0x7f000001, port};
    }
    ~Rider() { zolm_udp_close(socket); }
    void send(const Bytes &b) { zolm_udp_send(socket, &server, b.data(), b.size(), nullptr); }
    Bytes header(uint8_t type) {
        Bytes b = {type};
        put32(&b, slot);
        put32(&b, key);
        return b;
    }
    void hello() {
        Bytes b = {NETC_HELLO};
        put32(&b, 0);
        put32(&b, NET_IDENTITY);
        put32(&b, NET_CLIENT_VERSION);
        send(b);
    }
    void client_info(const char *password) {
        Bytes b = header(NETC_CLIENT_INFO);
        put32(&b, net_password_proof(password, key));
        put32(&b, NET_IDENTITY);
        put32(&b, 1);
        b.insert(b.end(), NET_DIGEST_BYTES, 0);
        std::string text = "kx125||||\n" + std::to_string(10 + slot) + "\n" + name;
        b.insert(b.end(), text.begin(), text.end());
        send(b);
    }
    void reliable(uint8_t subtype, const Bytes &payload) {
        Bytes b = header(NETC_RELIABLE);
        put32(&b, sequence++);
        b.push_back(subtype);
        b.insert(b.end(), payload.begin(), payload.end());
        send(b);
    }
    void timing(uint32_t index, int32_t value) {
        Bytes p;
        put32(&p, race);
        put32(&p, index);
        put32(&p, (uint32_t)value);
        reliable(NET_SUB_TIMING, p);
    }
    void state(int32_t tick) {
        Bytes b = header(NETC_RIDER_STATE);
        put32(&b, race);
        put32(&b, 0);
        put32(&b, (uint32_t)tick);
        b.insert(b.end(), NET_STATE_BYTES, 7);
        send(b);
    }
    void with_race(uint8_t type) {
        Bytes b = header(type);
        put32(&b, race);
        send(b);
    }
    // Reads every waiting packet and answers it.
    void pump() {
        uint8_t buf[2048];
        size_t size = 0;
        while (zolm_udp_receive(socket, buf, sizeof buf, &size, nullptr, nullptr) == 1) handle(Bytes(buf, buf + size));
    }
    void handle(const Bytes &b) {
        switch (b[0]) {
        case NETS_FULL: full = true; break;
        case NETS_WELCOME:
            if (welcomed) break;
            welcomed = true;
            slot = get32(b, 1);
            key = get32(b, 5);
            break;
        case NETS_RACE:
            race = get32(b, 1);
            start_tick = (int32_t)get32(b, 5);
            with_race(NETC_TRACK_ACK);
            break;
        case NETS_RIDER_INFO: {
            uint32_t i = get32(b, 5);
            if (!infos.empty() && i <= infos.back() && get32(b, 1) == race) break;
            infos.push_back(i);
            Bytes a = header(NETC_BIKE_ACK);
            put32(&a, race);
            put32(&a, i);
            send(a);
            break;
        }
        case NETS_YOUR_INFO:
            place = get32(b, 5);
            your_infos++;
            joined = true;
            with_race(NETC_JOINED);
            break;
        case NETS_STATES: {
            uint32_t n = get32(b, 13);
            for (uint32_t k = 0; k < n && 17 + (k + 1) * 47 <= b.size(); k++) states_from.push_back(b[17 + k * 47]);
            break;
        }
        case NETS_NEW_RACE:
            race = get32(b, 1);
            joined = false;
            infos.clear();
            with_race(NETC_RESTART_ACK);
            break;
        case NETS_DISCONNECTED: gone = true; break;
        case NETS_ERROR: error.assign(b.begin() + 1, b.end()); break;
        case NETS_RELIABLE: {
            uint32_t seq = get32(b, 1);
            Bytes a = header(NETC_ACK);
            put32(&a, seq);
            send(a);
            if (seq != expected) break;   // the server sends one at a time: only repeats differ
            expected++;
            uint8_t subtype = b[5];
            if (subtype == NET_SUB_TEXT) texts.push_back(std::string(b.begin() + 6, b.end()));
            if (subtype == NET_SUB_COMMAND) commands.push_back(std::string(b.begin() + 6, b.end()));
            if (subtype == NET_SUB_TIMING && get32(b, 6) == race) {
                uint32_t n = get32(b, 10);
                for (uint32_t k = 0; k < n; k++) {
                    uint32_t s = get32(b, 14 + k * 12), index = get32(b, 18 + k * 12);
                    std::vector<int32_t> &log = passages[s];
                    log.resize(index + 1, -1);
                    log[index] = (int32_t)get32(b, 22 + k * 12);
                }
            }
            break;
        }
        default: break;
        }
    }
    bool said(const std::string &text) const {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(text) != std::string::npos; });
    }
};

class ServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ScratchDir();
        ASSERT_TRUE(use_default_data(s_dir->path));
    }
    static void TearDownTestSuite() {
        vfs_reset();
        delete s_dir;
    }
    void SetUp() override {
        ASSERT_TRUE(use_default_data(s_dir->path));
        server_config_defaults(&config);
        config.bind_ip = 0x7f000001;
        config.port = 0;
        config.laps = 1;
        config.warmup = 2;
        config.pause = 3;
        config.start_delay = 1;
        config.status_every = 0;
        snprintf(config.results, sizeof config.results, "%s", (s_dir->path + "/results.txt").c_str());
    }
    void TearDown() override { server_close(); }
    void open() {
        ASSERT_TRUE(server_open(&config));
        port = zolm_udp_port(g_server.socket);
    }
    // Runs the server and the riders from the test's clock, in small steps.
    void run(double seconds, std::vector<Rider *> riders) {
        for (double end = now + seconds; now < end; now += 1.0 / 64) {
            server_step(now);
            zolm_sleep_seconds(0.0002);
            for (Rider *r : riders) r->pump();
        }
    }
    void join(Rider *r, const char *password = "") {
        r->hello();
        run(0.1, {r});
        ASSERT_TRUE(r->welcomed);
        r->client_info(password);
        run(0.2, {r});
    }
    static ScratchDir *s_dir;
    ServerConfig config;
    uint16_t port = 0;
    double now = 100;
};
ScratchDir *ServerTest::s_dir = nullptr;

TEST_F(ServerTest, WelcomePasswordFullAndSpoofedHellos) {
    config.max_riders = 2;
    snprintf(config.password, sizeof config.password, "secret");
    open();
    // Hellos from many addresses are welcomed but hold nothing.
    std::vector<Rider *> spoof;
    for (int i = 0; i < 40; i++) {
        spoof.push_back(new Rider(port, "s"));
        for (int k = 0; k < 5; k++) spoof.back()->hello();
        if (i % 8 == 7) run(0.05, spoof);
    }
    run(0.2, spoof);
    EXPECT_GT(std::count_if(spoof.begin(), spoof.end(), [](const Rider *r) { return r->welcomed; }), 30);
    EXPECT_EQ(server_rider_count(), 0);
    for (Rider *r : spoof) delete r;

    // Riders saying hello together get slots of their own.
    {
        Rider x(port, "X"), y(port, "Y");
        x.hello();
        y.hello();
        run(0.1, {&x, &y});
        ASSERT_TRUE(x.welcomed && y.welcomed);
        EXPECT_NE(x.slot, y.slot);
    }

    Rider wrong(port, "Wrong");
    join(&wrong, "guess");
    EXPECT_EQ(wrong.error, "Wrong password");
    EXPECT_EQ(server_rider_count(), 0);

    Rider a(port, "Ann"), b(port, "Bob"), c(port, "Cid");
    join(&a, "secret");
    join(&b, "secret");
    EXPECT_EQ(server_rider_count(), 2);
    EXPECT_NE(a.slot, b.slot);
    EXPECT_TRUE(a.joined);
    c.hello();
    run(0.1, {&a, &b, &c});
    EXPECT_TRUE(c.full);
    EXPECT_FALSE(c.welcomed);

    // A rider silent for ten seconds is dropped; the other keeps racing.
    for (int i = 0; i < 12; i++) {
        b.with_race(NETC_JOINED);
        run(1, {&a, &b});
    }
    EXPECT_EQ(server_rider_count(), 1);
    EXPECT_TRUE(a.gone);
    EXPECT_FALSE(b.gone);
}

// A rider joining later gets the others' infos in index order, one at a
// time, then its own; chat comes to everyone in order.
TEST_F(ServerTest, RiderInfosInOrderAndChat) {
    config.warmup = 100;
    open();
    Rider a(port, "Ann"), b(port, "Bob"), c(port, "Cid");
    join(&a);
    join(&b);
    join(&c);
    run(0.5, {&a, &b, &c});
    EXPECT_EQ(c.infos, (std::vector<uint32_t>{a.slot, b.slot}));
    EXPECT_TRUE(c.joined);
    EXPECT_EQ(c.place, (uint32_t)NET_NONE);   // warm-up
    // Out of order: the second line first; both are shown, in order.
    uint32_t first = a.sequence;
    a.sequence = first + 1;
    a.reliable(NET_SUB_TEXT, Bytes{'t', 'w', 'o'});
    a.sequence = first;
    a.reliable(NET_SUB_TEXT, Bytes{'o', 'n', 'e'});
    a.sequence = first + 2;
    run(2, {&a, &b, &c});
    for (Rider *r : {&a, &b, &c}) {
        auto one = std::find(r->texts.begin(), r->texts.end(), "Ann: one");
        auto two = std::find(r->texts.begin(), r->texts.end(), "Ann: two");
        ASSERT_NE(one, r->texts.end()) << r->name;
        ASSERT_NE(two, r->texts.end()) << r->name;
        EXPECT_LT(one, two) << r->name;
    }
}

// Three riders race one lap: states relayed, passages shared; the server's
// standings and every rider's view of the others agree, and the results
// file lists all three.
TEST_F(ServerTest, AWholeRaceEveryoneAgreesOn) {
    open();
    ASSERT_GT(g_server.first_count, 0);
    Rider a(port, "Ann"), b(port, "Bob"), c(port, "Cid");
    std::vector<Rider *> all = {&a, &b, &c};
    for (Rider *r : all) join(r);
    run(3, all);   // warm-up ends: a race with places
    ASSERT_EQ(g_server.race_state, SR_RACING);
    for (Rider *r : all) {
        ASSERT_TRUE(r->joined) << r->name;
        EXPECT_LT(r->place, 3u) << r->name;
    }
    int F = g_server.first_count;
    // Each rider passes every position of the lap; Bob first, then Cid, Ann.
    std::map<Rider *, int> pace = {{&b, 100}, {&c, 110}, {&a, 120}};
    for (int p = 0; p < F; p++) {
        for (Rider *r : all) {
            r->timing((uint32_t)p, r->start_tick + pace[r] * (p + 1));
            r->state(r->start_tick + p * 4);
        }
        run(0.1, all);
    }
    run(1, all);
    ASSERT_EQ(g_server.race_state, SR_FINISHED);
    ASSERT_EQ(g_server.standing_count, 3);
    EXPECT_EQ(g_server.standings[0].slot, (int)b.slot);
    EXPECT_EQ(g_server.standings[1].slot, (int)c.slot);
    EXPECT_EQ(g_server.standings[2].slot, (int)a.slot);
    for (Rider *r : all) {
        EXPECT_TRUE(r->said("Race over")) << r->name;
        EXPECT_TRUE(r->said("Winner: Bob")) << r->name;
        for (Rider *o : all) {
            if (o == r) continue;
            ASSERT_EQ(r->passages[o->slot].size(), (size_t)F) << r->name << " of " << o->name;
            EXPECT_EQ(r->passages[o->slot].back(), o->start_tick + pace[o] * F);
        }
        EXPECT_FALSE(r->states_from.empty()) << r->name;
        EXPECT_EQ(std::count(r->states_from.begin(), r->states_from.end(), r->slot), 0) << r->name;
    }
    std::string results;
    ASSERT_TRUE(read_file(config.results, &results));
    EXPECT_NE(results.find("Track=vovezuzize"), std::string::npos);
    auto line_of = [&](Rider *r) { return results.find(std::to_string(10 + r->slot) + " |        kx125 |    1 |"); };
    ASSERT_NE(line_of(&b), std::string::npos);
    EXPECT_LT(line_of(&b), line_of(&c));
    EXPECT_LT(line_of(&c), line_of(&a));
    EXPECT_NE(line_of(&a), std::string::npos);

    // After the pause the next race is announced to everyone.
    uint32_t before = a.race;
    run(4, all);
    for (Rider *r : all) EXPECT_GT(r->race, before) << r->name;
}

TEST_F(ServerTest, RestartByMajority) {
    config.warmup = 0.5;
    open();
    Rider a(port, "Ann"), b(port, "Bob"), c(port, "Cid");
    std::vector<Rider *> all = {&a, &b, &c};
    for (Rider *r : all) join(r);
    run(2, all);
    ASSERT_EQ(g_server.race_state, SR_RACING);
    uint32_t race = g_server.race_id;
    a.with_race(NETC_RESTART_REQUEST);
    run(0.2, all);
    EXPECT_EQ(g_server.race_id, race);   // one of three
    b.with_race(NETC_RESTART_REQUEST);
    run(1, all);
    EXPECT_GT(g_server.race_id, race);
    for (Rider *r : all) EXPECT_EQ(r->race, g_server.race_id) << r->name;
}

// The game's own client against the server: to racing with a place.
TEST_F(ServerTest, TheGamesClientJoinsAndRaces) {
    config.warmup = 1;
    open();
    net_init();
    static int64_t tick = 0;
    static int resets = 0;
    tick = 0;
    resets = 0;
    g_net_hooks = NetHooks();
    g_net_hooks.tick = [] { return tick; };
    g_net_hooks.set_tick = [](int64_t t) { tick = t; };
    g_net_hooks.race_reset = [](const NetClient *) { resets++; };
    g_net_hooks.my_info = [](NetRiderInfo *out) {
        strcpy(out->bike, "rm125");
        strcpy(out->name, "Dee");
    };
    g_net_hooks.my_record = [](uint8_t out[NET_STATE_BYTES]) {
        memset(out, 1, NET_STATE_BYTES);
        return true;
    };
    Rider a(port, "Ann");
    join(&a);
    ASSERT_TRUE(net_connect(("127.0.0.1:" + std::to_string(port)).c_str(), ""));
    for (int i = 0; i < 64 * 4; i++) {
        net_update_at(now);
        tick++;
        run(1.0 / 64, {&a});
    }
    EXPECT_EQ(g_net.state, NET_RACING);
    EXPECT_LT(g_net.place, 2u);
    EXPECT_GE(resets, 2);   // the warm-up and the race
    EXPECT_TRUE(g_net.riders[a.slot].known);
    EXPECT_STREQ(g_net.riders[a.slot].info.name, "Ann");
    EXPECT_FALSE(a.states_from.empty());   // the client's states relayed to Ann
    server_close();
    for (int i = 0; i < 10 && net_connected(); i++) {
        zolm_sleep_seconds(0.005);
        net_update_at(now);
    }
    EXPECT_FALSE(net_connected());   // the server said "disconnected"
    g_net_hooks = NetHooks();
    net_shutdown();
}

// Uploads: "sendready", the parts kept in order, the file stored under a
// safe name without replacing an earlier one; a bad name and one too large
// are refused; with uploads off, "senddenied".
TEST_F(ServerTest, UploadsAreStoredUnderSafeNames) {
    config.upload_max = 1000;
    snprintf(config.uploads, sizeof config.uploads, "%s", (s_dir->path + "/uploads").c_str());
    open();
    Rider a(port, "Ann");
    join(&a);
    auto command = [&](const std::string &text) { a.reliable(NET_SUB_COMMAND, Bytes(text.begin(), text.end())); };
    auto upload = [&](const std::string &name, const std::string &data) {
        command("sendfile");
        run(0.1, {&a});
        for (size_t at = 0; at < data.size(); at += 256) command("sendpart -" + data.substr(at, 256));
        command("namefile " + name);
        run(0.5, {&a});
    };
    std::string data(600, 'x');
    data[0] = 0;
    data[599] = '!';
    upload("track_1.zip", data);
    upload("track_1.zip", "second");
    ASSERT_EQ(a.commands.size(), 2u);
    EXPECT_EQ(a.commands[0], "sendready");
    EXPECT_TRUE(a.said("Received track_1.zip (600 bytes)"));
    std::string stored;
    ASSERT_TRUE(read_file(s_dir->path + "/uploads/track_1.zip", &stored));
    EXPECT_EQ(stored, data);
    ASSERT_TRUE(read_file(s_dir->path + "/uploads/track_1.zip.1", &stored));
    EXPECT_EQ(stored, "second");
    for (const char *bad : {"../evil", ".hidden", "a/b", ""}) {
        upload(bad, "x");
        EXPECT_FALSE(file_exists(s_dir->path + "/uploads/" + bad) && bad[0] && bad[0] != '.') << bad;
    }
    EXPECT_TRUE(a.said("Upload refused: bad file name"));
    upload("big.bin", std::string(1200, 'b'));
    EXPECT_TRUE(a.said("Upload too large"));
    EXPECT_FALSE(file_exists(s_dir->path + "/uploads/big.bin"));
    server_close();
    config.upload_max = 0;
    open();
    Rider b(port, "Bob");
    join(&b);
    b.reliable(NET_SUB_COMMAND, Bytes{'s', 'e', 'n', 'd', 'f', 'i', 'l', 'e'});
    run(0.2, {&b});
    ASSERT_FALSE(b.commands.empty());
    EXPECT_EQ(b.commands.back(), "senddenied");
}

// One HTTP request to the live-timing port: the status line's code and the
// body.
int http(uint16_t port, const std::string &request, std::string *body) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7f000001);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    std::string all = request + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    if (write(s, all.data(), all.size()) != (ssize_t)all.size()) {
        close(s);
        return -1;
    }
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
    close(s);
    size_t split = got.find("\r\n\r\n");
    if (got.size() < 12 || split == std::string::npos) return -1;
    *body = got.substr(split + 4);
    return atoi(got.c_str() + 9);
}

// Live timing while a race runs: the JSON has the standings with gaps and
// map places, the metrics count the riders, the page is served, and a POST
// is refused.
TEST_F(ServerTest, LiveTimingOverHttp) {
    config.http_port = 0;
    config.warmup = 0.5;
    open();
    uint16_t web = server_http_port();
    ASSERT_GT(web, 0);
    // The map picture's window is read headless too, so the dots land on
    // the course it shows.
    EXPECT_LT(g_track.map_window[2], g_terrain.world_size);
    Rider a(port, "Ann"), b(port, "Bob");
    std::vector<Rider *> all = {&a, &b};
    for (Rider *r : all) join(r);
    run(2, all);
    ASSERT_EQ(g_server.race_state, SR_RACING);
    for (int p = 0; p < 3; p++) {
        b.timing((uint32_t)p, b.start_tick + 100 * (p + 1));
        a.timing((uint32_t)p, a.start_tick + 130 * (p + 1));
        run(0.1, all);
    }
    a.state(a.start_tick + 8);
    b.state(b.start_tick + 8);
    run(0.5, all);

    std::string body;
    ASSERT_EQ(http(web, "GET /live.json", &body), 200);
    cJSON *live = cJSON_Parse(body.c_str());
    ASSERT_NE(live, nullptr) << body;
    EXPECT_STREQ(cJSON_GetObjectItem(live, "state")->valuestring, "racing");
    EXPECT_STREQ(cJSON_GetObjectItem(live, "track")->valuestring, "vovezuzize");
    cJSON *riders = cJSON_GetObjectItem(live, "riders");
    ASSERT_EQ(cJSON_GetArraySize(riders), 2);
    cJSON *first = cJSON_GetArrayItem(riders, 0), *second = cJSON_GetArrayItem(riders, 1);
    EXPECT_STREQ(cJSON_GetObjectItem(first, "name")->valuestring, "Bob");
    EXPECT_STREQ(cJSON_GetObjectItem(second, "name")->valuestring, "Ann");
    EXPECT_NEAR(cJSON_GetObjectItem(second, "gap")->valuedouble, 90.0 / 128, 1e-6);   // at the third gate
    for (cJSON *r : {first, second}) {
        ASSERT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(r, "u")));
        double u = cJSON_GetObjectItem(r, "u")->valuedouble, v = cJSON_GetObjectItem(r, "v")->valuedouble;
        EXPECT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1);
    }
    cJSON_Delete(live);

    ASSERT_EQ(http(web, "GET /metrics", &body), 200);
    EXPECT_NE(body.find("quorvin_riders 2\n"), std::string::npos) << body;
    EXPECT_NE(body.find("quorvin_race_state{state=\"racing\"} 1"), std::string::npos);
    ASSERT_EQ(http(web, "GET /", &body), 200);
    EXPECT_NE(body.find("live.json"), std::string::npos);
    ASSERT_EQ(http(web, "GET /map.png", &body), 200);
    EXPECT_EQ(body.substr(1, 3), "PNG");
    EXPECT_EQ(http(web, "POST /live.json", &body), 405);
    EXPECT_EQ(http(web, "GET /nothing", &body), 404);
}

// A flood from one address is cut to its rate while another rider joins;
// the off-course rule of the configuration reaches every rider.
TEST_F(ServerTest, AFloodIsCutToItsRateAndOffCourseCommandsGoOut) {
    config.rate_limit = 50;
    config.off_course_bias = 5;
    config.off_course_bias_set = true;
    config.off_course_scale = 2.5f;
    config.off_course_scale_set = true;
    open();
    Rider flood(port, "F");
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 100; i++) flood.send(Bytes{0xee, 1, 2, 3});
        run(0.02, {&flood});
    }
    // Two seconds' worth pass (100), the rest is over the rate.
    EXPECT_GE(g_server.rate_dropped, 190u);
    EXPECT_LE(g_server.rate_dropped, 200u);
    Rider a(port, "Ann");
    join(&a);
    run(0.5, {&a});
    EXPECT_TRUE(a.joined);
    EXPECT_NE(std::find(a.commands.begin(), a.commands.end(), "off_course_bias 5"), a.commands.end());
    EXPECT_NE(std::find(a.commands.begin(), a.commands.end(), "off_course_scale 2.5"), a.commands.end());
}

// Settings from options and the config file: a table of keys with good and
// bad values; a bad line names its line number.
TEST(ServerConfig, KeysValuesAndTheFile) {
    struct Case {
        const char *key, *value;
        bool ok;
    } cases[] = {
        {"port", "19800", true},        {"port", "70000", false},     {"port", "12x", false},
        {"laps", "5", true},            {"laps", "-1", false},        {"laps", "2.5", false},
        {"max-riders", "160", true},    {"max-riders", "161", false}, {"track", "../etc", false},
        {"track", "a/b", false},        {"warmup", "nan", false},     {"timeout", "0", false},
        {"off-course-bias", "10", true}, {"off-course-scale", "inf", false},
        {"rate-limit", "0", true},      {"rate-limit", "-5", false},  {"agones-sdk", "9358", true},
        {"agones-sdk", "0", false},     {"agones-sdk", "auto", true}, {"no-arcade", "maybe", false},
        {"knockout", "3 5 x", true},    {"colour", "red", false},
    };
    for (const Case &c : cases) {
        ServerConfig config;
        server_config_defaults(&config);
        char error[256] = "";
        EXPECT_EQ(server_config_set(&config, c.key, c.value, error, sizeof error), c.ok) << c.key << " " << c.value;
        EXPECT_EQ(error[0] == 0, c.ok) << error;
    }
    ServerConfig config;
    server_config_defaults(&config);
    char error[256];
    setenv("AGONES_SDK_HTTP_PORT", "9400", 1);
    ASSERT_TRUE(server_config_set(&config, "agones-sdk", "auto", error, sizeof error));
    EXPECT_EQ(config.sdk_port, 9400);
    unsetenv("AGONES_SDK_HTTP_PORT");
    ASSERT_TRUE(server_config_set(&config, "agones-sdk", "auto", error, sizeof error));
    EXPECT_EQ(config.sdk_port, 9358);

    ScratchDir dir;
    std::string path = dir / "server.conf";
    write_file(path, "# a race\n  laps = 7\nname   Friday night  \n\nmax-riders 12\n");
    ASSERT_TRUE(server_config_read(&config, path.c_str(), error, sizeof error)) << error;
    EXPECT_EQ(config.laps, 7);
    EXPECT_STREQ(config.name, "Friday night");
    EXPECT_EQ(config.max_riders, 12);
    write_file(path, "laps 2\nmax-riders lots\n");
    EXPECT_FALSE(server_config_read(&config, path.c_str(), error, sizeof error));
    EXPECT_NE(strstr(error, ":2: bad value for max-riders"), nullptr) << error;
}

// Stands in for the orchestrator's helper on loopback: takes each request,
// notes its first line and answers with the next status of a script (200
// once the script is used up).
struct FakeHelper {
    int listener = -1;
    uint16_t port = 0;
    std::vector<std::string> requests;
    std::vector<int> script;
    struct Open {
        int fd;
        std::string got;
    };
    std::vector<Open> open;
    FakeHelper() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listener, 8);
        socklen_t size = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~FakeHelper() {
        for (Open &o : open) close(o.fd);
        close(listener);
    }
    void pump() {
        int fd;
        while ((fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) open.push_back({fd, ""});
        for (size_t i = 0; i < open.size();) {
            char buf[512];
            ssize_t n;
            while ((n = read(open[i].fd, buf, sizeof buf)) > 0) open[i].got.append(buf, (size_t)n);
            size_t end = open[i].got.find("\r\n\r\n");
            if (end == std::string::npos || open[i].got.size() < end + 6) {
                i++;
                continue;
            }
            requests.push_back(open[i].got.substr(0, open[i].got.find("\r\n")) + " " + open[i].got.substr(end + 4));
            int status = script.empty() ? 200 : script.front();
            if (!script.empty()) script.erase(script.begin());
            std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\n\r\n{}";
            EXPECT_EQ(write(open[i].fd, reply.data(), reply.size()), (ssize_t)reply.size());
            close(open[i].fd);
            open.erase(open.begin() + (long)i);
        }
    }
};

// Ready (again after a refusal), health every two seconds of the race
// loop's clock, and shutdown at the close; a helper that is not there
// stops nothing.
TEST(ServerSdk, ReadyHealthAndShutdownToTheHelper) {
    FakeHelper helper;
    helper.script = {503};
    server_sdk_open(helper.port);
    double now = 50;
    for (int i = 0; i < 800 && helper.requests.size() < 4; i++, now += 0.01) {
        server_sdk_update(now);
        helper.pump();
        zolm_sleep_seconds(0.0005);
    }
    ASSERT_GE(helper.requests.size(), 4u);
    EXPECT_EQ(helper.requests[0], "POST /ready HTTP/1.1 {}");
    EXPECT_EQ(helper.requests[1], "POST /ready HTTP/1.1 {}");
    EXPECT_EQ(helper.requests[2], "POST /health HTTP/1.1 {}");
    EXPECT_EQ(helper.requests[3], "POST /health HTTP/1.1 {}");
    EXPECT_TRUE(server_sdk_ready());
    EXPECT_GE(now, 50 + 1 + 2);   // the retry after a second, health two seconds apart
    // The shutdown waits for its answer, so the helper answers from a thread.
    std::thread answer([&] {
        for (int i = 0; i < 500 && helper.requests.size() < 5; i++) {
            helper.pump();
            zolm_sleep_seconds(0.002);
        }
    });
    server_sdk_close();
    answer.join();
    ASSERT_EQ(helper.requests.size(), 5u);
    EXPECT_EQ(helper.requests[4], "POST /shutdown HTTP/1.1 {}");

    // Nobody listening: the calls fail quietly and the loop goes on.
    uint16_t gone = helper.port;
    close(helper.listener);
    helper.listener = -1;
    server_sdk_open(gone);
    double t0 = zolm_time_seconds();
    for (int i = 0; i < 100; i++) server_sdk_update(100 + i * 0.05);
    server_sdk_close();
    EXPECT_FALSE(server_sdk_ready());
    EXPECT_LT(zolm_time_seconds() - t0, 1.5);
}

}  // namespace
