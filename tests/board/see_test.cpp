// Exchange evaluation, the opponent's attack set and the mate/stalemate test.
#include <gtest/gtest.h>

#include <random>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "board_test_util.h"
#include "eval/taper.h"

namespace {

// Checks three board functions against answers worked out independently. StaticExchange gets a
// position and the two squares of a move and must return the material balance of the captures on
// the target square. MateOrStalemate must return the right code for known endings, and
// OpponentAttacks must equal a slow square-by-square walk along random games. The exchange tests
// depend on the global PieceSquareTable, so this fixture installs simple values before a test body
// runs; the other tests need no fixture.
class StaticExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlainPieceValues(); }
  // Built before SetUp and destroyed after the test body, so its lifetime spans the table writes
  // made by the blending test.
  PieceSquareTableGuard guard_;
};

TEST_F(StaticExchangeTest, PlainValueCases) {
  struct Row {
    const char* fen;
    const char* move;
    // Counted for the side that moves, so a gain for Black is positive too: its queen taking the
    // loose knight on d2 is worth 300.
    int value;
    const char* what;
  };
  // Pawn 100, knight 300, rook 500, queen 900; either side may stop capturing when going on would
  // cost it. With one black rook behind the pawn, Nxd5 wins 100; if the rook takes back, White's
  // rook retakes for 100 - 300 + 500 = 300, so Black stops at 100. A second black rook makes the
  // recapture pay: 100 - 300 = -200.
  const Row rows[] = {
      {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 300, "undefended knight"},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 100 - 900, "queen takes a pawn defended by a pawn"},
      {"5k2/4n3/8/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", 100 - 500, "pawn defended by a knight"},
      {"5k2/4n3/8/3p4/8/B7/8/3RK3 w - - 0 1", "d1d5", 100, "the defending knight is pinned"},
      {"5k2/8/8/3p4/8/8/8/3RK1n1 w - - 0 1", "d1d5", 100, "a knight elsewhere does not defend"},
      {"7k/3r4/8/3p4/8/2N5/8/3RK3 w - - 0 1", "c3d5", 100, "rook behind the knight trades on"},
      {"3r3k/3r4/8/3p4/8/2N5/8/3RK3 w - - 0 1", "c3d5", 100 - 300, "doubled black rooks"},
      {"3rk3/8/8/3n4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 300, "doubled white rooks"},
      {"3rk3/8/8/3n4/8/8/3R4/4K3 w - - 0 1", "d2d5", 300 - 500, "a single rook"},
      {"8/8/4k3/3n4/8/1B6/8/3RK3 w - - 0 1", "d1d5", 300, "the king may not take a defended rook"},
      {"8/8/4k3/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 300 - 500, "the king takes an undefended rook"},
      {"4k3/8/2p5/8/8/2N5/8/4K3 w - - 0 1", "c3d5", -300, "a knight steps onto a pawn-attacked square"},
      {"4k3/8/2p5/8/8/2N5/8/4K3 w - - 0 1", "c3e4", 0, "a knight steps onto a free square"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", 0, "a pawn push without positional change"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 900 - 100, "a push to the last rank"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 800 - 900, "a push to an attacked last-rank square"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8", 500 + 800, "a capturing promotion"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100, "en passant"},
      {"3qk3/8/8/8/8/8/3N4/4K3 b - - 0 1", "d8d2", 300 - 900, "Black's queen takes a knight the king defends"},
      {"3qk3/8/8/8/8/8/3N4/5K2 b - - 0 1", "d8d2", 300, "Black's queen takes a loose knight"},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1", 500 + 800, "Black promotes with a capture"},
      {"4k3/8/8/8/8/8/8/RK1b4 w Q - 0 1", "b1a1", 0, "castling, the king taking its own rook"},
  };
  for (const Row& row : rows) {
    const Position pos = PositionFrom(row.fen);
    EXPECT_EQ(StaticExchange(pos, Sq(row.move), Sq(row.move + 2)), row.value) << row.what << ": " << row.fen;
  }
}

TEST_F(StaticExchangeTest, ValuesAreBlendedByPhase) {
  // Knights worth 300 in the middle game and 200 in the end game; the blend follows the
  // phase of the position.
  for (int s = 0; s < 64; ++s) {
    PieceSquareTable[WHITE_KNIGHT][s] = {300, 200};
    PieceSquareTable[BLACK_KNIGHT][s] = {-300, -200};
  }
  // The knight on d5 is undefended in all four, so the result is its blended value alone, while
  // the growing material around it shifts the phase.
  const char* fens[] = {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "rq2k3/8/8/3n4/8/8/8/RQ1RK3 w - - 0 1",
                        "rqbbk1r1/8/8/3n4/8/8/8/RQBRK1B1 w - - 0 1",
                        "rqbbkqrr/8/8/3n4/8/8/8/RQBRKQ1R w - - 0 1"};
  int distinct_weights = 0, last_weight = -1;
  for (const char* fen : fens) {
    const Position pos = PositionFrom(fen);
    const int32_t w = EndgameWeightOf(pos.phase);
    // The weight is in 1/1024 units: 0 gives 300, 512 gives 250 and 1024 gives 200. The shift
    // rounds a negative product down, so a weight of 1 already gives 299.
    const int32_t expected = 300 + (((200 - 300) * w) >> 10);
    EXPECT_EQ(StaticExchange(pos, Sq("d1"), Sq("d5")), expected) << fen << " phase " << pos.phase;
    if (w != last_weight) ++distinct_weights;
    last_weight = w;
  }
  // Counting the first from -1, four changes mean that no position shares the weight of the one
  // before it; a constant weight would leave the blend untested.
  EXPECT_EQ(distinct_weights, 4);
}

TEST_F(StaticExchangeTest, PositionIsNotChanged) {
  const Position pos = PositionFrom("3r3k/3r4/8/3p4/8/2N5/8/3RK3 w - - 0 1");
  const Position before = pos;
  (void)StaticExchange(pos, Sq("c3"), Sq("d5"));
  EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0);
}

