// Move-ordering tables: the killer update, the counter-move rows, the history update and the clear.
#include <gtest/gtest.h>

#include "board/move_order.h"

namespace {

// Labels for the killer rows: no position is set up, so the moves need only differ from each other
// and from 0, the empty slot.
constexpr Move A = ToMove(SQ_B1, SQ_C1), B = ToMove(SQ_G1, SQ_F1), C = ToMove(SQ_E1, SQ_D1);

TEST(MoveOrder, KillerUpdate) {
  struct Row {
    const char* name;
    Move before[2];
    Move stored;
    Move after[2];
  } rows[] = {
      {"into empty slots", {0, 0}, A, {A, 0}},
      {"newest moves down", {A, 0}, B, {B, A}},
      {"oldest falls out", {A, B}, C, {C, A}},
      {"the newest again changes nothing", {A, B}, A, {A, B}},
      {"the older one becomes the newest", {A, B}, B, {B, A}},
  };
  for (const Row& row : rows) {
    KillerTable killers = {};
    killers[7][0] = row.before[0];
    killers[7][1] = row.before[1];
    // Shifting slot 0 down unconditionally would pass every row but the fourth: storing A into {A,
    // B} would give {A, A} and lose B.
    StoreKiller(killers, 7, row.stored);
    EXPECT_EQ(killers[7][0], row.after[0]) << row.name;
    EXPECT_EQ(killers[7][1], row.after[1]) << row.name;
    // The OR is 0 only if all four neighbouring slots are still empty.
    EXPECT_EQ(killers[6][0] | killers[6][1] | killers[8][0] | killers[8][1], 0) << row.name << ": another ply";
  }
}

TEST(MoveOrder, CounterMoveRows) {
  // The rows fit kind offset plus 6 * colour: a knight of colour 1 lands on 6 + 1 = 7.
  struct Row {
    int kind;
    int colour;
    int row;
  } rows[] = {
      {PAWN, 0, 0}, {KING, 0, 5}, {PAWN, 1, 6}, {KNIGHT, 1, 7}, {QUEEN, 1, 10}, {KING, 1, 11},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CounterMoveRow(PieceCode(row.kind, row.colour)), row.row)
        << "kind " << row.kind << " colour " << row.colour;
}

TEST(MoveOrder, HistoryUpdatesStayWithinTheLimit) {
  // The results follow before + bonus - before * |bonus| / HISTORY_LIMIT. At the limit, +1600 is
  // cancelled by a decay of 1600, while -1600 and the decay add up to -3200.
  struct Row {
    int before, bonus, after;
  } rows[] = {
      {0, 1000, 1000},
      {1000, 1000, 1000 + 1000 - 1000 * 1000 / HISTORY_LIMIT},
      {HISTORY_LIMIT, 1600, HISTORY_LIMIT},
      {-HISTORY_LIMIT, -1600, -HISTORY_LIMIT},
      {HISTORY_LIMIT, -1600, HISTORY_LIMIT - 1600 - 1600},
      {-5000, 800, -5000 + 800 + 5000 * 800 / HISTORY_LIMIT},
  };
  for (const Row& row : rows) {
    HistoryWord word{static_cast<int16_t>(row.before)};
    UpdateHistory(word, row.bonus);
    EXPECT_EQ(word.load(), row.after) << row.before << " + " << row.bonus;
  }
  // However many updates of the largest bonus, a value never passes the limit.
  HistoryWord word{0};
  for (int i = 0; i < 1000; ++i) {
    UpdateHistory(word, HistoryBonus(40));
    ASSERT_LE(word.load(), HISTORY_LIMIT);
  }
  // Carries on with the same word, so the descent starts from the height the climb reached, not
  // from 0.
  for (int i = 0; i < 1000; ++i) {
    UpdateHistory(word, -HistoryBonus(40));
    ASSERT_GE(word.load(), -HISTORY_LIMIT);
  }
}

TEST(MoveOrder, BonusGrowsWithDepthUpToItsBound) {
  int previous = 0;
  for (int depth = 1; depth < 64; ++depth) {
    int bonus = HistoryBonus(depth);
    // Equality is allowed because the bonus may level off; starting from 0 also rules out a
    // negative bonus at depth 1.
    EXPECT_GE(bonus, previous) << depth;
    // A larger bonus could overshoot: under the rows' formula, -HISTORY_LIMIT applied at
    // +HISTORY_LIMIT lands exactly on the lower bound.
    EXPECT_LE(bonus, HISTORY_LIMIT) << depth;
    previous = bonus;
  }
  // A constant bonus would pass the loop, so growth needs this strict comparison.
  EXPECT_GT(HistoryBonus(8), HistoryBonus(2));
}

TEST(MoveOrder, ClearZeroesEveryTable) {
  // Nonzero values of both signs, away from each table's first element, expose a clear that stops
  // early.
  QuietHistory[1][63][0].store(7);
  ContinuationHistory[11][63][11][63].store(-7);
  CaptureHistory[5][10][4].store(9);
  ClearHistory();
  EXPECT_EQ(QuietHistory[1][63][0].load(), 0);
  EXPECT_EQ(ContinuationHistory[11][63][11][63].load(), 0);
  EXPECT_EQ(CaptureHistory[5][10][4].load(), 0);
}

}  // namespace
