// The static evaluation of a search node: the network's, brought up to date from the thread's
// accumulator stack, or the hand-written one. With the network off nothing here touches the stack.
#pragma once
#include <cstdint>

#include "board/makemove.h"
#include "eval/evaluate.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"
#include "search/threaddata.h"

// A thread starts searching at ply (the root) with td.pos.
inline void StartNodeEvaluation(ThreadData& td, int ply) {
  if (nnue::use_nnue) nnue::StartAccumulators(*td.accumulators, td.pos, ply);
}

// The move into ply has just been made on td.pos.
inline void RecordMoveForEvaluation(ThreadData& td, int ply, const UndoRecord& undo) {
  if (nnue::use_nnue) nnue::RecordMove(*td.accumulators, ply, td.pos, undo);
}

// A null move into ply has just been made.
inline void RecordNullMoveForEvaluation(ThreadData& td, int ply) {
  if (nnue::use_nnue) nnue::RecordNullMove(*td.accumulators, ply);
}

inline int32_t NodeEvaluation(ThreadData& td, int ply) {
  return nnue::use_nnue ? nnue::EvaluateNetwork(nnue::ActiveNet, *td.accumulators, td.pos, ply)
                        : StaticEvaluation(td.pos);
}
