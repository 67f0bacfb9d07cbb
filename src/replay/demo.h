// Demo files: a race kept as rider state records with their ticks, to be
// watched again, raced against, or ridden against as the time-trial ghost.
//
// A demo is a text part (the "QV06" header line, the track directory, four
// lines per rider) and then blocks: {payload size XOR the previous block's
// payload size, tick, type, payload}, little-endian. Type 1 carries 44-byte
// entries {rider index, tick, 39-byte record}, type 2 one text line. The
// XOR-linked sizes let a reader walk the blocks backwards. Versions 4 and 5
// (read only) hold one record per rider per tick with no framing.
//
// Owns: g_demo_recorder (from demo_record_start to demo_record_stop) and
// g_demo_player (from demo_open to demo_close), each with its open file.
// Never: writes a block partly (a failed write is cut off again and ends the
// recording); allocates what a block's size field asks for; stores a record
// for a rider the header does not list, or in a slot no rider was given; names
// a file outside the home directory from anything a demo or a save name holds.
#pragma once

#include <cstdint>
#include <cstdio>

#include "replay/history.h"

struct VfsFile;

enum {
    DEMO_VERSION = 6,
    DEMO_RIDERS_MAX = HISTORY_SLOTS,
    DEMO_TEXT_BYTES = 64,           // model, name, textures, track: cut to fit
    DEMO_NUMBER_BYTES = 4,          // three characters
    DEMO_ENTRY_BYTES = 44,          // rider index, tick, record
    DEMO_BLOCK_HEADER_BYTES = 9,
    DEMO_BLOCK_MAX = DEMO_RIDERS_MAX * HISTORY_LENGTH * DEMO_ENTRY_BYTES,   // the most a recorder writes
    DEMO_READ_AHEAD = 64,           // ticks read ahead of the race
    DEMO_BLOCKS_PER_TICK = 128,
    DEMO_OLD_READ_AHEAD = 8,        // versions 4 and 5
    DEMO_TEXT_MAX = 1023,           // characters of a text block shown
    DEMO_BACKUPS_MAX = 100,
    DEMO_SAVE_NAME_MAX = 1024,
    DEMO_DEFAULT_START_TICK = 1792, // 14 s: the start of a header without one
    DEMO_TICK_MAX = 1 << 30,        // 97 days: past it a block tick is damage, and the clock it sets has room to run
};

enum DemoBlockType { DEMO_BLOCK_STATES = 1, DEMO_BLOCK_TEXT = 2 };

// One rider of a demo: what the header says of it, and its slot.
struct DemoRider {
    char model[DEMO_TEXT_BYTES];
    char rider_texture[DEMO_TEXT_BYTES], bike_texture[DEMO_TEXT_BYTES];
    char wheel_texture[DEMO_TEXT_BYTES], helmet_texture[DEMO_TEXT_BYTES];   // "@" names or empty
    char number[DEMO_NUMBER_BYTES];
    char name[DEMO_TEXT_BYTES];
    int slot;                       // recorded from, or played into; -1 none
};

// The header's numbers and the track line.
struct DemoHeader {
    int version;
    int riders;
    int32_t race_ticks;             // 0: a lap race
    int laps;
    int32_t start_tick;
    char track[DEMO_TEXT_BYTES];
};

struct DemoRecorder {
    FILE *out;                      // none when not recording
    VfsFile *stream;                // the file out belongs to (none for a caller's stream)
    uint32_t last_size;             // payload size of the last block written
    int riders;
    int slots[DEMO_RIDERS_MAX];     // the recorded riders' slots, in slot order
    char path[DEMO_SAVE_NAME_MAX];  // the file being written ("@" name)
    char save_name[DEMO_SAVE_NAME_MAX];   // "@demos/..." to rename to at the stop; empty none
    int64_t blocks, bytes;          // written so far
};

// Where each block read so far starts: the seek of a rewind needs no
// re-reading of the file.
struct DemoBlockMark {
    uint32_t position;
    uint32_t previous_size;         // payload size of the block before it (its XOR key)
    int32_t tick;
};

