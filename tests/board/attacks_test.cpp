// Attack tables: fixed examples, slider lookups against a plain ray walk, mask sizes, pool layout and the stored multipliers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "board/attacks.h"
#include "board_test_util.h"

namespace {

// Checks the precomputed attack and geometry tables in two ways: against small hand-written
// examples and against a slow ray walk that uses no table. Squares builds the expected sets from
// square names, and SlowAttacks is the reference for the rook and bishop lookups. The later tests
// cover how the slider tables are laid out in their pool and the multipliers that index them. The
// lookup tables are shared by the tests here, so the test that rebuilds them on a pool of its own
// must put the old pool back before it ends.
Bitboard Squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= SquareBit(Sq(n));
  return b;
}

// Slider attacks by walking (file, rank) directions until the edge or the first occupied square.
Bitboard SlowAttacks(int square, Bitboard occupancy, bool rook) {
  // Each pair is a (file, rank) step. Walking in coordinates makes the board edge a plain range
  // test, so a ray cannot wrap from one file to the next as it could with square numbers.
  static const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  static const int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  const int(*dirs)[2] = rook ? rook_dirs : bishop_dirs;
  Bitboard set = 0;
  for (int d = 0; d < 4; ++d) {
    int f = FileOf(square) + dirs[d][0], r = RankOf(square) + dirs[d][1];
    for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += dirs[d][0], r += dirs[d][1]) {
      // The square is added before the occupancy test, so the first blocker belongs to the set
      // whatever its colour.
      set |= SquareBit(SquareAt(f, r));
      if (occupancy & SquareBit(SquareAt(f, r))) break;
    }
  }
  return set;
}

