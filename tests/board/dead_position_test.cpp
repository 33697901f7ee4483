// Dead positions: material with which neither side can mate.
#include <gtest/gtest.h>

#include "board/dead_position.h"
#include "board/position.h"

namespace {

// Sets up each sparse ending from its FEN and compares IsDeadPosition with the expected verdict; a
// position where mate needs the defender's help still counts as not dead.
TEST(DeadPosition, MaterialThatCannotMate) {
  struct Row {
    const char* fen;
    bool dead;
    const char* what;
  };
  // File plus rank gives a bishop's square colour: c1 is 3 + 1 = 4, even and dark; d8 is 12, also
  // dark, so that pair is dead; c8 is 11, odd and light, so that pair is not.
  const Row rows[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true, "bare kings"},
      {"4k3/8/8/8/8/8/8/3NK3 b - - 0 1", true, "knight against a bare king"},
      {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", true, "bishop against a bare king"},
      {"4kb2/8/8/8/8/8/8/4K3 w - - 0 1", true, "Black's bishop against a bare king"},
      {"4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", true, "bishops of both sides on dark squares (c1, f8)"},
      {"4k3/8/8/8/8/8/8/2B1Kb2 w - - 0 1", false, "bishops on c1 (dark) and f1 (light)"},
      {"2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", false, "bishops on c1 (dark) and c8 (light): a mate exists"},
      {"3bk3/8/8/8/8/8/8/2B1K3 w - - 0 1", true, "bishops on c1 and d8, both dark"},
      {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", false, "two knights: a mate exists if the defender helps"},
      {"4k3/8/8/8/8/8/8/1N2Kn2 w - - 0 1", false, "knight against knight: a mate exists"},
      {"4k3/8/8/8/8/8/8/1N2Kb2 w - - 0 1", false, "knight against bishop: a mate exists"},
      {"4k3/8/8/8/8/8/8/2BBK3 w - - 0 1", false, "two bishops on both colours"},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", false, "a pawn"},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, "a rook"},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false, "a queen"},
  };
  for (const Row& row : rows) {
    Position pos;
    // A rejected FEN ends the whole test, as no verdict on it would mean anything; a wrong verdict
    // below fails only its row and the loop goes on.
    ASSERT_TRUE(SetPosition(pos, row.fen)) << row.fen;
    EXPECT_EQ(IsDeadPosition(pos), row.dead) << row.what << ": " << row.fen;
  }
}

}  // namespace
