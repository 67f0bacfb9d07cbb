// The race the server runs: warm-up while riders join, a race with places
// from a start tick, the standings from the riders' gate passages, the
// finish and the results, then the next race after a pause.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/tick.h"
#include "platform/log.h"
#include "replay/results.h"
#include "server.h"

// After a placed rider finishes, the race waits at most this many seconds for unfinished riders to
// record another passage.
static const double k_stall_seconds = 60;   // after the leader finished: passed over

// Every held client hears of the race again from its race packet.
static void announce(double now) {
    // Free and leaving clients keep their state; every other client starts the new race with no
    // passages, finish or restart vote.
    for (ServerClient &c : g_server.clients) {
        if (c.state == SC_FREE || c.state == SC_LEAVING) continue;
        // A client still joining the race before is simply told the new one.
        c.state = c.state >= SC_JOINED ? SC_NEW_RACE : SC_RACE;
        c.last_sent = -1;
        c.next_info = NET_NONE;
        c.race_id = g_server.race_id;
        c.record_tick = -1;
        c.passage_count = 0;
        c.finished = false;
        c.finish_tick = 0;
        c.restart_vote = false;
        // The stall clock in race_over starts at the announcement, not at a passage of the race
        // before.
        c.progress_seen = now;
    }
    // Standings are empty until server_standings_update runs, and the new race has no results
    // written yet.
    g_server.standing_count = 0;
    g_server.results_written = false;
}

static void new_race(double now, bool warmup) {
    const ServerConfig &cfg = g_server.config;
    // A new race id keeps timing records of the race before out of pending messages, which are
    // merged only when their race id matches.
    g_server.race_id++;
    g_server.race_epoch = now;
    g_server.state_since = now;
    g_server.tick = 0;
    g_server.last_states_tick = 0;
    // Minutes become ticks: 10 minutes give 600 * SERVER_TICK_HZ. Zero minutes mean no time limit,
    // so the lap count alone can finish a rider.
    g_server.race_ticks = cfg.minutes > 0 ? cfg.minutes * 60 * SERVER_TICK_HZ : 0;
    g_server.laps = cfg.laps;
    // A race starts start_delay seconds after its epoch; a warm-up starts at tick 0.
    g_server.start_tick = warmup ? 0 : (int32_t)(cfg.start_delay * SERVER_TICK_HZ);
    g_server.race_state = warmup ? SR_WARMUP : SR_RACING;
    announce(now);
    uint32_t place = 0;
    for (ServerClient &c : g_server.clients) {
        if (c.state == SC_FREE || c.state == SC_LEAVING) continue;
        // Places go in slot order from 0, and place ends as the count of riders placed. Warm-up
        // places are NET_NONE, which keeps those riders out of the standings and of race_over.
        c.place = warmup ? (uint32_t)NET_NONE : place++;
    }
    if (!warmup) {
        g_server.races_run++;
        char length[64];
        // With 10 minutes and 2 laps this reads "10 minutes + 2 laps"; laps alone with 1 lap reads
        // "1 lap".
        if (g_server.race_ticks && g_server.laps)
            snprintf(length, sizeof length, "%d minutes + %d laps", g_server.config.minutes, g_server.laps);
        else if (g_server.race_ticks)
            snprintf(length, sizeof length, "%d minutes", g_server.config.minutes);
        else
            snprintf(length, sizeof length, "%d lap%s", g_server.laps, g_server.laps == 1 ? "" : "s");
        server_say("Race %u: %u riders, %s", g_server.race_id, place, length);
    }
}

// Starts a placed race at once from whatever state the race is in.
void server_race_restart(double now) {
    server_say("Restart");
    new_race(now, false);
}

static int finish_count() {
    // With F first-lap passages and L per later lap, 3 laps need F + 2L: F 5 and L 4 give 13. -1
    // when a count is unknown or laps is 0, so laps never finish a rider then.
    if (g_server.first_count <= 0 || g_server.laps <= 0) return -1;
    return g_server.first_count + (g_server.laps - 1) * g_server.normal_count;
}

