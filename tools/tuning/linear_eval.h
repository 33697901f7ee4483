// The evaluation of a position as a fixed part plus a linear sum over the in-place table cells.
#pragma once
#include <cstdint>
#include <vector>

#include "board/position.h"
#include "eval/params.h"

// Number of (mg, eg) cells in the parameter vector's numbering (pair = word / 2).
constexpr int PARAM_PAIRS = PARAM_VECTOR_SIZE / 2;

struct CellCount {
  uint16_t pair;  // the cell's mg word / 2 in the parameter vector
  int16_t count;  // net number of reads, White's view (+1 per White-side read, -1 per Black)
};

// White's view: evaluation = fixed + sum over cells of count x (mg x (1024 - weight) + eg x
// weight) / 1024, up to the taper's rounding (less than one unit).
struct LinearEval {
  double fixed;    // everything the in-place tables do not make, tapered
  int32_t weight;  // end-game weight of the taper, 0..1024
  std::vector<CellCount> cells;  // sorted by pair, zero counts dropped
  bool exact;      // false when the pawn term was clamped or the trace overflowed
};

// Traces pos as a search from it would evaluate it (evaluation prepared for pos as a root:
// pawn table by the kings' wings), with the in-place tables the evaluation uses now.
LinearEval TraceLinearEval(Position& pos);

// The White-view evaluation the model gives when the in-place cells take the values of vector
// (a parameter vector laid out as the built-in one).
double PredictWhite(const LinearEval& e, const int16_t* vector);
