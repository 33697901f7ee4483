// Helpers shared by the evaluation tests: FEN set-up, a fresh evaluation and random-game positions.
#pragma once
#include <cstdint>
#include <vector>

#include "board/position.h"
#include "eval/eval_trace.h"

// Sets pos from FEN text; false when the reader rejects it.
bool LoadFen(Position& pos, const char* fen);

// Sets pos from the placement and side-to-move fields of FEN text without the reader's
// plausibility limits, so that positions no game reaches (more than eight pawns of a colour,
// piece counts past the material table) can be evaluated. Needs both kings.
bool LoadUncheckedFen(Position& pos, const char* fen);

// The evaluation a search would see at its root: evaluation prepared (cache cleared, pawn
// table chosen, sums recomputed), then the variant chosen by the presence of queens.
int32_t RootEvaluation(Position& pos);
// The same through the traced evaluation.
int32_t RootEvaluationTraced(Position& pos, EvalTrace& trace);

// The built-in parameter vector with every learned cell of the in-place tables (the pairs listed in
// tools/tuning/learned_tables.txt) set back to zero: the values the hand-checked fixtures were
// worked out with (the given example cells only). Empty when the file cannot be read.
std::vector<int16_t> VectorWithoutLearnedCells();

// Loads that vector for its own lifetime and the built-in one again at its end.
struct WithoutLearnedCells {
  WithoutLearnedCells();
  ~WithoutLearnedCells();
  bool loaded = false;
};

// Sum of the trace's term groups (mg, eg, direct) from White's view.
TermScore TraceTotal(const EvalTrace& trace);
// The tapered score those sums give from the side to move's view.
int32_t TaperedScore(const TermScore& white_view, int side, int phase);

// Positions from seeded random games played with the engine's own move generator, each with
// at most one queen and two of each other piece kind per side. Games lean towards captures so
// that end games appear.
std::vector<Position> RandomGamePositions(uint32_t seed, int count);
