// The clears of the state that searches carry over.
#include "search/search_state.h"

#include <atomic>

#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "search/threaddata.h"
#include "search/tt.h"

void ClearGameState() {
  ClearMoveOrdering();
  TTWipe();
  PawnHashClear();
}

void ClearSearchState() {
  ClearGameState();
  tt_generation.store(0, std::memory_order_relaxed);
  EvalCacheClear();
}