struct DemoPlayer {
    VfsFile *in;                    // none when not playing
    DemoHeader header;
    DemoRider riders[DEMO_RIDERS_MAX];
    int riders_given;               // riders handed a slot so far (in order)
    uint32_t body_start;            // end of the text part
    uint32_t next_block;            // byte position of the next block (version 6)
    uint32_t last_size;
    int64_t next_read_tick;         // version 6: last block's tick + offset; 4, 5: the next tick; -1 not started
    int32_t first_tick;             // tick of the first block; -1 before it
    int32_t offset;                 // 0, or the ghost's shift in time trial
    bool ended;                     // the file ran out or broke: nothing more to read
    DemoBlockMark *marks;           // every block read, in file order
    int mark_count, mark_capacity;
};

extern DemoRecorder g_demo_recorder;   // whole process; open between demo_record_start and demo_record_stop
extern DemoPlayer g_demo_player;       // whole process; open between demo_open and demo_close

// --- recording ----------------------------------------------------------------

// "@demos/default.qvdemo" and its backups: with k = clamp(backups, 0, 100)
// default(k-2) .. default00 move up one number, then default becomes default00.
void demo_rotate_backups(int backups);
// Opens path ("@" name or path) for writing and writes the text part of the
// riders (their slot fields say which slots to record). False, with recording
// off and a console message, when the file cannot be written.
bool demo_record_start(const char *path, const DemoHeader *header, const DemoRider *riders, int count);
// The same over a stream the caller owns (tests, tools); the stop leaves it open.
bool demo_record_start_stream(FILE *out, const DemoHeader *header, const DemoRider *riders, int count);
// The block of a tick: unless forced only at every sixteenth tick; the
// recorded slots' pending history entries, oldest first. A write that fails
// ends the recording with one console message; the blocks before it stay whole.
void demo_record_tick(int32_t tick, bool forced);
// A type 2 block with one text line (server and chat text).
void demo_record_text(int32_t tick, const char *text);
// Closes the file; a pending save name renames it.
void demo_record_stop();
bool demo_recording();
// The name the recording is saved under at its stop ("namedemo"): the first
// word of text with ".qvdemo" added when missing. False (nothing changes)
// when not recording, or for a name that is empty, too long or not a plain
// file name.
bool demo_set_save_name(const char *text);

// --- playing ------------------------------------------------------------------

// Opens name and reads its text part. False, with a console message and
// nothing open, when it cannot be read or its header or rider lines do not
// parse.
bool demo_open(const char *name);
// The same over an open stream, which the player then owns (closed on failure).
bool demo_open_stream(VfsFile *in, const char *name);
bool demo_playing();
// The next rider of the demo for an empty slot, or none when every rider
// has one.
const DemoRider *demo_give_slot(int slot);
// Reads ahead for tick *now, filling the history rings of the riders' slots.
// The first block of a version-6 demo moves *now to its tick, or in time
// trial shifts the demo to start at *now instead.
void demo_play_tick(int32_t *now, bool time_trial);
// Makes tick c the next one read: version 6 restarts at the last block at
// or before c - 64 (from the marks of the blocks read), versions 4 and 5 at
// c's records. False when nothing is playing.
bool demo_play_seek(int32_t c);
void demo_close();

// --- reading a file through ------------------------------------------------------

// One block as the walk meets it.
struct DemoBlockInfo {
    uint32_t position;
    uint32_t size;
    int32_t tick;
    int type;
};

// Parses a header line ("QV%d %d %d %d %d"): false for versions other than
// 4, 5 and 6, fewer than three numbers after the version, or numbers out of
// range.
bool demo_parse_header(const char *line, DemoHeader *out);
// Reads the next block header at *position with the previous size; false at
// the end of the file or a short read. The payload is not read.
bool demo_read_block(VfsFile *in, uint32_t position, uint32_t previous_size, DemoBlockInfo *out);
