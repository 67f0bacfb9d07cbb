// The game's side of racing on a server: what the network client asks of
// the race (the reset with the server's track and places, the clock, the
// local rider's state and passages, the other riders' passages, the
// server's commands), and what the race asks of the client (who the remote
// riders are, where the local rider starts, when a remote rider was last
// heard).
//
// Owns: nothing beyond the per-slot newest tick seen; g_net is the client's.
// Never: starts a race itself outside the client's "your info".
#pragma once

struct BikeState;
struct RiderSlot;

// Fills g_net_hooks.
void online_install();
// "--connect", "--password", "--fake-lag", "--fake-loss" from the command line.
void online_start();
// Once a simulation tick, before the race step.
void online_tick();
// Shut-down: the disconnect packet goes, the socket closes.
void online_stop();
// Whether the server turned arcade physics off for everyone.
bool online_no_arcade();

// What the race asks of the client.
bool online_remote_rider(int slot, RiderSlot *out);
void online_server_place(int slot, float *x, float *z, float *heading);
void online_remote_update(int slot, BikeState *bike);