static bool lap_end(int position) {
    int F = g_server.first_count, L = g_server.normal_count;
    if (F <= 0 || L <= 0) return false;
    // With F 5 and L 4, positions 4 and 8 end laps 1 and 2; position 6 gives q 2, not a lap end.
    int q = position + 1 - F;
    return q >= 0 && q % L == 0;
}

static int completed_laps(int passages) {
    int F = g_server.first_count, L = g_server.normal_count;
    if (F <= 0 || L <= 0 || passages < F) return 0;
    // With F 5 and L 4, 12 passages give (12 - 5) / 4 + 1 = 2 laps; fewer than 5 give 0.
    return (passages - F) / L + 1;
}

void server_race_passage(int slot, int index, int32_t value, double now) {
    ServerClient *c = &g_server.clients[slot];
    // Passages count only while racing and before the rider finishes; a value of -1 is stored as a
    // passage without a time, and anything lower is refused.
    if (g_server.race_state != SR_RACING || index < 0 || index >= SERVER_PASSAGES_MAX || value < -1 || c->finished)
        return;
    for (int i = c->passage_count; i < index; i++) c->passages[i] = -1;   // skipped positions
    c->passages[index] = value;
    c->passage_count = index + 1;   // the log is cut after it
    c->progress_seen = now;
    // A timed passage finishes the rider once the full lap count is reached, or in a timed race
    // when it ends a lap at or after the time limit: with start_tick 50 and race_ticks 1000, a lap
    // end at 1060 finishes and one at 1040 does not.
    int finish = finish_count();
    if (value >= 0 && ((finish > 0 && c->passage_count >= finish) ||
                       (g_server.race_ticks > 0 && lap_end(index) && value >= g_server.start_tick + g_server.race_ticks))) {
        c->finished = true;
        c->finish_tick = value;
        server_say("%s finished", c->info.name);
    }
    // An 8-byte header of race id and record count, then one record of slot, index and value; only
    // the record part is appended when merging.
    uint8_t payload[8 + NET_TIMING_BYTES];
    NetWriter w = net_writer(payload, sizeof payload);
    net_put_u32(&w, g_server.race_id);
    net_put_u32(&w, 1);
    net_put_u32(&w, (uint32_t)slot);
    net_put_u32(&w, (uint32_t)index);
    net_put_u32(&w, (uint32_t)value);
    for (int i = 0; i < NET_SLOTS; i++) {
        ServerClient &o = g_server.clients[i];
        // The rider itself and clients not yet joined or leaving get no copy.
        if (i == slot || o.state < SC_JOINED || o.state == SC_LEAVING) continue;
        // With one message in flight a full field's passages would queue
        // up behind each other: a timing message not sent yet takes the
        // record too, as many as the message holds.
        NetMessage *tail = net_outbox_unsent_tail(&o.out);
        if (tail && tail->subtype == NET_SUB_TIMING && tail->size + NET_TIMING_BYTES <= NET_RELIABLE_MAX) {
            NetReader r = net_reader(tail->payload, tail->size);
            uint32_t race = net_get_u32(&r), n = net_get_u32(&r);
            // Only a pending message of the current race takes the record; otherwise a new message
            // is queued.
            if (!r.error && race == g_server.race_id) {
                // The record count is rewritten in place at bytes 4 to 8 of the pending message.
                NetWriter count = net_writer(tail->payload + 4, 4);
                net_put_u32(&count, n + 1);
                memcpy(tail->payload + tail->size, payload + 8, NET_TIMING_BYTES);
                tail->size = (uint16_t)(tail->size + NET_TIMING_BYTES);
                continue;
            }
        }
        server_queue(i, NET_SUB_TIMING, payload, w.size);
    }
    server_standings_update();
}