TEST(AttackTables, FixedExamples) {
  EXPECT_EQ(RookAttacks(Sq("a1"), 0), RookRays[Sq("a1")]);
  EXPECT_EQ(PopCount(RookRays[Sq("a1")]), 14u);
  EXPECT_EQ(BishopAttacks(Sq("d4"), 0), BishopRays[Sq("d4")]);
  EXPECT_EQ(PopCount(BishopRays[Sq("d4")]), 13u);
  EXPECT_EQ(QueenAttacks(Sq("d4"), 0), RookRays[Sq("d4")] | BishopRays[Sq("d4")]);

  // A blocker is in the set, the squares behind it are not; colour plays no part.
  EXPECT_EQ(RookAttacks(Sq("a1"), Squares({"a4", "c1"})), Squares({"a2", "a3", "a4", "b1", "c1"}));
  EXPECT_EQ(BishopAttacks(Sq("d4"), Squares({"f6", "b2"})),
            Squares({"e5", "f6", "c3", "b2", "c5", "b6", "a7", "e3", "f2", "g1"}));
  // Squares outside the mask (ray ends and squares off the lines) change nothing.
  EXPECT_EQ(RookAttacks(Sq("a1"), Squares({"a8", "h1", "d5", "g7"})), RookRays[Sq("a1")]);
  EXPECT_EQ(BishopAttacks(Sq("d4"), Squares({"a1", "h8", "a7", "g1", "d5"})), BishopRays[Sq("d4")]);

  EXPECT_EQ(Between[Sq("a1")][Sq("h8")], Squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
  EXPECT_EQ(Between[Sq("h8")][Sq("a1")], Between[Sq("a1")][Sq("h8")]);
  // Adjacent squares have nothing between them, and a1 and b3 share no line; both cases read as an
  // empty set.
  EXPECT_EQ(Between[Sq("a1")][Sq("b2")], 0u);
  EXPECT_EQ(Between[Sq("a1")][Sq("b3")], 0u);
  EXPECT_EQ(Between[Sq("e1")][Sq("e8")], Squares({"e2", "e3", "e4", "e5", "e6", "e7"}));
  EXPECT_EQ(Between[Sq("h1")][Sq("a8")], Squares({"g2", "f3", "e4", "d5", "c6", "b7"}));

  EXPECT_EQ(LineStep[Sq("a1")][Sq("a8")], 1);
  EXPECT_EQ(LineStep[Sq("a1")][Sq("h1")], 8);
  EXPECT_EQ(LineStep[Sq("a1")][Sq("h8")], 9);
  // Squares count up the files, so a8 is 7 and h1 is 56: the difference of 49 is seven steps of 7.
  // The step carries no sign, so both directions give the same value.
  EXPECT_EQ(LineStep[Sq("a8")][Sq("h1")], 7);
  EXPECT_EQ(LineStep[Sq("h1")][Sq("a8")], 7);
  EXPECT_EQ(LineStep[Sq("a1")][Sq("b3")], 0);
  for (int s = 0; s < 64; ++s) EXPECT_EQ(LineStep[s][s], 0) << s;

  EXPECT_EQ(SquareDistance[Sq("a1")][Sq("h8")], 7);
  EXPECT_EQ(SquareDistance[Sq("e4")][Sq("e4")], 0);
  EXPECT_EQ(SquareDistance[Sq("b1")][Sq("c3")], 2);

  EXPECT_EQ(KnightAttacks[Sq("a1")], Squares({"b3", "c2"}));
  EXPECT_EQ(PopCount(KnightAttacks[Sq("e4")]), 8u);
  EXPECT_EQ(KingAttacks[Sq("a1")], Squares({"a2", "b1", "b2"}));
  EXPECT_EQ(PopCount(KingAttacks[Sq("e4")]), 8u);

  // Index 1 attacks towards higher ranks and index 0 towards lower ones. Edge files lose one
  // target, and a pawn on its last rank attacks nothing.
  EXPECT_EQ(PawnAttacks[1][Sq("a2")], Squares({"b3"}));
  EXPECT_EQ(PawnAttacks[1][Sq("h7")], Squares({"g8"}));
  EXPECT_EQ(PawnAttacks[1][Sq("e8")], 0u);
  EXPECT_EQ(PawnAttacks[0][Sq("e1")], 0u);
  EXPECT_EQ(PawnAttacks[0][Sq("e5")], Squares({"d4", "f4"}));

  EXPECT_EQ(CastleKeys[0], 0u);
  // Each rights bit contributes one key, and a combination is their XOR. The keys are borrowed
  // from white pawns on the first rank, where no pawn can stand in a legal position. Index 5 is
  // bits 0 and 2, hence a1 and c1.
  EXPECT_EQ(CastleKeys[15], PieceKeys[WHITE_PAWN][Sq("a1")] ^ PieceKeys[WHITE_PAWN][Sq("b1")] ^
                                PieceKeys[WHITE_PAWN][Sq("c1")] ^ PieceKeys[WHITE_PAWN][Sq("d1")]);
  EXPECT_EQ(CastleKeys[5], PieceKeys[WHITE_PAWN][Sq("a1")] ^ PieceKeys[WHITE_PAWN][Sq("c1")]);
}

TEST(AttackTables, LinesAndMasksAgreeWithGeometry) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(LineMask[0][i], RookRays[i] | BishopRays[i]) << i;
    EXPECT_EQ(LineMask[1][i], FileMask[FileOf(i)] & ~SquareBit(i)) << i;
    EXPECT_EQ(LineMask[3][i], RankMask[RankOf(i)] & ~SquareBit(i)) << i;
    // Masks 2 and 4 are the two diagonals: together they make up the bishop rays, and they share
    // no square.
    EXPECT_EQ(LineMask[2][i] | LineMask[4][i], BishopRays[i]) << i;
    EXPECT_EQ(LineMask[2][i] & LineMask[4][i], 0u) << i;
    for (int j = 0; j < 64; ++j) {
      const int step = LineStep[i][j];
      EXPECT_EQ(step != 0, (LineMask[0][i] & SquareBit(j)) != 0) << i << " " << j;
      if (step) {
        EXPECT_NE(LineMask[LineIndexOfStep[step]][i] & SquareBit(j), 0u) << i << " " << j;
        // Between is exactly the part of the slider attack that stops at j.
        const Bitboard from_i = SlowAttacks(i, SquareBit(j), step == 1 || step == 8);
        // Walking from both ends and intersecting leaves the inner squares only. For a1 and d4 one
        // walk gives b2, c3, d4 and the other includes c3, b2, a1, so b2 and c3 remain.
        const Bitboard from_j = SlowAttacks(j, SquareBit(i), step == 1 || step == 8);
        EXPECT_EQ(Between[i][j], from_i & from_j) << i << " " << j;
      } else {
        EXPECT_EQ(Between[i][j], 0u) << i << " " << j;
      }
    }
  }
  // Steps 1, 7, 8 and 9 map to line masks 1 to 4; the other entries stay 0.
  const int sizes[10] = {0, 1, 0, 0, 0, 0, 0, 2, 3, 4};
  for (int s = 0; s < 10; ++s) EXPECT_EQ(LineIndexOfStep[s], sizes[s]) << s;
}

TEST(AttackTables, SliderLookupsMatchRayWalks) {
  std::mt19937_64 rng(12345);
  for (int s = 0; s < 64; ++s) {
    for (int i = 0; i < 400; ++i) {
      // Occupancies of different densities.
      Bitboard occ = rng();
      // Ands of random words thin the board from about 32 occupied squares to 16 or 8, so both
      // short and long rays are met.
      if (i % 3 == 1) occ &= rng();
      if (i % 3 == 2) occ &= rng() & rng();
      ASSERT_EQ(RookAttacks(s, occ), SlowAttacks(s, occ, true)) << "rook " << s << " " << std::hex << occ;
      ASSERT_EQ(BishopAttacks(s, occ), SlowAttacks(s, occ, false)) << "bishop " << s << " " << std::hex << occ;
    }
  }
}

