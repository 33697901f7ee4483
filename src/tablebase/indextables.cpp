// Tablebase index tables: every table built at compile time, so that probes need no initialisation call.
#include "tablebase/indextables.h"

namespace {

constexpr int FileOfSquare(int s) { return s & 7; }
constexpr int RankOfSquare(int s) { return s >> 3; }
constexpr int Min(int a, int b) { return a < b ? a : b; }

template <typename T>
using Table64 = std::array<T, 64>;

constexpr Table64<int8_t> BuildDiagonalSide() {
  Table64<int8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    t[s] = static_cast<int8_t>(r > f ? 1 : f > r ? -1 : 0);
  }
  return t;
}

constexpr Table64<uint8_t> BuildTriangleFold() {
  // Folded (larger, smaller) pair -> number; the other entries never occur.
  constexpr uint8_t pair[4][4] = {{6, 0, 0, 0}, {0, 7, 0, 0}, {1, 3, 8, 0}, {2, 4, 5, 9}};
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = Min(FileOfSquare(s), 7 - FileOfSquare(s)), r = Min(RankOfSquare(s), 7 - RankOfSquare(s));
    t[s] = f > r ? pair[f][r] : pair[r][f];
  }
  return t;
}

constexpr Table64<uint8_t> BuildBelowDiagonalIndex() {
  Table64<uint8_t> t{};
  uint8_t next = 0;
  for (int s = 0; s < 64; ++s)
    if (FileOfSquare(s) > RankOfSquare(s)) t[s] = next++;
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r > f) t[s] = t[8 * f + r];
    if (r == f) t[s] = static_cast<uint8_t>(28 + f);
  }
  return t;
}

constexpr Table64<uint8_t> BuildLongDiagonalIndex() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    t[s] = static_cast<uint8_t>(f == r ? r : f + r == 7 ? 8 + r : 0);
  }
  return t;
}

constexpr Table64<uint8_t> BuildTranspose() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) t[s] = static_cast<uint8_t>(8 * FileOfSquare(s) + RankOfSquare(s));
  return t;
}

constexpr Table64<uint8_t> BuildPawnLeadIndex() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r >= 1 && r <= 6) t[s] = static_cast<uint8_t>((r - 1) + 6 * Min(f, 7 - f));
  }
  return t;
}

constexpr Table64<uint8_t> BuildPawnTwistOrder() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r >= 1 && r <= 6) t[s] = static_cast<uint8_t>(12 * (3 - Min(f, 7 - f)) + 2 * (6 - r) + (f <= 3 ? 1 : 0));
  }
  return t;
}

// Pairs of king squares: the first king's folded square t (b1, c1, d1, c2, d2, d3, a1, b2, c3,
// d4) and the second king's square, numbered over three passes; -1 for equal or adjacent squares
// and for pairs the folding never produces.
constexpr std::array<std::array<int16_t, 64>, 10> BuildKingPairIndex() {
  constexpr int first_square[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  std::array<std::array<int16_t, 64>, 10> k{};
  for (auto& row : k)
    for (auto& e : row) e = -1;
  auto legal = [](int a, int b) {
    int df = FileOfSquare(a) - FileOfSquare(b), dr = RankOfSquare(a) - RankOfSquare(b);
    if (df < 0) df = -df;
    if (dr < 0) dr = -dr;
    return a != b && (df > 1 || dr > 1);
  };
  int16_t next = 0;
  for (int t = 0; t < 6; ++t)
    for (int s = 0; s < 64; ++s)
      if (legal(first_square[t], s)) k[t][s] = next++;
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (FileOfSquare(s) > RankOfSquare(s) && legal(first_square[t], s)) k[t][s] = next++;
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (FileOfSquare(s) == RankOfSquare(s) && legal(first_square[t], s)) k[t][s] = next++;
  return k;
}

// Leading-pawn index i -> square: six ranks (2..7) per file, files a..d.
constexpr std::array<uint8_t, 24> BuildPawnLeadSquare() {
  std::array<uint8_t, 24> t{};
  for (int i = 0; i < 24; ++i) t[i] = static_cast<uint8_t>(8 * (i % 6 + 1) + i / 6);
  return t;
}

constexpr std::array<std::array<uint32_t, 64>, 5> BuildChoose() {
  std::array<std::array<uint32_t, 64>, 5> t{};
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 64; ++n) t[k][n] = static_cast<uint32_t>(Binomial(n, k + 1));
  return t;
}

}  // namespace

constexpr std::array<int8_t, 64> DiagonalSide = BuildDiagonalSide();
constexpr std::array<uint8_t, 64> TriangleFold = BuildTriangleFold();
constexpr std::array<uint8_t, 64> BelowDiagonalIndex = BuildBelowDiagonalIndex();
constexpr std::array<uint8_t, 64> LongDiagonalIndex = BuildLongDiagonalIndex();
constexpr std::array<uint8_t, 64> Transpose = BuildTranspose();
constexpr std::array<uint8_t, 64> PawnLeadIndex = BuildPawnLeadIndex();
constexpr std::array<uint8_t, 64> PawnTwistOrder = BuildPawnTwistOrder();
constexpr std::array<std::array<int16_t, 64>, 10> KingPairIndex = BuildKingPairIndex();
constexpr std::array<std::array<uint32_t, 64>, 5> Choose = BuildChoose();
constexpr std::array<uint8_t, 24> PawnLeadSquare = BuildPawnLeadSquare();

namespace {

struct PawnGroupTables {
  std::array<std::array<uint32_t, 24>, 5> offset{};
  std::array<std::array<uint32_t, 4>, 5> size{};
};

// For c leading pawns and each file group, walk its six leading-pawn indices: one placement each
// for a single pawn, else the placements of the c - 1 others on squares of lower twist order.
constexpr PawnGroupTables BuildPawnGroups() {
  PawnGroupTables t{};
  for (int c = 1; c <= 5; ++c)
    for (int g = 0; g < 4; ++g) {
      uint32_t sum = 0;
      for (int i = 6 * g; i < 6 * g + 6; ++i) {
        t.offset[c - 1][i] = sum;
        sum += c == 1 ? 1 : static_cast<uint32_t>(Binomial(PawnTwistOrder[PawnLeadSquare[i]], c - 1));
      }
      t.size[c - 1][g] = sum;
    }
  return t;
}

constexpr PawnGroupTables PawnGroups = BuildPawnGroups();

}  // namespace

constexpr std::array<std::array<uint32_t, 24>, 5> PawnGroupOffset = PawnGroups.offset;
constexpr std::array<std::array<uint32_t, 4>, 5> PawnGroupSize = PawnGroups.size;

const uint8_t FileFold[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Placements of the leading group: three unique pieces (6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28
// + 4 * 7 * 6), encoding 1 (never registered), and the 462 king pairs.
const uint32_t LeaderCount[3] = {31332, 28056, 462};
