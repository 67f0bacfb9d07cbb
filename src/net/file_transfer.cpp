/*
 * Runs one upload at a time and writes the loaded track's info file. send_file checks the name,
 * opens the file and queues "sendfile". Once file_transfer_ready is called, each
 * file_transfer_step queues at most one "sendpart -" message of up to 256 bytes. At the file's end
 * the step closes the file and queues "namefile NAME". A denial or a reset drops the upload at any
 * point.
 */
#include "net/file_transfer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "files/vfs.h"
#include "net/client.h"
#include "track/content.h"
#include "track/gates.h"

static const double k_part_every = 0.25;

// file is non-null only while an upload is open, and ready stays false until file_transfer_ready,
// so no part goes out before it.
static struct {
    VfsFile *file;
    char closing[FILE_NAME_MAX];    // "namefile " + name
    bool ready;
    double next;                    // when the next data message is due; below 0: at once
} s_upload = {nullptr, "", false, -1};

static bool queue_command(const void *payload, size_t size) {
    if (!net_connected()) {
        console_message("Not connected to server\n");
        return false;
    }
    return net_queue(NET_SUB_COMMAND, payload, size);
}

void file_transfer_reset() {
    if (s_upload.file) vfs_close(s_upload.file);
    s_upload.file = nullptr;
    s_upload.closing[0] = 0;
    s_upload.ready = false;
    s_upload.next = -1;
}

bool file_transfer_open() { return s_upload.file != nullptr; }

// The name is everything after the command word, so trailing blanks fail the character check; an
// empty name passes it and ends at "Can't open file".
void send_file(const char *line) {
    const char *p = line ? line : "";
    while (*p == ' ' || *p == '\t') p++;
    while (*p && *p != ' ' && *p != '\t') p++;   // the command word
    while (*p == ' ' || *p == '\t') p++;
    const char *name = p;
    for (const char *c = name; *c; c++) {
        if (!isalnum((unsigned char)*c) && *c != '_' && *c != '.') {
            console_message("Filename may only contain alphanumeric characters, '_' or '.'\n");
            return;
        }
    }
    // The longer prefix, "@outgoing/", has 10 characters, so names of up to 1013 characters fit
    // both the path and the closing command: 10 + 1013 + 1 = 1024.
    size_t longer = strlen("@outgoing/") > strlen("namefile ") ? strlen("@outgoing/") : strlen("namefile ");
    if (longer + strlen(name) + 1 > FILE_NAME_MAX) {
        console_message("Filename too long\n");
        return;
    }
    // The old upload is dropped before the new file is tried, so it is gone even if that open
    // fails.
    if (s_upload.file) {
        file_transfer_reset();
        console_message("Stopping previous transfer\n");
    }
    char path[FILE_NAME_MAX];
    snprintf(path, sizeof path, "@outgoing/%s", name);
    VfsFile *f = name[0] ? vfs_open(path, "rb") : nullptr;
    if (!f) {
        console_message("Can't open file\n");
        return;
    }
    s_upload.file = f;
    snprintf(s_upload.closing, sizeof s_upload.closing, "namefile %s", name);
    s_upload.ready = false;
    s_upload.next = -1;
    queue_command("sendfile", 8);
    console_message("Sending file\n");
}

void file_transfer_ready() { s_upload.ready = true; }

void file_transfer_denied() {
    console_message("Send file denied\n");
    file_transfer_reset();
}

void file_transfer_step(double now) {
    if (!s_upload.ready || !s_upload.file) return;
    // With full reads and a step at least every quarter second, a 600-byte file queues 256, 256
    // and 88 bytes at t, t + 0.25 and t + 0.5, then the closing command at t + 0.75.
    if (s_upload.next >= 0 && now < s_upload.next) return;
    s_upload.next = now + k_part_every;
    uint8_t payload[10 + FILE_PART_BYTES];
    memcpy(payload, "sendpart -", 10);
    size_t got = vfs_read(s_upload.file, payload + 10, FILE_PART_BYTES);
    if (got > 0) {
        queue_command(payload, 10 + got);
        return;
    }
    // Copied out because file_transfer_reset clears s_upload.closing.
    char closing[FILE_NAME_MAX];
    snprintf(closing, sizeof closing, "%s", s_upload.closing);
    file_transfer_reset();
    queue_command(closing, strlen(closing));
}

bool save_track_info() {
    if (!g_track.name[0]) return false;
    char path[TRACK_NAME_MAX + 16];
    snprintf(path, sizeof path, "@%s.trackinfo", g_track.name);
    VfsFile *f = vfs_open(path, "wb");
    if (!f) {
        console_message("Can't write %s.trackinfo\n", g_track.name);
        return false;
    }
    vfs_printf(f, "dir=%s\n", g_track.name);
    vfs_printf(f, "longname=%s\n", g_track.title[0] ? g_track.title : g_track.name);
    vfs_printf(f, "firstlap=%d\n", g_gates.first_count);
    vfs_printf(f, "normallap=%d\n", g_gates.normal_count);
    vfs_printf(f, "gatecount=%d\n", g_gates.gate_count);
    vfs_puts(f, "hash=");
    for (uint8_t b : g_track.digest) vfs_printf(f, "%02x", b);
    vfs_puts(f, "\n");
    vfs_close(f);
    console_message("Track info saved to %s.trackinfo\n", g_track.name);
    return true;
}
