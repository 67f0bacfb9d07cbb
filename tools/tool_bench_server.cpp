// bench server: N robots race here, headless and at the pace of the clock,
// and each speaks the race protocol to a quorvin-server started on loopback
// as a client of its own (the wire layouts and the reliable layer are the
// game's; the game's client keeps one connection a process, so these
// clients are a compact driver of their own). Measured over the race: the
// server's processor share, each client's packets and bytes a second both
// ways, and the latency the relay adds (a state sent by one client until
// another receives it). With --fake-lag and --fake-loss every client's
// received packets are delayed and dropped as the game's "--fake-lag" and
// "--fake-loss" do, and the run checks that the race still finishes for
// everyone with nothing lost from the reliable layer.
#include "tool_bench_server.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bike/physics.h"
#include "common/tick.h"
#include "core/race.h"
#include "core/settings.h"
#include "net/reliable.h"
#include "net/wire.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "replay/history.h"
#include "track/gates.h"
#include "track/terrain.h"

// Runs a load test of the race server. It forks quorvin-server on loopback, reads the chosen port
// from the server's log, runs a local race of robots at wall-clock pace, and drives one UDP Client
// per robot through the join handshake, state sends and the reliable message layer. handle
// advances each Client's joining stage by setting next_packet, which send_repeated resends at most
// once a second until the next server reply. s_sent_tick and s_sent_at pair every sent state with
// its send time, so states relayed to other clients give the latency samples. Once the race is
// over and every client has heard all reliable traffic, or a minute later, it prints rates,
// latency, delivery counts and server processor share.
static const char k_help[] =
    "usage: quorvin-tool bench server [--clients N] [--track NAME] [--laps L] [--minutes M]\n"
    "                                 [--fake-lag SECONDS] [--fake-loss PERCENT]\n"
    "  N robots (default 40) race L laps (default 1) here, each a network client of\n"
    "  quorvin-server (started on loopback beside this program), at the clock's pace; the\n"
    "  run ends when the robots' race is over (a robot stopped for a minute after the\n"
    "  leader's finish is passed over) and every client heard every finish, or after M\n"
    "  minutes (default 6). Reports the server's processor share of one core,\n"
    "  each client's packets and kbit/s both ways, the latency the relay adds (mean and\n"
    "  95th percentile) and, with lag or loss, whether every reliable message arrived;\n"
    "  last \"server cpu: N%\".\n";

static int fail(const std::string &m) {
    fprintf(stderr, "quorvin-tool: %s\n", m.c_str());
    return 1;
}

