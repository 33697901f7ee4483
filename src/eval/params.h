// Evaluation parameters loaded from the built-in vector, and the tables derived from them:
// the piece-square table, the material table and the per-search choice of pawn table.
#pragma once
#include <cstdint>

#include "board/position.h"

struct PsqEntry {
  int16_t mg;
  int16_t eg;
};

// By piece index and square, piece values included, Black's entries negated.
extern PsqEntry PieceSquareTable[12][64];

// One signed byte per material index, from White's view; lives in the engine memory block.
constexpr int MATERIAL_TABLE_ENTRIES = 236196;
extern int8_t* MaterialTable;

void LoadEvalParams();
void BuildPieceSquareTable();
void BuildMaterialTable();
// Rewrites the middle-game pawn entries of PieceSquareTable by the kings' wings.
void ChoosePawnTable(const Position& pos);
