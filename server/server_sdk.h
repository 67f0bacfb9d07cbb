// Reporting to a game-server orchestrator: an orchestrator that runs a fleet
// of race servers (Agones on Kubernetes) runs a helper beside each one and
// listens on a local HTTP port for "/ready" (the server takes riders),
// "/health" (every few seconds while it lives) and "/shutdown" (it is
// going away). With --agones-sdk the server makes those calls to
// 127.0.0.1 on that port.
//
// Owns: one loopback TCP connection at a time, from server_sdk_open to
// server_sdk_close.
// Never: blocks the race loop (every call is non-blocking and bounded in
// time, except the last "/shutdown", which waits at most a second); speaks
// to any address but loopback.
#pragma once

#include <cstdint>

// Starts reporting to 127.0.0.1:port: "/ready" at once (again after a
// failure), then "/health" every two seconds.
void server_sdk_open(uint16_t port);
// From the race loop: moves the call under way on, or starts the next.
void server_sdk_update(double now);
// "/shutdown" (bounded) and closes.
void server_sdk_close();
// Whether the helper has answered "/ready" with a success.
bool server_sdk_ready();
// Calls answered with a success so far (tests).
int server_sdk_health_reports();
