// Parallel search in-process: the helper pool's sizes, threaded searches, the helpers' own
// ordering tables and the choice of a helper's result.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "board/movegen.h"
#include "board/position.h"
#include "search/bench.h"
#include "search/lazysmp.h"
#include "search/parallel.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_fixture.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int DEPTH = 8;
#else
constexpr int DEPTH = 11;
#endif

// Every helper has a record that knows its index, accumulators and history tables of its own.
void ExpectRecordsOfTheirOwn(uint32_t helpers) {
  std::set<const void*> accumulators{MainThread.accumulators}, histories{MainThread.history.quiet},
      continuations{MainThread.history.continuation}, captures{MainThread.history.capture};
  for (uint32_t k = 1; k <= helpers; ++k) {
    const ThreadData& td = ThreadRecord(k);
    EXPECT_EQ(td.thread_index, k);
    accumulators.insert(td.accumulators);
    histories.insert(td.history.quiet);
    continuations.insert(td.history.continuation);
    captures.insert(td.history.capture);
  }
  EXPECT_EQ(accumulators.size(), helpers + 1);
  EXPECT_EQ(histories.size(), helpers + 1);
  EXPECT_EQ(continuations.size(), helpers + 1);
  EXPECT_EQ(captures.size(), helpers + 1);
}

TEST(ParallelPool, ThreadsOptionSizesThePool) {
  // The pool as the test binary starts it: the first start-up creates no helper.
  if (started_helpers.load() == 0) {
    ResizeHelpers(0);
    EXPECT_EQ(started_helpers.load(), 0u);
    EXPECT_EQ(thread_limit, 1u);
  }
  ResizeHelpers(3);  // Threads 4: three helpers
  EXPECT_EQ(started_helpers.load(), 3u);
  EXPECT_EQ(thread_limit, 4u);
  ExpectRecordsOfTheirOwn(3);
  ThreadData* records = HelperData;
  ResizeHelpers(3);  // the same value again changes nothing
  EXPECT_EQ(HelperData, records);
  EXPECT_EQ(started_helpers.load(), 3u);
  ResizeHelpers(0);  // Threads 1: no helper is left
  EXPECT_EQ(started_helpers.load(), 0u);
  EXPECT_EQ(thread_limit, 1u);
  // Far more threads than the machine has cores.
  for (uint32_t helpers : {59u, 299u}) {
    ResizeHelpers(helpers);
    EXPECT_EQ(started_helpers.load(), helpers);
    EXPECT_EQ(thread_limit, helpers + 1);
    ExpectRecordsOfTheirOwn(helpers);
  }
  ResizeHelpers(0);
  EXPECT_EQ(started_helpers.load(), 0u);
}

TEST(ParallelPool, EndHelpersJoinsThePoolAndAResizeStartsAnew) {
  ResizeHelpers(2);  // Threads 3: two helpers
  EXPECT_EQ(started_helpers.load(), 2u);
  EndHelpers();
  EXPECT_EQ(started_helpers.load(), 0u);
  EndHelpers();  // nothing left to end
  EXPECT_EQ(started_helpers.load(), 0u);
  ResizeHelpers(2);  // the same Threads value after the pool ended: two new helpers
  EXPECT_EQ(started_helpers.load(), 2u);
  EXPECT_EQ(thread_limit, 3u);
  ResizeHelpers(0);
  EXPECT_EQ(started_helpers.load(), 0u);
}

TEST(ParallelSearch, HelpersSearchTheRootOnTheirOwnAndLeaveTheGamePositionIntact) {
  ResizeHelpers(2);
  // A loaded machine may not run a helper before a short search ends: each helper must have
  // searched in some of the searches.
  uint64_t helper_nodes[2] = {};
  for (int i = 0; i < BenchPositionCount(); ++i) {
    const char* fen = BenchPosition(i);
    SCOPED_TRACE(fen);
    Position before;
    ASSERT_TRUE(SetPosition(before, fen));
    SearchToDepth(fen, DEPTH);
    // The root preparation recomputes the piece-square sums for its pawn table; everything else
    // of the game position comes back as it was.
    before.psq_mg = MainThread.pos.psq_mg;
    before.psq_eg = MainThread.pos.psq_eg;
    EXPECT_EQ(std::memcmp(&before, &MainThread.pos, sizeof before), 0) << "the game position must come back intact";
    EXPECT_TRUE(BestMoveIsLegal());
    // The node count of the search is every thread's.
    uint64_t sum = MainThread.nodes.load();
    for (int k = 0; k < 2; ++k) {
      helper_nodes[k] += HelperData[k].nodes.load();
      sum += HelperData[k].nodes.load();
    }
    EXPECT_EQ(NodeCount(), sum);
  }
  EXPECT_GT(helper_nodes[0], 0u);
  EXPECT_GT(helper_nodes[1], 0u);
  ResizeHelpers(0);
}

