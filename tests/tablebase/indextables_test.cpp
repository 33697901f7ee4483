// Index tables: king-pair numbering, square folds, leading-pawn groups and binomials, ready without any initialisation call.
#include <gtest/gtest.h>

#include <set>

#include "tablebase/indextables.h"

namespace {

TEST(IndexTables, KingPairsAreNumberedWithoutGaps) {
  std::set<int> seen;
  int entries = 0;
  for (const auto& row : KingPairIndex)
    for (int16_t v : row)
      if (v >= 0) {
        ++entries;
        seen.insert(v);
      }
  EXPECT_EQ(entries, 462);
  ASSERT_EQ(seen.size(), 462u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 461);
  // First king on b1 (t = 0): a1 and c2 are adjacent, d1 is the first pair; the diagonal pass
  // (t = 6..9, second king on the a1-h8 diagonal) ends the numbering.
  EXPECT_EQ(KingPairIndex[0][0], -1);
  EXPECT_EQ(KingPairIndex[0][3], 0);
  EXPECT_EQ(KingPairIndex[6][63], 446);
  EXPECT_EQ(KingPairIndex[9][63], 461);
  EXPECT_EQ(LeaderCount[0], 6u * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + 4 * 7 * 6);
  EXPECT_EQ(LeaderCount[2], 462u);
}

TEST(IndexTables, SquareFoldsAndPawnGroups) {
  // Folded triangle: b1 c1 d1 c2 d2 d3, then the diagonal a1 b2 c3 d4; mirrored squares fold alike.
  const int squares[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  for (int t = 0; t < 10; ++t) {
    int s = squares[t];
    EXPECT_EQ(TriangleFold[s], t);
    EXPECT_EQ(TriangleFold[s ^ 7], t);
    EXPECT_EQ(TriangleFold[s ^ 56], t);
    EXPECT_EQ(TriangleFold[Transpose[s]], t);
  }
  for (int s = 0; s < 64; ++s) {
    int f = s & 7, r = s >> 3;
    EXPECT_EQ(DiagonalSide[s], r > f ? 1 : f > r ? -1 : 0);
    EXPECT_EQ(Transpose[Transpose[s]], s);
    if (f > r) {
      EXPECT_EQ(BelowDiagonalIndex[s], BelowDiagonalIndex[Transpose[s]]);
      EXPECT_LT(BelowDiagonalIndex[s], 28);
    }
  }
  for (int g = 0; g < 4; ++g) EXPECT_EQ(PawnGroupSize[0][g], 6u);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(PawnGroupOffset[0][i], static_cast<uint32_t>(i % 6));
    EXPECT_EQ(PawnLeadIndex[PawnLeadSquare[i]], i);  // the leading-pawn numbering round-trips
  }
  // Two leading pawns: the group sizes add up to the pairs the leader can head.
  uint32_t total = 0;
  for (int g = 0; g < 4; ++g) total += PawnGroupSize[1][g];
  // The second pawn takes any square of lower twist order than the leader's: the sum of the
  // leaders' twist orders, the odd numbers 1..47.
  EXPECT_EQ(total, 576u);
  EXPECT_EQ(Choose[0][10], 10u);
  EXPECT_EQ(Choose[1][10], 45u);
  EXPECT_EQ(Choose[4][63], 7028847u);
}

}  // namespace
