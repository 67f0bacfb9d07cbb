/*
 * Runs one or more automated network riders against a race server, each in a process of its own,
 * and prints each race's standings as that rider saw them. tool_online checks the options, forks a
 * child for every rider after the first, runs the first itself, then waits for the children and
 * fails if any of them did. Each ride sets its name, number and bike in the settings, connects,
 * and loops on the wall clock. It feeds whole ticks to online_tick and race_step, reports once per
 * server race id, and stops after its races, a disconnect or the time limit.
 */
#include "tool_online.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bike/physics.h"
#include "common/setting.h"
#include "common/tick.h"
#include "core/game.h"
#include "core/loop.h"
#include "core/online.h"
#include "core/race.h"
#include "core/settings.h"
#include "net/client.h"
#include "platform/clock.h"
#include "track/gates.h"

const char *const k_online_help =
    "usage: quorvin-tool online --connect HOST[:PORT] [--riders N] [--name NAME] [--number N]\n"
    "                          [--bike MODEL]\n"
    "                          [--skill novice|amateur|expert] [--races K] [--minutes M]\n"
    "                          [--password TEXT] [--fake-lag SECONDS] [--fake-loss PERCENT]\n"
    "                          [--say TEXT]\n"
    "  N riders (default 1), each the game's network client in a process of its own with\n"
    "  its bike ridden by the auto pilot, join the race server and race its next K races\n"
    "  (default 1) at the clock's pace. The first is called NAME (default \"Robot\") with\n"
    "  race number N (default 10), the others \"NAME 2\" with N + 1 and so on; each prints,\n"
    "  when a race it had a place in is over, \"NAME: standings: NUMBER NAME | ...\" in\n"
    "  order (a rider passed over marked \"(DNF)\").\n"
    "  Exit status 0 when every rider saw its races over within M minutes (default 15).\n"
    "  --fake-lag and --fake-loss delay and drop what each client receives, as the\n"
    "  game's options do. --say: the first rider says TEXT in the chat once its race is under way.\n";

static int fail(const std::string &m) {
    fprintf(stderr, "quorvin-tool: %s\n", m.c_str());
    return 1;
}