static int32_t last_tick(const ServerClient &c) {
    // Untimed passages are skipped; INT32_MAX for none sorts such a rider behind others with the
    // same number of passages.
    for (int i = c.passage_count - 1; i >= 0; i--)
        if (c.passages[i] >= 0) return c.passages[i];
    return INT32_MAX;
}

void server_standings_update() {
    // Rebuilt from scratch from every non-free client with a place, so leaving clients still stand
    // while they keep one.
    int n = 0;
    for (int i = 0; i < NET_SLOTS; i++) {
        const ServerClient &c = g_server.clients[i];
        if (c.state == SC_FREE || c.place == NET_NONE) continue;
        ServerStanding &s = g_server.standings[n++];
        s.slot = i;
        s.passages = c.passage_count;
        s.last_tick = last_tick(c);
        s.finished = c.finished;
        s.finish_tick = c.finish_tick;
    }
    g_server.standing_count = n;
    qsort(g_server.standings, (size_t)n, sizeof(ServerStanding), [](const void *pa, const void *pb) {
        const ServerStanding *a = static_cast<const ServerStanding *>(pa), *b = static_cast<const ServerStanding *>(pb);
        // Finished riders come first by finish tick, then more passages, then the earlier last
        // timed passage: of two riders with 7 passages, the one last seen at tick 880 ranks ahead
        // of the one at 900.
        if (a->finished != b->finished) return a->finished ? -1 : 1;
        if (a->finished && a->finish_tick != b->finish_tick) return a->finish_tick < b->finish_tick ? -1 : 1;
        if (a->passages != b->passages) return a->passages > b->passages ? -1 : 1;
        if (a->last_tick != b->last_tick) return a->last_tick < b->last_tick ? -1 : 1;
        // The slot is the final tie-break, so equal riders keep a fixed order even though qsort is
        // not stable.
        return a->slot - b->slot;
    });
}

int server_rider_laps(int slot) { return completed_laps(g_server.clients[slot].passage_count); }

// Lap n (from 1) of a log: from the start (or the last lap's end) to its end.
static bool lap_ticks(const ServerClient &c, int lap, int32_t *out) {
    int F = g_server.first_count, L = g_server.normal_count;
    // end is the position of the passage that ends the lap: with F 5 and L 4, lap 2 ends at 8 and
    // runs from position 4. False when the lap is not reached or an end has no tick.
    int end = F - 1 + (lap - 1) * L;
    if (lap < 1 || end >= c.passage_count) return false;
    int32_t from = lap == 1 ? g_server.start_tick : c.passages[end - L];
    if (c.passages[end] < 0 || from < 0) return false;
    *out = c.passages[end] - from;
    return true;
}

bool server_rider_lap_times(int slot, int32_t *last, int32_t *best) {
    const ServerClient &c = g_server.clients[slot];
    int laps = completed_laps(c.passage_count);
    bool any = false;
    // last becomes the latest lap with both ends timed and best the shortest; both stay untouched
    // when the result is false.
    for (int lap = 1; lap <= laps; lap++) {
        int32_t t;
        if (!lap_ticks(c, lap, &t)) continue;
        if (!any || t < *best) *best = t;
        *last = t;
        any = true;
    }
    return any;
}

