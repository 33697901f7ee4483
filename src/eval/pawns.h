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
