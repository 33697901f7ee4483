// Transposition table: size rule, probe and store cases, replacement, fill report and re-sizing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/tt.h"

namespace {

// Slot fields as the table lays them out.
int SlotDepth(uint64_t slot) { return static_cast<int>((slot >> 26) & 0x3F); }
int SlotScore(uint64_t slot) { return static_cast<int16_t>(slot >> 32); }
int SlotBound(uint64_t slot) { return static_cast<int>((slot >> 54) & 3); }
int SlotGeneration(uint64_t slot) { return static_cast<int>(slot >> 62); }
Move SlotMove(uint64_t slot) { return ToMove(static_cast<int>((slot >> 48) & 0x3F), static_cast<int>((slot >> 56) & 0x3F)); }

// A position record that only carries a key: the table reads nothing else.
Position Keyed(uint32_t check, uint64_t bucket) {
  Position pos{};
  pos.key = (uint64_t{check} << 32) | bucket;
  return pos;
}

class TTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tt_current_log2, 24u) << "tests expect the default table";
    TTClear();
    tt_generation = 0;
  }
  void TearDown() override {
    TTClear();
    tt_generation = 0;
  }
  static uint64_t* Bucket(uint64_t bucket) { return TranspositionTable + bucket * 4; }
};

TEST(HashSize, RuleOfTheHashOption) {
  struct Row {
    uint32_t value;
    uint32_t log2;
  } rows[] = {{0, 17},     {1, 17},     {2, 18},         {100, 23},       {128, 24},     {200, 24},
              {204, 24},   {205, 25},   {13107, 30},     {13108, 31},     {16384, 31},   {100000, 31},
              {3, 18},     {4, 19},     {0xFFFFFFFFu, 31}};
  for (const Row& row : rows) EXPECT_EQ(HashSizeLog2(row.value), row.log2) << "Hash value " << row.value;
}

TEST_F(TTTest, MissLeavesTheResultUntouched) {
  Position pos = Keyed(0x1234, 77);
  TTProbeResult r{11, 22, 33, 44};
  EXPECT_EQ(TTProbe(0, pos, r, 0), 0);
  EXPECT_EQ(r.lower, 11);
  EXPECT_EQ(r.upper, 22);
  EXPECT_EQ(r.move, 33);
  EXPECT_EQ(r.depth, 44);
}

TEST_F(TTTest, BoundsByWindowAndRequiredDepth) {
  struct Row {
    int alpha, beta, score, required;
    int lower, upper;
  } rows[] = {
      {-50, 50, 10, 6, 10, 10},         // exact
      {-50, 50, 50, 6, 50, 20000},      // score >= beta: lower bound
      {-50, 50, -50, 6, -20000, -50},   // score <= alpha: upper bound
      {-50, 50, 10, 7, -20000, 20000},  // deeper than stored: no usable bound
      {-50, 50, 50, 0, 50, 20000},
  };
  const Move move = ToMove(SQ_E1, SQ_G1);
  uint32_t check = 100;
  for (const Row& row : rows) {
    ++check;
    Position pos = Keyed(check, check * 3);
    TTStore(row.alpha, row.beta, row.score, move, 6, pos, 0);
    TTProbeResult r{};
    ASSERT_EQ(TTProbe(row.required, pos, r, 0), 1) << "score " << row.score;
    EXPECT_EQ(r.lower, row.lower) << "score " << row.score << " required " << row.required;
    EXPECT_EQ(r.upper, row.upper) << "score " << row.score << " required " << row.required;
    EXPECT_EQ(r.move, move);
    EXPECT_EQ(r.depth, 6);
  }
}

TEST_F(TTTest, MateScoresAreKeptRelativeToTheStoredNode) {
  Position win = Keyed(0x2001, 5);
  TTStore(-20000, 20000, 9990, 0, 10, win, 5);
  EXPECT_EQ(SlotScore(Bucket(5)[0]), 9995);
  TTProbeResult r{};
  ASSERT_EQ(TTProbe(0, win, r, 3), 1);
  EXPECT_EQ(r.lower, 9992);
  EXPECT_EQ(r.upper, 9992);

  Position loss = Keyed(0x2002, 6);
  TTStore(-20000, 20000, -9990, 0, 10, loss, 5);
  EXPECT_EQ(SlotScore(Bucket(6)[0]), -9995);
  ASSERT_EQ(TTProbe(0, loss, r, 3), 1);
  EXPECT_EQ(r.lower, -9992);

  // Below the mate range nothing is moved.
  Position plain = Keyed(0x2003, 7);
  TTStore(-20000, 20000, 4999, 0, 10, plain, 5);
  EXPECT_EQ(SlotScore(Bucket(7)[0]), 4999);
  ASSERT_EQ(TTProbe(0, plain, r, 3), 1);
  EXPECT_EQ(r.lower, 4999);
}

