// The client's packet handler on arbitrary datagrams, from every connection
// state. The first byte picks the state, the second my slot; the rest is a
// run of datagrams, each a length byte and that many bytes. Whatever comes:
// nothing is read past a datagram, the slot and place stay in range, the
// state stays one of the protocol's, and no history holds my own slot.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_memory_file.h"
#include "net/client.h"
#include "replay/history.h"

static const int k_states[] = {NET_CONTACTING, NET_WELCOMED, NET_TRACK_KNOWN, NET_INFOS,
                               NET_JOINED,     NET_RACING,   NET_RESTARTING,  NET_LEAVING};

static int g_socket = -1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    if (g_socket < 0) {
        fuzz_isolate_files();
        g_socket = zolm_udp_open(0x7f000001, 0, nullptr);
        if (g_socket < 0) abort();
        g_net_hooks.tick = [] { return (int64_t)4000; };
        g_net_hooks.track_installed = [](const char *name) { return name[0] == 'f'; };
        g_net_hooks.remote_has_rider = [](int slot) { return slot % 2 == 0; };
    }
    history_clear();
    net_init();
    // The client's socket sends to itself; what piles up is drained below.
    g_net.socket = g_socket;
    g_net.server.ip = 0x7f000001;
    g_net.server.port = zolm_udp_port(g_socket);
    g_net.state = k_states[data[0] % 8];
    g_net.slot = data[1] % (NET_SLOTS + 1);
    g_net.race_id = data[0] & 8 ? 7 : 0;
    for (int i = 0; i < NET_SLOTS; i++) g_net.riders[i].remote = i != (int)g_net.slot;
    size_t at = 2;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        uint8_t *copy = static_cast<uint8_t *>(malloc(n ? n : 1));   // exact size: ASan sees any overread
        memcpy(copy, data + at, n);
        net_handle_packet(copy, n, 1.0);
        free(copy);
        at += n;
        if (g_net.socket < 0) break;
    }
    fuzz_check(g_net.slot <= NET_NONE, "slot", (int)g_net.slot);
    fuzz_check(g_net.place <= NET_NONE, "place", (int)g_net.place);
    bool known = false;
    for (int s : k_states) known = known || g_net.state == s;
    fuzz_check(known, "state", g_net.state);
    if (g_net.slot < NET_SLOTS) {
        const RiderHistory &h = g_rider_history[g_net.slot];
        fuzz_check(h.ticks[h.head] < 0, "my own slot stored", (int)g_net.slot);
    }
    uint8_t drain[2048];
    size_t got = 0;
    while (g_net.socket >= 0 && zolm_udp_receive(g_socket, drain, sizeof drain, &got, nullptr, nullptr) == 1) {
    }
    if (g_net.socket < 0) {
        g_socket = -1;   // "disconnected" closed it: a new one next time
        g_net_hooks = NetHooks();
    }
    g_net.socket = -1;   // the harness keeps its socket
    net_init();
    return 0;
}
