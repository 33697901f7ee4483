#include "search/search_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/position.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_state.h"
#include "search/threaddata.h"
#include "uci/uci.h"

void SearchToDepth(const char* fen, int depth) {
  ASSERT_TRUE(SetPosition(MainThread.pos, fen)) << fen;
  ClearSearchState();
  std::memset(MainThread.repetition_list, 0, sizeof MainThread.repetition_list);
  std::memset(MainThread.pv, 0, sizeof MainThread.pv);
  remaining_time = 2000000000;
  increment = 0;
  moves_to_go = 0;
  pondering.store(0);
  search_depth_limit = depth;
  RootSearch();
  search_depth_limit = 0;
}
