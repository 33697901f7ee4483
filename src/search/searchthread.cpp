// The search thread: started for a go on its own copy of the request, stopped and joined on demand.
#include "search/searchthread.h"

#include "platform/clock.h"
#include "platform/threads.h"
#include "search/parallel.h"
#include "search/rootsearch.h"
#include "search/threaddata.h"

ThreadHandle* search_thread = nullptr;
SearchRequest search_request;

namespace {

// StopSearch waits for the search thread in rounds of this length.
constexpr uint32_t STOP_ROUND_MS = 100;

void RunSearchThread(void*) { RootSearch(search_request); }

// Does the search end only on stop (or ponderhit)? A go mate alone may never find its mate.
bool RunsUntilStop(const SearchRequest& request) {
  const SearchLimits& limits = request.limits;
  const bool bounded = limits.use_clock || limits.movetime >= 0 || limits.depth > 0 || limits.nodes > 0;
  return limits.infinite || pondering.load(std::memory_order_relaxed) != 0 || !bounded;
}

}  // namespace

void StartSearch(const SearchRequest& request) {
  StopSearch();
  search_request = request;
  pondering.store(request.ponder ? 1 : 0, std::memory_order_relaxed);
  search_thread = StartThread(RunSearchThread, nullptr);
  if (search_thread) return;
  // The system gives no thread for the search: it runs here, and commands wait for its end. A
  // search that would end only on stop is cut to one iteration, since no stop could reach it.
  if (RunsUntilStop(search_request)) {
    search_request.limits.infinite = false;
    search_request.limits.depth = 1;
    search_request.ponder = false;
    pondering.store(0, std::memory_order_relaxed);
  }
  RootSearch(search_request);
}

void StopSearch() {
  if (!search_thread) return;
  const uint32_t now = NowMs();
  stop_requested.store(true, std::memory_order_relaxed);
  for (;;) {
    SetLimitsPast(now);
    MainThread.stop.store(1, std::memory_order_relaxed);
    StopHelpers();
    if (WaitThread(search_thread, STOP_ROUND_MS)) break;
  }
  // The root may have written its iteration limits after the last round: a stopped search's
  // limits stay in the past.
  SetLimitsPast(now);
  CloseThread(search_thread);
  search_thread = nullptr;
  stop_requested.store(false, std::memory_order_relaxed);
}

void FinishSearch() {
  if (!search_thread) return;
  if (!RunsUntilStop(search_request)) WaitThread(search_thread, WAIT_FOREVER);
  StopSearch();
}
