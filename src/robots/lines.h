// Riding lines: the trails riders leave, offered segment by segment (the
// stretch between two switch points) to a store of up to 45 candidate lines
// per segment, with the times they were ridden in and how robots fared on
// them; the file they are kept in per track and skill ("ct03"); and the
// costs, chains and lap plan the auto pilot chooses lines by.
//
// Owns: g_lines (every line's points, the lap plan) from lines_reset_store
// to lines_free; the recording buffers of each bike (grown here, freed with
// the bike).
// Never: records a rider the auto pilot drives; lets a file's counts or
// numbers make it read past what it allocated or allocate without bound.
#pragma once

#include <cstdint>

#include "bike/bike.h"

struct GateProgress;
struct VfsFile;

enum {
    LINE_SLOTS = 45,                 // lines a segment keeps
    LINE_NO_TIME = 1000000,          // ticks: an empty slot's times, a minimum never set
    LINE_UNTESTED = 1000000,         // line_cost of a line not tested enough
    LINE_NO_CHAIN = 100000000,       // line_chain: no chain
    LINE_MODES = 4,                  // cost modes 0..2 of the racers, 3 of the test rider
    LINE_PLAN_MODES = 3,
    LINE_MAX_POINTS = 1 << 20,       // points one line may hold in a file
    LINE_SEGMENTS_MAX = 512,         // segments a store may have (two lists of at most 256 entries)
};

enum LineSkill { LINE_SKILL_NOVICE = 0, LINE_SKILL_AMATEUR = 1, LINE_SKILL_EXPERT = 2, LINE_SKILLS = 3 };

// One slot of a segment's store.
struct RidingLine {
    LinePoint *points;               // owned; none when the slot is empty
    int32_t point_count;             // 0: empty
    int32_t segment_time;            // ticks of the ride that recorded it
    int32_t two_segment_time;        // ticks of that ride over this segment and the next
    int32_t follow_count;            // robot rides credited
    int32_t min_segment_time, min_two_segment_time;
    int32_t segment_time_sum, two_segment_time_sum;
    int32_t failure_count;           // robot rides blamed
    int32_t last_picked;             // tick the auto pilot last picked it; -1000000 after a reset
    int32_t id;                      // >= 1; 0 none
};

// The store: first_segments (Fs) segments of the first lap, then
// normal_segments (Ls) of every later lap, LINE_SLOTS slots each.
struct LineStore {
    RidingLine *slots;               // (Fs + Ls) x LINE_SLOTS; none without timing
    int first_segments, normal_segments;
    int32_t next_id;                 // the id counter: the last id given
    int32_t *plan[LINE_PLAN_MODES];  // per cost mode, Fs + Ls ids of the cheapest lap's lines (0 none)
    int loaded_skill;                // -1 before the first load
    bool learning;                   // "--learn": lines_save writes the file
    bool read_short;                 // the file loaded had lines that could not be read: its
                                     // next save keeps the old file as its "~" backup
};
extern LineStore g_lines;   // sized by the gate table's load, emptied by lines_free

// The hooks of the timing gates and the rider that the lines answer.
void lines_install();

// --- the store ------------------------------------------------------------------

// Sizes the store to the gate table's switch points and empties it; the id
// counter back to 0 (a gate table was read).
void lines_reset_store();
void lines_clear();                  // every slot empty
void lines_free();                   // the store and the plan (track unload)
int lines_segment_count();           // Fs + Ls; 0 without a store
// The store index of segment number k (k grows without end over a race).
int line_store_index(int k);
// The 45 slots of store index e; none when e is outside the store.
RidingLine *line_segment(int e);
void line_empty(RidingLine *line);   // frees the points, every field as an empty slot's
// A rider's segment number: the switch-point positions before progress.
int line_segment_number(int progress);
// Every slot's last picked time back to -1000000 (a race reset).
void lines_forget_picks();

// --- bookkeeping at the timing gates (installed into g_gate_hooks) ------------------

void line_record_tick(BikeState *bike, GateProgress *rider, int32_t tick);
void line_canceled_mark(BikeState *bike, const GateProgress *rider);
void line_switch_passage(BikeState *bike, const GateProgress *rider, int position, int scan_offset);
void line_finish_slowdown(BikeState *bike);
// Blame and credit a line id of segment number k (0 does nothing).
void line_blame(int k, int32_t id);
void line_credit(int k, int32_t id, int32_t segment_time, int32_t two_segment_time);
// Empties a bike's two recording buffers and their canceled bits.
void line_buffers_clear(BikeState *bike);

// --- scores and costs -----------------------------------------------------------

int32_t line_score(const RidingLine *line);
// The slot of store index e to give up; -1 for none.
int line_evict_pick(int e);
int32_t line_cost(const RidingLine *line, int mode);
// Whether line b (of the next segment) can follow line a.
bool line_connects(const RidingLine *a, const RidingLine *b);
// The centre and radius of the circle through the last three points of
// points (horizontal plane); a far centre for a straight end.
void line_end_circle(const LinePoint *points, int count, double centre[2], double *radius);

// The cheapest chains over count segments from segment number first in
// mode: m[j][i] is the cheapest cost of a chain that starts with line j and
// can go on with line i of segment first + count; back (count - 1 tables,
// none allowed when count is 1) gets for each later segment n, start j and
// end i the line k of n chosen (LINE_SLOTS: none).
void line_chain(int first, int count, int mode, int32_t m[LINE_SLOTS][LINE_SLOTS], uint8_t *back);
// Fills the lap plan of cost modes 0 to 2.
void lines_plan();
// Frees two slots of each crowded first-lap segment (44 or more lines).
void lines_prune();

// --- the file -------------------------------------------------------------------

const char *line_skill_file(int skill);   // "lines_novice", "lines_amateur", "lines_expert"
// Reads a "ct03" stream into the store (the store keeps what was read);
// false when the header or its segment count is wrong.
bool lines_read(VfsFile *f);
// Writes the store in the file's format; false when a write fails.
bool lines_write(VfsFile *f);
// The skill's file of the loaded track into the store, then prune and plan.
void lines_load(int skill);
// With learning on, the loaded skill's file written through a temporary
// file (the old one stays when the write fails).
void lines_save();

// --- the realignment -------------------------------------------------------------

// The point a fallen rider turns towards; false when there is none.
bool line_target_point(const BikeState *bike, const GateProgress *rider, float out[3]);
