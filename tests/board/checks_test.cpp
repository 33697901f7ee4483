// Check and attack tests: AttackerOf, AttackedByPieces, GivesCheck and DiscoversCheck, by cases and against made moves.
#include <gtest/gtest.h>

#include <random>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board_test_util.h"

namespace {

TEST(CheckTests, GivesCheckCases) {
  struct Row {
    const char* fen;
    const char* move;
    int check;
  };
  const Row rows[] = {
      {StartFen, "e2e4", 0},
      {"4k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5d6", 1},
      {"4k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5c7", 1},
      {"4k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5a7", 0},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "f1b5", 1},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "f1c4", 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", 1},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a7", 0},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1h5", 1},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", 1},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d2", 0},
      {"3k4/8/8/8/8/8/3p4/3QK3 w - - 0 1", "d1d2", 1},  // queen takes on the king's file
      {"4k3/8/3P4/8/8/8/8/4K3 w - - 0 1", "d6d7", 1},
      {"4k3/8/8/8/8/5p2/8/4K3 b - - 0 1", "f3f2", 1},
      {"4k3/8/8/8/8/5p2/8/3K4 b - - 0 1", "f3f2", 0},
      // Discovered checks: a knight leaving the rook's file, a pawn leaving a bishop's diagonal.
      {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4c3", 1},
      {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4f6", 1},
      {"6k1/8/8/8/8/2P5/1B6/4K3 w - - 0 1", "c3c4", 0},
      {"7k/8/8/8/8/2P5/1B6/4K3 w - - 0 1", "c3c4", 1},
      // En passant opens the fifth rank between rook and king.
      {"8/8/8/R2pP2k/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
      {"8/8/8/R2pP3/7k/8/8/4K3 w - d6 0 1", "e5d6", 0},
      // Castling: the rook on its new square checks.
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 1},
      {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", 1},
      {"4k2r/8/8/8/8/8/8/5K2 b k - 0 1", "e8g8", 1},
      {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8c8", 1},
      {"8/8/8/8/8/8/8/R3K2k w Q - 0 1", "e1c1", 1},  // along the rank the king has left
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 0},
      // Chess960 castling, the king taking its own rook.
      {"3k4/8/8/8/8/8/8/RK6 w Q - 0 1", "b1a1", 1},           // the rook lands on d1
      {"2k5/8/8/8/8/8/8/RK6 w Q - 0 1", "b1a1", 0},           // the king on c1 stands in front of c8
      {"5k2/8/8/8/8/8/8/3KR3 w K - 0 1", "d1e1", 1},          // the rook goes to f1
      {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", 0},
      {"5k2/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", 1},          // the rook lands where the king stood
      {"8/8/8/8/8/8/8/1R3K1k w Q - 0 1", "f1b1", 1},          // the rook on d1 sees along the rank
      {"r5k1/8/8/8/8/8/8/3K4 b q - 0 1", "g8a8", 1},
      // Promotions, taken as a queen; a promotion can also uncover a check.
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", 1},
      {"8/P7/6k1/8/8/8/8/4K3 w - - 0 1", "a7a8", 0},
      {"8/R1P4k/8/8/8/8/8/4K3 w - - 0 1", "c7c8", 1},
      {"k7/8/8/8/8/8/6p1/3K4 b - - 0 1", "g2g1", 1},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    EXPECT_EQ(GivesCheck(pos, Sq(row.move), Sq(row.move + 2)), row.check) << row.fen << " " << row.move;
  }
}

TEST(CheckTests, DiscoversCheckCases) {
  // The rook on e4 is pinned by the rook on e8: it may stay on the file, taking the pinner
  // included, but not leave it.
  Position pinned = PositionFrom("4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1");
  EXPECT_EQ(DiscoversCheck(pinned, Sq("e4"), Sq("e8"), BLACK), 0);
  EXPECT_EQ(DiscoversCheck(pinned, Sq("e4"), Sq("e6"), BLACK), 0);
  EXPECT_EQ(DiscoversCheck(pinned, Sq("e4"), Sq("a4"), BLACK), 1);
  // A knight between its own rook and the enemy king; a piece off every line through that
  // king uncovers nothing.
  Position battery = PositionFrom("4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1");
  EXPECT_EQ(DiscoversCheck(battery, Sq("e4"), Sq("c3"), WHITE), 1);
  EXPECT_EQ(DiscoversCheck(battery, Sq("f1"), Sq("g2"), WHITE), 0);
  // Along a rank only a rook or queen pins; a bishop on that rank does not.
  Position rank = PositionFrom("k7/8/8/8/8/8/8/K1B4r w - - 0 1");
  EXPECT_EQ(DiscoversCheck(rank, Sq("c1"), Sq("d2"), BLACK), 1);
  Position rank_bishop = PositionFrom("k7/8/8/8/8/8/8/K1B4b w - - 0 1");
  EXPECT_EQ(DiscoversCheck(rank_bishop, Sq("c1"), Sq("d2"), BLACK), 0);
}

TEST(CheckTests, AttackerOfOrderAndCorners) {
  struct Row {
    const char* fen;
    const char* square;
    int side;
    int expected;  // 0, or 64 + square
  };
  const Row rows[] = {
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1", WHITE, 64 + 0},  // the attacker on a1 gives 64
      {"4k3/8/5n2/3p4/8/8/8/4K3 w - - 0 1", "e4", WHITE, 64 + Sq("d5")},     // pawn before knight
      {"4k3/8/5n2/8/8/8/8/4K3 w - - 0 1", "e4", WHITE, 64 + Sq("f6")},
      {"4k3/8/8/8/8/8/8/4K2q w - - 0 1", "e4", WHITE, 64 + Sq("h1")},        // queen on a diagonal
      {"4k3/8/8/8/8/8/8/b3K2r w - - 0 1", "e4", WHITE, 0},                   // rook h1 does not reach e4
      {"4k3/4r3/8/8/8/8/1b6/4K3 w - - 0 1", "e5", WHITE, 64 + Sq("b2")},     // diagonal before line
      {"4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", "e5", WHITE, 64 + Sq("e7")},
      {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", "d2", BLACK, 0},                      // kings are never reported
      {"4k3/8/8/8/8/8/3P4/4K3 b - - 0 1", "e3", BLACK, 64 + Sq("d2")},       // a white pawn attacks up
      {"4k3/8/8/8/8/8/3P4/4K3 b - - 0 1", "e1", BLACK, 0},
  };
  for (const Row& row : rows) {
    const Position pos = PositionFrom(row.fen);
    EXPECT_EQ(AttackerOf(pos, Sq(row.square), row.side), row.expected) << row.fen << " " << row.square;
  }
  // Pieces, not pawns and kings, for AttackedByPieces.
  Position pos = PositionFrom("4k3/8/8/8/8/3p4/8/4K3 w - - 0 1");
  EXPECT_NE(AttackerOf(pos, Sq("e2"), WHITE), 0);
  EXPECT_EQ(AttackedByPieces(pos, Sq("e2"), WHITE), 0);
  EXPECT_EQ(AttackedByPieces(pos, Sq("d7"), WHITE), 0);
  Position sliders = PositionFrom("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  EXPECT_EQ(AttackedByPieces(sliders, Sq("d1"), WHITE), 1);
  EXPECT_EQ(AttackedByPieces(sliders, Sq("f1"), WHITE), 0);  // behind the king that still stands there
  EXPECT_EQ(AttackedByPieces(sliders, Sq("a8"), WHITE), 1);
}

TEST(CheckTests, GivesCheckAgreesWithTheMadeMove) {
  int tested = 0, exposures_tested = 0;
  std::mt19937 rng(5);
  const char* fens[] = {StartFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1",
                        // Chess960: castling of every kind is among the moves tested.
                        "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "3k4/8/8/8/8/8/8/RK6 w Q - 0 1",
                        "1rk1r3/8/8/8/8/8/8/1RK1R3 w BEbe - 0 1", "r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1"};
  for (const char* fen : fens) {
    for (int game = 0; game < 3; ++game) {
      Position pos = PositionFrom(fen);
      for (int ply = 0; ply < 120; ++ply) {
        Move list[MAX_MOVES];
        const int n = GenerateLegalMoves(pos, list);
        if (n == 0) break;
        const bool in_check = InCheck(pos) != 0;
        for (int i = 0; i < n; ++i) {
          const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
          // Every legal move with a queen for a promotion: does it check?
          UndoRecord undo;
          undo.promotion = PROMOTE_QUEEN;
          const int predicted = GivesCheck(pos, from, to);
          MakeMove(pos, from, to, undo);
          const int actual = InCheck(pos) != 0;
          UnmakeMove(pos, undo);
          ASSERT_EQ(predicted, actual) << FenOf(pos) << " " << MoveText(list[i]);
          ++tested;
        }
        // Pseudo-legal captures without the pin test: DiscoversCheck for the opponent tells
        // whether the own king would stand attacked (king moves and en passant aside).
        if (!in_check) {
          Move captures[MAX_MOVES];
          const int count = GenerateQuiescenceMoves(pos, captures);
          const int king = pos.king_square[pos.side - 1];
          for (int i = 0; i < count; ++i) {
            const int from = MoveFrom(captures[i]), to = MoveTo(captures[i]);
            if (from == king || to == pos.ep_square) continue;
            UndoRecord undo;
            undo.promotion = PROMOTE_QUEEN;
            const int predicted = DiscoversCheck(pos, from, to, 3 - pos.side);
            MakeMove(pos, from, to, undo);
            const int exposed = AttackerOf(pos, pos.king_square[2 - pos.side], 3 - pos.side) != 0;
            UnmakeMove(pos, undo);
            ASSERT_EQ(predicted, exposed) << FenOf(pos) << " " << MoveText(captures[i]);
            ++exposures_tested;
          }
        }
        UndoRecord undo;
        undo.promotion = static_cast<uint8_t>(rng() % 4);
        const Move m = list[rng() % n];
        MakeMove(pos, MoveFrom(m), MoveTo(m), undo);
      }
    }
  }
  EXPECT_GT(tested, 10000);
  EXPECT_GT(exposures_tested, 1000);
}

}  // namespace
