// Lazy SMP: helpers searching the root on their own, their start and stop, and the result chosen.
#include "search/lazysmp.h"

#include <cstring>

#include "platform/locks.h"
#include "search/parallel.h"
#include "search/rootsearch.h"
#include "search/search.h"

namespace {

// Guarded by pool_lock: the search the helpers are to take up (its number and whether it still
// runs), how many are searching, and the root driver's last depth.
uint32_t lazy_generation = 0;
bool lazy_active = false;
int lazy_running = 0;
int lazy_last_depth = 0;
ConditionVariable lazy_done;  // the last helper has left its search

// The deepest iteration a helper starts (the root driver's deepest too).
constexpr int DEEPEST_HELPER_DEPTH = 46;

}  // namespace

void StartLazyHelpers(const Move* moves, const uint8_t* promotions, int count, int last_depth) {
  AcquireExclusive(pool_lock);
  std::memcpy(lazy_root_moves.moves, moves, sizeof(Move) * static_cast<size_t>(count));
  std::memcpy(lazy_root_moves.promotions, promotions, static_cast<size_t>(count));
  lazy_root_moves.count = count;
  lazy_last_depth = last_depth;
  // Every helper starts from the root as the root driver prepared it: the position and the
  // game's repetitions. Killers, counter moves and histories are the helper's own. The records
  // are there whether or not their threads have begun yet.
  const uint32_t helpers = thread_limit - 1;
  for (uint32_t k = 1; k <= helpers; ++k) {
    ThreadData& td = ThreadRecord(k);
    td.pos = MainThread.pos;
    std::memcpy(td.repetition_list, MainThread.repetition_list, sizeof td.repetition_list);
    td.result.depth = 0;
  }
  ++lazy_generation;
  lazy_active = helpers > 0;
  ReleaseExclusive(pool_lock);
  if (helpers > 0) WakeAll(work_available);
}

const LazyResult* StopLazyHelpers() {
  AcquireExclusive(pool_lock);
  lazy_active = false;
  const uint32_t helpers = thread_limit - 1;
  for (uint32_t k = 1; k <= helpers; ++k) ThreadRecord(k).stop.store(1);
  while (lazy_running > 0) SleepOnCondition(lazy_done, pool_lock);
  ReleaseExclusive(pool_lock);
  const LazyResult* best = nullptr;
  for (uint32_t k = 1; k <= helpers; ++k) {
    const LazyResult& r = ThreadRecord(k).result;
    if (r.depth == 0) continue;
    if (!best || r.depth > best->depth || (r.depth == best->depth && r.score > best->score)) best = &r;
  }
  return best;
}

bool LazySearchWaiting(uint32_t seen) { return lazy_active && lazy_generation != seen; }

uint32_t TakeLazySearch(uint32_t k) {
  ThreadRecord(k).stop.store(0);
  ++lazy_running;
  return lazy_generation;
}

void LeaveLazySearch() {
  if (--lazy_running == 0) WakeAll(lazy_done);
}

void RunLazySearch(ThreadData& td) {
  LazyResult& result = td.result;
  // Odd helpers search a ply deeper than even ones, so that the threads do not all meet the same
  // nodes at the same moment, and the table holds deeper results sooner.
  // A helper that has finished the root driver's last depth goes on deeper until it is stopped:
  // a core left idle while the root driver ends its last iteration is lost to it, and the deeper
  // entries still help it through the table. Only iterations up to the last depth are results.
  const int offset = static_cast<int>(td.thread_index & 1);
  int score = 0;
  int done = 0;
  for (int d = 1; d <= DEEPEST_HELPER_DEPTH; ++d) {
    int depth = d + offset < DEEPEST_HELPER_DEPTH ? d + offset : DEEPEST_HELPER_DEPTH;
    if (depth <= done) continue;
    AspirationWindow w = FirstWindow(done > 0 ? depth : 0, score);
    int v;
    for (;;) {
      v = Search(td, depth - w.depth_cut, 0, w.alpha, w.beta, PV_NODE);
      if (td.stop.load(std::memory_order_relaxed)) return;
      if ((v > w.alpha && v < w.beta) || (w.alpha == -INFINITE_SCORE && w.beta == INFINITE_SCORE)) break;
      WidenWindow(w, v);
    }
    const Move best = td.pv[0][0];
    if (MoveFrom(best) == MoveTo(best)) continue;
    score = v;
    done = depth;
    if (depth > lazy_last_depth) continue;
    result.depth = static_cast<uint32_t>(depth - w.depth_cut);
    result.score = v;
    std::memcpy(result.pv, td.pv[0], sizeof result.pv);
    std::memcpy(result.promotion, td.pv_promotion[0], sizeof result.promotion);
  }
}
