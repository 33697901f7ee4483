// Pawn-structure evaluation with its hash table.
#pragma once
#include <cstdint>

#include "board/position.h"

constexpr uint32_t PAWN_HASH_ENTRIES = 1u << 19;
extern uint64_t* PawnHashTable;  // lives in the engine memory block

struct PawnScore {
  int32_t mg;
  int32_t eg;
};

// (mg, eg) of the pawn structure from White's view; reads and fills PawnHashTable.
PawnScore EvaluatePawns(const Position& pos);

struct EvalTrace;

// The same computed afresh without the hash probe, booking every pawn-pair read to trace
// (the result is still stored).
PawnScore EvaluatePawnsTraced(const Position& pos, EvalTrace& trace);

// The pair terms of one side's pawns, squares from that side's view (own pawns move up). With
// a trace, each read is booked with the given sign.
PawnScore PawnPairTerms(Bitboard own_pawns, EvalTrace* trace = nullptr, int sign = 1);

inline uint64_t* PawnHashSlot(uint64_t pawn_key) { return PawnHashTable + (pawn_key & (PAWN_HASH_ENTRIES - 1)); }
// Empties the table; only while no search thread runs.
void PawnHashClear();

// Mirrors a set of squares by rank (rank r becomes 7 - r): bit order reversed inside each byte.
inline Bitboard MirrorRanks(Bitboard b) {
  b = ((b >> 1) & 0x5555555555555555ULL) | ((b & 0x5555555555555555ULL) << 1);
  b = ((b >> 2) & 0x3333333333333333ULL) | ((b & 0x3333333333333333ULL) << 2);
  return ((b >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((b & 0x0F0F0F0F0F0F0F0FULL) << 4);
}
