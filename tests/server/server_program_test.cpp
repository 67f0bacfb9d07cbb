// quorvin-server as its own program, started on loopback as an operator
// would: it says its port, the game's client joins it, a status line comes
// on SIGUSR1, and SIGTERM stops it cleanly with the rider told.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "files/vfs.h"
#include "net/client.h"
#include "platform/clock.h"
#include "test_util.h"

namespace {

// The first number after "text" in the log, waiting up to five seconds.
int wait_for(const std::string &log, const std::string &text) {
    for (int i = 0; i < 500; i++) {
        std::string bytes;
        if (read_file(log, &bytes)) {
            size_t at = bytes.find(text);
            if (at != std::string::npos) return atoi(bytes.c_str() + at + text.size());
        }
        zolm_sleep_seconds(0.01);
    }
    return -1;
}

TEST(ServerProgram, StartsJoinsReportsAndStopsCleanly) {
    ScratchDir dir;
    ASSERT_TRUE(use_default_data(dir.path));
    std::string log = dir / "server.log";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(QV_SERVER_PROGRAM, QV_SERVER_PROGRAM, "--track", "vovezuzize", "--port", "0", "--bind", "127.0.0.1",
              "--warmup", "60", "--status", "0", "--log", log.c_str(), (char *)nullptr);
        _exit(127);
    }
    int port = wait_for(log, "Serving vovezuzize on port ");
    ASSERT_GT(port, 0);

    net_init();
    static int64_t tick = 0;
    g_net_hooks = NetHooks();
    g_net_hooks.tick = [] { return tick; };
    g_net_hooks.set_tick = [](int64_t t) { tick = t; };
    g_net_hooks.my_info = [](NetRiderInfo *out) {
        strcpy(out->bike, "rm125");
        strcpy(out->name, "Eve");
    };
    ASSERT_TRUE(net_connect(("quorvin:127.0.0.1:" + std::to_string(port)).c_str(), ""));
    for (int i = 0; i < 400 && g_net.state != NET_RACING; i++) {
        net_update();
        tick++;
        zolm_sleep_seconds(0.005);
    }
    EXPECT_EQ(g_net.state, NET_RACING);
    EXPECT_EQ(g_net.place, (uint32_t)NET_NONE);   // warm-up

    kill(pid, SIGUSR1);
    EXPECT_EQ(wait_for(log, "riders "), 1);
    kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && (done = waitpid(pid, &status, WNOHANG)) == 0; i++) {
        net_update();
        zolm_sleep_seconds(0.01);
    }
    if (done != pid) kill(pid, SIGKILL);
    ASSERT_EQ(done, pid);
    for (int i = 0; i < 20 && net_connected(); i++) {
        net_update();
        zolm_sleep_seconds(0.01);
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(net_connected());   // told "disconnected"
    std::string text;
    read_file(log, &text);
    EXPECT_NE(text.find("Stopping: telling 1 riders"), std::string::npos);
    g_net_hooks = NetHooks();
    net_shutdown();
    vfs_reset();
}

}  // namespace
