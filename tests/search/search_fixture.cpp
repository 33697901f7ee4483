/*
 * Drives a root search and checks its outcome through the shared MainThread, so the legality check
 * speaks only for the position and line that the latest search left there.
 */
#include "search/search_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/movegen.h"
#include "board/position.h"
#include "search/request.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_state.h"
#include "search/threaddata.h"

void SearchToDepth(const char* fen, int depth) {
  // On a bad fen this returns from the helper only; the calling test runs on.
  ASSERT_TRUE(SetPosition(MainThread.pos, fen)) << fen;
  ClearSearchState();
  std::memset(MainThread.repetition_list, 0, sizeof MainThread.repetition_list);
  std::memset(MainThread.pv, 0, sizeof MainThread.pv);
  SearchRequest request;
  // About 23 days in milliseconds, so the depth ends the search, not the clock.
  request.clock.remaining = 2000000000;
  request.fixed_depth = depth;
  RootSearch(request);
}

bool BestMoveIsLegal() {
  Move list[MAX_MOVES];
  const int n = GenerateLegalMoves(MainThread.pos, list);
  // With no legal moves, as in mate or stalemate, the loop is skipped and the answer is false.
  for (int i = 0; i < n; ++i)
    if (list[i] == MainThread.pv[0][0]) return true;
  return false;
}
