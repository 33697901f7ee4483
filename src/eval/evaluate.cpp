// Static evaluation. Placeholder until the evaluation lands: the incremental piece-square sums only.
#include "eval/evaluate.h"

int32_t Evaluate(const Position& pos) { return pos.psq_mg; }
int32_t EvaluateNoQueens(const Position& pos) { return pos.psq_mg; }