TEST_F(TTTest, ShallowStoreOverDeepSlotOnlyRefreshesGeneration) {
  Position pos = Keyed(0x3001, 9);
  const Move deep_move = ToMove(SQ_D1, SQ_D8);
  TTStore(-100, 100, 40, deep_move, 7, pos, 0);
  uint64_t before = Bucket(9)[0];
  tt_generation = 2;
  TTStore(-100, 100, -70, ToMove(SQ_A1, SQ_A8), 3, pos, 0);
  uint64_t after = Bucket(9)[0];
  EXPECT_EQ(SlotGeneration(after), 2);
  EXPECT_EQ(after & ~(uint64_t{3} << 62), before & ~(uint64_t{3} << 62)) << "more than the generation changed";
}

TEST_F(TTTest, StoreWithoutMoveKeepsTheSlotsMove) {
  Position pos = Keyed(0x3002, 10);
  const Move move = ToMove(SQ_G1, SQ_G8);
  TTStore(-100, 100, 40, move, 7, pos, 0);
  TTStore(-100, 100, 150, 0, 7, pos, 0);
  uint64_t slot = Bucket(10)[0];
  EXPECT_EQ(SlotMove(slot), move);
  EXPECT_EQ(SlotScore(slot), 150);
  EXPECT_EQ(SlotBound(slot), 1);
  // A new move does replace it.
  TTStore(-100, 100, 20, ToMove(SQ_B1, SQ_C1), 8, pos, 0);
  EXPECT_EQ(SlotMove(Bucket(10)[0]), ToMove(SQ_B1, SQ_C1));
  EXPECT_EQ(SlotDepth(Bucket(10)[0]), 8);
}

TEST_F(TTTest, OldestGenerationIsReplacedWhateverTheDepths) {
  // One bucket with slots of generations current, current - 1, current - 2 and current - 3, the
  // oldest the deepest; the generation term decides before the depth.
  const uint64_t bucket = 12;
  tt_generation = 1;
  const int generations[4] = {1, 0, 3, 2};
  const int depths[4] = {1, 2, 3, 60};
  for (int i = 0; i < 4; ++i)
    Bucket(bucket)[i] = (0x4000u + i) | (uint64_t(depths[i]) << 26) | (uint64_t(generations[i]) << 62);
  TTStore(-100, 100, 0, 0, 5, Keyed(0x4999, bucket), 0);
  EXPECT_EQ(Bucket(bucket)[3] & 0x3FFFFFF, 0x4999u) << "the current - 3 slot was not the one replaced";
  EXPECT_EQ(SlotGeneration(Bucket(bucket)[3]), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bucket(bucket)[i] & 0x3FFFFFF, 0x4000u + i);
}

TEST_F(TTTest, AmongEqualAgesTheShallowestGoesAndExactCountsTwoMore) {
  const uint64_t bucket = 13;
  // Depths 5 exact (value 7), 6 lower (6), 9 upper (9), 6 upper (6): the first 6 is replaced.
  struct Fill {
    int depth, alpha, beta, score;
  } fills[4] = {{5, -10, 10, 0}, {6, -10, 10, 10}, {9, -10, 10, -10}, {6, -10, 10, -10}};
  for (int i = 0; i < 4; ++i)
    TTStore(fills[i].alpha, fills[i].beta, fills[i].score, 0, fills[i].depth, Keyed(0x5000 + i, bucket), 0);
  TTStore(-10, 10, 0, 0, 1, Keyed(0x5999, bucket), 0);
  EXPECT_EQ(Bucket(bucket)[1] & 0x3FFFFFF, 0x5999u);
  EXPECT_EQ(Bucket(bucket)[3] & 0x3FFFFFF, 0x5003u) << "on equal values the earlier slot is replaced";
}

TEST_F(TTTest, HitRefreshesTheGeneration) {
  Position pos = Keyed(0x6001, 14);
  TTStore(-100, 100, 0, 0, 4, pos, 0);
  tt_generation = 1;
  TTProbeResult r{};
  ASSERT_EQ(TTProbe(0, pos, r, 0), 1);
  EXPECT_EQ(SlotGeneration(Bucket(14)[0]), 1);
  EXPECT_EQ(SlotDepth(Bucket(14)[0]), 4);
}

