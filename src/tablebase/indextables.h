// Tablebase index tables: square folds, king pairs, leading-pawn numbering and binomials, all constant.
#pragma once
#include <array>
#include <cstdint>

// Squares here are numbered 8 * rank + file (a1 = 0, b1 = 1, ..., h8 = 63).
extern const std::array<int8_t, 64> DiagonalSide;
extern const std::array<uint8_t, 64> TriangleFold;
extern const std::array<uint8_t, 64> BelowDiagonalIndex;
extern const std::array<uint8_t, 64> LongDiagonalIndex;
extern const std::array<uint8_t, 64> Transpose;
extern const std::array<uint8_t, 64> PawnLeadIndex;
extern const std::array<uint8_t, 64> PawnTwistOrder;
extern const std::array<uint8_t, 24> PawnLeadSquare;
extern const uint8_t FileFold[8];
extern const uint32_t LeaderCount[3];
extern const std::array<std::array<int16_t, 64>, 10> KingPairIndex;
// Choose[k][n] = C(n, k + 1).
extern const std::array<std::array<uint32_t, 64>, 5> Choose;
// By leading pawn count - 1: where each leading-pawn index starts inside its file group, and
// the placements of each of the four file groups.
extern const std::array<std::array<uint32_t, 24>, 5> PawnGroupOffset;
extern const std::array<std::array<uint32_t, 4>, 5> PawnGroupSize;

// C(n, k); 0 when k is out of 0..n.
constexpr uint64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  uint64_t c = 1;
  for (int i = 0; i < k; ++i) c = c * static_cast<uint64_t>(n - i) / static_cast<uint64_t>(i + 1);
  return c;
}
