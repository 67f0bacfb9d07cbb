/*
 * Drives at most one non-blocking HTTP POST at a time to a helper listening on a loopback port,
 * advanced from server_sdk_update on each pass of the race loop. Until a "/ready" call succeeds it
 * is retried a second after each failure; after that a "/health" call goes two seconds after the
 * previous one ended. call_start formats the request and begins the connect, call_step polls once
 * without waiting, sending and then reading until the status line arrives or the time limit
 * passes, and call_end closes the socket and records the outcome in the shared Sdk state.
 * server_sdk_close ends any call and waits for a last "/shutdown".
 */
#include "server_sdk.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/log.h"

// Seconds from the end of one "/health" call, or from a failure to start one, to the next.
static const double k_health_every = 2.0;
// Seconds from a failed or unanswered "/ready" to the next try; it keeps repeating until one
// succeeds.
static const double k_retry_ready = 1.0;
static const double k_call_limit = 2.0;   // seconds a call may take

// SDK_NONE in SdkCall::kind means no call is under way; every other kind names the path posted.
enum SdkCallKind { SDK_NONE = 0, SDK_READY, SDK_HEALTH, SDK_SHUTDOWN };

// One call in progress: sent counts request bytes already written out of length, got counts reply
// bytes read, and started is the time call_step's limit is measured from.
struct SdkCall {
    int kind;
    int fd;
    char request[256];
    size_t length, sent;
    char reply[64];               // enough for the status line
    size_t got;
    double started;
};

// All reporting state lives here; ready switches server_sdk_update from "/ready" calls to
// "/health" calls and stays set until the next server_sdk_open.
struct Sdk {
    bool open;
    uint16_t port;
    bool ready;
    double next_ready;            // when "/ready" goes (again)
    double next_health;
    int reports;
    bool failure_said;
    SdkCall call;
};

// Starts closed with no call and fd -1, so call_end and server_sdk_close only ever close a
// descriptor this code opened.
static Sdk s_sdk = {false, 0, false, 0, 0, 0, false, {SDK_NONE, -1, {0}, 0, 0, {0}, 0, 0}};

static const char *call_path(int kind) {
    return kind == SDK_READY ? "/ready" : kind == SDK_HEALTH ? "/health" : "/shutdown";
}

// Closes the socket and marks the call ended before deciding what to log. A success counts in
// reports and re-arms the failure message, so only the first failure of a run of failures is
// logged.
static void call_end(bool ok) {
    SdkCall *c = &s_sdk.call;
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    int kind = c->kind;
    c->kind = SDK_NONE;
    if (ok) {
        s_sdk.reports++;
        s_sdk.failure_said = false;
        if (kind == SDK_READY && !s_sdk.ready) {
            s_sdk.ready = true;
            zolm_log("Reported ready to the orchestrator on port %u\n", s_sdk.port);
        }
        return;
    }
    if (!s_sdk.failure_said) {
        zolm_log("Orchestrator call %s on port %u failed\n", call_path(kind), s_sdk.port);
        s_sdk.failure_said = true;
    }
}

