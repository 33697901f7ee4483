// Move-ordering tables: the killer update, the counter-move rows and the whole-table history updates.
#include <gtest/gtest.h>

#include "board/move_order.h"

namespace {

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
    StoreKiller(killers, 7, row.stored);
    EXPECT_EQ(killers[7][0], row.after[0]) << row.name;
    EXPECT_EQ(killers[7][1], row.after[1]) << row.name;
    EXPECT_EQ(killers[6][0] | killers[6][1] | killers[8][0] | killers[8][1], 0) << row.name << ": another ply";
  }
}

TEST(MoveOrder, CounterMoveRows) {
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

TEST(MoveOrder, HistoryShiftIsArithmeticAndClearZeroes) {
  struct Row {
    int32_t value;
    int shift;
    int32_t shifted;
  } rows[] = {
      {1000, 1, 500}, {33554433, 1, 16777216}, {-5, 1, -3}, {-1, 4, -1}, {-100, 3, -13}, {15, 4, 0},
  };
  HistoryEntry& first = History[0][0][0];
  HistoryEntry& last = History[1][5][63];
  for (const Row& row : rows) {
    for (HistoryEntry* entry : {&first, &last}) {
      entry->good.store(row.value);
      entry->tries.store(row.value);
    }
    ShiftHistory(row.shift);
    for (HistoryEntry* entry : {&first, &last}) {
      EXPECT_EQ(entry->good.load(), row.shifted) << row.value << " >> " << row.shift;
      EXPECT_EQ(entry->tries.load(), row.shifted) << row.value << " >> " << row.shift;
    }
  }
  first.good.store(7);
  last.tries.store(-7);
  ClearHistory();
  for (const auto& colour : History)
    for (const auto& kind : colour)
      for (const auto& entry : kind) {
        ASSERT_EQ(entry.good.load(), 0);
        ASSERT_EQ(entry.tries.load(), 0);
      }
}

}  // namespace
