// Per-term breakdown of one evaluation, filled only by the traced evaluation.
#pragma once
#include <cstdint>

#include "board/position.h"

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

struct EvalTrace {
  TermScore terms[TERM_COUNT];
  int32_t attack_units[2];  // [c]: colour c's piece attack units against the enemy king
  int32_t phase;
  int32_t endgame_weight;
  int32_t score;  // the evaluation, side to move's view
};

// The evaluation of pos with its breakdown, bypassing the cache probe (the result is still
// stored). Uses the variant with queens when either side has one, as the search does.
int32_t EvaluateTraced(const Position& pos, EvalTrace& trace);
