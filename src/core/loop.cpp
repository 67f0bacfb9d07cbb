// Frame timing and the fixed-tick dispatch of the main loop.
#include "core/loop.h"

#include <cmath>
#include <cstring>

#include "platform/clock.h"

// Every binding starts unbound (code and axis -1) with range 0..1 and value 0. Left and right feed
// the steer channel with weights +1 and -1, so holding both sums to 0; upshift and downshift do
// the same on shift, and lean forward and backward on lean.
const ControlBinding k_control_bindings[CONTROL_BINDINGS] = {
    {"left_key", -1, -1, 0, 1, CHANNEL_STEER, +1, 0},
    {"right_key", -1, -1, 0, 1, CHANNEL_STEER, -1, 0},
    {"throttle_key", -1, -1, 0, 1, CHANNEL_THROTTLE, +1, 0},
    {"front_brake_key", -1, -1, 0, 1, CHANNEL_FRONT_BRAKE, +1, 0},
    {"rear_brake_key", -1, -1, 0, 1, CHANNEL_REAR_BRAKE, +1, 0},
    {"upshift_key", -1, -1, 0, 1, CHANNEL_SHIFT, +1, 0},
    {"downshift_key", -1, -1, 0, 1, CHANNEL_SHIFT, -1, 0},
    {"clutch_key", -1, -1, 0, 1, CHANNEL_CLUTCH, +1, 0},
    {"dab_key", -1, -1, 0, 1, CHANNEL_DAB, +1, 0},
    {"back_up_key", -1, -1, 0, 1, CHANNEL_BACK_UP, +1, 0},
    {"lean_forward_key", -1, -1, 0, 1, CHANNEL_LEAN, -1, 0},
    {"lean_backward_key", -1, -1, 0, 1, CHANNEL_LEAN, +1, 0},
};

// Both system entries ignore their context, which k_system_clock sets to nullptr.
static double system_now(void *) { return zolm_time_seconds(); }
static void system_sleep(void *, double seconds) { zolm_sleep_seconds(seconds); }

const LoopClock k_system_clock = {system_now, system_sleep, nullptr};

// The state is zeroed first and only the nonzero defaults are set after. shortest_frame starts at
// 1e30 so the first frame's advance replaces it. The bindings are copied so key codes can be
// resolved per loop without touching the constant table.
void loop_init(LoopState *loop, double now) {
    memset(loop, 0, sizeof *loop);
    loop->view_mode = VIEW_TITLE;
    loop->last_time = now;
    loop->orbit_yaw = 0.0f;
    loop->orbit_distance = 10.0f;
    loop->orbit_height = 5.0f;
    loop->chase_center[0] = 0.0f;
    loop->chase_center[1] = 2.52f;
    loop->chase_center[2] = 0.52f;
    loop->shortest_frame = 1e30;
    loop->longest_frame = 0.0;
    loop->mouse_left_code = -1;
    memcpy(loop->bindings, k_control_bindings, sizeof loop->bindings);
}

// Bucket k holds frames shorter than TICK * 2^k and not shorter than the bucket before. With TICK
// 1/128 s, dt = 0.02 s fails 0.0078 and 0.0156 but is under 0.03125, so it lands in bucket 2.
int loop_histogram_bucket(double dt) {
    for (int k = 0; k < FRAME_HISTOGRAM_BUCKETS - 1; k++) {
        if (dt < std::ldexp(TICK, k)) return k;
    }
    return FRAME_HISTOGRAM_BUCKETS - 1;
}

double loop_frame_advance(LoopState *loop, const LoopClock *clock, double *now_out) {
    double now = clock->now(clock->ctx);
    double dt = now - loop->last_time;
    // The histogram counts the raw time since the last frame, before any sleep below.
    loop->histogram[loop_histogram_bucket(dt)]++;

    double w;
    // Locked (offline only): the rest of the period is slept away, and w is the period even when
    // the frame ran longer.
    if (!loop->online && loop->lock_period > 0.0) {
        if (dt < loop->lock_period) {
            clock->sleep(clock->ctx, loop->lock_period - dt);
            now = clock->now(clock->ctx);
        }
        w = loop->lock_period;
    } else if (!loop->online && loop->warp) {
        w = WARP_TICKS * TICK;
    } else {
        // Frames are never shorter than one tick, so the loop never spins.
        while (dt < TICK) {
            clock->sleep(clock->ctx, TICK - dt);
            now = clock->now(clock->ctx);
            dt = now - loop->last_time;
        }
        // A stall is capped: a 1 s frame advances only 0.125 s, so at most 16 ticks run.
        w = dt < MAX_FRAME_ADVANCE ? dt : MAX_FRAME_ADVANCE;
    }

    if (w < loop->shortest_frame) loop->shortest_frame = w;
    if (w > loop->longest_frame) loop->longest_frame = w;
    // last_time takes the time after any sleep, so the next frame's dt starts from here.
    loop->last_time = now;
    loop->target_time += w;
    loop->game_clock += w;
    *now_out = now;
    return w;
}

