// Preparation of the evaluation for a search from the root position.
#include "eval/root_prepare.h"

#include "eval/evaluate.h"
#include "eval/params.h"

void PrepareRootEvaluation(Position& pos) {
  // The pawn middle-game values change with the kings' wings, so no cached score is valid.
  EvalCacheClear();
  ChoosePawnTable(pos);
  pos.psq_mg = static_cast<int16_t>(ComputePsqMg(pos));
  pos.psq_eg = static_cast<int16_t>(ComputePsqEg(pos));
}
