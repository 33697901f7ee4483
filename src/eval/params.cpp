// Evaluation parameters and derived tables. Placeholder state: the tables exist, zeroed,
// until the parameter vector is loaded.
#include "eval/params.h"

PsqEntry PieceSquareTable[12][64];

void LoadEvalParams() {}
void BuildPieceSquareTable() {}
void BuildMaterialTable() {}
void ChoosePawnTable(const Position&) {}
