// Clearing the state searches carry over: what a new game forgets, and what a full clear adds.
#include <gtest/gtest.h>

#include <atomic>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "search/search_state.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

// One marked entry in every table the clears cover.
void MarkEveryTable(const Position& pos) {
  // A score of 1 inside the window (-10, 10) makes this an exact entry of depth 3, filed under the
  // key of pos so that the probe in the test would find it.
  TTStore(-10, 10, 1, 0, 3, pos, 0);
  tt_generation.store(2);
  PawnHashTable[17] = 99;
  // Marking the last entry as well as an inner one shows up a clear that stops short of the
  // table's end.
  PawnHashTable[PAWN_HASH_ENTRIES - 1] = 98;
  EvalCache[5] = 42;
  EvalCache[EVAL_CACHE_ENTRIES - 1] = 41;
  MainThread.killers[3][0] = ToMove(SQ_B1, SQ_C1);
  MainThread.counter_moves[11][63] = ToMove(SQ_G1, SQ_F1);
  QuietHistory[1][5][63].store(55);
  ContinuationHistory[0][0][3][4].store(56);
  CaptureHistory[2][3][4].store(57);
}

TEST(SearchState, GameAndFullClears) {
  Position pos;
  ASSERT_TRUE(SetPosition(pos, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"));
  struct Row {
    const char* name;
    void (*clear)();
    bool clears_generation_and_eval_cache;
  } rows[] = {
      {"ClearGameState", ClearGameState, false},
      {"ClearSearchState", ClearSearchState, true},
  };
  for (const Row& row : rows) {
    MarkEveryTable(pos);
    TTClear();  // an epoch that the clears start over
    TTStore(-10, 10, 1, 0, 3, pos, 0);
    row.clear();
    TTProbeResult r{};
    EXPECT_EQ(TTProbe(0, pos, r, 0), 0) << row.name;
    // Zeroed, not merely forgotten: the next search finds the table of a fresh start.
    for (int w = 0; w < TT_BUCKET_WORDS; ++w) EXPECT_EQ(TTBucket(pos.key)[w], 0u) << row.name;
    EXPECT_EQ(tt_epoch.load(), 0u) << row.name;
    EXPECT_EQ(PawnHashTable[17], 0u) << row.name;
    EXPECT_EQ(PawnHashTable[PAWN_HASH_ENTRIES - 1], 0u) << row.name;
    EXPECT_EQ(MainThread.killers[3][0], 0) << row.name;
    EXPECT_EQ(MainThread.counter_moves[11][63], 0) << row.name;
    EXPECT_EQ(QuietHistory[1][5][63].load(), 0) << row.name;
    EXPECT_EQ(ContinuationHistory[0][0][3][4].load(), 0) << row.name;
    EXPECT_EQ(CaptureHistory[2][3][4].load(), 0) << row.name;
    if (row.clears_generation_and_eval_cache) {
      EXPECT_EQ(tt_generation.load(), 0u) << row.name;
      EXPECT_EQ(EvalCache[5], 0u) << row.name;
      EXPECT_EQ(EvalCache[EVAL_CACHE_ENTRIES - 1], 0u) << row.name;
    } else {
      EXPECT_EQ(tt_generation.load(), 2u) << row.name;
      EXPECT_EQ(EvalCache[5], 42u) << row.name;
      EXPECT_EQ(EvalCache[EVAL_CACHE_ENTRIES - 1], 41u) << row.name;
    }
  }
  ClearSearchState();
}

}  // namespace
