// Live timing over HTTP: the standings and every rider's place on the track
// map as a page ("/"), the same as JSON ("/live.json"), the track's map
// picture ("/map.png") and the server's counters in the Prometheus text
// format ("/metrics").
//
// Owns: the HTTP daemon (its own thread) and the published texts, from
// server_http_open to server_http_close.
// Never: touches the race from the HTTP thread (the race loop publishes
// finished texts under a lock; requests only copy them); answers anything
// but GET and HEAD; takes more connections or request bytes than its
// limits.
#pragma once

#include <cstdint>

// Starts serving on ip:port (port 0: any free one). False with a message.
bool server_http_open(uint32_t ip, uint16_t port);
// The port it listens on (0 when closed).
uint16_t server_http_port();
// From the race loop: publishes the live data when a quarter second has
// passed since the last time.
void server_http_update(double now);
void server_http_close();
// The texts as published now (tests): JSON and metrics.
void server_live_json(char **out);
void server_metrics_text(char **out);
