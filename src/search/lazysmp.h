// Lazy SMP, the other parallel design: helpers that search the whole root on their own, sharing
// the transposition table, and the result of the deepest, best of them.
#pragma once
#include <cstdint>

#include "board/types.h"
#include "search/threaddata.h"

// Lazy SMP (the option): while on, the helpers of Threads search the root themselves and no
// node is split. Changed only while no search runs.
extern bool lazy_smp;

// A finished iteration of a lazy helper: its depth, score and line.
struct LazyResult {
  uint32_t depth;  // 0: none yet in this search
  int score;
  Move pv[PV_PLIES];
  uint8_t promotion[PV_PLIES];
};

// Starts the lazy helpers (Threads - 1 of them) on the game position as the root driver has
// prepared it, over the given root moves (count 0: all), up to last_depth. Called by the root
// driver right before its iterations, only with lazy_smp on and Threads above 1.
void StartLazyHelpers(const Move* moves, const uint8_t* promotions, int count, int last_depth);
// Stops the lazy helpers and waits until every one has left its search. Returns the helper with
// the deepest finished iteration, the higher score deciding between equal depths, or null when
// none finished one. Safe to call when none was started.
const LazyResult* StopLazyHelpers();

// Helper side, called by the helper routine under split_lock: is there a lazy search that helper
// k has not taken up yet (seen is the last search it took)? TakeLazySearch marks it taken and
// makes the helper's record ready; the search itself (RunLazySearch) runs without the lock, and
// LeaveLazySearch, again under the lock, reports its end.
bool LazySearchWaiting(uint32_t k, uint32_t seen);
uint32_t TakeLazySearch(uint32_t k);
void RunLazySearch(ThreadData& td);
void LeaveLazySearch();
