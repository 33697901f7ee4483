// Parallel search in-process: the helper pool's sizes, join scores and threaded searches.
#include <gtest/gtest.h>

#include <cstring>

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

TEST(ParallelPool, ThreadsOptionSizesThePool) {
  // The pool as the test binary starts it: the first start-up creates no helper.
  if (started_helpers.load() == 0) {
    ResizeHelpers(0);
    EXPECT_EQ(started_helpers.load(), 0u);
    EXPECT_EQ(thread_limit, 1u);
  }
  ResizeHelpers(3);  // Threads 4
  EXPECT_EQ(started_helpers.load(), 6u);
  EXPECT_EQ(thread_limit, 4u);
  ThreadData* records = HelperData;
  ResizeHelpers(3);  // the same value again changes nothing
  EXPECT_EQ(HelperData, records);
  EXPECT_EQ(started_helpers.load(), 6u);
  ResizeHelpers(0);  // Threads 1: the six end, three idle ones start
  EXPECT_EQ(started_helpers.load(), 3u);
  EXPECT_EQ(thread_limit, 1u);
  ResizeHelpers(59);  // Threads 60 on a two-core machine
  EXPECT_EQ(started_helpers.load(), 62u);
  EXPECT_EQ(thread_limit, 60u);
  ResizeHelpers(0);
  EXPECT_EQ(started_helpers.load(), 3u);
}

TEST(ParallelPool, EndHelpersJoinsThePoolAndAResizeStartsAnew) {
  ResizeHelpers(2);  // Threads 3: five helpers
  EXPECT_EQ(started_helpers.load(), 5u);
  EndHelpers();
  EXPECT_EQ(started_helpers.load(), 0u);
  EndHelpers();  // nothing left to end
  EXPECT_EQ(started_helpers.load(), 0u);
  ResizeHelpers(1);  // Threads 2 after the pool ended: four new helpers
  EXPECT_EQ(started_helpers.load(), 4u);
  EXPECT_EQ(thread_limit, 2u);
  ResizeHelpers(0);
  EXPECT_EQ(started_helpers.load(), 3u);
}

TEST(ParallelPool, JoinScores) {
  // Three moves handed out, node type 2, depth 12, ply 6, owner without other split points.
  EXPECT_EQ(JoinScore(3, 0, ALL_NODE, 12, 6, 0, 0), 61);
  EXPECT_EQ(JoinScore(3, 1, ALL_NODE, 12, 6, 0, 0), 999951);
  // A PV node counts one move less; negative and large counts are clamped into the table.
  EXPECT_EQ(JoinScore(4, 0, PV_NODE, 12, 6, 0, 0), 61);
  EXPECT_EQ(JoinScore(0, 0, ALL_NODE, 10, 2, 0, 0), 0 + 40 - 4);
  EXPECT_EQ(JoinScore(40, 0, ALL_NODE, 10, 2, 1, 1), -25 + 40 - 4 - 20 - 8);
}

TEST(ParallelPool, SplitDecisions) {
  ResizeHelpers(3);  // Threads 4
  struct Row {
    int node_type, depth, ply, move_index;
    uint32_t flags, raw_count;  // picker: all moves generated (flags 2) and how many
    uint64_t in_use;            // split points in use
    SplitRefusal expected;
  } rows[] = {
      {CUT_NODE, 12, 4, 5, 0, 0, 0, SPLIT_NODE_TYPE},
      {PV_NODE, 12, 0, 2, 0, 0, 0, SPLIT_FIRST_MOVES},  // the root shares after its third move
      {PV_NODE, 12, 0, 3, 0, 0, 0, SPLIT_NOW},
      {PV_NODE, 12, 3, 0, 0, 0, 0, SPLIT_FIRST_MOVES},  // other PV nodes after their first
      {PV_NODE, 12, 3, 1, 0, 0, 0, SPLIT_NOW},
      {ALL_NODE, 12, 16, 1, 0, 0, 0, SPLIT_TOO_DEEP},
      {ALL_NODE, 6, 4, 1, 0, 0, 0, SPLIT_TOO_SHALLOW},
      {ALL_NODE, 7, 4, 1, 0, 0, 0, SPLIT_NOW},
      {ALL_NODE, 7, 4, 1, 0, 0, 10, SPLIT_NOW},           // below thread_limit + 7 in use
      {ALL_NODE, 8, 4, 1, 0, 0, 11, SPLIT_TOO_SHALLOW},   // depths 7 and 8 only while few are in use
      {ALL_NODE, 9, 4, 1, 0, 0, 11, SPLIT_NOW},
      {ALL_NODE, 9, 4, 2, PICKER_QUIETS, 5, 0, SPLIT_NOW},  // three moves left
      {ALL_NODE, 9, 4, 3, PICKER_QUIETS, 5, 0, SPLIT_FEW_LEFT},
      {ALL_NODE, 9, 4, 3, PICKER_CAPTURES, 5, 0, SPLIT_NOW},  // quiet moves not generated yet
      {ALL_NODE, 12, 4, 1, 0, 0, MAX_SPLIT_POINTS, SPLIT_RECORDS_FULL},
  };
  for (const Row& row : rows) {
    MovePicker picker{};
    picker.flags = row.flags;
    picker.raw_count = row.raw_count;
    split_mask.store(row.in_use >= 64 ? ~uint64_t{0} : (uint64_t{1} << row.in_use) - 1);
    EXPECT_EQ(SplitDecision(picker, row.depth, row.ply, row.node_type, row.move_index), row.expected)
        << "node type " << row.node_type << ", depth " << row.depth << ", ply " << row.ply << ", move "
        << row.move_index << ", " << row.in_use << " in use";
  }
  split_mask.store(0);
  ResizeHelpers(0);
}