bool server_write_results() {
    ResultsRider riders[NET_SLOTS];
    int n = 0;
    // Riders are written in standing order, so results follow the final standings.
    for (int k = 0; k < g_server.standing_count; k++) {
        const ServerClient &c = g_server.clients[g_server.standings[k].slot];
        ResultsRider &r = riders[n++];
        memset(&r, 0, sizeof r);
        snprintf(r.number, sizeof r.number, "%s", c.info.number);
        snprintf(r.bike, sizeof r.bike, "%s", c.info.bike);
        r.laps = completed_laps(c.passage_count);
        int32_t last = last_tick(c);
        // Total time runs from the start tick to the latest timed passage, and is 0 when the rider
        // has none.
        r.total_ticks = last == INT32_MAX ? 0 : last - g_server.start_tick;
        for (int lap = 1; lap <= r.laps; lap++) {
            int32_t t;
            if (!lap_ticks(c, lap, &t)) continue;
            // best_lap 0 means no timed lap yet; the strict comparison keeps the earlier of two
            // equal laps.
            if (r.best_lap == 0 || t < r.best_ticks) {
                r.best_lap = lap;
                r.best_ticks = t;
            }
        }
        r.gates = c.passage_count;
        r.gate_ticks = c.passages;
        r.not_finished = !c.finished;
    }
    // The race record carries the wall-clock time at writing next to the tick counts and gate
    // layout.
    ResultsRace race = {g_server.race_ticks, g_server.laps, g_server.config.track, (int64_t)time(nullptr),
                        g_server.start_tick, g_server.first_count, g_server.normal_count};
    return results_write(g_server.config.results, &race, riders, n);
}

// Over when every placed rider has finished, or the leader has and the rest
// made no progress for a minute, or nobody with a place is left.
static bool race_over(double now) {
    bool any = false, leader_done = false, all_done = true;
    for (const ServerClient &c : g_server.clients) {
        if (c.state == SC_FREE || c.place == NET_NONE) continue;
        any = true;
        leader_done = leader_done || c.finished;
        if (!c.finished) all_done = false;
    }
    // A race whose placed riders have all left is over at once.
    if (!any) return true;
    if (all_done) return true;
    if (!leader_done) return false;
    for (const ServerClient &c : g_server.clients) {
        if (c.state == SC_FREE || c.place == NET_NONE || c.finished) continue;
        // Any unfinished placed rider with a passage within the last minute keeps the race going.
        if (now - c.progress_seen < k_stall_seconds) return false;
    }
    return true;
}

void server_race_step(double now) {
    // With no riders the race goes idle; the first rider to arrive starts a warm-up rather than a
    // placed race.
    int riders = server_rider_count();
    if (riders == 0) {
        if (g_server.race_state != SR_IDLE) zolm_log("No riders: idle\n");
        g_server.race_state = SR_IDLE;
        g_server.tick = 0;
        return;
    }
    if (g_server.race_state == SR_IDLE) {
        new_race(now, true);
        zolm_log("Warm-up\n");
    }
    // The tick is derived from the time since the race epoch, not counted.
    g_server.tick = (int64_t)((now - g_server.race_epoch) * SERVER_TICK_HZ);
    switch (g_server.race_state) {
    case SR_WARMUP: {
        int joined = 0;
        for (const ServerClient &c : g_server.clients) joined += c.state == SC_JOINED || c.state == SC_RACING;
        // Warm-up ends after config.warmup seconds once enough joined or racing clients are
        // present; it waits on if too few are.
        if (now - g_server.state_since >= g_server.config.warmup && joined >= g_server.config.min_riders)
            new_race(now, false);
        break;
    }
    case SR_RACING:
        server_standings_update();
        if (race_over(now)) {
            server_standings_update();
            bool written = server_write_results();
            zolm_log("Race %u over%s\n", g_server.race_id, written ? "; results written" : "");
            server_say("Race over");
            // A winner is named only when the first standing has finished, not for a race ended by
            // an empty field.
            if (g_server.standing_count > 0) {
                const ServerClient &w = g_server.clients[g_server.standings[0].slot];
                if (w.finished) server_say("Winner: %s", w.info.name);
            }
            g_server.results_written = written;
            g_server.race_state = SR_FINISHED;
            g_server.state_since = now;
        }
        break;
    case SR_FINISHED:
        // After the pause a placed race follows directly, without another warm-up.
        if (now - g_server.state_since >= g_server.config.pause) new_race(now, false);
        break;
    default:
        break;
    }
}
