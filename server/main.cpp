// quorvin-server: the dedicated race server. Headless: no window, no sound;
// it loads the track for its identity and gates and runs one race after
// another for whoever connects.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "common/version.h"
#include "files/vfs.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "server.h"

static volatile sig_atomic_t s_stop = 0;
static volatile sig_atomic_t s_status = 0;

static void on_stop(int) { s_stop = 1; }
static void on_status(int) { s_status = 1; }

static const char k_help[] =
    "usage: quorvin-server [options]\n"
    "  --track NAME        the track to race (default vovezuzize)\n"
    "  --port N            UDP port (default 19800; 0: any free port)\n"
    "  --bind ADDRESS      listen on this address only (default: every address)\n"
    "  --laps L            laps of a race (default 3)\n"
    "  --minutes M         a timed race of M minutes (+ the laps, when given)\n"
    "  --max-riders N      riders at once, 1-160 (default 40)\n"
    "  --min-riders N      the warm-up lasts until N riders have joined (default 1)\n"
    "  --password TEXT     riders must give this password\n"
    "  --name TEXT         the server's name\n"
    "  --results FILE      where each race's results go (default @server-results.txt)\n"
    "  --warmup S          seconds of warm-up once a rider is in (default 30)\n"
    "  --pause S           seconds between races (default 20)\n"
    "  --start-delay S     seconds from a race's announcement to the gate drop (default 15)\n"
    "  --timeout S         drop a client silent this long (default 10)\n"
    "  --uploads DIR       where riders' uploads are stored (default @uploads: in the home)\n"
    "  --upload-max BYTES  the largest upload taken (default 4194304; 0: uploads refused)\n"
    "  --http-port N       live timing on this TCP port: the page at /, /live.json, /metrics\n"
    "  --status S          a status line every S seconds (default 10; 0: only on SIGUSR1)\n"
    "  --knockout \"N ...\"  crash delay ticks by crash count, sent to every rider\n"
    "  --no-arcade yes     turn every rider's arcade riding aid off\n"
    "  --off-course-bias S, --off-course-scale X\n"
    "                      the off-course rule sent to every rider (seconds, factor)\n"
    "  --rate-limit N      datagrams a second taken from one address (default 256; 0: no limit)\n"
    "  --agones-sdk PORT   report ready and healthy to the orchestrator's helper on\n"
    "                      127.0.0.1:PORT (\"auto\": $AGONES_SDK_HTTP_PORT, else 9358)\n"
    "  --log FILE          the log (default: standard output)\n"
    "  --config FILE       read \"key value\" lines with the same keys\n"
    "  --check             check the settings and load the track, then exit\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "SIGINT or SIGTERM stops the server (riders are told); SIGUSR1 logs the status.\n";

int main(int argc, char **argv) {
    ServerConfig config;
    server_config_defaults(&config);
    const char *log = "/dev/stdout";
    char error[512];
    bool check = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(k_help, stdout);
            return 0;
        }
        if (!strcmp(a, "--version")) {
            printf("quorvin-server %s\n", QV_VERSION);
            return 0;
        }
        if (!strcmp(a, "--check")) {
            check = true;
            continue;
        }
        if (strncmp(a, "--", 2) || i + 1 >= argc) {
            fprintf(stderr, "quorvin-server: %s: %s\n", a, strncmp(a, "--", 2) ? "unknown argument" : "needs a value");
            return 1;
        }
        const char *value = argv[++i];
        if (!strcmp(a, "--log")) {
            log = value;
        } else if (!strcmp(a, "--config")) {
            if (!server_config_read(&config, value, error, sizeof error)) {
                fprintf(stderr, "quorvin-server: %s\n", error);
                return 1;
            }
        } else if (!server_config_set(&config, a + 2, value, error, sizeof error)) {
            fprintf(stderr, "quorvin-server: %s\n", error);
            return 1;
        }
    }
    if (check) {
        bool ok = server_check(&config);
        if (ok) printf("quorvin-server: the settings and track %s are good\n", config.track);
        return ok ? 0 : 1;
    }
    zolm_log("ZOLM_LOGFILE=%s", log);
    zolm_log("\x13" "FLUSH");
    if (!server_open(&config)) return 1;
    zolm_log("%s: %s, %d laps%s, up to %d riders%s\n", config.name, config.track, config.laps,
             config.minutes ? " (timed)" : "", config.max_riders, config.password[0] ? ", with a password" : "");

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_status;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    double last_status = zolm_time_seconds();
    while (!s_stop) {
        // Wake for a datagram or the next 1/128 s.
        pollfd p = {g_server.socket, POLLIN, 0};
        poll(&p, 1, 4);
        double now = zolm_time_seconds();
        server_step(now);
        bool timed = config.status_every > 0 && now - last_status >= config.status_every;
        if (timed || s_status) {
            char line[256];
            server_status_line(line, sizeof line);
            zolm_log("%s\n", line);
            last_status = now;
            s_status = 0;
        }
    }
    zolm_log("Stopping: telling %d riders\n", server_rider_count());
    server_close();
    zolm_log(nullptr);
    return 0;
}
