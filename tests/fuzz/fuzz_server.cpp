// The race server's packet handler on arbitrary datagrams from four
// addresses, with its race steps between them. Each datagram is a control
// byte (the sender in its low two bits; bit 2: the right client key is
// written over bytes 5-8, so the fuzzer reaches past the key check), a
// length byte and that many bytes. Whatever comes: nothing is read or
// written outside a datagram or the server's tables, the rider count stays
// within the slots, and every held client's passage log within its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_memory_file.h"
#include "server.h"

static int g_socket = -1;
static std::string g_results;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    if (g_socket < 0) {
        fuzz_isolate_files();
        g_socket = zolm_udp_open(0x7f000001, 0, nullptr);
        if (g_socket < 0) abort();
        char dir[] = "/tmp/qvfuzzserverXXXXXX";
        if (!mkdtemp(dir)) abort();
        g_results = std::string(dir) + "/results.txt";
    }
    server_config_defaults(&g_server.config);
    g_server.config.warmup = 0.5;
    g_server.config.pause = 0.5;
    g_server.config.start_delay = 0.25;
    g_server.config.laps = 1;
    snprintf(g_server.config.results, sizeof g_server.config.results, "%s", g_results.c_str());
    g_server.socket = g_socket;
    g_server.secret = 12345;
    g_server.race_id = 1;
    g_server.first_count = 3;
    g_server.normal_count = 2;
    uint16_t port = zolm_udp_port(g_socket);
    double now = 10;
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t control = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        ZolmAddress from = {0x7f000001, (uint16_t)(port + 1 + (control & 3))};
        uint8_t *copy = static_cast<uint8_t *>(malloc(n ? n : 1));   // exact size: ASan sees any overread
        memcpy(copy, data + at, n);
        if ((control & 4) && n >= 9) {
            uint32_t key = server_address_key(&from);
            for (int i = 0; i < 4; i++) copy[5 + i] = (uint8_t)(key >> (8 * i));
        }
        server_handle_packet(copy, n, &from, now);
        free(copy);
        at += n;
        now += (control >> 3) * 0.05;
        server_step(now);
    }
    fuzz_check(server_rider_count() <= NET_SLOTS, "riders", server_rider_count());
    for (int i = 0; i < NET_SLOTS; i++) {
        const ServerClient &c = g_server.clients[i];
        if (c.state == SC_FREE) continue;
        fuzz_check(c.passage_count >= 0 && c.passage_count <= SERVER_PASSAGES_MAX, "passages", i);
        fuzz_check(c.place == NET_NONE || c.place < NET_SLOTS, "place", i);
    }
    // The harness keeps its socket; the rest goes.
    g_server.socket = -1;
    server_close();
    Server empty;
    memset(&empty, 0, sizeof empty);
    empty.socket = -1;
    g_server = empty;
    return 0;
}
