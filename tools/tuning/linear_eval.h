// The evaluation of a position as a fixed part plus a linear sum over the words of the parameter
// vector: the in-place table cells and the words ahead of them.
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

// A word ahead of the in-place tables with its factor in the tapered evaluation, White's view.
struct WordCoef {
  uint16_t word;
  float coef;
};

// White's view: evaluation = fixed + sum over cells of count x (mg x (1024 - weight) + eg x
// weight) / 1024 + sum over words of coef x word, up to the taper's rounding (less than one
// unit) and one unit more per rounded term (king safety scaled by the attacker's material).
// A king-safety term, White's view: coef x (curve_default + curve word) x the attacker scale's
// entry, which had the value traced_scale when traced.
struct ScaleTerm {
  uint16_t curve_word;
  uint8_t scale_entry;
  int32_t curve_default;
  int32_t traced_scale;
  float coef;
};

struct LinearEval {
  double fixed;    // everything no word of the vector makes (piece values, defaults), tapered
  int32_t weight;  // end-game weight of the taper, 0..1024
  std::vector<CellCount> cells;  // sorted by pair, zero counts dropped
  std::vector<WordCoef> words;   // words before the in-place tables, sorted, zero factors dropped
  std::vector<ScaleTerm> scale_terms;  // the king-safety products behind the curve words' factors
  int32_t rounded_terms;
  bool exact;      // false when the pawn or material term was clamped or the trace overflowed
};

// Traces pos as a search from it would evaluate it (evaluation prepared for pos as a root:
// pawn table by the kings' wings), with the in-place tables the evaluation uses now.
LinearEval TraceLinearEval(Position& pos);

// The White-view evaluation the model gives when the words take the values of vector (a
// parameter vector laid out as the built-in one).
double PredictWhite(const LinearEval& e, const int16_t* vector);
// The same with the attacker scale's entries taken from scale (ATTACKER_SCALE_ENTRIES values)
// instead of the traced ones: the king-safety terms as products of curve word and scale entry.
double PredictWhiteWithScale(const LinearEval& e, const int16_t* vector, const int32_t* scale);
