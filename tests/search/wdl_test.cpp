// Win/draw/loss of reported lines: the model's shares, mates, and the tables' results.
#include <gtest/gtest.h>

#include "board/position.h"
#include "search/search.h"
#include "search/tbsearch.h"
#include "search/wdl.h"
#include "tablebase/registry.h"
#include "tablebase/tb_test_util.h"

namespace {

Move MoveOf(const char* text) { return ToMove((text[0] - 'a') * 8 + (text[1] - '1'), (text[2] - 'a') * 8 + (text[3] - '1')); }

TEST(WdlModel, SharesSumToAThousandAndFollowTheScore) {
  for (int material : {0, 5, 10, 24, 40, 62, 78, 103}) {
    Wdl previous = WdlOfScore(-4000, material);
    for (int score = -4000; score <= 4000; score += 7) {
      const Wdl w = WdlOfScore(score, material);
      ASSERT_EQ(w.win + w.draw + w.loss, 1000) << score << " with material " << material;
      ASSERT_GE(w.win, 0);
      ASSERT_GE(w.draw, 0);
      ASSERT_GE(w.loss, 0);
      ASSERT_GE(w.win, previous.win) << "the win share fell at " << score << " with material " << material;
      ASSERT_LE(w.loss, previous.loss) << "the loss share rose at " << score << " with material " << material;
      // The other side's view of the same position is the mirror image.
      const Wdl other = WdlOfScore(-score, material);
      ASSERT_EQ(other.win, w.loss) << score;
      ASSERT_EQ(other.loss, w.win) << score;
      previous = w;
    }
    // Far beyond every evaluation the result is certain; an even score is no more won than lost.
    EXPECT_EQ(WdlOfScore(4000, material).win, 1000) << material;
    EXPECT_EQ(WdlOfScore(0, material).win, WdlOfScore(0, material).loss) << material;
  }
}

TEST(WdlModel, MaterialCountsPawnsAndPiecesOfBothSides) {
  struct Row {
    const char* fen;
    int material;
  } rows[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 5},
      {"4k3/pp6/8/8/8/8/8/1N2KB1q w - - 0 1", 2 + 3 + 3 + 9},
  };
  for (const Row& row : rows) {
    Position pos{};
    ASSERT_TRUE(SetPosition(pos, row.fen)) << row.fen;
    EXPECT_EQ(WdlMaterial(pos), row.material) << row.fen;
  }
}

TEST(WdlOfLine, MatesAreWonOrLost) {
  Position pos{};
  ASSERT_TRUE(SetPosition(pos, "k7/8/1K6/8/8/8/8/7R w - - 0 1"));
  const Wdl won = WdlOfLine(pos, MoveOf("h1h8"), 0, MATE_SCORE - 1);
  EXPECT_EQ(won.win, 1000);
  EXPECT_EQ(won.draw, 0);
  const Wdl lost = WdlOfLine(pos, MoveOf("h1h2"), 0, -(MATE_SCORE - 8));
  EXPECT_EQ(lost.loss, 1000);
  EXPECT_EQ(lost.draw, 0);
  // Outside the tables any other score takes the model's shares.
  const Wdl model = WdlOfLine(pos, MoveOf("h1h2"), 0, 350);
  const Wdl expected = WdlOfScore(350, WdlMaterial(pos));
  EXPECT_EQ(model.win, expected.win);
  EXPECT_EQ(model.loss, expected.loss);
}

struct WdlInsideTables : ::testing::Test {
  const TableUse saved_use = table_use;
  void SetUp() override {
    REQUIRE_SYZYGY();
    ASSERT_GT(TBInit(SyzygyDir().c_str()), 0);
    table_use.probe_limit = 5;
  }
  void TearDown() override {
    table_use = saved_use;
    TBInit("");
  }
};

TEST_F(WdlInsideTables, TheTableDecidesWhateverTheScore) {
  struct Row {
    const char* fen;
    const char* move;
    int score;  // as a search might report it: the table result must win over it
    Wdl expected;
  } rows[] = {
      {"k7/8/2K5/8/8/8/8/7R w - - 0 1", "c6b6", 40, {1000, 0, 0}},
      {"8/8/8/8/8/1k6/R7/7K w - - 0 1", "a2a1", 0, {1000, 0, 0}},
      {"8/8/8/8/8/1k6/R7/7K w - - 0 1", "a2b2", 600, {0, 1000, 0}},  // the rook is lost
      {"8/8/8/4k3/8/8/3N4/4K3 w - - 0 1", "d2f3", 300, {0, 1000, 0}},
      {"8/8/8/4k3/8/8/3Q4/4K3 b - - 0 1", "e5e4", 0, {0, 0, 1000}},
      // The same rook ending too late in the fifty-move count to be won.
      {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", "a1a5", 0, {1000, 0, 0}},
      {"8/8/8/4k3/8/8/8/R3K3 w - - 90 1", "a1a5", 900, {0, 1000, 0}},
  };
  for (const Row& row : rows) {
    Position pos = TablePosition(row.fen);
    const Wdl w = WdlOfLine(pos, MoveOf(row.move), 0, row.score);
    EXPECT_EQ(w.win, row.expected.win) << row.fen << " " << row.move;
    EXPECT_EQ(w.draw, row.expected.draw) << row.fen << " " << row.move;
    EXPECT_EQ(w.loss, row.expected.loss) << row.fen << " " << row.move;
  }
}

TEST_F(WdlInsideTables, PositionsTheSearchDoesNotProbeTakeTheModel) {
  // Beyond EGTBProbeLimit the search's score is no table score, so neither is the line's result.
  table_use.probe_limit = 2;
  Position pos = TablePosition("8/8/8/4k3/8/8/3N4/4K3 w - - 0 1");
  const Wdl w = WdlOfLine(pos, MoveOf("d2f3"), 0, 300);
  const Wdl expected = WdlOfScore(300, WdlMaterial(pos));
  EXPECT_EQ(w.win, expected.win);
  EXPECT_EQ(w.draw, expected.draw);
}

}  // namespace
