/*
 * Records races into demo files and plays them back by feeding stored rider states into the
 * per-slot history rings through add_state_to_history. A demo starts with a text part (a header
 * line, the track line and a few lines per rider), followed by a binary body. In version 6 the
 * body is a chain of blocks, each with a size, a tick and a type. Versions 4 and 5 store one
 * fixed-size record per rider per tick instead. All state lives in g_demo_recorder and
 * g_demo_player. Recording runs start, then ticks and texts, then stop. Playing runs open, then
 * demo_give_slot once per rider, then demo_play_tick each tick, with demo_play_seek allowed at any
 * time.
 */
#include "replay/demo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

#include "common/console.h"
#include "files/vfs.h"

// The single recorder and the single player; every function below works on one of these two.
DemoRecorder g_demo_recorder;
DemoPlayer g_demo_player;

// The path recordings normally go to; demo_set_save_name works only while recording to this exact
// path.
static const char k_default_demo[] = "@demos/default.qvdemo";

// --- small helpers --------------------------------------------------------------

static void put32(uint8_t *at, uint32_t v) {
    // Writes v little-endian whatever the host's byte order: 0x01020304 becomes the bytes 04 03 02
    // 01, and get32 reverses it.
    at[0] = (uint8_t)v, at[1] = (uint8_t)(v >> 8), at[2] = (uint8_t)(v >> 16), at[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t *at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// Copies at most length characters and at most size - 1, stopping early at a NUL, and always
// terminates; size must be at least 1.
static void copy_field(char *out, int size, const char *text, int length) {
    int n = 0;
    for (; n < length && n < size - 1 && text[n]; n++) out[n] = text[n];
    out[n] = '\0';
}

// A text written into the text part must not break its lines or fields.
static void plain_field(char *out, int size, const char *text, bool pipes) {
    // A null text gives an empty field; pipes matter only on the rider's first line, which
    // read_rider splits on '|'.
    int n = 0;
    for (; text && text[n] && n < size - 1; n++) {
        char c = text[n];
        out[n] = c == '\n' || c == '\r' || (pipes && c == '|') ? ' ' : c;
    }
    out[n] = '\0';
}

// A file name a demo or a save name may give: one plain name, no directory
// and nothing that climbs out of one.
static bool plain_name(const char *name) {
    // The leading-dot test also rejects "." and "..". For example, "run.qvdemo" passes while "a/b"
    // and ".x" fail.
    if (!name[0] || name[0] == '.') return false;
    for (const char *c = name; *c; c++) {
        if (*c == '/' || *c == '\\' || (unsigned char)*c < 32) return false;
    }
    return true;
}

// An "@" texture name without a way out of the data directories; else none.
static void texture_field(char *out, int size, const char *text, int length) {
    copy_field(out, size, text, length);
    // Keeps only names that begin with '@' and contain no ".." and no backslash; anything else
    // becomes empty, which means no texture.
    if (out[0] != '@' || strstr(out, "..") || strchr(out, '\\')) out[0] = '\0';
}

// --- recording --------------------------------------------------------------------

void demo_rotate_backups(int backups) {
    // Clamps to 0..DEMO_BACKUPS_MAX and shifts the highest number first so no backup is moved onto
    // one not yet moved. With 3: default01 to 02, default00 to 01, then the default demo to 00.
    int k = backups < 0 ? 0 : (backups > DEMO_BACKUPS_MAX ? DEMO_BACKUPS_MAX : backups);
    char from[64], to[64];
    for (int i = k - 2; i >= 0; i--) {
        snprintf(from, sizeof from, "@demos/default%02d.qvdemo", i);
        snprintf(to, sizeof to, "@demos/default%02d.qvdemo", i + 1);
        vfs_rename(from, to);
    }
    if (k > 0) vfs_rename(k_default_demo, "@demos/default00.qvdemo");
}

static bool write_text_part(FILE *out, const DemoHeader *h, const DemoRider *riders, int count) {
    char track[DEMO_TEXT_BYTES];
    plain_field(track, sizeof track, h->track, false);
    // Same field order as demo_parse_header's sscanf: version, rider count, race ticks, laps,
    // start tick, then the track on its own line.
    fprintf(out, "QV%02d %d %d %d %d\n%s\n", DEMO_VERSION, count, (int)h->race_ticks, h->laps, (int)h->start_tick,
            track);
    for (int i = 0; i < count; i++) {
        const DemoRider *r = &riders[i];
        char f[5][DEMO_TEXT_BYTES], number[DEMO_NUMBER_BYTES], name[DEMO_TEXT_BYTES];
        plain_field(f[0], DEMO_TEXT_BYTES, r->model, true);
        plain_field(f[1], DEMO_TEXT_BYTES, r->rider_texture, true);
        plain_field(f[2], DEMO_TEXT_BYTES, r->bike_texture, true);
        plain_field(f[3], DEMO_TEXT_BYTES, r->wheel_texture, true);
        plain_field(f[4], DEMO_TEXT_BYTES, r->helmet_texture, true);
        plain_field(number, sizeof number, r->number, false);
        plain_field(name, sizeof name, r->name, false);
        // Four lines per rider: the pipe-separated model and textures, the number, the name, and
        // an empty line that read_rider requires for version 6.
        fprintf(out, "%s|%s|%s|%s|%s\n%s\n%s\n\n", f[0], f[1], f[2], f[3], f[4], number, name);
    }
    // The text part must be fully on disk before any block follows it.
    return fflush(out) == 0 && !ferror(out);
}

bool demo_record_start_stream(FILE *out, const DemoHeader *header, const DemoRider *riders, int count) {
    DemoRecorder *r = &g_demo_recorder;
    // A running recording always stops first, so a false return leaves nothing recording.
    if (r->out) demo_record_stop();
    if (!out || !header || count < 0 || count > DEMO_RIDERS_MAX) return false;
    // Clears the counters, last_size, path, save name and stream; demo_record_start fills stream
    // and path only after this succeeds.
    memset(r, 0, sizeof *r);
    r->riders = count;
    // Rider i of the file is the history slot slots[i]; byte 0 of each state entry is this i.
    for (int i = 0; i < count; i++) r->slots[i] = riders[i].slot;
    if (!write_text_part(out, header, riders, count)) {
        console_message("Can't write the demo (%s)\n", strerror(errno));
        return false;
    }
    // out is set only once the text part is written, so demo_recording stays false after any
    // failure above.
    r->out = out;
    r->last_size = 0;
    return true;
}

bool demo_record_start(const char *path, const DemoHeader *header, const DemoRider *riders, int count) {
    if (g_demo_recorder.out) demo_record_stop();
    VfsFile *f = vfs_open(path, "wb");
    if (!f) {
        console_message("Can't record the demo \"%s\"\n", path);
        return false;
    }
    // On failure the partly written file is closed and left as it is.
    if (!demo_record_start_stream(f->file, header, riders, count)) {
        vfs_close(f);
        return false;
    }
    // The recorder owns this VFS file from here on, and demo_record_stop closes it.
    g_demo_recorder.stream = f;
    copy_field(g_demo_recorder.path, sizeof g_demo_recorder.path, path, DEMO_SAVE_NAME_MAX);
    return true;
}

bool demo_recording() { return g_demo_recorder.out != nullptr; }

// Writes one whole block and flushes it. On failure the file is cut back to
// where the block began, so the blocks before it stay readable, and the
// recording ends.
static bool write_block(const uint8_t *block, size_t bytes) {
    DemoRecorder *r = &g_demo_recorder;
    // Where the block begins, so a failed write can be cut back to it.
    off_t start = ftello(r->out);
    bool ok = fwrite(block, 1, bytes, r->out) == bytes;
    // fflush runs even after a short fwrite, so buffered bytes are pushed out before the error
    // check.
    ok = fflush(r->out) == 0 && ok && !ferror(r->out);
    if (ok) {
        r->blocks++;
        r->bytes += (int64_t)bytes;
        return true;
    }
    // errno is saved before ftruncate and the console can change it.
    int error = errno;
    int fd = fileno(r->out);
    if (start >= 0 && fd >= 0 && ftruncate(fd, start) == 0) clearerr(r->out);
    console_message("Can't write the demo (%s); recording stopped\n", strerror(error));
    // Clearing the save name keeps a failed recording from being renamed; it stays at its path.
    r->save_name[0] = '\0';
    demo_record_stop();
    return false;
}

void demo_record_tick(int32_t tick, bool forced) {
    DemoRecorder *r = &g_demo_recorder;
    if (!r->out) return;
    // Without forcing, only every 16th tick writes a block (tick & 15 == 0), for example 0, 16,
    // 32.
    if (!forced && (tick & 15) != 0) return;
    // A block holds states up to its tick. A rider from elsewhere (a server
    // race) may be heard ahead of this clock: its newer states wait for a
    // later block, or a forced one (the last) takes them with its tick moved
    // up to theirs.
    int entries = 0;
    // held[i] counts rider i's newest pending states that are ahead of tick and wait for a later
    // block.
    int held[DEMO_RIDERS_MAX] = {};
    for (int i = 0; i < r->riders; i++) {
        int s = r->slots[i];
        if (s < 0 || s >= HISTORY_SLOTS) continue;
        const RiderHistory *h = &g_rider_history[s];
        int pending = h->pending < 0 ? 0 : h->pending > HISTORY_LENGTH ? HISTORY_LENGTH : h->pending;
        // head is the newest ring entry, and (head - k + HISTORY_LENGTH) % HISTORY_LENGTH is the
        // k-th newest: head 2, k 3, length 64 gives 63. When forced, tick is raised to the newest
        // state, which ends the loop with nothing held, and later riders compare against the
        // raised tick.
        while (held[i] < pending && h->ticks[(h->head - held[i] + HISTORY_LENGTH) % HISTORY_LENGTH] > tick) {
            if (forced) tick = h->ticks[(h->head - held[i] + HISTORY_LENGTH) % HISTORY_LENGTH];
            else held[i]++;
        }
        entries += pending - held[i];
    }
    // No block and no change to last_size when nothing is pending.
    if (entries == 0) return;
    // Static, so this buffer of the largest block is not on the stack.
    static uint8_t block[DEMO_BLOCK_HEADER_BYTES + DEMO_BLOCK_MAX];
    uint32_t size = (uint32_t)entries * DEMO_ENTRY_BYTES;
    // The size is stored XORed with the previous block's size, so a reader must decode blocks in
    // sequence or from a mark carrying previous_size. Two blocks of 40 bytes store 40 and then 0.
    put32(block, size ^ r->last_size);
    put32(block + 4, (uint32_t)tick);
    block[8] = DEMO_BLOCK_STATES;
    uint8_t *at = block + DEMO_BLOCK_HEADER_BYTES;
    for (int i = 0; i < r->riders; i++) {
        int s = r->slots[i];
        if (s < 0 || s >= HISTORY_SLOTS) continue;
        RiderHistory *h = &g_rider_history[s];
        int pending = h->pending < 0 ? 0 : h->pending > HISTORY_LENGTH ? HISTORY_LENGTH : h->pending;
        // Oldest pending state first, so each rider's entries rise in tick order.
        for (int k = pending - 1; k >= held[i]; k--) {
            int e = (h->head - k + HISTORY_LENGTH) % HISTORY_LENGTH;
            at[0] = (uint8_t)i;
            put32(at + 1, (uint32_t)h->ticks[e]);
            memcpy(at + 5, h->records[e], STATE_RECORD_BYTES);
            at += DEMO_ENTRY_BYTES;
        }
        // Only the held states stay pending for the next block.
        h->pending = held[i];
    }
    if (write_block(block, DEMO_BLOCK_HEADER_BYTES + size)) r->last_size = size;
}

void demo_record_text(int32_t tick, const char *text) {
    DemoRecorder *r = &g_demo_recorder;
    if (!r->out || !text) return;
    uint8_t block[DEMO_BLOCK_HEADER_BYTES + DEMO_TEXT_MAX];
    // At most DEMO_TEXT_MAX bytes are stored, without a terminator; the header's size gives the
    // length.
    uint32_t size = (uint32_t)strnlen(text, DEMO_TEXT_MAX);
    put32(block, size ^ r->last_size);
    put32(block + 4, (uint32_t)tick);
    block[8] = DEMO_BLOCK_TEXT;
    memcpy(block + DEMO_BLOCK_HEADER_BYTES, text, size);
    if (write_block(block, DEMO_BLOCK_HEADER_BYTES + size)) r->last_size = size;
}

void demo_record_stop() {
    DemoRecorder *r = &g_demo_recorder;
    if (!r->out) return;
    // A VFS file is closed; a bare stream given to demo_record_start_stream is only flushed and
    // stays its caller's.
    if (r->stream) vfs_close(r->stream);
    else fflush(r->out);
    r->out = nullptr;
    r->stream = nullptr;
    // Only a file recording with a chosen save name is renamed; save_name + 1 drops the leading
    // '@' for the message.
    if (r->save_name[0] && r->path[0]) {
        if (vfs_rename(r->path, r->save_name)) console_message("Demo saved as \"%s\"\n", r->save_name + 1);
        else console_message("Can't rename the demo to \"%s\"\n", r->save_name + 1);
    }
    r->save_name[0] = '\0';
}

bool demo_set_save_name(const char *text) {
    DemoRecorder *r = &g_demo_recorder;
    // Leading blanks are skipped, and the name ends at the first blank or line end.
    if (!r->out || strcmp(r->path, k_default_demo) != 0 || !text) return false;
    while (*text == ' ' || *text == '\t') text++;
    size_t n = strcspn(text, " \t\r\n");
    const char *ext = ".qvdemo";
    // The extension is compared without case and added when missing: "race" becomes "race.qvdemo",
    // while "Race.QVDEMO" stays as it is.
    bool has_ext = n >= 7 && strncasecmp(text + n - 7, ext, 7) == 0;
    // The 8 is the 7 characters of "@demos/" plus the terminator.
    if (n == 0 || n + 8 > DEMO_SAVE_NAME_MAX) return false;
    char name[DEMO_SAVE_NAME_MAX];
    snprintf(name, sizeof name, "%.*s%s", (int)n, text, has_ext ? "" : ext);
    // Checked again after the extension is added: "a" becomes "a.qvdemo".
    if (!plain_name(name) || strlen(name) + 8 > DEMO_SAVE_NAME_MAX) return false;
    snprintf(r->save_name, sizeof r->save_name, "@demos/%s", name);
    return true;
}

// --- the text part ------------------------------------------------------------------

bool demo_parse_header(const char *line, DemoHeader *out) {
    // start keeps DEMO_DEFAULT_START_TICK when a header has no fifth number.
    int version = 0, riders = 0, ticks = 0, laps = 0, start = DEMO_DEFAULT_START_TICK;
    if (strncmp(line, "QV", 2) != 0) return false;
    int n = sscanf(line, "QV%d %d %d %d %d", &version, &riders, &ticks, &laps, &start);
    // The version, rider count, ticks and laps are required, and only versions 4 to 6 are read.
    if (n < 4 || version < 4 || version > 6) return false;
    if (riders < 0 || riders > DEMO_RIDERS_MAX || ticks < 0 || laps < 0 || laps > 1000000 || start < 0) return false;
    out->version = version;
    out->riders = riders;
    out->race_ticks = ticks;
    out->laps = laps;
    out->start_tick = start;
    return true;
}

// One line without its end; the rest of an overlong line is dropped. False
// at the end of the file.
static bool read_line(VfsFile *in, char *out, int size) {
    // vfs_gets fills at most size - 1 bytes; when no newline came, the loop discards the rest of
    // the line through its newline or the file's end.
    if (!vfs_gets(in, out, size)) return false;
    size_t n = strlen(out);
    if (n > 0 && out[n - 1] == '\n') {
        out[--n] = '\0';
    } else {
        int c;
        while ((c = vfs_getc(in)) >= 0 && c != '\n') {
        }
    }
    // A trailing CR is dropped, so lines ending in CRLF parse the same.
    if (n > 0 && out[n - 1] == '\r') out[--n] = '\0';
    return true;
}

static bool read_rider(VfsFile *in, int version, DemoRider *r) {
    char line[1100];
    memset(r, 0, sizeof *r);
    // -1 until demo_give_slot assigns a slot; states of riders without a slot are skipped.
    r->slot = -1;
    if (!read_line(in, line, sizeof line)) return false;
    const char *field = line;
    char *targets[5] = {r->model, r->rider_texture, r->bike_texture, r->wheel_texture, r->helmet_texture};
    // Up to five pipe-separated fields; missing ones stay empty. The model is copied as written,
    // while the textures pass texture_field.
    for (int k = 0; k < 5; k++) {
        int length = (int)strcspn(field, "|");
        if (k == 0) copy_field(r->model, DEMO_TEXT_BYTES, field, length);
        else texture_field(targets[k], DEMO_TEXT_BYTES, field, length);
        if (!field[length]) break;
        field += length + 1;
    }
    if (!r->model[0] || !plain_name(r->model)) return false;
    if (!read_line(in, line, sizeof line)) return false;
    // The number keeps at most 3 characters.
    copy_field(r->number, DEMO_NUMBER_BYTES, line, 3);
    // Versions 4 and 5 have neither the name line nor the empty line.
    if (version < 6) return true;
    if (!read_line(in, line, sizeof line)) return false;
    copy_field(r->name, DEMO_TEXT_BYTES, line, DEMO_TEXT_BYTES);
    // A version 6 rider must end with an empty line, or the whole header fails.
    return read_line(in, line, sizeof line) && line[0] == '\0';
}

// --- playing -------------------------------------------------------------------------

bool demo_playing() { return g_demo_player.in != nullptr; }

void demo_close() {
    DemoPlayer *p = &g_demo_player;
    if (p->in) vfs_close(p->in);
    // Zeroing also clears ended, riders_given and the mark counts for the next demo.
    free(p->marks);
    memset(p, 0, sizeof *p);
}

bool demo_open_stream(VfsFile *in, const char *name) {
    // Any earlier playback is closed first, even when this open then fails.
    demo_close();
    if (!in) return false;
    DemoPlayer *p = &g_demo_player;
    char line[1100];
    bool ok = read_line(in, line, sizeof line) && demo_parse_header(line, &p->header);
    if (ok && read_line(in, line, sizeof line)) {
        copy_field(p->header.track, DEMO_TEXT_BYTES, line, DEMO_TEXT_BYTES);
        // The track must be a plain name that fit without being cut.
        ok = plain_name(p->header.track) && strlen(line) < DEMO_TEXT_BYTES;
    } else {
        ok = false;
    }
    for (int i = 0; ok && i < p->header.riders; i++) ok = read_rider(in, p->header.version, &p->riders[i]);
    if (!ok) {
        console_message("Can't play the demo \"%s\": its header does not parse\n", name ? name : "");
        vfs_close(in);
        memset(p, 0, sizeof *p);
        return false;
    }
    p->in = in;
    // The body begins right after the text part; a byte pushed back by the line reader is read but
    // not consumed, hence the minus one.
    p->body_start = in->position - (in->pushback >= 0 ? 1 : 0);
    p->next_block = p->body_start;
    p->last_size = 0;
    // Version 6 starts reading at once (tick 1 is within any read-ahead); -1 lets play_records
    // start at the current tick on its first call.
    p->next_read_tick = p->header.version == 6 ? 1 : -1;
    p->first_tick = -1;
    p->offset = 0;
    return true;
}

bool demo_open(const char *name) {
    if (!name || !name[0]) return false;
    VfsFile *in = vfs_open(name, "rb");
    if (!in) {
        demo_close();
        console_message("Can't open the demo \"%s\"\n", name);
        return false;
    }
    return demo_open_stream(in, name);
}

const DemoRider *demo_give_slot(int slot) {
    DemoPlayer *p = &g_demo_player;
    // Slots are given to the file's riders in file order, one per call; once all are given the
    // result is null.
    if (!p->in || p->riders_given >= p->header.riders || slot < 0 || slot >= HISTORY_SLOTS) return nullptr;
    DemoRider *r = &p->riders[p->riders_given++];
    r->slot = slot;
    return r;
}

// Positions the stream at byte position; false when it cannot get there.
static bool stream_at(VfsFile *in, uint32_t position) {
    // The seek is skipped only when the stream is already there with no pushed-back byte.
    uint32_t now = in->position - (in->pushback >= 0 ? 1 : 0);
    if (now == position && in->pushback < 0) return true;
    return vfs_seek(in, position);
}

bool demo_read_block(VfsFile *in, uint32_t position, uint32_t previous_size, DemoBlockInfo *out) {
    uint8_t head[DEMO_BLOCK_HEADER_BYTES];
    if (!stream_at(in, position) || vfs_read(in, head, sizeof head) != sizeof head) return false;
    out->position = position;
    out->size = get32(head) ^ previous_size;
    out->tick = (int32_t)get32(head + 4);
    out->type = head[8];
    return true;
}

static void mark_block(DemoPlayer *p, const DemoBlockInfo *b, uint32_t previous_size) {
    // Marks stay in ascending position, so rereading after a seek adds no duplicates and the
    // binary search in demo_play_seek can work on them.
    if (p->mark_count > 0 && p->marks[p->mark_count - 1].position >= b->position) return;
    if (p->mark_count == p->mark_capacity) {
        // Capacity doubles, starting at 1024 marks.
        int capacity = p->mark_capacity ? p->mark_capacity * 2 : 1024;
        DemoBlockMark *grown = (DemoBlockMark *)realloc(p->marks, sizeof *grown * (size_t)capacity);
        if (!grown) return;   // the seek then starts further back
        p->marks = grown;
        p->mark_capacity = capacity;
    }
    p->marks[p->mark_count++] = DemoBlockMark{b->position, previous_size, b->tick};
}

static void show_text(VfsFile *in, uint32_t size) {
    char text[DEMO_TEXT_MAX + 1];
    // Longer texts show only their first DEMO_TEXT_MAX bytes; play_blocks then moves past the
    // whole block by its size.
    uint32_t n = size < (uint32_t)DEMO_TEXT_MAX ? size : (uint32_t)DEMO_TEXT_MAX;
    n = (uint32_t)vfs_read(in, text, n);
    for (uint32_t i = 0; i < n; i++) {
        if ((unsigned char)text[i] < 32) text[i] = ' ';
    }
    text[n] = '\0';
    console_message("%s\n", text);
}

// The entries of a type 1 block into the slots' rings. False on a short read.
static bool read_states(DemoPlayer *p, uint32_t size) {
    uint8_t entry[DEMO_ENTRY_BYTES];
    for (uint32_t at = 0; at < size; at += DEMO_ENTRY_BYTES) {
        if (vfs_read(p->in, entry, sizeof entry) != sizeof entry) return false;
        int rider = entry[0];
        // Entries for an unknown rider index or a rider without a slot are read and dropped.
        if (rider >= p->header.riders || p->riders[rider].slot < 0) continue;
        // The stored tick is sign-extended and shifted by the time-trial offset.
        int64_t tick = (int64_t)(int32_t)get32(entry + 1) + p->offset;
        add_state_to_history(p->riders[rider].slot, entry + 5, tick);
    }
    return true;
}

static void end_playback(DemoPlayer *p, const char *why) {
    // The message appears only once; ended stops demo_play_tick until a seek.
    if (!p->ended) console_message("Demo %s at byte %u; playback ends\n", why, (unsigned)p->next_block);
    p->ended = true;
}

static void play_blocks(DemoPlayer *p, int32_t *now, bool time_trial) {
    // At most DEMO_BLOCKS_PER_TICK blocks per call, and only while the last block read is no more
    // than DEMO_READ_AHEAD ticks past now.
    for (int n = 0; n < DEMO_BLOCKS_PER_TICK && p->next_read_tick <= (int64_t)*now + DEMO_READ_AHEAD; n++) {
        DemoBlockInfo b;
        // Nothing has advanced, so the next call reads the same header again.
        if (!demo_read_block(p->in, p->next_block, p->last_size, &b)) return;   // a truncated block: try later
        // A size no recorder writes, or a tick before the race began or past
        // any race, is damage.
        if (b.size > DEMO_BLOCK_MAX || b.size > UINT32_MAX - DEMO_BLOCK_HEADER_BYTES - p->next_block || b.tick < 0 ||
            b.tick > DEMO_TICK_MAX) {
            end_playback(p, "damaged");
            return;
        }
        // Marked before its content is read, with the size needed to decode its header again.
        mark_block(p, &b, p->last_size);
        if (b.type == DEMO_BLOCK_STATES && b.size % DEMO_ENTRY_BYTES == 0) {
            // The first state block sets the clock. In a time trial the recording is shifted
            // instead: now 500 and block tick 16 give offset 484, so tick 16 plays at 500.
            if (p->first_tick < 0) {
                p->first_tick = b.tick;
                if (time_trial) p->offset = *now - b.tick;
                else *now = b.tick;
            }
            // A short read leaves next_block unchanged, so the whole block is read again later.
            if (!read_states(p, b.size)) return;
        } else if (b.type == DEMO_BLOCK_TEXT) {
            // Any other type, or a state block whose size is not a whole number of entries, is
            // passed over by its size.
            show_text(p->in, b.size);
        }
        p->last_size = b.size;
        p->next_block += DEMO_BLOCK_HEADER_BYTES + b.size;
        p->next_read_tick = (int64_t)b.tick + p->offset;
    }
}

// Versions 4 and 5: one record per rider per tick from the tick playing starts.
static void play_records(DemoPlayer *p, int32_t now) {
    // Fixed per-tick records let demo_play_seek compute any tick's byte position.
    int bytes = p->header.version == 4 ? STATE_RECORD_V4_BYTES : STATE_RECORD_BYTES;
    if (p->next_read_tick < 0) {
        p->next_read_tick = now;
        p->first_tick = now;
    }
    uint32_t tick_bytes = (uint32_t)(bytes * p->header.riders);
    if (tick_bytes == 0) return;
    // Reads up to DEMO_OLD_READ_AHEAD ticks ahead of now, one tick of all riders per loop.
    while (p->next_read_tick <= (int64_t)now + DEMO_OLD_READ_AHEAD) {
        if (p->next_block > UINT32_MAX - tick_bytes || !stream_at(p->in, p->next_block)) {
            end_playback(p, "ends");
            return;
        }
        uint8_t records[DEMO_RIDERS_MAX][STATE_RECORD_BYTES];
        // Zeroed so the shorter version 4 records leave the rest of each record zero.
        memset(records, 0, sizeof records);
        for (int i = 0; i < p->header.riders; i++) {
            // A short read returns without advancing; the same tick is read again on the next
            // call.
            if (vfs_read(p->in, records[i], (size_t)bytes) != (size_t)bytes) return;
        }
        for (int i = 0; i < p->header.riders; i++) {
            if (p->riders[i].slot >= 0) add_state_to_history(p->riders[i].slot, records[i], p->next_read_tick);
        }
        p->next_read_tick++;
        p->next_block += tick_bytes;
    }
}

void demo_play_tick(int32_t *now, bool time_trial) {
    DemoPlayer *p = &g_demo_player;
    if (!p->in || p->ended || !now) return;
    if (p->header.version == 6) play_blocks(p, now, time_trial);
    else play_records(p, *now);
}

bool demo_play_seek(int32_t c) {
    DemoPlayer *p = &g_demo_player;
    if (!p->in) return false;
    if (c < 0) c = 0;
    if (p->header.version != 6) {
        int bytes = p->header.version == 4 ? STATE_RECORD_V4_BYTES : STATE_RECORD_BYTES;
        int64_t from = p->first_tick < 0 ? 0 : p->first_tick;
        // From tick 100 to c 150, with 200-byte records and 4 riders, this is 50 × 800 = 40000
        // bytes past the body's start.
        int64_t position = p->body_start + (c > from ? c - from : 0) * (int64_t)bytes * p->header.riders;
        if (position > UINT32_MAX) return false;
        p->next_block = (uint32_t)position;
        p->next_read_tick = c > from ? c : from;
        p->ended = false;
        return true;
    }
    // The last block read at or before c - 64; the start when there is none.
    int64_t want = (int64_t)c - DEMO_READ_AHEAD;
    // With marks at ticks 0, 16 and 32 (offset 0) and want 20, lo ends at 2 and reading resumes at
    // the tick 16 block.
    int lo = 0, hi = p->mark_count;   // marks[0..lo) hold ticks <= want
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if ((int64_t)p->marks[mid].tick + p->offset <= want) lo = mid + 1;
        else hi = mid;
    }
    if (lo > 0) {
        p->next_block = p->marks[lo - 1].position;
        // The stored previous size lets that block's XORed size decode correctly.
        p->last_size = p->marks[lo - 1].previous_size;
    } else {
        p->next_block = p->body_start;
        p->last_size = 0;
    }
    // play_blocks then reads onward from the mark until it passes c plus the read-ahead.
    p->next_read_tick = c;
    p->ended = false;
    return true;
}
