// Pawn structure: hand-checked configurations, the hash table and oversized pawn sets.
#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/eval_fixtures.h"
#include "eval/pawns.h"

namespace {

TEST(EvaluatePawns, HandCheckedConfigurations) {
  // Worked out with the hand-set pawn terms and the given pawn-pair cells only.
  WithListedValues listed;
  ASSERT_TRUE(listed.loaded);
  struct Row {
    const char* name;
    const char* fen;
    int mg, eg;
  };
  const Row rows[] = {
      // Isolated (-1/-8), passed on rank index 3 (9/38), free square in front: shape index 1 (0/0).
      {"lone pawn e4", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", 8, 30},
      {"lone black pawn e5", "4k3/8/8/4p3/8/8/8/4K3 w - - 0 1", -8, -30},
      // a2 and a3: both isolated; a2 is not passed (a3 in front) and is blocked (shape index 0,
      // 9/9); a3 is passed on rank index 2 (-4/10) with a free square (shape index 1); their
      // pair code 0 is zero.
      {"doubled a-pawns", "4k3/8/8/8/8/P7/P7/4K3 w - - 0 1", 3, 3},
      // d4 + e4 pair (44/50). Each pawn: passed rank 3 (9/38), not isolated; d4 shape index 1.
      {"d4 and e4", "4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", 44 + 2 * 9, 50 + 2 * 38},
      // e4 against d5: e4 is attacked (a=1 -> code 3), advance 1 (no attackers of e5):
      // index (3*2+1)=7 -> 3/2; not passed but a candidate? sentries 1 (d5), helpers 0: no.
      // d5: attacked by e4 (code 3), index 7 -> 3/2 for Black. Both isolated. Cancel out.
      {"e4 against d5", "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", 0, 0},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(LoadFen(pos, row.fen)) << row.name;
    PawnHashClear();
    PawnScore miss = EvaluatePawns(pos);
    EXPECT_EQ(miss.mg, row.mg) << row.name;
    EXPECT_EQ(miss.eg, row.eg) << row.name;
    PawnScore hit = EvaluatePawns(pos);
    EXPECT_EQ(hit.mg, miss.mg) << row.name << " (hit)";
    EXPECT_EQ(hit.eg, miss.eg) << row.name << " (hit)";
  }
}

TEST(EvaluatePawns, PairTermsByCode) {
  WithoutLearnedCells given;
  ASSERT_TRUE(given.loaded);
  struct Row {
    const char* name;
    Bitboard pawns;
    int mg, eg;
  };
  auto bit = [](const char* sq) { return SquareBit(SquareAt(sq[0] - 'a', sq[1] - '1')); };
  const Row rows[] = {
      {"d4 e4", bit("d4") | bit("e4"), 44, 50},
      {"e3 e4", bit("e3") | bit("e4"), -8, -22},
      {"f2 g2 h2", bit("f2") | bit("g2") | bit("h2"), 23 + 6, 4 + 10},  // f2+h2 has a zero cell
      {"b2 c2 (mirror of g2 f2)", bit("b2") | bit("c2"), 23, 4},
      {"d4 e3 e4", bit("d4") | bit("e4") | bit("e3"), 44 - 8, 50 - 22},
  };
  for (const Row& row : rows) {
    PawnScore s = PawnPairTerms(row.pawns);
    EXPECT_EQ(s.mg, row.mg) << row.name;
    EXPECT_EQ(s.eg, row.eg) << row.name;
  }
}

// A hit returns exactly what the miss computed, for many configurations.
TEST(EvaluatePawns, HitsAgreeWithMisses) {
  std::vector<Position> positions = RandomGamePositions(4242, 200);
  for (Position& pos : positions) {
    PawnHashClear();
    PawnScore miss = EvaluatePawns(pos);
    PawnScore hit = EvaluatePawns(pos);
    EXPECT_EQ(hit.mg, miss.mg);
    EXPECT_EQ(hit.eg, miss.eg);
  }
}

// Set-up positions may hold more than eight pawns of a colour; the pair step stays in bounds
// and the colour-flipped twin still mirrors the score.
TEST(EvaluatePawns, MoreThanEightPawnsOfAColour) {
  const char* fens[] = {
      "4k3/8/PPPPPPPP/8/8/PPPPPPPP/8/4K3 w - - 0 1",
      "4k3/PPPPPPPP/PPPPPPPP/PPPPPPPP/PPPPPPPP/PPPPPPPP/PPPPPPPP/4K3 w - - 0 1",
      "4k3/pppppppp/pppppppp/8/8/PPPPPPPP/PPPPPPPP/4K3 b - - 0 1",
  };
  for (const char* fen : fens) {
    Position pos, twin;
    ASSERT_TRUE(LoadUncheckedFen(pos, fen)) << fen;
    ASSERT_TRUE(FlipPosition(pos, twin));
    PawnHashClear();
    PawnScore miss = EvaluatePawns(pos);
    PawnScore hit = EvaluatePawns(pos);
    PawnScore mirrored = EvaluatePawns(twin);
    EXPECT_EQ(hit.mg, miss.mg) << fen;
    EXPECT_EQ(hit.eg, miss.eg) << fen;
    EXPECT_EQ(mirrored.mg, -miss.mg) << fen;
    EXPECT_EQ(mirrored.eg, -miss.eg) << fen;
  }
}

TEST(EvaluatePawns, RankMirror) {
  EXPECT_EQ(MirrorRanks(SquareBit(0)), SquareBit(7));
  EXPECT_EQ(MirrorRanks(SquareBit(SquareAt(4, 3))), SquareBit(SquareAt(4, 4)));
  EXPECT_EQ(MirrorRanks(0x00FF00000000FF01ULL), 0x00FF00000000FF80ULL);
}

}  // namespace
