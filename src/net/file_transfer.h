// Uploads to the race server and the track identity file. A player sends a
// file from the home directory's "outgoing" folder through the reliable
// messages, 256 bytes every quarter second once the server is ready, then
// the closing command with its name; ".trackinfo" holds the loaded track's
// name, lap structure and digest, the form a server operator registers a
// track in.
//
// Owns: the open upload (its file and closing command) from send_file to
// its end, a "senddenied", a new send_file or file_transfer_reset.
// Never: reads a name it has not checked (letters, digits, "_" and "."
// only); sends before the server said "sendready".
#pragma once

enum {
    FILE_PART_BYTES = 256,
    FILE_NAME_MAX = 1024,
};

// "sendfile NAME": the rest of the console line, command word included.
void send_file(const char *line);
// From each network update at time now.
void file_transfer_step(double now);
void file_transfer_ready();
void file_transfer_denied();
// Closes any upload (a disconnection, shut-down).
void file_transfer_reset();
bool file_transfer_open();
// Writes "@DIR.trackinfo" for the loaded track; false (nothing written)
// without one.
bool save_track_info();