static double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// lag is in seconds: (server - local - 1) ticks times TICK. Behind the local tick, w shrinks
// toward half: lag -0.5 s gives 0.75 w. Before the start tick it grows up to 4 w at lag 1 s.
// Otherwise it grows gently, at most 1.125 w: lag 0.05 s gives 1.05 w.
double loop_online_scale(double w, int64_t server_tick, int64_t local_tick, int64_t start_tick) {
    double lag = (double)(server_tick - local_tick - 1) * TICK;
    if (lag < 0.0) return w * (0.5 + 0.5 * clamp01(lag + 1.0));
    if (local_tick < start_tick) return w * (1.0 + 3.0 * clamp01(lag));
    return w * (1.0 + 0.125 * clamp01(8.0 * lag));
}

void loop_take_key(LoopState *loop, uint32_t code, bool pressed) {
    // Several bindings may share a code and all are set; an unbound -1 never matches.
    for (ControlBinding &b : loop->bindings) {
        if (b.code >= 0 && (uint32_t)b.code == code) b.value = pressed ? 1.0f : 0.0f;
    }
    if (loop->mouse_left_code >= 0 && (uint32_t)loop->mouse_left_code == code) loop->mouse_held = pressed;
}

// Channels are added to, not set, so loop_run_ticks zeroes them first. An axis overwrites its
// value each call: the raw value divided by 32768 is mapped from low..high onto 0..1 and clamped.
// With low -1 and high 1, a raw 0 gives 0.5. A zero range gives 0.
void loop_sum_bindings(LoopState *loop, const LoopHooks *hooks) {
    for (ControlBinding &b : loop->bindings) {
        if (b.axis >= 0 && hooks && hooks->axis) {
            float range = b.high - b.low;
            float v = range != 0.0f ? (hooks->axis(hooks->ctx, b.axis) / 32768.0f - b.low) / range : 0.0f;
            b.value = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        }
        loop->channels[b.channel] += b.weight * b.value;
    }
}

static void split_time(double t, int32_t *seconds, int32_t *microseconds) {
    double whole = std::floor(t);
    int32_t us = (int32_t)std::floor((t - whole) * 1e6);
    // Floating rounding of the fraction can reach 1e6, which would not be a valid microsecond
    // count.
    if (us > 999999) us = 999999;
    *seconds = (int32_t)whole;
    *microseconds = us;
}

bool loop_queue_events(void *queue, bool until, int32_t seconds, int32_t microseconds, uint32_t *code,
                       bool *pressed) {
    // The last two outputs of event_queue_take are not wanted here.
    return event_queue_take(static_cast<ZolmEventQueue *>(queue), until, seconds, microseconds, code, pressed,
                            nullptr, nullptr);
}

int loop_run_ticks(LoopState *loop, double now, const LoopHooks *hooks) {
    int ran = 0;
    while (loop->sim_time < loop->target_time) {
        loop->sim_time += TICK;
        // moment is the wall time of this tick, placed back from now by the simulation time still
        // to run. With three ticks due, the first tick's moment is now minus two ticks.
        double moment = now - (loop->target_time - loop->sim_time);
        // sim_time can pass target_time by less than a tick; that surplus carries into the next
        // frame, which then runs one tick fewer.
        bool last = loop->sim_time >= loop->target_time;

        // Zeroed each tick because loop_sum_bindings adds into the channels.
        for (float &c : loop->channels) c = 0.0f;

        if (hooks && hooks->next_event) {
            int32_t s, us;
            split_time(moment, &s, &us);
            uint32_t code;
            bool pressed;
            // Earlier ticks take only the events stamped up to their moment; the last takes
            // everything queued.
            while (hooks->next_event(hooks->ctx, !last, s, us, &code, &pressed)) {
                loop_take_key(loop, code, pressed);
                // The key hook runs after the bindings took the event, so it sees their new
                // values.
                if (hooks && hooks->key) hooks->key(hooks->ctx, loop, code, pressed);
            }
        }

        loop_sum_bindings(loop, hooks);
        if (hooks && hooks->tick) hooks->tick(hooks->ctx, loop);
        loop->ticks_run++;
        ran++;
    }
    return ran;
}

float loop_engine_base_volume(bool menu_open, bool riding, bool paused, bool editor) {
    // Pause and the editor silence the engines even with a menu open.
    if (paused || editor) return 0.0f;
    if (menu_open) return riding ? 0.0f : 0.25f;
    return 1.0f;
}
