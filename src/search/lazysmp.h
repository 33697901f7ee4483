// Lazy SMP: helpers that search the whole root on their own, sharing the transposition table,
// and the result of the deepest, best of them.
#pragma once
#include <cstdint>

#include "board/types.h"
#include "search/threaddata.h"

// Starts the helpers (Threads - 1 of them) on the game position as the root driver has
// prepared it, over the given root moves (count 0: all), up to last_depth. Called by the root
// driver right before its iterations, only with Threads above 1.
void StartLazyHelpers(const Move* moves, const uint8_t* promotions, int count, int last_depth);
// Stops the helpers and waits until every one has left its search. Returns the result of the
// helper with the deepest finished iteration, the higher score deciding between equal depths, or
// null when none finished one. Safe to call when none was started.
const LazyResult* StopLazyHelpers();

// Helper side, called by the helper routine under pool_lock: is there a search that a helper
// has not taken up yet (seen is the last search it took)? TakeLazySearch marks it taken by
// helper k and makes the helper's record ready; the search itself (RunLazySearch) runs without
// the lock, and LeaveLazySearch, again under the lock, reports its end.
bool LazySearchWaiting(uint32_t seen);
uint32_t TakeLazySearch(uint32_t k);
void RunLazySearch(ThreadData& td);
void LeaveLazySearch();
