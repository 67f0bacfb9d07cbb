// The race server's settings file on arbitrary bytes: every line is read
// with its key and value checked, nothing is read or written outside the
// line or the settings record, and the values taken stay in their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "server.h"

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    if (g_path.empty()) {
        char dir[] = "/tmp/qvfuzzconfigXXXXXX";
        if (!mkdtemp(dir)) abort();
        g_path = std::string(dir) + "/server.conf";
    }
    FILE *f = fopen(g_path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    ServerConfig c;
    server_config_defaults(&c);
    char error[512];
    server_config_read(&c, g_path.c_str(), error, sizeof error);
    if (c.max_riders < 1 || c.max_riders > NET_SLOTS || c.min_riders < 1 || c.min_riders > NET_SLOTS) abort();
    if (c.laps < 0 || c.minutes < 0 || c.upload_max < 0 || c.rate_limit < 0 || c.sdk_port < 0 || c.sdk_port > 65535) abort();
    if (!memchr(c.track, 0, sizeof c.track) || !memchr(c.name, 0, sizeof c.name)) abort();
    return 0;
}
