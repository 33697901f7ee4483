// Move text: castling written and read as the king's step to its castled square or as the king taking its own rook, and one text per move.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "board/makemove.h"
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
  const char* step;   // written with UCI_Chess960 false
  const char* takes;  // written as the king taking its own rook
};

const Row CASTLING[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1", "e1h1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "e1c1", "e1a1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b HAha - 0 1", "e8c8", "e8c8", "e8a8"},
    // A king that crosses fewer than two files castles as it takes its rook in either notation:
    // its step to the castled square would read as a king step (b1c1) or as no move (g1g1).
    {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1a1", "b1a1", "b1a1"},
    {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1g1", "b1g1", "b1g1"},
    {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", "f1g1", "f1g1"},
    {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "g1h1", "g1h1", "g1h1"},
    {"5k2/8/8/8/8/8/8/4RK1R w HE - 0 1", "f1h1", "f1h1", "f1h1"},
    {"5k2/8/8/8/8/8/8/4RK1R w HE - 0 1", "f1e1", "f1c1", "f1e1"},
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
  EXPECT_EQ(Read(fen, "b1c1"), "b1c1");  // the step
  EXPECT_EQ(Read(fen, "b1a1"), "b1a1");  // castling
  // Texts that name no legal move.
  EXPECT_EQ(Read(fen, "b1b3"), "");
  EXPECT_EQ(Read(StartFen, "e1g1"), "");
  EXPECT_EQ(Read(StartFen, "e1h1"), "");
}

// Every legal move of pos, written in the current notation, reads back as that move, and no
// two moves share a text. Returns the number of moves checked.
int CheckOneTextPerMove(Position& pos, const std::string& where) {
  Move legal[MAX_MOVES];
  const int n = GenerateLegalMoves(pos, legal);
  std::set<std::string> texts;
  for (int i = 0; i < n; ++i) {
    const std::string text = Written(pos, legal[i]);
    EXPECT_TRUE(texts.insert(text).second) << where << ": two moves written " << text;
    const Move read = MoveOfText(pos, legal, n, Sq(text.c_str()), Sq(text.c_str() + 2));
    EXPECT_EQ(read, legal[i]) << where << ": " << MoveText(legal[i]) << " written " << text << " reads as "
                              << (read ? MoveText(read) : "nothing");
  }
  return n;
}

TEST_F(NotationTest, EveryMoveOfTheChess960FixtureReadsBackAsItself) {
  // Each fixture position and every position one move further, in both notations.
  const std::string path = std::string(QUARN_SOURCE_DIR) + "/tests/board/chess960_perft.epd";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "fixture missing: " << path;
  std::vector<std::string> fens;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') fens.push_back(line.substr(0, line.find(';')));
  ASSERT_GT(fens.size(), 250u) << "the fixture looks truncated: " << path;
  int checked = 0;
  for (const bool chess960 : {false, true}) {
    chess960_notation.store(chess960);
    for (const std::string& fen : fens) {
      Position pos = PositionFrom(fen.c_str());
      const std::string where = fen + (chess960 ? " (Chess960)" : "");
      checked += CheckOneTextPerMove(pos, where);
      Move moves[MAX_MOVES];
      const int n = GenerateLegalMoves(pos, moves);
      for (int i = 0; i < n; ++i) {
        UndoRecord undo{};
        MakeMove(pos, MoveFrom(moves[i]), MoveTo(moves[i]), undo);
        checked += CheckOneTextPerMove(pos, where + " after " + MoveText(moves[i]));
        UnmakeMove(pos, undo);
      }
    }
  }
  EXPECT_GT(checked, 100000);
}

}  // namespace
