// Transposition table: size rule, probe and store cases, replacement, fill report and re-sizing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/tt.h"

namespace {

// Entry fields as the table lays them out: word 0 is key ^ data, word 1 the data.
int SlotDepth(uint64_t data) { return static_cast<int>((data >> 48) & 0x7F); }
int SlotScore(uint64_t data) { return static_cast<int16_t>(data >> 16); }
int SlotEval(uint64_t data) { return static_cast<int16_t>(data >> 32); }
int SlotBound(uint64_t data) { return static_cast<int>((data >> 55) & 3); }
int SlotGeneration(uint64_t data) { return static_cast<int>((data >> 57) & 63); }
Move SlotMove(uint64_t data) { return ToMove(static_cast<int>(data & 0x3F), static_cast<int>((data >> 6) & 0x3F)); }
uint64_t SlotData(int depth, int bound, int generation) {
  return (uint64_t(depth) << 48) | (uint64_t(bound) << 55) | (uint64_t(generation) << 57);
}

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
    TTWipe();
    tt_generation = 0;
  }
  void TearDown() override {
    TTWipe();
    tt_generation = 0;
  }
  // Data word of entry i of a bucket, and writing an entry for a key.
  static uint64_t Data(uint64_t bucket, int i) { return TranspositionTable[bucket * TT_BUCKET_WORDS + 2 * i + 1]; }
  static uint64_t KeyOf(uint64_t bucket, int i) {
    return TranspositionTable[bucket * TT_BUCKET_WORDS + 2 * i] ^ Data(bucket, i);
  }
  static void Put(uint64_t bucket, int i, uint64_t key, uint64_t data) {
    TranspositionTable[bucket * TT_BUCKET_WORDS + 2 * i] = key ^ data;
    TranspositionTable[bucket * TT_BUCKET_WORDS + 2 * i + 1] = data;
  }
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
  TTProbeResult r{11, 22, 33, 44, 1, 55, 66};
  EXPECT_EQ(TTProbe(0, pos, r, 0), 0);
  EXPECT_EQ(r.lower, 11);
  EXPECT_EQ(r.upper, 22);
  EXPECT_EQ(r.move, 33);
  EXPECT_EQ(r.depth, 44);
  EXPECT_EQ(r.bound, 1);
  EXPECT_EQ(r.score, 55);
  EXPECT_EQ(r.eval, 66);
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
  EXPECT_EQ(SlotScore(Data(5, 0)), 9995);
  TTProbeResult r{};
  ASSERT_EQ(TTProbe(0, win, r, 3), 1);
  EXPECT_EQ(r.lower, 9992);
  EXPECT_EQ(r.upper, 9992);

  Position loss = Keyed(0x2002, 6);
  TTStore(-20000, 20000, -9990, 0, 10, loss, 5);
  EXPECT_EQ(SlotScore(Data(6, 0)), -9995);
  ASSERT_EQ(TTProbe(0, loss, r, 3), 1);
  EXPECT_EQ(r.lower, -9992);

  // Below the mate range nothing is moved.
  Position plain = Keyed(0x2003, 7);
  TTStore(-20000, 20000, 4999, 0, 10, plain, 5);
  EXPECT_EQ(SlotScore(Data(7, 0)), 4999);
  ASSERT_EQ(TTProbe(0, plain, r, 3), 1);
  EXPECT_EQ(r.lower, 4999);
}

TEST_F(TTTest, MuchShallowerBoundOverDeepEntryOnlyRefreshesGeneration) {
  Position pos = Keyed(0x3001, 9);
  const Move deep_move = ToMove(SQ_D1, SQ_D8);
  TTStore(-100, 100, 40, deep_move, 7, pos, 0, 25);
  uint64_t before = Data(9, 0);
  tt_generation = 2;
  // Depth 3 is more than three plies shallower and only a bound: the deep entry stays.
  TTStore(-100, 100, 170, ToMove(SQ_A1, SQ_A8), 3, pos, 0);
  uint64_t after = Data(9, 0);
  EXPECT_EQ(SlotGeneration(after), 2);
  EXPECT_EQ(after & ~(uint64_t{63} << 57), before & ~(uint64_t{63} << 57)) << "more than the generation changed";
  EXPECT_EQ(KeyOf(9, 0), pos.key);

  // An exact score, or a bound at most three plies shallower, replaces it.
  struct Row {
    int depth, score;
  } rows[] = {{3, -70}, {4, 170}};
  for (const Row& row : rows) {
    TTStore(-100, 100, 40, deep_move, 7, pos, 0, 25);
    TTStore(-100, 100, row.score, ToMove(SQ_A1, SQ_A8), row.depth, pos, 0);
    EXPECT_EQ(SlotDepth(Data(9, 0)), row.depth) << "score " << row.score;
    EXPECT_EQ(SlotScore(Data(9, 0)), row.score);
    EXPECT_EQ(SlotEval(Data(9, 0)), 25) << "a store without an evaluation keeps the entry's";
  }
}