// Starts a POST to the helper; false when no connection could be begun.
static bool call_start(int kind, double now) {
    SdkCall *c = &s_sdk.call;
    // Kind and start time are set before the socket exists so that call_end, on a failure just
    // below, still logs the right path.
    c->kind = kind;
    c->sent = c->got = 0;
    c->started = now;
    int n = snprintf(c->request, sizeof c->request,
                     "POST %s HTTP/1.1\r\nHost: 127.0.0.1:%u\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
                     call_path(kind), s_sdk.port);
    // The body "{}" is exactly the two bytes the Content-Length header announces.
    c->length = (size_t)n;
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->fd < 0) {
        call_end(false);
        return false;
    }
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(s_sdk.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally returns EINPROGRESS; call_step then learns of its completion
    // when poll reports the socket writable.
    if (connect(c->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 && errno != EINPROGRESS) {
        call_end(false);
        return false;
    }
    return true;
}

// Moves the call on as far as it goes without waiting. True once it has
// ended (either way).
static bool call_step(double now) {
    SdkCall *c = &s_sdk.call;
    if (c->kind == SDK_NONE) return true;
    // The limit counts from call_start, so a helper that accepts but never answers still ends the
    // call after two seconds.
    if (now - c->started > k_call_limit) {
        call_end(false);
        return true;
    }
    // While request bytes remain the socket is polled for writing, which also covers the connect
    // still in progress; after that for reading.
    pollfd p = {c->fd, (short)(c->sent < c->length ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) {
        call_end(false);
        return true;
    }
    if (c->sent < c->length) {
        ssize_t n = send(c->fd, c->request + c->sent, c->length - c->sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return false;
            call_end(false);
            return true;
        }
        c->sent += (size_t)n;
        return false;
    }
    // One byte of reply is always left for the terminating NUL written below.
    ssize_t n = recv(c->fd, c->reply + c->got, sizeof c->reply - 1 - c->got, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return false;
        call_end(false);
        return true;
    }
    c->got += (size_t)n;
    c->reply[c->got] = 0;
    // "HTTP/1.1 200 OK": the status line is all that matters.
    bool whole = n == 0 || c->got == sizeof c->reply - 1 || strchr(c->reply, '\n');
    if (!whole) return false;
    int status = 0;
    // For example "HTTP/1.1 204 No Content" parses status 204 and succeeds; a 503, or a reply that
    // does not start like a status line, fails.
    bool ok = sscanf(c->reply, "HTTP/%*d.%*d %d", &status) == 1 && status >= 200 && status < 300;
    call_end(ok);
    return true;
}

void server_sdk_open(uint16_t port) {
    s_sdk.open = port != 0;
    s_sdk.port = port;
    s_sdk.ready = false;
    s_sdk.reports = 0;
    s_sdk.failure_said = false;
    s_sdk.next_ready = 0;
    s_sdk.next_health = 0;
    s_sdk.call.kind = SDK_NONE;
    s_sdk.call.fd = -1;
}

// A call that ends here schedules the next of its kind from this moment. A "/ready" success leaves
// next_health at its value from server_sdk_open, so the first "/health" can go on the next update.
void server_sdk_update(double now) {
    if (!s_sdk.open) return;
    if (s_sdk.call.kind != SDK_NONE) {
        int kind = s_sdk.call.kind;
        if (!call_step(now)) return;
        if (kind == SDK_READY && !s_sdk.ready) s_sdk.next_ready = now + k_retry_ready;
        if (kind == SDK_HEALTH) s_sdk.next_health = now + k_health_every;
        return;
    }
    if (!s_sdk.ready) {
        // When a call does start, its retry time is set only once it ends, in the branch above.
        if (now >= s_sdk.next_ready && !call_start(SDK_READY, now)) s_sdk.next_ready = now + k_retry_ready;
    } else if (now >= s_sdk.next_health) {
        if (!call_start(SDK_HEALTH, now)) s_sdk.next_health = now + k_health_every;
    }
}

void server_sdk_close() {
    if (!s_sdk.open) return;
    if (s_sdk.call.kind != SDK_NONE) call_end(false);
    // The last call gets a second of the usual limit.
    double start = zolm_time_seconds() - (k_call_limit - 1.0);
    if (call_start(SDK_SHUTDOWN, start)) {
        while (!call_step(zolm_time_seconds())) zolm_sleep_seconds(0.002);
    }
    // Closes a descriptor still held if the loop never ran, then marks the reporting closed so
    // later updates do nothing.
    if (s_sdk.call.fd >= 0) close(s_sdk.call.fd);
    s_sdk.call.fd = -1;
    s_sdk.open = false;
}

bool server_sdk_ready() { return s_sdk.ready; }

int server_sdk_health_reports() { return s_sdk.reports; }
