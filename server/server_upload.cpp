// Uploads from riders: "sendfile" opens one (answered "sendready", or
// "senddenied" when uploads are off), "sendpart -" adds raw bytes, and
// "namefile NAME" stores it in the uploads folder. Names keep to letters,
// digits, "_" and "." (no leading dot); a name already taken gets a number
// before the file is written, so no upload replaces another.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/vfs.h"
#include "platform/log.h"
#include "server.h"

// Longest file name accepted; the name buffer below holds one more character so a longer name can
// be seen and refused.
enum { UPLOAD_NAME_MAX = 100 };

static void reply(int slot, const char *command) { server_queue(slot, NET_SUB_COMMAND, command, strlen(command)); }

static void tell(int slot, const char *text) { server_queue(slot, NET_SUB_TEXT, text, strlen(text)); }

// A null upload pointer means no upload is open, which every command after "sendfile" checks
// first.
static void stop(ServerClient *c) {
    free(c->upload);
    c->upload = nullptr;
    c->upload_size = 0;
}

static bool safe_name(const char *name) {
    size_t n = strlen(name);
    if (n == 0 || n > UPLOAD_NAME_MAX || name[0] == '.') return false;
    for (const char *p = name; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '.') return false;
    return true;
}

static bool exists(const char *path) {
    VfsFile *f = vfs_open(path, "rb");
    if (!f) return false;
    vfs_close(f);
    return true;
}

void server_upload_command(int slot, const uint8_t *payload, size_t size) {
    ServerClient *c = &g_server.clients[slot];
    const ServerConfig &cfg = g_server.config;
    // "sendfile" discards any upload already open. A one-byte buffer marks an open but empty
    // upload, since a null pointer means none is open.
    if (size >= 8 && !memcmp(payload, "sendfile", 8)) {
        stop(c);
        if (cfg.upload_max <= 0) {
            reply(slot, "senddenied");
            return;
        }
        c->upload = static_cast<uint8_t *>(malloc(1));
        if (!c->upload) return;
        reply(slot, "sendready");
        return;
    }
    if (!c->upload) return;   // parts or a name without "sendfile"
    if (size >= 10 && !memcmp(payload, "sendpart -", 10)) {
        size_t n = size - 10;
        // The limit is checked before growing, and an overflowing part discards the whole upload:
        // with upload_max 1000 and 990 bytes held, a 20-byte part is refused.
        if (c->upload_size + n > (size_t)cfg.upload_max) {
            stop(c);
            reply(slot, "senddenied");
            tell(slot, "Upload too large");
            return;
        }
        // The extra byte keeps the allocation size above zero even when the upload and the part
        // are both empty.
        uint8_t *grown = static_cast<uint8_t *>(realloc(c->upload, c->upload_size + n + 1));
        if (!grown) return;
        memcpy(grown + c->upload_size, payload + 10, n);
        c->upload = grown;
        c->upload_size += n;
        return;
    }
    if (size > 9 && !memcmp(payload, "namefile ", 9)) {
        char name[UPLOAD_NAME_MAX + 2];
        // At most 101 bytes are copied, so a longer name fails the n check and a 101-byte one
        // fails safe_name; a NUL inside the name is refused too.
        size_t n = size - 9 < sizeof name - 1 ? size - 9 : sizeof name - 1;
        memcpy(name, payload + 9, n);
        name[n] = 0;
        if (n != size - 9 || !safe_name(name) || memchr(payload + 9, 0, size - 9)) {
            stop(c);
            tell(slot, "Upload refused: bad file name");
            return;
        }
        char path[SERVER_TEXT + UPLOAD_NAME_MAX + 16];
        snprintf(path, sizeof path, "%s/%s", cfg.uploads, name);
        // A taken name gets ".1", ".2" and so on appended, up to ".999": "lap.dat" already present
        // gives "lap.dat.1".
        for (int k = 1; exists(path) && k < 1000; k++) snprintf(path, sizeof path, "%s/%s.%d", cfg.uploads, name, k);
        VfsFile *f = vfs_open(path, "wb");
        // An upload with no bytes is stored as an empty file without calling vfs_write.
        bool ok = f && (c->upload_size == 0 || vfs_write(f, c->upload, c->upload_size) == c->upload_size);
        if (f) vfs_close(f);
        char text[SERVER_TEXT + UPLOAD_NAME_MAX + 64];
        snprintf(text, sizeof text, ok ? "Received %s (%zu bytes)" : "Could not store %s", name, c->upload_size);
        zolm_log("Slot %d upload: %s as %s\n", slot, ok ? "stored" : "NOT stored", path);
        tell(slot, text);
        stop(c);
    }
}