TEST_F(TTTest, HashfullAfterClearByGeneration) {
  const int expected[4] = {1000, 0, 0, 0};
  for (uint32_t generation = 0; generation < 4; ++generation) {
    TTClear();
    tt_generation = generation;
    EXPECT_EQ(TTHashfull(), expected[generation]) << "generation " << generation;
  }
  // Stores of the current generation in the first 250 buckets count, later buckets do not.
  tt_generation = 2;
  for (uint32_t i = 0; i < 300; ++i) TTStore(-10, 10, 0, 0, 3, Keyed(0x7000 + i, i), 0);
  EXPECT_EQ(TTHashfull(), 250);
}

TEST_F(TTTest, SameSizeAllocatesOnce) {
  uint64_t* table = TranspositionTable;
  Bitboard* pool = AttackPool;
  TTStore(-10, 10, 3, 0, 3, Keyed(0x8001, 15), 0);
  tt_size_log2 = HashSizeLog2(128);
  TTResize();
  EXPECT_EQ(TranspositionTable, table);
  EXPECT_EQ(AttackPool, pool);
  TTProbeResult r{};
  EXPECT_EQ(TTProbe(0, Keyed(0x8001, 15), r, 0), 1) << "the table was re-created";
}

// The move maker fetches a child's entries from the tables where they are now.
void ExpectChildPrefetchOnTheTables(const char* when) {
  EXPECT_EQ(child_prefetch.tt_buckets, TranspositionTable) << when;
  EXPECT_EQ(child_prefetch.tt_bucket_mask, tt_bucket_mask) << when;
  EXPECT_EQ(child_prefetch.eval_cache, EvalCache) << when;
  EXPECT_EQ(child_prefetch.eval_cache_mask, EVAL_CACHE_ENTRIES - 1) << when;
}

// Attack sets walked square by square, independent of the lookup tables.
Bitboard SlowSliderAttacks(int square, Bitboard occupancy, const int (*directions)[2]) {
  Bitboard attacks = 0;
  for (int d = 0; d < 4; ++d) {
    int file = FileOf(square) + directions[d][0], rank = RankOf(square) + directions[d][1];
    while (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
      attacks |= SquareBit(SquareAt(file, rank));
      if (occupancy & SquareBit(SquareAt(file, rank))) break;
      file += directions[d][0];
      rank += directions[d][1];
    }
  }
  return attacks;
}

TEST(EngineMemory, ResizeMovesTheBlockAndRebuildsItsTables) {
  static const int rook_directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  static const int bishop_directions[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  std::vector<int8_t> material(MaterialTable, MaterialTable + MATERIAL_TABLE_ENTRIES);
  uint64_t* old_table = TranspositionTable;
  const uint32_t old_log2 = tt_current_log2;

  tt_size_log2 = HashSizeLog2(1);
  TTResize();
  EXPECT_EQ(tt_current_log2, 17u);
  EXPECT_EQ(tt_bucket_mask, (uint64_t{1} << 17) / 4 - 1);
  EXPECT_NE(TranspositionTable, old_table);
  ExpectChildPrefetchOnTheTables("after the block moved");

  std::mt19937_64 random(7);
  for (int round = 0; round < 40; ++round) {
    Bitboard occupancy = random() & random();
    for (int square = 0; square < 64; ++square) {
      ASSERT_EQ(RookAttacks(square, occupancy), SlowSliderAttacks(square, occupancy, rook_directions))
          << "rook on " << square << " after the block moved";
      ASSERT_EQ(BishopAttacks(square, occupancy), SlowSliderAttacks(square, occupancy, bishop_directions))
          << "bishop on " << square << " after the block moved";
    }
  }
  EXPECT_EQ(std::memcmp(material.data(), MaterialTable, MATERIAL_TABLE_ENTRIES), 0) << "MaterialTable not rebuilt";
  // The new table is usable and empty.
  TTProbeResult r{};
  EXPECT_EQ(TTProbe(0, Keyed(0x9001, 3), r, 0), 0);
  TTStore(-10, 10, 1, 0, 2, Keyed(0x9001, 3), 0);
  EXPECT_EQ(TTProbe(0, Keyed(0x9001, 3), r, 0), 1);

  tt_size_log2 = old_log2;
  TTResize();
  EXPECT_EQ(tt_current_log2, old_log2);
  ExpectChildPrefetchOnTheTables("after the block moved back");
  EXPECT_EQ(RookAttacks(SQ_A1, 0), SlowSliderAttacks(SQ_A1, 0, rook_directions));
  TTClear();
}

}  // namespace