namespace {

// How long a rider whose races are done stays connected before its goodbye.
const double k_linger_seconds = 5;

// Option values and their defaults; a skill of 2 is what --skill expert sets.
struct OnlineArgs {
    std::string connect, name = "Robot", bike, password, say;
    int riders = 1, races = 1, skill = 2, number = 10;
    double minutes = 15, lag = 0, loss = 0;
};

// The standings as this client sees them: names in order, the ones still
// out when the race was over marked.
std::string standings_text() {
    std::string out;
    // Entries come in the order of g_race.standings, with "?" for a missing number or name; a
    // rider whose progress counts fewer laps than the race's finish laps is marked DNF.
    for (int k = 0; k < g_race.standings_count; k++) {
        const StandingsEntry &e = g_race.standings[k];
        const RiderSlot &s = g_slots[e.slot];
        if (!out.empty()) out += " | ";
        out += std::string(s.number[0] ? s.number : "?") + " " + (s.name[0] ? s.name : "?");
        if (race_laps_at(e.progress) < g_race.finish_laps) out += " (DNF)";
    }
    return out;
}

// The loop steps the race only while this is true, that is while any slot has a bike.
bool racing_now() {
    for (const RiderSlot &s : g_slots)
        if (s.bike) return true;
    return false;
}

// One rider: connects, races, prints. The process's exit status.
int ride(const OnlineArgs &a, int index) {
    // Example: with the name Robot and number 10, rider index 2 races as "Robot 3" with number 12.
    std::string name = index == 0 ? a.name : a.name + " " + std::to_string(index + 1);
    if (!physics_init()) return fail("online: the physics library is not built in double precision");
    settings_init_defaults();
    text_set(&g_settings.setup.name, name.c_str());
    text_set(&g_settings.setup.number, std::to_string(a.number + index).c_str());
    if (!a.bike.empty() && !choice_set_by_name(&g_settings.setup.bike, a.bike.c_str()))
        return fail("online: no bike model '" + a.bike + "'");
    g_settings.skill.index = a.skill;
    g_settings.record.index = 0;
    // The auto pilot rides this client's bike.
    g_race_tick_options.local_autopilot = true;
    g_race_tick_options.roost_frequency = 0;
    char digest[41];
    g_fixed_files_ok = fixed_files_check(digest);
    net_init();
    net_set_fake(a.lag, (float)a.loss);
    // Only a failure to resolve the host is caught here; a refused or lost connection shows up
    // later as the server closing, or as the time limit.
    if (!net_connect(a.connect.c_str(), a.password.c_str())) return fail("online: can't resolve " + a.connect);

    double begin = zolm_time_seconds(), last = begin, due = 0;
    int races_done = 0;
    // said starts true when there is nothing to say or this is not the first rider, so only rider
    // 0 ever speaks.
    bool was_connected = false, reported = false, said = a.say.empty() || index > 0;
    int32_t race_seen = -1;
    double done_at = -1;
    for (;;) {
        double now = zolm_time_seconds();
        // Done: what the server has not acknowledged yet (the finish's
        // timing record among it) goes before the goodbye, for at most
        // ten seconds. The rider also stays on the line a few seconds, as
        // a player on the results screen does: the others hear of its
        // finish through the server, a lossy link a message a round trip,
        // and a rider silent for a second before that would be passed over.
        if (races_done >= a.races) {
            if (done_at < 0) done_at = now;
            // With no passage_count hook, 0 is taken as this client's count of passages.
            int mine = g_net_hooks.passage_count ? g_net_hooks.passage_count() : 0;
            bool drained = g_net.out.count == 0 && g_net.passages_sent >= mine;
            // Leaves once nothing is left to send and the linger time has passed, after ten
            // seconds in any case, or as soon as the connection is gone.
            if ((drained && now - done_at >= k_linger_seconds) || now - done_at > 10 || !net_connected()) break;
        }
        // The time limit applies only while races remain; a rider that is already lingering is not
        // cut short by it.
        if (races_done < a.races && now - begin > a.minutes * 60) {
            fprintf(stderr, "%s: no end of race %d in %g minutes\n", name.c_str(), races_done + 1, a.minutes);
            // What this client saw, for whoever reads the failure.
            int slot = g_race.own_slot;
            int progress = slot >= 0 && slot < RACE_SLOTS ? g_slots[slot].gates.progress : -1;
            fprintf(stderr, "%s: connection state %d, race %u, tick %lld (start %lld, server %lld), place %d, "
                    "%d gates passed; standings: %s\n",
                    name.c_str(), (int)g_net.state, (unsigned)g_net.race_id, (long long)g_race.tick,
                    (long long)g_race.start_tick, (long long)g_net.net_tick, (int)g_race.own_place, progress,
                    standings_text().c_str());
            break;
        }
        // Wall-clock time since the previous pass, turned into whole ticks below.
        double w = now - last;
        last = now;
        // The game's online pacing: faster behind the server, slower ahead.
        if (g_race.online && net_connected() && g_net.net_tick > 0)
            w = loop_online_scale(w, g_net.net_tick, g_race.tick, g_race.start_tick);
        due += w;
        // Runs whole TICKs out of the accumulated time, at most 16 in a pass. Example: 2.5 TICK
        // due runs two ticks and keeps 0.5 for the next pass.
        for (int n = 0; due >= TICK && n < 16; n++) {
            due -= TICK;
            online_tick();
            if (racing_now()) race_step();
        }
        if (due > 16 * TICK) due = 0;   // stalled: no catching up in a burst
        if (net_connected()) was_connected = true;
        if (!said && g_net.state == NET_RACING && g_race.own_place != RACE_NONE && g_race.tick >= g_race.start_tick)
            said = net_say(a.say.c_str(), now);
        // Only a drop after a connection was seen ends the run; before the first connect, the
        // minutes limit is what ends it.
        if (was_connected && !net_connected()) {
            fprintf(stderr, "%s: the server closed the connection\n", name.c_str());
            break;
        }
        // A new race (the server's race id) may be reported again.
        if ((int32_t)g_net.race_id != race_seen) {
            race_seen = (int32_t)g_net.race_id;
            reported = false;
        }
        // A race counts once, and only if this client is online, had a place in it and sees it
        // over.
        if (!reported && g_race.online && g_race.own_place != RACE_NONE && g_race.over) {
            printf("%s: standings: %s\n", name.c_str(), standings_text().c_str());
            fflush(stdout);
            reported = true;
            races_done++;
        }
        // The short sleep keeps the loop from spinning; the time it takes is picked up by due on
        // the next pass.
        zolm_sleep_seconds(0.002);
    }
    online_stop();
    race_free();
    physics_shutdown();
    settings_free();
    // Status 1 when the loop ended before all requested races were reported.
    return races_done >= a.races ? 0 : 1;
}

}  // namespace

