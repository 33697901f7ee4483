// The tables at the root: which moves keep the best result, under the fifty-move rule or without it, and when the tables decline to rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/makemove.h"
#include "search/tbroot.h"
#include "tablebase/registry.h"
#include "tablebase/tb_test_util.h"

namespace {

struct RootRanking : ::testing::Test {
  void SetUp() override {
    REQUIRE_SYZYGY();
    ASSERT_EQ(TBInit(SyzygyDir().c_str()), 52);
  }
  void TearDown() override { TBInit(""); }
};

Move MoveOf(const char* text) {
  return ToMove((text[0] - 'a') * 8 + (text[1] - '1'), (text[2] - 'a') * 8 + (text[3] - '1'));
}

const RootTableMove* Find(const RootTableRanking& ranking, const char* text) {
  for (int i = 0; i < ranking.count; ++i)
    if (ranking.moves[i].move == MoveOf(text)) return &ranking.moves[i];
  return nullptr;
}

TEST_F(RootRanking, OnlyTheMovesThatKeepTheWinAreKept) {
  // Rb7 stalemates and Rb8+ gives the rook away; the other rook and king moves keep the win.
  Position pos = TablePosition("k7/8/1K6/8/8/8/8/1R6 w - - 0 1");
  RootTableRanking ranking;
  ASSERT_TRUE(RankRootMovesByTables(pos, 6, true, ranking));
  EXPECT_EQ(ranking.result, TB_RESULT_WIN);
  EXPECT_EQ(Find(ranking, "b1b7"), nullptr);
  EXPECT_EQ(Find(ranking, "b1b8"), nullptr);
  EXPECT_NE(Find(ranking, "b1c1"), nullptr);
  EXPECT_NE(Find(ranking, "b6c6"), nullptr);
  EXPECT_GT(ranking.probes, 0);
  for (int i = 0; i < ranking.count; ++i) {
    EXPECT_GT(ranking.moves[i].score, TB_WIN_REPORT - TB_WIN_REPORT_SPAN);
    EXPECT_LT(ranking.moves[i].score, TB_WIN_REPORT);
  }
  // The position is unchanged.
  EXPECT_EQ(pos.key, TablePosition("k7/8/1K6/8/8/8/8/1R6 w - - 0 1").key);
  // A mate scores highest of all.
  pos = TablePosition("k7/8/1K6/8/8/8/8/7R w - - 0 1");
  ASSERT_TRUE(RankRootMovesByTables(pos, 6, true, ranking));
  ASSERT_NE(Find(ranking, "h1h8"), nullptr);
  EXPECT_EQ(Find(ranking, "h1h8")->score, TB_WIN_REPORT - 1);
}

TEST_F(RootRanking, AZeroingMoveCountsAsTheResetItMakes) {
  // The rook takes the rook into a won rook ending whose next zeroing move lies far ahead; the
  // checks keep the win with a capture two plies away. The capture is the step that resets the
  // counter, so it ranks first: ranked behind the checks, the winner checked round in circles
  // until the fifty-move rule ended the game.
  Position pos = TablePosition("8/8/1K6/2rk4/8/8/8/2R5 w - - 60 80");
  RootTableRanking ranking;
  ASSERT_TRUE(RankRootMovesByTables(pos, 6, true, ranking));
  EXPECT_EQ(ranking.result, TB_RESULT_WIN);
  const RootTableMove* capture = Find(ranking, "c1c5");
  ASSERT_NE(capture, nullptr);
  for (int i = 0; i < ranking.count; ++i) {
    if (ranking.moves[i].move != capture->move) {
      EXPECT_LT(ranking.moves[i].score, capture->score) << i;
    }
  }
  // The losing side keeps its pawn back as long as it can: a pawn step resets the counter and
  // ranks below every king move, however long the win after it.
  pos = TablePosition("8/1p6/8/8/3k4/8/8/4KQ2 b - - 0 1");
  ASSERT_TRUE(RankRootMovesByTables(pos, 6, true, ranking));
  EXPECT_EQ(ranking.result, TB_RESULT_LOSS);
  int lowest_king_move = TB_WIN_REPORT, highest_pawn_move = -TB_WIN_REPORT, pawn_moves = 0;
  for (int i = 0; i < ranking.count; ++i) {
    const bool pawn = MoveFrom(ranking.moves[i].move) == MoveFrom(MoveOf("b7b6"));
    pawn_moves += pawn;
    if (pawn) {
      highest_pawn_move = std::max(highest_pawn_move, ranking.moves[i].score);
    } else {
      lowest_king_move = std::min(lowest_king_move, ranking.moves[i].score);
    }
  }
  EXPECT_EQ(pawn_moves, 2);
  EXPECT_LT(highest_pawn_move, lowest_king_move);
}

TEST_F(RootRanking, PromotionsKeepOnlyThePiecesThatWin) {
  // A queen or a rook wins; a bishop or a knight draws.
  Position pos = TablePosition("8/5P2/8/8/8/k7/8/3K4 w - - 0 1");
  RootTableRanking ranking;
  ASSERT_TRUE(RankRootMovesByTables(pos, 6, true, ranking));
  EXPECT_EQ(ranking.result, TB_RESULT_WIN);
  ASSERT_NE(Find(ranking, "f7f8"), nullptr);
  EXPECT_EQ(Find(ranking, "f7f8")->promotions, (1u << PROMOTE_QUEEN) | (1u << PROMOTE_ROOK));
}

TEST_F(RootRanking, TheFiftyMoveRuleDecidesSpoiltResults) {
  struct Row {
    const char* fen;
    bool rule;
    int result;
    bool decisive_scores;  // kept moves scored as wins or losses (else 0)
  } rows[] = {
      // A win 109 plies from the next zeroing move: a draw under the rule, a win without it.
      {"8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1", true, TB_RESULT_CURSED_WIN, false},
      {"8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1", false, TB_RESULT_WIN, true},
      // Mate in 13 plies with 90 plies on the counter comes too late; with none it is in time.
      {"8/8/1k6/8/8/8/5K2/5Q2 w - - 90 1", true, TB_RESULT_CURSED_WIN, false},
      {"8/8/1k6/8/8/8/5K2/5Q2 w - - 90 1", false, TB_RESULT_WIN, true},
      {"8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", true, TB_RESULT_WIN, true},
      // The loser's side: every move loses, and the loss is scored as one.
      {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", true, TB_RESULT_LOSS, true},
      {"8/8/8/8/8/2k5/8/KQ6 b - - 90 1", true, TB_RESULT_BLESSED_LOSS, false},
      // A drawn rook ending.
      {"8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1", true, TB_RESULT_DRAW, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fen) + (row.rule ? " with the rule" : " without the rule"));
    Position pos = TablePosition(row.fen);
    RootTableRanking ranking;
    ASSERT_TRUE(RankRootMovesByTables(pos, 6, row.rule, ranking));
    EXPECT_EQ(ranking.result, row.result);
    ASSERT_GT(ranking.count, 0);
    for (int i = 0; i < ranking.count; ++i) {
      const int score = ranking.moves[i].score;
      if (!row.decisive_scores) {
        EXPECT_EQ(score, 0);
      } else if (row.result > 0) {
        EXPECT_GT(score, TB_WIN_REPORT - TB_WIN_REPORT_SPAN);
      } else {
        EXPECT_LT(score, TB_WIN_REPORT_SPAN - TB_WIN_REPORT);
      }
    }
  }
}

TEST_F(RootRanking, TheTablesDeclineWhatTheyCannotAnswerExactly) {
  RootTableRanking ranking;
  // More pieces than the probe limit; castling rights; an en-passant capture after a move
  // (b2b4 lets a4xb3 en passant); a mated side without moves.
  for (auto [fen, limit] : {std::pair{"8/8/1k6/8/8/8/5K2/5Q2 w - - 0 1", 2}, std::pair{"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 6},
                            std::pair{"8/8/8/8/p7/8/1P6/k1K5 w - - 0 1", 6}, std::pair{"k7/1Q6/1K6/8/8/8/8/8 b - - 1 1", 6}}) {
    SCOPED_TRACE(fen);
    Position pos = TablePosition(fen);
    EXPECT_FALSE(RankRootMovesByTables(pos, limit, true, ranking));
    EXPECT_EQ(ranking.count, 0);
  }
}

}  // namespace