bool AnyNonZero(const QuietHistoryTable& table) {
  const HistoryWord* words = &table[0][0][0];
  for (size_t i = 0; i < sizeof table / sizeof(HistoryWord); ++i)
    if (words[i].load() != 0) return true;
  return false;
}

TEST(ParallelSearch, HelpersLearnInTablesOfTheirOwnAndANewGameClearsThem) {
  ResizeHelpers(1);
  EXPECT_EQ(MainThread.history.quiet, &QuietHistory) << "the main thread orders as a single thread does";
  ASSERT_NE(HelperData[0].history.quiet, &QuietHistory);
  bool learned = false;
  for (int i = 0; i < BenchPositionCount() && !learned; ++i) {
    SearchToDepth(BenchPosition(i), DEPTH);
    learned = AnyNonZero(*HelperData[0].history.quiet);
  }
  EXPECT_TRUE(learned) << "the helper never wrote its own history";
  // A new game forgets what every thread learnt.
  ClearMoveOrdering();
  EXPECT_FALSE(AnyNonZero(*HelperData[0].history.quiet));
  EXPECT_FALSE(AnyNonZero(QuietHistory));
  ResizeHelpers(0);
}

// Helpers keep nothing of the main thread's: a one-thread search after searches with helpers
// makes exactly the tree it made before them.
TEST(ParallelSearch, OneThreadSearchesAlikeBeforeAndAfterAPoolOfHelpers) {
  const char* fen = BenchPosition(5);
  ResizeHelpers(0);
  SearchToDepth(fen, DEPTH);
  const uint64_t alone = NodeCount();
  const Move best = MainThread.pv[0][0];
  ResizeHelpers(3);
  SearchToDepth(fen, DEPTH);
  EXPECT_TRUE(BestMoveIsLegal());
  ResizeHelpers(0);
  SearchToDepth(fen, DEPTH);
  EXPECT_EQ(NodeCount(), alone);
  EXPECT_EQ(MainThread.pv[0][0], best);
}

// The root driver takes the line of the helper with the deepest finished iteration, the higher
// score between equal depths, the lower index between equal results; none when no helper
// finished one.
TEST(ParallelSearch, TheDeepestBestHelperResultIsChosen) {
  ResizeHelpers(3);
  struct Case {
    const char* what;
    uint32_t depths[3];
    int scores[3];
    int chosen;  // helper index, 0 for none
  } cases[] = {
      {"no helper finished an iteration", {0, 0, 0}, {0, 0, 0}, 0},
      {"the deepest wins over a higher score", {9, 10, 9}, {300, -50, 200}, 2},
      {"equal depths: the higher score", {10, 10, 8}, {20, 35, 90}, 2},
      {"equal results: the first helper", {7, 7, 7}, {12, 12, 12}, 1},
      {"only the last finished one", {0, 0, 4}, {0, 0, -400}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t k = 1; k <= 3; ++k) {
      ThreadRecord(k).result.depth = c.depths[k - 1];
      ThreadRecord(k).result.score = c.scores[k - 1];
    }
    const LazyResult* chosen = StopLazyHelpers();
    if (c.chosen == 0) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      EXPECT_EQ(chosen, &ThreadRecord(static_cast<uint32_t>(c.chosen)).result);
    }
  }
  for (uint32_t k = 1; k <= 3; ++k) ThreadRecord(k).result.depth = 0;
  ResizeHelpers(0);
}

}  // namespace