// Every option takes a value, which is also parsed as a number for the numeric options; an unknown
// option or a value that fails its check ends the tool with an error naming both.
int tool_online(int argc, char **argv) {
    OnlineArgs a;
    for (int i = 0; i < argc; i++) {
        std::string opt = argv[i];
        if (i + 1 >= argc) return fail("online: " + opt + " needs a value");
        const char *v = argv[++i];
        char *end = nullptr;
        errno = 0;
        double d = strtod(v, &end);
        // A number must use the whole string and be finite, and whole also has no fraction: for
        // --riders, "3" passes while "3.5" and "3x" fail.
        bool number = end != v && *end == 0 && errno == 0 && std::isfinite(d);
        bool whole = number && d == floor(d);
        if (opt == "--connect") a.connect = v;
        else if (opt == "--name" && v[0]) a.name = v;
        else if (opt == "--bike") a.bike = v;
        else if (opt == "--password") a.password = v;
        else if (opt == "--say") a.say = v;
        else if (opt == "--riders" && whole && d >= 1 && d <= 40) a.riders = (int)d;
        else if (opt == "--number" && whole && d >= 0 && d <= 900) a.number = (int)d;
        else if (opt == "--races" && whole && d >= 1 && d <= 1000) a.races = (int)d;
        else if (opt == "--minutes" && number && d > 0 && d <= 24 * 60) a.minutes = d;
        else if (opt == "--fake-lag" && number && d >= 0 && d <= 10) a.lag = d;
        else if (opt == "--fake-loss" && number && d >= 0 && d <= 100) a.loss = d;
        else if (opt == "--skill" && !strcmp(v, "novice")) a.skill = 0;
        else if (opt == "--skill" && !strcmp(v, "amateur")) a.skill = 1;
        else if (opt == "--skill" && !strcmp(v, "expert")) a.skill = 2;
        else return fail("online: bad option " + opt + " " + v);
    }
    // With no host there is nothing to connect to, so no process is started.
    if (a.connect.empty()) return fail("online: --connect HOST[:PORT] is needed");
    // One process a rider: the others are children of this one.
    std::vector<pid_t> children;
    // Flushing before the forks keeps text already buffered from being written again by each
    // child.
    fflush(stdout);
    for (int k = 1; k < a.riders; k++) {
        pid_t pid = fork();
        // The child leaves through _exit with its rider's status, so it never returns into the
        // parent's code below.
        if (pid == 0) _exit(ride(a, k));
        if (pid > 0) children.push_back(pid);
    }
    int status = ride(a, 0);
    // Any child that did not exit normally with 0 makes the whole run fail, even if rider 0
    // succeeded.
    for (pid_t pid : children) {
        int s = 0;
        if (waitpid(pid, &s, 0) != pid || !WIFEXITED(s) || WEXITSTATUS(s) != 0) status = 1;
    }
    return status;
}