TEST_F(TTTest, StoreWithoutMoveKeepsTheSlotsMove) {
  Position pos = Keyed(0x3002, 10);
  const Move move = ToMove(SQ_G1, SQ_G8);
  TTStore(-100, 100, 40, move, 7, pos, 0);
  TTStore(-100, 100, 150, 0, 7, pos, 0);
  uint64_t data = Data(10, 0);
  EXPECT_EQ(SlotMove(data), move);
  EXPECT_EQ(SlotScore(data), 150);
  EXPECT_EQ(SlotBound(data), TT_BOUND_LOWER);
  // A new move does replace it.
  TTStore(-100, 100, 20, ToMove(SQ_B1, SQ_C1), 8, pos, 0);
  EXPECT_EQ(SlotMove(Data(10, 0)), ToMove(SQ_B1, SQ_C1));
  EXPECT_EQ(SlotDepth(Data(10, 0)), 8);
}

TEST_F(TTTest, EachGenerationOfAgeCountsEightPliesOfDepth) {
  // Replacement value: depth, two more for an exact score, eight less per generation of age.
  struct Row {
    int depths[4];
    int ages[4];
    int replaced;
  } rows[] = {
      {{1, 2, 3, 60}, {0, 1, 3, 2}, 2},     // 1, -6, -21, 44
      {{30, 20, 17, 40}, {1, 0, 0, 3}, 3},  // 22, 20, 17, 16
      {{9, 9, 9, 9}, {0, 0, 0, 0}, 0},      // ties: the first
  };
  const uint64_t bucket = 12;
  tt_generation = 5;
  for (const Row& row : rows) {
    for (int i = 0; i < 4; ++i)
      Put(bucket, i, 0x4000u + i, SlotData(row.depths[i], TT_BOUND_LOWER, (5 - row.ages[i]) & 63));
    TTStore(-100, 100, 0, 0, 5, Keyed(0x4999, bucket), 0);
    for (int i = 0; i < 4; ++i) {
      uint64_t expected = i == row.replaced ? Keyed(0x4999, bucket).key : 0x4000u + i;
      EXPECT_EQ(KeyOf(bucket, i), expected) << "entry " << i << ", expected entry " << row.replaced << " replaced";
    }
    EXPECT_EQ(SlotGeneration(Data(bucket, row.replaced)), 5);
  }
}

TEST_F(TTTest, EmptyEntriesAreFilledFirst) {
  const uint64_t bucket = 16;
  Put(bucket, 0, 0x4100, SlotData(1, TT_BOUND_UPPER, 0));
  Put(bucket, 2, 0x4102, SlotData(1, TT_BOUND_UPPER, 0));
  TTStore(-100, 100, 0, 0, 9, Keyed(0x4999, bucket), 0);
  EXPECT_EQ(KeyOf(bucket, 1), Keyed(0x4999, bucket).key);
  EXPECT_EQ(KeyOf(bucket, 0), 0x4100u);
  EXPECT_EQ(KeyOf(bucket, 2), 0x4102u);
}

TEST_F(TTTest, ClearForgetsEveryEntryAtOnceAndTheyCountAsEmpty) {
  // A full bucket of deep entries of the current generation, and one entry in the first bucket
  // that the fill report reads.
  const uint64_t bucket = 18;
  for (int i = 0; i < 4; ++i) TTStore(-100, 100, 10 * i, ToMove(SQ_A1, SQ_A1 + 1 + i), 30 + i, Keyed(0x4300 + i, bucket), 0);
  TTStore(-100, 100, 5, 0, 4, Keyed(0x4310, 0), 0);
  ASSERT_GT(TTHashfull(), 0);
  TTClear();
  TTProbeResult r{};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TTProbe(0, Keyed(0x4300 + i, bucket), r, 0), 0) << "entry " << i;
  EXPECT_EQ(TTProbe(0, Keyed(0x4310, 0), r, 0), 0);
  EXPECT_EQ(TTHashfull(), 0);
  // A shallow store takes the first slot, as in an empty bucket, and is found again.
  TTStore(-100, 100, 7, 0, 1, Keyed(0x4399, bucket), 0);
  ASSERT_EQ(TTProbe(0, Keyed(0x4399, bucket), r, 0), 1);
  EXPECT_EQ(r.lower, 7);
  EXPECT_EQ(SlotDepth(Data(bucket, 0)), 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(SlotDepth(Data(bucket, i)), 30 + i) << "entry " << i;
  // However many clears follow, an old entry never matches again.
  for (int n = 0; n < 40; ++n) {
    TTClear();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(TTProbe(0, Keyed(0x4300 + i, bucket), r, 0), 0) << "after " << n + 2 << " clears";
  }
  // A wipe zeroes the words and starts the epochs over.
  TTWipe();
  EXPECT_EQ(tt_epoch.load(), 0u);
  EXPECT_EQ(tt_key_salt.load(), 0u);
  for (int w = 0; w < TT_BUCKET_WORDS; ++w) EXPECT_EQ(TranspositionTable[bucket * TT_BUCKET_WORDS + w], 0u);
}

