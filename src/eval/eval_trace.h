// Per-term breakdown of one evaluation, filled only by the traced evaluation.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "eval/param_words.h"

// The term groups of the evaluation; every score is from White's point of view.
enum EvalTerm {
  TERM_PSQ,            // material and piece-square sums
  TERM_MATERIAL,       // material table
  TERM_PIECE_PAWN,     // piece-pawn tables
  TERM_KNIGHT_BISHOP,  // knight against bishop
  TERM_KNIGHT_MOBILITY,
  TERM_BISHOP_MOBILITY,
  TERM_ROOK_MOBILITY,
  TERM_QUEEN_MOBILITY,
  TERM_OUTPOSTS,
  TERM_XRAYS,  // x-rays and connected rooks
  TERM_THREAT,
  TERM_WHITE_KING_SAFETY,
  TERM_BLACK_KING_SAFETY,
  TERM_RACES,  // passed-pawn races
  TERM_PAWNS,  // pawn structure
  TERM_COUNT,
};

struct TermScore {
  int32_t mg;
  int32_t eg;
  int32_t direct;
};

// One read of a cell of the in-place tables (pawn pairs, piece-pawn, knight-bishop): the
// cell's pair number in the parameter vector (its mg word / 2) and the sign with which its
// (mg, eg) pair entered White's mg and eg sums.
struct EvalCellRead {
  uint16_t pair;
  int16_t sign;
};

// Where a value read from the parameters goes: White's middle-game sum, end-game sum, or the
// direct (untapered) sum.
enum EvalPart : uint8_t { PART_MG, PART_EG, PART_DIRECT };

// One read of a word of the vector ahead of the in-place tables (pawn terms, piece-square values,
// mobility, ...): the word, the sum it entered and its factor there, White's view. King safety
// enters with a fraction (the curve times the attacker's scale / 32).
struct EvalWordRead {
  uint16_t word;
  EvalPart part;
  float coef;
};

// One king-safety term as the product it is, White's view: coef x curve entry x scale entry. The
// curve entry is its word plus a default; both entries' values when traced are kept, so that a
// model can swap the scale for another.
struct EvalScaleRead {
  uint16_t curve_word;
  uint8_t scale_entry;
  int32_t traced_curve;
  int32_t traced_scale;
  float coef;
};

// A position reads at most 12 pieces x 16 pawns piece-pawn cells, 2 x 28 pawn pairs and
// knight-bishop cells for every knight against two bishops.
constexpr int EVAL_TRACE_CELLS = 512;
// Word reads: two per pawn term and per piece's square and mobility, a few more per piece.
constexpr int EVAL_TRACE_WORDS = 1024;

struct EvalTrace {
  TermScore terms[TERM_COUNT];
  // In-place table reads in evaluation order; the sum of sign x cell over them is the part of
  // White's mg and eg sums that the three tables make (before the pawn term's clamp).
  int32_t cell_count;
  EvalCellRead cells[EVAL_TRACE_CELLS];
  bool cells_overflowed;  // more reads than the array holds (only possible in set-up positions)
  bool pawns_clamped;     // the pawn term left the 16-bit range and was clamped
  bool material_clamped;  // the material table's entry left the 8-bit range and was clamped

  // Reads of the words ahead of the in-place tables, in evaluation order; entries no word
  // reaches (defaults, such as king_escape past 3) are left out.
  int32_t word_count;
  EvalWordRead words[EVAL_TRACE_WORDS];
  bool words_overflowed;
  // Terms rounded down after scaling (king safety: curve x scale >> 5); each may leave the
  // linear model up to one unit above the evaluation.
  int32_t rounded_terms;

  void AddWord(const void* entry, EvalPart part, float coef) {
    int word = ParamWordOf(entry);
    if (word < 0) return;
    if (word_count < EVAL_TRACE_WORDS)
      words[word_count++] = {static_cast<uint16_t>(word), part, coef};
    else
      words_overflowed = true;
  }

  void AddCell(int vector_word, int sign) {
    if (cell_count < EVAL_TRACE_CELLS)
      cells[cell_count++] = {static_cast<uint16_t>(vector_word / 2), static_cast<int16_t>(sign)};
    else
      cells_overflowed = true;
  }

  // The king-safety terms (one per king at most), in evaluation order.
  int32_t scale_count;
  EvalScaleRead scales[2];
  void AddScale(const int32_t* curve_entry, int scale_entry, int32_t traced_scale, float coef) {
    int word = ParamWordOf(curve_entry);
    if (word >= 0 && scale_count < 2)
      scales[scale_count++] = {static_cast<uint16_t>(word), static_cast<uint8_t>(scale_entry), *curve_entry,
                               traced_scale, coef};
  }

  int32_t attack_units[2];  // [c]: colour c's piece attack units against the enemy king
  int32_t phase;
  int32_t endgame_weight;
  int32_t score;  // the evaluation, side to move's view
};

// The evaluation of pos with its breakdown and its in-place table reads, bypassing the cache
// probes of the evaluation and of the pawn structure (the result is still stored). Uses the variant with queens when either side has one, as the search does.
int32_t EvaluateTraced(const Position& pos, EvalTrace& trace);
