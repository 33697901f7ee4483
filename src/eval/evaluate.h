// Static evaluation with its cache.
#pragma once
#include <cstdint>

#include "board/position.h"

constexpr uint32_t EVAL_CACHE_ENTRIES = 1u << 19;
extern uint64_t* EvalCache;  // lives in the engine memory block

int32_t Evaluate(const Position& pos);
int32_t EvaluateNoQueens(const Position& pos);

// The variant for the material on the board: the general one while either side has a queen.
inline int32_t StaticEvaluation(const Position& pos) {
  return (pos.piece_set[WHITE_QUEEN] | pos.piece_set[BLACK_QUEEN]) ? Evaluate(pos) : EvaluateNoQueens(pos);
}

// Empties the cache; only while no search thread runs.
void EvalCacheClear();