namespace {

// One received datagram kept back for the fake lag, with the time at which it may be handled.
struct Held {
    double due;
    std::vector<uint8_t> bytes;
};

struct Client {
    // Each client has its own UDP socket, so the server sees one address per rider.
    int socket = -1;
    ZolmAddress server = {};
    int robot = -1;                 // the race slot it reports
    // slot and key come from the welcome and go into every header; place stays NET_NONE until the
    // server's your-info message.
    uint32_t slot = NET_NONE, key = 0, race = 0, place = NET_NONE;
    bool welcomed = false, racing = false;
    // A negative value forces send_repeated to send at once; each state change in handle resets it
    // to -1.
    double last_sent = -1;
    int next_packet = NETC_HELLO;   // what it repeats each second while joining
    // The highest rider-info index already taken; only a higher one replaces it.
    uint32_t bike_ack = NET_NONE;
    uint32_t echo = 0;
    NetOutbox out = {};
    NetInbox in = {};
    // The number of the robot's gate log entries already queued as reliable timing messages.
    int passages_sent = 0;
    uint64_t bytes_in = 0, bytes_out = 0, packets_in = 0, packets_out = 0;
    // Counted on delivery and compared against the robots' gate logs to judge that no reliable
    // message was lost.
    int timing_records = 0, finished_lines = 0;
    std::deque<Held> held;
    // The state of a linear congruential generator that decides fake loss per datagram. It is
    // seeded per client so that clients drop different packets.
    uint32_t random = 1;
};

// A ring of 256 entries per server slot, indexed by tick & 255. Tick 260 lands in entry 4 and
// replaces tick 4, so a late copy of tick 4 no longer matches and is not sampled.
int32_t s_sent_tick[NET_SLOTS][256];   // by server slot: the local tick sent at each ...
double s_sent_at[NET_SLOTS][256];      // ... and when
std::vector<double> s_latency;
// These are set only from --fake-lag in seconds and --fake-loss in percent; both at zero means
// datagrams are handled on arrival.
double s_lag = 0, s_loss = 0;
// Traffic and latency are counted only while this is true, that is, from the moment every client
// is placed until the run ends.
bool s_measuring = false;

void send(Client *c, const NetWriter &w) {
    // A writer that overflowed or a failed send is dropped silently and not counted.
    if (w.error || !zolm_udp_send(c->socket, &c->server, w.data, w.size, nullptr)) return;
    if (s_measuring) {
        c->bytes_out += w.size;
        c->packets_out++;
    }
}

void header(NetWriter *w, Client *c, uint8_t type) { net_put_header(w, type, c->slot, c->key); }

// Sends the packet for the client's current joining stage, at most once a second, until a server
// reply moves next_packet on. A stage without a packet of its own sends nothing.
void send_repeated(Client *c, double now) {
    if (c->last_sent >= 0 && now - c->last_sent < 1) return;
    c->last_sent = now;
    uint8_t buf[NET_BUFFER_BYTES];
    NetWriter w = net_writer(buf, sizeof buf);
    switch (c->next_packet) {
    case NETC_HELLO:
        net_put_u8(&w, NETC_HELLO);
        net_put_u32(&w, 0);
        net_put_u32(&w, 0x39305651);
        net_put_u32(&w, NET_CLIENT_VERSION);
        break;
    case NETC_CLIENT_INFO: {
        header(&w, c, NETC_CLIENT_INFO);
        net_put_u32(&w, 0);
        net_put_u32(&w, 0x39305651);
        net_put_u32(&w, 0);
        uint8_t zero[NET_DIGEST_BYTES] = {};
        net_put_bytes(&w, zero, sizeof zero);
        const RiderSlot &s = g_slots[c->robot];
        char text[256];
        // Builds the rider description from the robot's race slot as the bike model and "||||",
        // then the number and the name on separate lines.
        snprintf(text, sizeof text, "%s||||\n%s\n%s", s.bike_model, s.number, s.name);
        net_put_text(&w, text);
        break;
    }
    case NETC_TRACK_ACK:
    case NETC_JOINED:
    case NETC_RESTART_ACK:
        header(&w, c, (uint8_t)c->next_packet);
        net_put_u32(&w, c->race);
        break;
    case NETC_BIKE_ACK:
        header(&w, c, NETC_BIKE_ACK);
        net_put_u32(&w, c->race);
        net_put_u32(&w, c->bike_ack);
        break;
    default:
        return;
    }
    send(c, w);
}

// Called by the inbox for each reliable message in order. A timing message adds the count in its
// second word; a text message ending in " finished" counts one finish line.
void deliver(void *context, const NetMessage *m) {
    Client *c = static_cast<Client *>(context);
    if (m->subtype == NET_SUB_TIMING) {
        NetReader r = net_reader(m->payload, m->size);
        net_get_u32(&r);
        c->timing_records += (int)net_get_u32(&r);
    } else if (m->subtype == NET_SUB_TEXT) {
        std::string text((const char *)m->payload, m->size);
        if (text.size() > 9 && text.compare(text.size() - 9, 9, " finished") == 0) c->finished_lines++;
    }
}

void handle(Client *c, const uint8_t *b, size_t size, double now) {
    // The reader starts after the type byte; receive skips empty datagrams, so size is at least 1.
    NetReader r = net_reader(b + 1, size - 1);
    uint8_t buf[64];
    NetWriter w = net_writer(buf, sizeof buf);
    switch (b[0]) {
    case NETS_WELCOME: {
        // A second welcome before the race packet: another slot.
        if (c->welcomed && c->next_packet != NETC_CLIENT_INFO) break;
        uint32_t slot = net_get_u32(&r), key = net_get_u32(&r);
        // A welcome repeating the slot already held is a resend of the same welcome and is
        // ignored.
        if (r.error || slot >= NET_SLOTS || (c->welcomed && slot == c->slot)) break;
        c->slot = slot;
        c->key = key;
        c->welcomed = true;
        c->next_packet = NETC_CLIENT_INFO;
        // Resetting last_sent makes the client info go out on the next tick instead of up to a
        // second later.
        c->last_sent = -1;
        break;
    }
    case NETS_RACE:
        c->race = net_get_u32(&r);
        c->next_packet = NETC_TRACK_ACK;
        c->bike_ack = NET_NONE;
        c->last_sent = -1;
        break;
    case NETS_RIDER_INFO: {
        net_get_u32(&r);
        uint32_t i = net_get_u32(&r);
        // Acknowledges only the newest rider-info index; an older or repeated one leaves the
        // pending acknowledgement as it is.
        if (r.error || (c->bike_ack != NET_NONE && i <= c->bike_ack)) break;
        c->bike_ack = i;
        c->next_packet = NETC_BIKE_ACK;
        c->last_sent = -1;
        break;
    }
    case NETS_YOUR_INFO:
        net_get_u32(&r);
        c->place = net_get_u32(&r);
        c->next_packet = NETC_JOINED;
        c->last_sent = -1;
        break;
    case NETS_TICK:
    case NETS_STATES: {
        // A tick or state packet while the client is sending "joined" means the server has taken
        // it into the race.
        if (c->next_packet == NETC_JOINED) c->racing = true;
        if (b[0] == NETS_TICK) break;
        net_get_u32(&r);
        net_get_u32(&r);
        net_get_u32(&r);
        uint32_t n = net_get_u32(&r);
        // Each entry is read only while a whole entry remains, so a short packet ends the loop
        // early rather than reading past its end.
        for (uint32_t k = 0; k < n && net_left(&r) >= NET_STATES_ENTRY_BYTES; k++) {
            int slot = net_get_u16(&r);
            net_get_u16(&r);
            int32_t tick = net_get_i32(&r);
            uint8_t record[NET_STATE_BYTES];
            net_get_bytes(&r, record, sizeof record);
            // A sample is taken only when the relayed tick is the one this slot last sent into
            // that ring entry. The ring starts at -1, so nothing matches before a send.
            if (slot < NET_SLOTS && tick >= 0 && s_sent_tick[slot][tick & 255] == tick && s_measuring)
                s_latency.push_back(now - s_sent_at[slot][tick & 255]);
        }
        break;
    }
    // A new race sends the client back to acknowledging the restart, and it must be placed again
    // before it sends states.
    case NETS_NEW_RACE:
        c->race = net_get_u32(&r);
        c->racing = false;
        c->place = NET_NONE;
        c->next_packet = NETC_RESTART_ACK;
        c->last_sent = -1;
        break;
    case NETS_RELIABLE: {
        NetMessage m;
        if (!net_message_read(&r, &m)) break;
        // The acknowledgement is sent only when the inbox accepts the message, and it goes into
        // the small local buffer.
        if (net_inbox_receive(&c->in, &m, deliver, c)) {
            header(&w, c, NETC_ACK);
            net_put_u32(&w, m.sequence);
            send(c, w);
        }
        break;
    }
    case NETS_ACK: {
        uint32_t s = net_get_u32(&r);
        // Releases the acknowledged message from the outbox, so it is not resent and out.count can
        // reach zero.
        if (!r.error) net_outbox_ack(&c->out, s);
        break;
    }
    default:
        break;
    }
}

void receive(Client *c, double now) {
    uint8_t buf[NET_BUFFER_BYTES];
    size_t size = 0;
    ZolmAddress from;
    // Drains every waiting datagram before releasing held ones, so one call handles all that
    // arrived since the last loop.
    while (zolm_udp_receive(c->socket, buf, sizeof buf, &size, &from, nullptr) == 1) {
        if (size == 0) continue;
        if (s_measuring) {
            c->bytes_in += size;
            c->packets_in++;
        }
        if (s_lag > 0 || s_loss > 0) {
            c->random = c->random * 1103515245u + 12345u;
            // Loss compares 15 random bits with the percent scaled to 0..32768. At 10 percent the
            // threshold is 3276, so about one datagram in ten is dropped.
            if ((c->random >> 16 & 32767) < (uint32_t)(s_loss * 327.68)) continue;
            // Kept datagrams always pass through the queue under lag or loss. With lag zero they
            // become due at once and are handled in this same call.
            c->held.push_back(Held{now + s_lag, std::vector<uint8_t>(buf, buf + size)});
        } else {
            handle(c, buf, size, now);
        }
    }
    // Every hold adds the same lag to a rising clock, so the queue is ordered by due time and only
    // its front needs checking.
    while (!c->held.empty() && c->held.front().due <= now) {
        Held h = std::move(c->held.front());
        c->held.pop_front();
        handle(c, h.bytes.data(), h.bytes.size(), now);
    }
}

// One client's sending this tick: what it repeats while joining; racing,
// its robot's state every fourth tick, a timing record when the robot's log
// grew, and the reliable head when due.
void client_tick(Client *c, double now, bool race_running) {
    // The due reliable message is sent even while joining, so queued timing records keep being
    // resent until acknowledged.
    const NetMessage *m = net_outbox_due(&c->out, now);
    if (m) {
        uint8_t buf[NET_BUFFER_BYTES];
        NetWriter w = net_writer(buf, sizeof buf);
        header(&w, c, NETC_RELIABLE);
        net_message_write(&w, m);
        send(c, w);
    }
    if (!c->racing) {
        send_repeated(c, now);
        return;
    }
    if (c->place == NET_NONE || !race_running) {
        send_repeated(c, now);   // "joined" once a second
        return;
    }
    const RiderSlot &s = g_slots[c->robot];
    if (!s.bike) return;
    int32_t tick = g_race.tick;
    // Ticks that are multiples of four send the state and record the tick and send time for the
    // latency match.
    if (tick % 4 == 0) {
        uint8_t buf[NET_STATE_PACKET_BYTES];
        NetWriter w = net_writer(buf, sizeof buf);
        header(&w, c, NETC_RIDER_STATE);
        net_put_u32(&w, c->race);
        net_put_u32(&w, 0);
        net_put_u32(&w, (uint32_t)tick);
        uint8_t record[NET_STATE_BYTES];
        state_encode(s.bike, g_terrain.world_size, g_terrain.loaded_min_height, record);
        net_put_bytes(&w, record, sizeof record);
        send(c, w);
        s_sent_tick[c->slot][tick & 255] = tick;
        s_sent_at[c->slot][tick & 255] = now;
    }
    int count = s.gates.log_count;
    // Each new gate log entry becomes one reliable timing message holding the race, the entry's
    // index and its logged value.
    while (c->passages_sent < count) {
        uint8_t p[NET_TIMING_BYTES];
        NetWriter w = net_writer(p, sizeof p);
        net_put_u32(&w, c->race);
        net_put_u32(&w, (uint32_t)c->passages_sent);
        net_put_u32(&w, (uint32_t)s.gates.log[c->passages_sent]);
        net_outbox_push(&c->out, NET_SUB_TIMING, p, w.size);
        c->passages_sent++;
    }
}

// Reads the process's user plus system processor time from its /proc stat line, in seconds. It
// returns 0 when the file or the fields can't be read.
double cpu_seconds_of(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[2048];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = 0;
    // Parses after the last ')' because the process name in parentheses may itself contain spaces
    // or parentheses; p + 2 skips the parenthesis and the space after it.
    const char *p = strrchr(line, ')');
    if (!p) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state, then 10 more before utime (field 14).
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    // utime and stime are in clock ticks, so dividing by ticks per second gives seconds.
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Uses the quorvin-server in the same directory as this executable; if the link can't be read,
// only the bare name is returned.
std::string sibling_server() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "quorvin-server";
    self[n] = 0;
    std::string path = self;
    return path.substr(0, path.rfind('/') + 1) + "quorvin-server";
}

}  // namespace

