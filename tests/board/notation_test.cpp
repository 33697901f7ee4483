// Move text: castling written and read as the king's two-square step or as the king taking its own rook.
#include <gtest/gtest.h>

#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board_test_util.h"

namespace {

// Sets the castling notation for one test and puts the start-up value back.
class NotationTest : public ::testing::Test {
 protected:
  void TearDown() override { chess960_notation.store(false); }
};

std::string Written(const Position& pos, Move m) {
  char text[5] = {};
  AppendUciMove(text, pos, m);
  return text;
}

// The legal move the text names, as the generator writes it ("" if none).
std::string Read(const char* fen, const char* text) {
  Position pos = PositionFrom(fen);
  Move legal[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, legal);
  const Move m = MoveOfText(pos, legal, n, Sq(text), Sq(text + 2));
  return m ? MoveText(m) : "";
}

struct Row {
  const char* fen;
  const char* move;   // as generated
  const char* step;   // written as the king's two-square step
  const char* takes;  // written as the king taking its own rook
};

const Row CASTLING[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1", "e1h1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "e1c1", "e1a1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b HAha - 0 1", "e8c8", "e8c8", "e8a8"},
    {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1a1", "b1c1", "b1a1"},
    {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1g1", "b1g1", "b1g1"},
    {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", "f1g1", "f1g1"},
    {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "g1h1", "g1g1", "g1h1"},
    {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1", "d1f1", "d1g1", "d1f1"},
};

TEST_F(NotationTest, CastlingIsWrittenInTheChosenNotation) {
  for (const Row& row : CASTLING) {
    const Position pos = PositionFrom(row.fen);
    chess960_notation.store(false);
    EXPECT_EQ(Written(pos, MoveOf(row.move)), row.step) << row.fen << " " << row.move;
    chess960_notation.store(true);
    EXPECT_EQ(Written(pos, MoveOf(row.move)), row.takes) << row.fen << " " << row.move;
  }
  // Other moves are written as they are, in either notation.
  const Position pos = PositionFrom("1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1");
  EXPECT_EQ(Written(pos, MoveOf("b1c1")), "b1c1");
  EXPECT_EQ(Written(pos, MoveOf("g1g8")), "g1g8");
}

TEST_F(NotationTest, CastlingIsReadInEitherNotation) {
  for (const bool chess960 : {false, true}) {
    chess960_notation.store(chess960);
    for (const Row& row : CASTLING) {
      // b1c1 is also the king's step (see below).
      if (std::string(row.step) == "b1c1") continue;
      EXPECT_EQ(Read(row.fen, chess960 ? row.takes : row.step), row.move) << row.fen << " " << chess960;
      // The other notation is understood too when no other move bears that name.
      EXPECT_EQ(Read(row.fen, chess960 ? row.step : row.takes), row.move) << row.fen << " " << chess960;
    }
  }
}

TEST_F(NotationTest, ATextThatNamesTwoMovesNamesTheOneOfItsNotation) {
  // The king on b1 castles with the rook on a1 to c1, and may step to c1 as well.
  const char* fen = "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1";
  chess960_notation.store(true);
  EXPECT_EQ(Read(fen, "b1c1"), "b1c1");  // the step
  EXPECT_EQ(Read(fen, "b1a1"), "b1a1");  // castling
  chess960_notation.store(false);
  EXPECT_EQ(Read(fen, "b1c1"), "b1c1");  // the step comes first in the list
  EXPECT_EQ(Read(fen, "b1a1"), "b1a1");  // castling, named as in Chess960
  // Texts that name no legal move.
  EXPECT_EQ(Read(fen, "b1b3"), "");
  EXPECT_EQ(Read(StartFen, "e1g1"), "");
  EXPECT_EQ(Read(StartFen, "e1h1"), "");
}

}  // namespace