TEST_F(TTTest, AnEntryWhoseWordsComeFromTwoStoresIsAMiss) {
  // Another thread's store between the reads of the two words leaves a pair that no key matches.
  Position a = Keyed(0x4201, 17);
  Position b = Keyed(0x4202, 17);
  TTStore(-100, 100, 40, ToMove(SQ_D1, SQ_D8), 7, a, 0, 11);
  uint64_t data_a = Data(17, 0);
  Put(17, 0, b.key, SlotData(9, TT_BOUND_EXACT, 0) | (uint64_t(uint16_t(-33)) << 16));
  uint64_t check_b = TranspositionTable[17 * TT_BUCKET_WORDS];
  TTProbeResult r{};
  TranspositionTable[17 * TT_BUCKET_WORDS + 1] = data_a;  // b's check word with a's data
  EXPECT_EQ(TTProbe(0, a, r, 0), 0);
  EXPECT_EQ(TTProbe(0, b, r, 0), 0);
  TranspositionTable[17 * TT_BUCKET_WORDS] = check_b ^ 1;  // a check word damaged in one bit
  TranspositionTable[17 * TT_BUCKET_WORDS + 1] = SlotData(9, TT_BOUND_EXACT, 0) | (uint64_t(uint16_t(-33)) << 16);
  EXPECT_EQ(TTProbe(0, b, r, 0), 0);
  TranspositionTable[17 * TT_BUCKET_WORDS] = check_b;
  ASSERT_EQ(TTProbe(0, b, r, 0), 1);
  EXPECT_EQ(r.lower, -33);
  EXPECT_EQ(r.upper, -33);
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
  EXPECT_EQ(KeyOf(bucket, 1), Keyed(0x5999, bucket).key);
  EXPECT_EQ(KeyOf(bucket, 3), Keyed(0x5003, bucket).key) << "on equal values the earlier entry is replaced";
}

TEST_F(TTTest, HitRefreshesTheGeneration) {
  Position pos = Keyed(0x6001, 14);
  TTStore(-100, 100, 0, 0, 4, pos, 0);
  tt_generation = 1;
  TTProbeResult r{};
  ASSERT_EQ(TTProbe(0, pos, r, 0), 1);
  EXPECT_EQ(SlotGeneration(Data(14, 0)), 1);
  EXPECT_EQ(SlotDepth(Data(14, 0)), 4);
  EXPECT_EQ(KeyOf(14, 0), pos.key);
}

TEST_F(TTTest, HashfullAfterClearByGeneration) {
  for (uint32_t generation = 0; generation < 4; ++generation) {
    TTClear();
    tt_generation = generation;
    EXPECT_EQ(TTHashfull(), 0) << "generation " << generation;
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
  EXPECT_EQ(tt_bucket_mask, (uint64_t{1} << 17) / TT_BUCKET_WORDS - 1);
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
  TTWipe();
}

}  // namespace

// Threads storing and probing positions of one bucket at once, more positions than the bucket
// holds, so that entries are overwritten by other positions all the time: every entry a probe
// accepts is one that a store of that very position wrote whole, never the words of two stores.
TEST(ParallelTable, ConcurrentStoresNeverYieldAMixedEntry) {
  constexpr int POSITIONS = 8;
  constexpr uint64_t BUCKET = 21;
  // Position k's values are 100 k .. 100 k + 99; a move for every value, never the empty move (a
  // store without a move keeps the old one).
  auto MoveFor = [](int v) { return ToMove(v & 63, (v + 7) & 63); };
  TTWipe();
  constexpr int PROBES = 300000;
  std::atomic<int> probes{0}, mixed{0}, hits{0};
  // The writers go on until the reader has made all its probes, so the two overlap however the
  // threads are scheduled.
  auto writer = [&](int seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    while (probes.load(std::memory_order_relaxed) < PROBES) {
      int k = static_cast<int>(random() % POSITIONS);
      int v = 100 * k + static_cast<int>(random() % 100);
      TTStore(-20000, 20000, v, MoveFor(v), 1 + (v & 31), Keyed(0x7A00 + k, BUCKET), 0, v);
    }
  };
  auto reader = [&] {
    for (int n = 0; n < PROBES; ++n) {
      int k = n % POSITIONS;
      TTProbeResult r{};
      int hit = TTProbe(0, Keyed(0x7A00 + k, BUCKET), r, 0);
      probes.store(n + 1, std::memory_order_relaxed);
      if (!hit) continue;
      hits.fetch_add(1, std::memory_order_relaxed);
      int v = r.score;
      if (v / 100 != k || r.eval != v || r.depth != 1 + (v & 31) || r.move != MoveFor(v) || r.lower != v)
        mixed.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::thread w1(writer, 1), w2(writer, 2), r1(reader);
  r1.join();
  w1.join();
  w2.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(hits.load(), 0);
  TTWipe();
}
