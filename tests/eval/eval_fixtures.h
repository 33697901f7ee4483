// Helpers shared by the evaluation tests: FEN set-up, a fresh evaluation and random-game positions.
#pragma once
#include <cstdint>
#include <vector>

#include "board/position.h"
#include "eval/eval_trace.h"
#include "eval/kingsafety.h"
#include "eval/params.h"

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

// Loads that vector for its own lifetime and the built-in one again at its end, emptying the
// evaluation cache and the pawn hash each time. The piece-square and material tables come from
// the words ahead of the tables alone, which this vector keeps, so they stay as they are.
struct WithoutLearnedCells {
  WithoutLearnedCells();
  ~WithoutLearnedCells();
  bool loaded = false;
};

// The original hand-set attacker scale (tests/eval/listed_attacker_scale.inc), one entry for
// each of AttackerScaleTable.
extern const int32_t ListedAttackerScale[];

// The values the formula tests were worked out with, for its own lifetime: the vector of
// WithoutLearnedCells with the words ahead of the tables set to the hand-set ones the generator
// lists (tests/eval/listed_words.inc), the piece-square and material tables built from it and
// the listed attacker scale. At its end come back the built-in vector with its tables, the
// piece-square table as found (kings' wings as chosen then) and the scale as found. The
// evaluation cache and the pawn hash are emptied at both ends; the kept piece-pawn sums follow
// the epoch each load advances. Positions set up earlier carry incremental sums of the earlier
// tables (RootEvaluation recomputes them). The transposition table is left alone: no search.
struct WithListedValues {
  WithListedValues();
  ~WithListedValues();
  bool loaded = false;
  PsqEntry psq_before[12][64];
  int32_t scale_before[ATTACKER_SCALE_ENTRIES];
};

// Sum of the trace's term groups (mg, eg, direct) from White's view.
TermScore TraceTotal(const EvalTrace& trace);
// The tapered score those sums give from the side to move's view.
int32_t TaperedScore(const TermScore& white_view, int side, int phase);

// Positions from seeded random games played with the engine's own move generator, each with
// at most one queen and two of each other piece kind per side. Games lean towards captures so
// that end games appear.
std::vector<Position> RandomGamePositions(uint32_t seed, int count);