TEST(MateOrStalemateTest, Cases) {
  struct Row {
    const char* fen;
    // 0 when a legal move is left, 1 for stalemate, 2 for mate.
    int expected;
  };
  const Row rows[] = {
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1},          // only king moves, all into check
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 2},       // back-rank mate
      {"7k/5Q2/6K1/8/8/p7/8/8 b - - 0 1", 0},         // a pawn can still move
      {"R5k1/5pp1/8/8/8/8/8/6K1 b - - 0 1", 0},       // the king escapes to h7
      {"R5k1/5ppp/8/8/8/8/r7/6K1 b - - 0 1", 0},      // the checker can be taken
      {"R5k1/5ppp/8/8/8/8/4r3/6K1 b - - 0 1", 0},     // ...or blocked
      {"k7/1R6/3K4/8/8/8/8/8 b - - 0 1", 0},          // the king takes the loose rook
      {"k7/1R6/1K6/8/8/8/8/8 b - - 0 1", 1},          // the rook is defended
      {"k7/8/1Q6/8/8/8/8/6K1 b - - 0 1", 1},
      {"kQ6/2K5/8/8/8/8/8/8 b - - 0 1", 2},           // the checking queen is defended
      {"kQ6/8/2K5/8/8/8/8/8 b - - 0 1", 0},           // ...or not
      {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", 0},      // castling g1h1 is left, though h1 is attacked
      {"k4r2/8/8/3b4/8/7p/7P/6KR w - - 0 1", 1},      // ...and without the right nothing
      {StartFen, 0},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    const Position before = pos;
    EXPECT_EQ(MateOrStalemate(pos), row.expected) << row.fen;
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << row.fen;
  }
}

// The opponent's attacks computed square by square, its own pieces alone blocking.
Bitboard SlowOpponentAttacks(const Position& pos) {
  // Gives the colour index of the side not to move: side 1 gives 1, side 2 gives 0.
  const int o = 2 - pos.side;
  const Bitboard blockers = pos.colour_set[o];
  Bitboard attacks = 0;
  for (int s = 0; s < 64; ++s) {
    const uint8_t code = pos.board[s];
    if (!code || ColourOf(code) != o) continue;
    switch (PieceKind(code)) {
      case PAWN: attacks |= PawnAttacks[o == 0 ? 1 : 0][s]; break;
      case KNIGHT: attacks |= KnightAttacks[s]; break;
      case KING: attacks |= KingAttacks[s]; break;
      // Bishops, rooks and queens. The first four directions are straight, the rest diagonal; a
      // queen passes both skips below and walks all eight.
      default: {
        static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int d = 0; d < 8; ++d) {
          const bool straight = d < 4;
          if (PieceKind(code) == ROOK && !straight) continue;
          if (PieceKind(code) == BISHOP && straight) continue;
          int f = FileOf(s) + dirs[d][0], r = RankOf(s) + dirs[d][1];
          for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += dirs[d][0], r += dirs[d][1]) {
            // Marked before the blocker test, so the attacker's own first piece on the ray counts
            // as attacked, that is, defended.
            attacks |= SquareBit(SquareAt(f, r));
            if (blockers & SquareBit(SquareAt(f, r))) break;
          }
        }
      }
    }
  }
  return attacks;
}

TEST(OpponentAttacksTest, SeesThroughTheSideToMovesPieces) {
  const Position pos = PositionFrom("4r2k/8/8/8/4N3/8/8/K7 w - - 0 1");
  const Bitboard attacks = OpponentAttacks(pos);
  EXPECT_TRUE(attacks & SquareBit(Sq("e4")));
  EXPECT_TRUE(attacks & SquareBit(Sq("e3")));  // behind the white knight
  EXPECT_TRUE(attacks & SquareBit(Sq("e1")));
  EXPECT_FALSE(attacks & SquareBit(Sq("d4")));
  EXPECT_EQ(attacks, SlowOpponentAttacks(pos));
}

TEST(OpponentAttacksTest, MatchesASquareBySquareCount) {
  std::mt19937 rng(17);
  const char* fens[] = {StartFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  int checked = 0;
  for (const char* fen : fens) {
    Position pos = PositionFrom(fen);
    for (int ply = 0; ply < 80; ++ply) {
      ASSERT_EQ(OpponentAttacks(pos), SlowOpponentAttacks(pos)) << FenOf(pos);
      ++checked;
      Move list[MAX_MOVES];
      const int n = GenerateLegalMoves(pos, list);
      if (n == 0) break;
      UndoRecord undo;
      // MakeMove receives just the two squares, so the promotion piece travels in the undo record.
      // It is drawn for all moves, whether or not the move promotes.
      undo.promotion = static_cast<uint8_t>(rng() % 4);
      const Move m = list[rng() % n];
      MakeMove(pos, MoveFrom(m), MoveTo(m), undo);
    }
  }
  // Three games give at most 240 comparisons; this catches games that end too soon to test much.
  EXPECT_GT(checked, 100);
}

}  // namespace
