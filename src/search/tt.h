// Transposition table and the engine memory block it shares with the pawn hash, the evaluation
// cache, the material table and the attack pool.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "platform/hints.h"
#include "platform/shared_slots.h"

struct TTProbeResult {
  int32_t lower;
  int32_t upper;
  Move move;
  uint8_t depth;
};

// Slots: one 64-bit word each, four to a 32-byte bucket; read and written with relaxed atomics.
extern uint64_t* TranspositionTable;
extern uint64_t tt_bucket_mask;
extern uint32_t tt_size_log2;       // requested size exponent (Hash option)
extern uint32_t tt_current_log2;    // exponent of the tables that exist, 0 before the first resize
extern std::atomic<uint32_t> tt_generation;
extern bool large_pages;

// The deepest depth a slot holds (six bits): results stored with it, such as mates found at a
// node, are used at every depth.
constexpr int TT_MAX_DEPTH = 63;

uint32_t HashSizeLog2(uint32_t value);
void TTResize();
void TTClear();
int TTProbe(int required_depth, const Position& pos, TTProbeResult& result, int ply);
void TTStore(int alpha, int beta, int score, Move move, int depth, const Position& pos, int ply);
int TTHashfull();

inline void TTPrefetch(uint64_t key) { Prefetch(TranspositionTable + (key & tt_bucket_mask) * 4); }
