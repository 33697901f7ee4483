// How the search scores tablebase positions: distance-to-zero scores with the root inside the tables, WDL scores and bounds otherwise.
#include <gtest/gtest.h>

#include "search/search.h"
#include "search/tbsearch.h"
#include "search/threaddata.h"
#include "tablebase/registry.h"
#include "tablebase/tb_test_util.h"

namespace {

struct TablebaseScores : ::testing::Test {
  const TableUse saved_use = table_use;
  void SetUp() override {
    if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
    ASSERT_EQ(TBInit(SyzygyDir().c_str()), 52);
    root_piece_count.store(3);
    tb_hits.store(0);
  }
  void TearDown() override {
    table_use = saved_use;
    TBInit("");
  }
};

// Score of the whole-search-inside-the-tables step, or 12345 when the node goes on.
int InsideScore(const char* fen, int ply) {
  Position pos = TablePosition(fen);
  int score;
  return TBScoreInsideTables(pos, ply, score) ? score : 12345;
}

int InSearchScore(const char* fen, int ply, int alpha, int beta, int node_type) {
  Position pos = TablePosition(fen);
  int score;
  return TBScoreInSearch(pos, ply, alpha, beta, node_type, score) ? score : 12345;
}

TEST_F(TablebaseScores, DistanceToZeroScoresWhenTheRootIsInsideTheTables) {
  // A win with distance 13 at ply 4: 9000 - 4 right after a zeroing move, 9000 - 4 - 13 later,
  // a draw once the fifty-move counter and the distance pass 100.
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 4), 8996);
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 5 1", 4), 8983);
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 87 1", 4), 8983);
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 90 1", 4), 0);
  // A loss in 14: the loser prefers the longer way.
  EXPECT_EQ(InsideScore("8/8/8/8/8/2k5/8/KQ6 b - - 3 1", 2), -(9000 - 2) + 14);
  EXPECT_EQ(InsideScore("8/8/8/8/8/2k5/8/KQ6 b - - 0 1", 2), -(9000 - 2));
  // Draws, mate and stalemate.
  EXPECT_EQ(InsideScore("8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1", 3), 0);
  EXPECT_EQ(InsideScore("k7/1Q6/1K6/8/8/8/8/8 b - - 1 1", 5), 5 - MATE_SCORE);
  EXPECT_EQ(InsideScore("k7/2Q5/1K6/8/8/8/8/8 b - - 1 1", 5), 0);
  // A win the fifty-move rule spoils is searched normally.
  EXPECT_EQ(InsideScore("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1", 2), 12345);
  // Every answered probe counts, the spoilt win too; mate and stalemate need none.
  EXPECT_EQ(tb_hits.load(), 8u);
}

TEST_F(TablebaseScores, InsideScoresNeedTheRootWithinTheLimitAndAPlainPosition) {
  root_piece_count.store(6);
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 5 1", 4), 12345);
  root_piece_count.store(3);
  table_use.probe_limit = 2;
  EXPECT_EQ(InsideScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 5 1", 4), 12345);
  table_use.probe_limit = 5;
  // Castling rights or an en-passant square: the tables do not know them.
  EXPECT_EQ(InsideScore("8/8/8/8/8/2k5/8/R3K3 w Q - 1 1", 2), 12345);
  EXPECT_EQ(InsideScore("1K6/8/8/3pPk2/8/8/8/8 w - d6 0 1", 2), 12345);
  EXPECT_EQ(tb_hits.load(), 0u);
}

TEST_F(TablebaseScores, WdlScoresInsideANormalSearch) {
  Position win = TablePosition("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1");
  EXPECT_EQ(InSearchScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 6, -100, 100, PV_NODE), 6500 + win.psq_eg - 6);
  Position loss = TablePosition("8/8/8/8/8/2k5/8/KQ6 b - - 0 1");
  EXPECT_EQ(InSearchScore("8/8/8/8/8/2k5/8/KQ6 b - - 0 1", 7, -100, 100, ALL_NODE), loss.psq_eg + 7 - 6500);
  EXPECT_EQ(InSearchScore("8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1", 3, -100, 100, CUT_NODE), 0);
  EXPECT_EQ(InSearchScore("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1", 3, -100, 100, CUT_NODE), 0);  // cursed win
  EXPECT_EQ(tb_hits.load(), 4u);
  // Bounds already beyond the tablebase range end the node without a probe.
  EXPECT_EQ(InSearchScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 6, 7300, 7301, ALL_NODE), 7300);
  EXPECT_EQ(InSearchScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 6, -7301, -7300, CUT_NODE), -7300);
  EXPECT_EQ(tb_hits.load(), 4u);
  // Switched off, or more pieces than the limit.
  table_use.inside_search = false;
  EXPECT_EQ(InSearchScore("8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 6, -100, 100, PV_NODE), 12345);
  table_use.inside_search = true;
  table_use.probe_limit = 3;
  EXPECT_EQ(InSearchScore("8/8/6R1/5K2/2P5/8/5r2/k7 w - - 0 1", 6, -100, 100, PV_NODE), 12345);
  table_use.probe_limit = 5;
  EXPECT_NE(InSearchScore("8/8/6R1/5K2/2P5/8/5r2/k7 w - - 0 1", 6, -100, 100, PV_NODE), 12345);
}

}  // namespace
