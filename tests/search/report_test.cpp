// The pieces of an info line: score text with mate distances and bounds, and the principal
// variation walked from the root so that every move written is legal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/report.h"
#include "search/threaddata.h"
#include "uci/loop_fixture.h"

namespace {

std::string ScoreText(int score, int bound) {
  char text[64];
  int n = AppendScore(text, score, bound);
  return std::string(text, static_cast<size_t>(n));
}

TEST(InfoLine, ScoresInCentipawnsOrMovesToMate) {
  struct Row {
    int score;
    int bound;
    const char* text;
  } rows[] = {
      {9999, SCORE_EXACT, " score mate 1"},           // mate with the next move
      {9997, SCORE_EXACT, " score mate 2"},
      {9987, SCORE_EXACT, " score mate 7"},
      {-9998, SCORE_EXACT, " score mate -1"},         // mated after one reply
      {-9996, SCORE_EXACT, " score mate -2"},
      {-10000, SCORE_EXACT, " score mate 0"},         // mated on the board
      {9500, SCORE_EXACT, " score mate 250"},
      {9499, SCORE_EXACT, " score cp 9499"},          // tablebase wins stay in centipawns
      {-8996, SCORE_EXACT, " score cp -8996"},
      {0, SCORE_EXACT, " score cp 0"},
      {-20000, SCORE_EXACT, " score cp -20000"},      // no score yet: not a mate
      {35, SCORE_LOWER_BOUND, " score cp 35 lowerbound"},
      {-35, SCORE_UPPER_BOUND, " score cp -35 upperbound"},
      {9997, SCORE_LOWER_BOUND, " score mate 2 lowerbound"},
  };
  for (const Row& row : rows) EXPECT_EQ(ScoreText(row.score, row.bound), row.text) << row.score;
}

std::string PvText(const char* fen, std::vector<Move> moves, std::vector<uint8_t> promotions) {
  Position pos{};
  EXPECT_TRUE(SetPosition(pos, fen)) << fen;
  Move row[PV_PLIES] = {};
  uint8_t promotion[PV_PLIES] = {};
  for (size_t i = 0; i < moves.size(); ++i) {
    row[i] = moves[i];
    promotion[i] = i < promotions.size() ? promotions[i] : 0;
  }
  char text[PV_PLIES * 6 + 1];
  int n = AppendPv(text, pos, row, promotion);
  return std::string(text, static_cast<size_t>(n));
}

Move M(int from_file, int from_rank, int to_file, int to_rank) {
  return ToMove(SquareAt(from_file, from_rank), SquareAt(to_file, to_rank));
}

TEST(InfoLine, RootMovesInsideTheTablesRankByTheTablesUntilTheirMateIsProved) {
  // Three root moves the tables scored: the shortest win, a longer win and a draw.
  const Move shortest = ToMove(1, 2), longer = ToMove(3, 4), drawn = ToMove(5, 6), unranked = ToMove(7, 8);
  table_report.count = 3;
  table_report.moves[0] = shortest;
  table_report.scores[0] = 8997;
  table_report.moves[1] = longer;
  table_report.scores[1] = 8990;
  table_report.moves[2] = drawn;
  table_report.scores[2] = 0;
  struct Row {
    int score;
    Move move;
    int depth;
    int expected;
  } rows[] = {
      {350, shortest, 6, 8997},             // no mate proved: the table's score
      {350, longer, 6, 8990},
      {MATE_SCORE - 5, longer, 4, 8990},    // a mate in 3 seen at depth 4 through checks waits
      {MATE_SCORE - 5, longer, 5, MATE_SCORE - 5},  // the depth covers it: proved
      {MATE_SCORE - 7, shortest, 4, MATE_SCORE - 7},  // the tables' best move counts at once
      {-MATE_SCORE + 4, longer, 2, -MATE_SCORE + 4},  // being mated always counts
      {25, drawn, 6, 25},                   // drawn moves keep the search's score
      {40, unranked, 6, 40},
  };
  for (const Row& row : rows)
    EXPECT_EQ(RootTableScore(row.score, row.move, row.depth), row.expected) << row.score << " at depth " << row.depth;
  table_report.count = 0;
}

TEST(InfoLine, PrincipalVariationIsWalkedFromTheRoot) {
  const char* promotion_race = "8/1P6/8/8/8/7k/6p1/K7 w - - 0 1";
  Move b7b8 = M(1, 6, 1, 7), g2g1 = M(6, 1, 6, 0), a1a2 = M(0, 0, 0, 1);
  // Each promotion carries its own letter; the first zero move ends the row.
  EXPECT_EQ(PvText(promotion_race, {b7b8, g2g1}, {PROMOTE_KNIGHT, PROMOTE_ROOK}), " b7b8n g2g1r");
  EXPECT_EQ(PvText(promotion_race, {b7b8, g2g1, 0, a1a2}, {}), " b7b8q g2g1q");
  // A move that is not legal where it stands ends the line there.
  EXPECT_EQ(PvText(promotion_race, {b7b8, a1a2, g2g1}, {}), " b7b8q");
  EXPECT_EQ(PvText(promotion_race, {g2g1, b7b8}, {}), "");
  // Long lines are written whole: 20 knight moves.
  std::vector<Move> knights;
  for (int i = 0; i < 20; ++i) {
    const Move cycle[] = {M(6, 0, 5, 2), M(6, 7, 5, 5), M(5, 2, 6, 0), M(5, 5, 6, 7)};
    knights.push_back(cycle[i % 4]);
  }
  std::string text = PvText(StartFen, knights, {});
  EXPECT_EQ(text.size(), 20u * 5) << text;
  EXPECT_EQ(text.substr(0, 20), " g1f3 g8f6 f3g1 f6g8");
}

// White castles with the rook on a1, Black with the rook on h8.
const char* const CASTLING_LINE = "1k5r/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQk - 0 1";

TEST(InfoLine, CastlingInTheLineIsWrittenInTheChosenNotation) {
  const Move b1a1 = M(1, 0, 0, 0), b8h8 = M(1, 7, 7, 7);
  chess960_notation.store(true);
  EXPECT_EQ(PvText(CASTLING_LINE, {b1a1, b8h8}, {}), " b1a1 b8h8");
  chess960_notation.store(false);
  // b1c1 is the king's step: White's castling keeps the king-takes-rook form.
  EXPECT_EQ(PvText(CASTLING_LINE, {b1a1, b8h8}, {}), " b1a1 b8g8");
}

TEST_F(CommandLoopTest, BestmoveAndPonderWriteCastlingInTheChosenNotation) {
  Position pos{};
  ASSERT_TRUE(SetPosition(pos, CASTLING_LINE));
  const Move b1a1 = M(1, 0, 0, 0), b8h8 = M(1, 7, 7, 7);
  chess960_notation.store(true);
  WriteBestMove(pos, b1a1, 0, b8h8, 0);
  chess960_notation.store(false);
  WriteBestMove(pos, b1a1, 0, b8h8, 0);
  EXPECT_EQ(Output(), "bestmove b1a1 ponder b8h8\nbestmove b1a1 ponder b8g8\n");
}

}  // namespace