int tool_bench_server(int argc, char **argv) {
    int clients = 40, laps = 1;
    double minutes = 6;
    std::string track = "vovezuzize";
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            fputs(k_help, stdout);
            return 0;
        }
        // Every option except help takes a value, so a trailing option without one is an error.
        if (i + 1 >= argc) return fail("bench: " + opt + " needs a value");
        const char *v = argv[++i];
        char *end = nullptr;
        double d = strtod(v, &end);
        // A value counts as a number only when the whole string parsed and the result is finite.
        // Out-of-range or fractional values fall through to the bad-option error.
        bool number = end != v && *end == 0 && std::isfinite(d);
        if (opt == "--clients" && number && d >= 1 && d <= 40 && d == floor(d)) clients = (int)d;
        else if (opt == "--laps" && number && d >= 1 && d <= 100 && d == floor(d)) laps = (int)d;
        else if (opt == "--minutes" && number && d > 0 && d <= 120) minutes = d;
        else if (opt == "--fake-lag" && number && d >= 0 && d <= 10) s_lag = d;
        else if (opt == "--fake-loss" && number && d >= 0 && d <= 100) s_loss = d;
        else if (opt == "--track") track = v;
        else return fail("bench: bad option " + opt + " " + v);
    }
    if (!physics_init()) return fail("bench: the physics library is not built in double precision");
    settings_init_defaults();

    // The server, on loopback, its log in a scratch file.
    char log_path[] = "/tmp/qvbenchserverXXXXXX";
    // mkstemp replaces the X's with a unique name and creates the file; it is closed here because
    // only the server writes to it.
    int fd = mkstemp(log_path);
    if (fd < 0) return fail("bench: can't make a log file");
    close(fd);
    std::string server = sibling_server();
    pid_t pid = fork();
    if (pid == 0) {
        std::string laps_text = std::to_string(laps), riders_text = std::to_string(clients);
        // Port 0 lets the server choose a free port, which it announces in its log. --min-riders
        // equals the client count, so the race waits for all of them.
        execl(server.c_str(), server.c_str(), "--track", track.c_str(), "--port", "0", "--bind", "127.0.0.1",
              "--laps", laps_text.c_str(), "--warmup", "2", "--min-riders", riders_text.c_str(), "--start-delay", "1", "--status", "0", "--timeout", "30",
              "--max-riders", "40", "--log", log_path, (char *)nullptr);
        // Reached only if execl fails; the child exits without running the parent's cleanup.
        _exit(127);
    }
    int port = 0;
    // Polls the log every 0.02 s, at most 500 times, for about ten seconds. The port is the number
    // after " on port " (9 characters) on a line that also says "Serving".
    for (int i = 0; i < 500 && port == 0; i++) {
        zolm_sleep_seconds(0.02);
        FILE *f = fopen(log_path, "r");
        char line[512];
        while (f && fgets(line, sizeof line, f)) {
            const char *at = strstr(line, " on port ");
            if (at && strstr(line, "Serving")) port = atoi(at + 9);
        }
        if (f) fclose(f);
    }
    auto stop_server = [&]() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    };
    if (port == 0) {
        stop_server();
        return fail("bench: " + server + " did not start");
    }

    // The robots: a race of N, reset now and run once every client has its
    // place; client k reports slot k's robot.
    int types[RACE_SLOTS] = {};
    // The first clients slots are robots and the rest stay zero, so client k reports robot slot k.
    for (int k = 0; k < clients; k++) types[k] = SLOT_ROBOT;
    RaceOptions options = {};
    options.laps = laps;
    options.skill = 2;
    options.track = track.c_str();
    options.update_method = TERRAIN_UPDATE_SOFTWARE;
    if (!race_reset(types, &options)) {
        stop_server();
        return fail("bench: can't load track '" + track + "'");
    }
    std::vector<Client> cs((size_t)clients);
    for (int k = 0; k < clients; k++) {
        cs[(size_t)k].socket = zolm_udp_open(0x7f000001, 0, nullptr);
        cs[(size_t)k].server = {0x7f000001, (uint16_t)port};
        cs[(size_t)k].robot = k;
        // The seed is k * 7919 + 1, which is distinct and never zero for each k in 0..39.
        cs[(size_t)k].random = (uint32_t)k * 7919u + 1;
    }
    for (auto &row : s_sent_tick)
        for (int32_t &t : row) t = -1;

    double begin = zolm_time_seconds();
    double race_began = -1, cpu_began = 0, race_ended = -1;
    double sim = 0;   // seconds of race simulated since it began
    bool over = false;
    double last_report = begin;
    while (!over && zolm_time_seconds() - begin < minutes * 60) {
        double now = zolm_time_seconds();
        for (Client &c : cs) receive(&c, now);
        bool placed = std::all_of(cs.begin(), cs.end(), [](const Client &c) { return c.racing && c.place != NET_NONE; });
        // Measurement starts, and the race clock and CPU baseline are taken, only once every
        // client is both racing and placed.
        if (race_began < 0 && placed) {
            race_began = now;
            cpu_began = cpu_seconds_of(pid);
            s_measuring = true;
        }
        bool running = race_began >= 0;
        if (running && !g_race.over) {
            // The race at the clock's pace, each tick's sends after its step.
            while (sim < now - race_began) {
                race_step();
                sim += TICK;
                for (Client &c : cs) client_tick(&c, now, true);
            }
        } else {
            // Before the start and after the race is over, each client still runs one tick per
            // loop so that joining repeats and reliable resends continue.
            for (Client &c : cs) client_tick(&c, now, running);
        }
        if (running && g_race.over && race_ended < 0) race_ended = now;
        // Over once the robots' race is (every robot finished, or passed
        // over as the game passes stopped riders), every client heard each
        // finish and the reliable queues are empty; or a minute after.
        if (race_ended >= 0) {
            int done = 0, records = 0;
            // The passages a finishing rider logs: the first lap's gate count plus the normal
            // count for each later lap. For example, first_count 10, normal_count 8 and 3 laps
            // give 26.
            int finish_count = g_gates.first_count + (laps - 1) * g_gates.normal_count;
            for (int k = 0; k < clients; k++) {
                done += g_slots[k].gates.finished;
                records += std::min(g_slots[k].gates.log_count, finish_count);
            }
            bool heard = std::all_of(cs.begin(), cs.end(), [&](const Client &c) {
                int own = std::min(g_slots[c.robot].gates.log_count, finish_count);
                // A client must have heard every robot's records except its own robot's, plus each
                // finish, and must have nothing left unacknowledged.
                return c.finished_lines >= done && c.timing_records >= records - own && c.out.count == 0;
            });
            if (heard || now - race_ended > 60) over = true;
        }
        // Progress goes to standard error every 10 seconds so that standard output carries only
        // the final report.
        if (now - last_report >= 10) {
            last_report = now;
            int placed_count = 0, racing_count = 0;
            for (const Client &c : cs) {
                racing_count += c.racing;
                placed_count += c.place != NET_NONE;
            }
            fprintf(stderr, "bench: %.0f s: %d racing, %d placed, race tick %d%s\n", now - begin, racing_count,
                    placed_count, g_race.tick, g_race.over ? ", over" : "");
        }
        zolm_sleep_seconds(0.001);
    }
    double end = zolm_time_seconds();
    // The server's processor time from the start of the race, read before the server is stopped.
    double cpu = cpu_seconds_of(pid) - cpu_began;
    stop_server();
    s_measuring = false;

    // The span runs from the race start to the loop's end, including the wait for reliable
    // delivery after the finish.
    double span = race_began >= 0 ? end - race_began : 0;
    int finished = 0;
    for (int k = 0; k < clients; k++) finished += g_slots[k].gates.finished;
    uint64_t in = 0, out = 0, pin = 0, pout = 0;
    int timing_expected = 0, timing_got = 0, finished_heard = 0;
    // The server takes a rider's passages up to its finish.
    int finish_count = g_gates.first_count + (laps - 1) * g_gates.normal_count;
    // Only passages up to the finish count, since logs beyond finish_count are not expected at the
    // clients.
    for (int k = 0; k < clients; k++) timing_expected += std::min(g_slots[k].gates.log_count, finish_count);
    for (const Client &c : cs) {
        in += c.bytes_in, out += c.bytes_out, pin += c.packets_in, pout += c.packets_out;
        timing_got += c.timing_records;
        finished_heard += c.finished_lines;
    }
    std::sort(s_latency.begin(), s_latency.end());
    double mean = 0;
    for (double l : s_latency) mean += l;
    mean = s_latency.empty() ? 0 : mean / (double)s_latency.size();
    // The 95th percentile is taken by index into the sorted samples. For 100 samples, 0.95 * 99 =
    // 94.05 selects index 94.
    double p95 = s_latency.empty() ? 0 : s_latency[(size_t)(0.95 * (double)(s_latency.size() - 1))];
    printf("%d clients on %s, %d lap%s, lag %.0f ms, loss %.0f%%: %s\n", clients, track.c_str(), laps,
           laps == 1 ? "" : "s", s_lag * 1000, s_loss, race_began < 0 ? "the race never began" : "raced");
    printf("measured %.1f s of racing; robots finished here: %d of %d\n", span, finished, clients);
    if (span > 0) {
        printf("per client, down: %.1f packets/s, %.1f kbit/s; up: %.1f packets/s, %.1f kbit/s\n",
               pin / span / clients, in * 8 / span / clients / 1000, pout / span / clients, out * 8 / span / clients / 1000);
    }
    printf("relay latency: mean %.1f ms, 95%% %.1f ms over %zu records\n", mean * 1000, p95 * 1000, s_latency.size());
    // Every timing record of the others and every "finished" line reached
    // every client: nothing lost from the reliable layer.
    int timing_wanted = timing_expected * (clients - 1);
    printf("reliable: %d of %d timing records, %d of %d finish lines delivered\n", timing_got, timing_wanted,
           finished_heard, clients * finished);
    printf("server cpu: %.2f%% of one core\n", span > 0 ? 100 * cpu / span : 0);
    for (Client &c : cs) {
        zolm_udp_close(c.socket);
        net_outbox_free(&c.out);
        net_inbox_free(&c.in);
    }
    race_free();
    physics_shutdown();
    settings_free();
    unlink(log_path);
    // Success needs a race that began and ended, and every timing record and finish line delivered
    // to every client.
    bool ok = race_began >= 0 && race_ended >= 0 && timing_got == timing_wanted && finished_heard == clients * finished;
    return ok ? 0 : 1;
}