TEST(ParallelSearch, TwoThreadsFindLegalMovesAndHelpersJoin) {
  // Deep enough for nodes of depth 8 and more, where split points are made.
#ifdef QUARN_SANITIZED
  const int depth = 9;
#else
  const int depth = 11;
#endif
  ResizeHelpers(1);
  ASSERT_EQ(thread_limit, 2u);
  for (uint32_t k = 0; k < started_helpers.load(); ++k) HelperData[k].thread_index = 0;
  for (int i = 0; i < BenchPositionCount(); ++i) {
    const char* fen = BenchPosition(i);
    SCOPED_TRACE(fen);
    Position before;
    ASSERT_TRUE(SetPosition(before, fen));
    SearchToDepth(fen, depth);
    // The root preparation recomputes the piece-square sums for its pawn table; everything else
    // of the game position comes back as it was.
    before.psq_mg = MainThread.pos.psq_mg;
    before.psq_eg = MainThread.pos.psq_eg;
    EXPECT_EQ(std::memcmp(&before, &MainThread.pos, sizeof before), 0) << "the game position must come back intact";
    Move list[MAX_MOVES];
    int n = GenerateLegalMoves(MainThread.pos, list);
    bool legal = false;
    for (int i = 0; i < n; ++i) legal = legal || list[i] == MainThread.pv[0][0];
    EXPECT_TRUE(legal);
    EXPECT_EQ(split_mask.load(), 0u) << "every split point was joined";
    EXPECT_EQ(busy_mask.load(), 1u) << "only the main thread counts as busy between searches";
  }
  // A helper's record carries its index once it has joined a split point.
  bool joined = false;
  for (uint32_t k = 0; k < started_helpers.load(); ++k) joined = joined || HelperData[k].thread_index == k + 1;
  EXPECT_TRUE(joined);
  ResizeHelpers(0);
}

bool AnyNonZero(const QuietHistoryTable& table) {
  const HistoryWord* words = &table[0][0][0];
  for (size_t i = 0; i < sizeof table / sizeof(HistoryWord); ++i)
    if (words[i].load() != 0) return true;
  return false;
}

TEST(ParallelSearch, HelpersOrderByTablesOfTheirOwnWhenHistoriesAreNotShared) {
#ifdef QUARN_SANITIZED
  const int depth = 9;
#else
  const int depth = 11;
#endif
  ResizeHelpers(1);
  SetSharedHistory(false);
  EXPECT_EQ(MainThread.history.quiet, &QuietHistory) << "one thread searches alike in both modes";
  for (uint32_t k = 0; k < started_helpers.load(); ++k) {
    EXPECT_NE(HelperData[k].history.quiet, &QuietHistory);
    for (uint32_t j = 0; j < k; ++j) EXPECT_NE(HelperData[k].history.quiet, HelperData[j].history.quiet);
  }
  bool learned = false;
  for (int i = 0; i < BenchPositionCount() && !learned; ++i) {
    SearchToDepth(BenchPosition(i), depth);
    for (uint32_t k = 0; k < started_helpers.load(); ++k) learned = learned || AnyNonZero(*HelperData[k].history.quiet);
  }
  EXPECT_TRUE(learned) << "a helper that joined a split point orders by its own tables";
  // A new game forgets what every thread learnt.
  ClearMoveOrdering();
  for (uint32_t k = 0; k < started_helpers.load(); ++k) EXPECT_FALSE(AnyNonZero(*HelperData[k].history.quiet));
  SetSharedHistory(true);
  for (uint32_t k = 0; k < started_helpers.load(); ++k) EXPECT_EQ(HelperData[k].history.quiet, &QuietHistory);
  ResizeHelpers(0);
}

TEST(ParallelSearch, LazySmpHelpersSearchTheRootWithoutSplitPoints) {
#ifdef QUARN_SANITIZED
  const int depth = 8;
#else
  const int depth = 11;
#endif
  ResizeHelpers(2);
  lazy_smp = true;
  ResetSplitStats();
  // A loaded machine may not run a helper before a short search ends: each helper must have
  // searched in some of the searches.
  uint64_t helper_nodes[3] = {};
  for (int i = 0; i < BenchPositionCount() && (i < 4 || !helper_nodes[0] || !helper_nodes[1]); ++i) {
    const char* fen = BenchPosition(i);
    SCOPED_TRACE(fen);
    SearchToDepth(fen, depth);
    Move list[MAX_MOVES];
    int n = GenerateLegalMoves(MainThread.pos, list);
    bool legal = false;
    for (int m = 0; m < n; ++m) legal = legal || list[m] == MainThread.pv[0][0];
    EXPECT_TRUE(legal);
    for (int k = 0; k < 3; ++k) helper_nodes[k] += HelperData[k].nodes.load();
    EXPECT_FALSE(HelperData[0].own_root || HelperData[1].own_root) << "the helpers are back at rest";
  }
  EXPECT_GT(helper_nodes[0], 0u);
  EXPECT_GT(helper_nodes[1], 0u);
  EXPECT_EQ(helper_nodes[2], 0u) << "only Threads - 1 helpers search";
  EXPECT_EQ(split_stats.created.load(), 0u) << "no node is split";
  lazy_smp = false;
  ResizeHelpers(0);
}

}  // namespace