TEST(AttackTables, MaskSizesAndPoolLayout) {
  const int d4_ring[] = {Sq("d4"), Sq("d5"), Sq("e4"), Sq("e5")};
  for (int s = 0; s < 64; ++s) {
    const bool corner = (s == 0 || s == 7 || s == 56 || s == 63);
    const bool edge = FileOf(s) == 0 || FileOf(s) == 7 || RankOf(s) == 0 || RankOf(s) == 7;
    // The mask omits the last square of each ray, since a blocker there changes nothing. That
    // leaves 6 + 6 bits in a corner, 6 + 5 on an edge and 5 + 5 inside.
    EXPECT_EQ(64 - RookShift[s], corner ? 12 : edge ? 11 : 10) << s;
    EXPECT_EQ(static_cast<int>(PopCount(RookMask[s])), 64 - RookShift[s]) << s;
    int bishop_bits = 5;
    if (corner) bishop_bits = 6;
    const int f = FileOf(s), r = RankOf(s);
    if (f >= 2 && f <= 5 && r >= 2 && r <= 5) bishop_bits = 7;
    for (int c : d4_ring)
      if (s == c) bishop_bits = 9;
    // On d4 the four rays keep 2, 3, 2 and 2 squares, which makes 9; on c3 they keep 1, 4, 1 and
    // 1, which makes 7.
    EXPECT_EQ(64 - BishopShift[s], bishop_bits) << s;
    EXPECT_EQ(static_cast<int>(PopCount(BishopMask[s])), 64 - BishopShift[s]) << s;
  }
  // Rook blocks first, square by square, then the bishop blocks: 107,648 entries in all.
  EXPECT_EQ(RookTable[0], AttackPool);
  for (int s = 1; s < 64; ++s) {
    EXPECT_EQ(RookTable[s], RookTable[s - 1] + (size_t{1} << (64 - RookShift[s - 1]))) << s;
    EXPECT_EQ(BishopTable[s], BishopTable[s - 1] + (size_t{1} << (64 - BishopShift[s - 1]))) << s;
  }
  // The rook blocks take 4 * 4096 + 24 * 2048 + 36 * 1024 = 102,400 entries; the bishop blocks
  // take the other 5,248.
  EXPECT_EQ(BishopTable[0], AttackPool + 102400);
  EXPECT_EQ(BishopTable[63] + (size_t{1} << (64 - BishopShift[63])), AttackPool + ATTACK_POOL_ENTRIES);
}

TEST(AttackTables, StoredMultipliersNeedNoSearch) {
  // At start-up every stored multiplier filled its block at the first attempt.
  EXPECT_EQ(slider_multipliers_drawn, 0u);

  // Rebuilding on another pool gives the same attack sets and draws nothing.
  std::vector<Bitboard> pool(ATTACK_POOL_ENTRIES);
  Bitboard* const old_pool = AttackPool;
  InitSliderAttacks(pool.data());
  EXPECT_EQ(slider_multipliers_drawn, 0u);
  EXPECT_EQ(RookTable[0], pool.data());
  std::mt19937_64 rng(99);
  for (int s = 0; s < 64; ++s)
    for (int i = 0; i < 50; ++i) {
      const Bitboard occ = rng() & rng();
      ASSERT_EQ(RookAttacks(s, occ), SlowAttacks(s, occ, true)) << s;
      ASSERT_EQ(BishopAttacks(s, occ), SlowAttacks(s, occ, false)) << s;
    }
  // The local vector is freed when the test ends, so the table pointers must lead back to the old
  // pool first.
  InitSliderAttacks(old_pool);
  EXPECT_EQ(RookTable[0], old_pool);
  EXPECT_EQ(slider_multipliers_drawn, 0u);
}

TEST(AttackTables, StoredMultipliersAreWhatTheSearchFinds) {
  std::vector<Bitboard> scratch(ATTACK_POOL_ENTRIES);
  uint64_t rook[64], bishop[64];
  SearchSliderMultipliers(scratch.data(), rook, bishop);
  for (int s = 0; s < 64; ++s) {
    // Equality is stricter than a working multiplier: the search has to arrive at the very same
    // numbers.
    EXPECT_EQ(rook[s], RookMagic[s]) << "rook " << s;
    EXPECT_EQ(bishop[s], BishopMagic[s]) << "bishop " << s;
  }
  // The live lookups are untouched by the search.
  EXPECT_EQ(RookTable[0], AttackPool);
  EXPECT_EQ(RookAttacks(Sq("a1"), 0), RookRays[Sq("a1")]);
}

}  // namespace
