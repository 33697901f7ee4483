// Transposition table and the engine memory block it shares with the pawn hash, the evaluation
// cache, the material table and the attack pool.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "platform/hints.h"
#include "platform/shared_slots.h"

// Bounds of a stored score. An entry with TT_BOUND_NONE carries only the static evaluation.
constexpr int TT_BOUND_NONE = 0;
constexpr int TT_BOUND_LOWER = 1;
constexpr int TT_BOUND_UPPER = 2;
constexpr int TT_BOUND_EXACT = 3;

// Static evaluation of an entry that holds none (in check, or stored without one).
constexpr int TT_NO_EVAL = -32768;

struct TTProbeResult {
  int32_t lower;  // bounds usable at the required depth; -20000 and 20000 when none
  int32_t upper;
  Move move;
  uint8_t depth;
  uint8_t bound;  // bound of score, whatever its depth
  int32_t score;  // stored score seen from this node (mate distances adjusted)
  int32_t eval;   // stored static evaluation, TT_NO_EVAL when none
};

// Entries: two 64-bit words each (key xor salt xor data, data), four to a 64-byte bucket; read
// and written with relaxed atomics.
extern uint64_t* TranspositionTable;
extern uint64_t tt_bucket_mask;
extern uint32_t tt_size_log2;       // requested size exponent in 8-byte words (Hash option)
extern uint32_t tt_current_log2;    // exponent of the tables that exist, 0 before the first resize
extern std::atomic<uint32_t> tt_generation;
extern std::atomic<uint32_t> tt_epoch;       // advanced by TTClear, 0 after TTWipe
extern std::atomic<uint64_t> tt_key_salt;    // mixed into every entry's check word
extern bool large_pages;

constexpr int TT_ENTRIES_PER_BUCKET = 4;
constexpr int TT_BUCKET_WORDS = 2 * TT_ENTRIES_PER_BUCKET;

// The deepest depth an entry holds: results stored with it, such as mates found at a node, are
// used at every depth.
constexpr int TT_MAX_DEPTH = 63;

uint32_t HashSizeLog2(uint32_t value);
// Brings the table to the size tt_size_log2 asks for: a new size is allocated and every page
// of it made present before this returns, so that no search waits for the system's pages.
void TTResize();
// Forgets every entry at once, whatever the size: a new epoch, whose salt is mixed into the
// check word of every entry stored from now on, so that no entry stored before can match a
// position again; the replacement takes them for empty slots.
void TTClear();
// Zeroes the whole table on several threads and starts the epochs over: the table is as a
// freshly started engine has it.
void TTWipe();
int TTProbe(int required_depth, const Position& pos, TTProbeResult& result, int ply);
void TTStore(int alpha, int beta, int score, Move move, int depth, const Position& pos, int ply,
             int eval = TT_NO_EVAL);
int TTHashfull();

inline uint64_t* TTBucket(uint64_t key) { return TranspositionTable + (key & tt_bucket_mask) * TT_BUCKET_WORDS; }
inline void TTPrefetch(uint64_t key) { Prefetch(TTBucket(key)); }
