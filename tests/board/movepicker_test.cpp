// Move picker: stage order, scores, the hash move, killers, supplied mode and the late-move limit.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "board/makemove.h"
#include "board/move_order.h"
#include "board/movegen.h"
#include "board/movepicker.h"
#include "board/position.h"

namespace {

int Sq(const char* name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }
Move M(const char* text) { return ToMove(Sq(text), Sq(text + 2)); }

// A thread's view of the picker: its position and killers, the shared history cleared around
// each test.
struct PickerFixture : ::testing::Test {
  Position pos;
  KillerTable killers = {};
  void SetUp() override { ClearHistory(); }
  void TearDown() override { ClearHistory(); }
  void Load(const char* fen) { ASSERT_TRUE(SetPosition(pos, fen)) << fen; }
  std::vector<PickerEntry> Drain(MovePicker& mp, int ply, Move counter = 0) {
    std::vector<PickerEntry> out;
    PickerEntry e;
    const NodeOrdering ordering{&killers, counter, true};
    while (NextMove(pos, ordering, ply, mp, e)) out.push_back(e);
    // Once empty it stays empty.
    EXPECT_EQ(NextMove(pos, ordering, ply, mp, e), 0);
    return out;
  }
};

TEST_F(PickerFixture, CaptureScoresOrderVictimsFirst) {
  Load("4k3/8/8/3q4/4P3/8/8/3QK3 w - - 0 1");
  // Pawn takes queen: 16 * 1000 - 100 + 200; queen takes queen: 16000 - 1000 + 200.
  EXPECT_EQ(CaptureScore(pos.board, Sq("e4"), Sq("d5")), 16100);
  EXPECT_EQ(CaptureScore(pos.board, Sq("d1"), Sq("d5")), 15200);
  Load("4k3/8/8/8/4p3/8/8/4QK2 w - - 0 1");
  EXPECT_EQ(CaptureScore(pos.board, Sq("e1"), Sq("e4")), 800);
}

TEST_F(PickerFixture, HashMoveFirstAndNeverRepeated) {
  Load("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  MovePicker mp;
  Move hash = M("f1b5");
  InitPicker(mp, hash, NO_LATE_MOVE_LIMIT, -1);
  auto moves = Drain(mp, 4);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[0].move, hash);
  EXPECT_EQ(moves[0].score, HASH_MOVE_SCORE);
  Move list[MAX_MOVES];
  int n = GenerateAllMoves(pos, list);
  EXPECT_EQ(static_cast<int>(moves.size()), n);
  std::set<Move> seen;
  for (auto& e : moves) EXPECT_TRUE(seen.insert(e.move).second) << "repeated move";
}

TEST_F(PickerFixture, StagesAndQuietSlots) {
  Load("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  int ply = 3;
  killers[ply][0] = M("b1c3");
  killers[ply][1] = M("d2d4");
  killers[ply - 2][0] = M("f1c4");
  killers[ply - 2][1] = M("a2a3");
  killers[ply][0] = M("b1c3");
  Move counter = M("h2h3");
  // An illegal killer is never handed out (only generated moves are scored).
  killers[ply - 2][1] = M("e1e3");
  MovePicker mp;
  InitPicker(mp, 0, NO_LATE_MOVE_LIMIT, -1);
  auto moves = Drain(mp, ply, counter);
  ASSERT_GE(moves.size(), 5u);
  // The capture f3xe5 first, then the counter move and the killers in their slots.
  EXPECT_EQ(moves[0].move, M("f3e5"));
  EXPECT_EQ(moves[0].score, 16 * 100 - 300 + 200);
  EXPECT_EQ(moves[1].move, counter);
  EXPECT_EQ(moves[1].score, 95);
  EXPECT_EQ(moves[2].move, M("b1c3"));
  EXPECT_EQ(moves[2].score, 90);
  EXPECT_EQ(moves[3].move, M("d2d4"));
  EXPECT_EQ(moves[3].score, 80);
  EXPECT_EQ(moves[4].move, M("f1c4"));
  EXPECT_EQ(moves[4].score, 70);
  for (size_t i = 5; i < moves.size(); ++i) {
    EXPECT_LT(moves[i].score, 0);
    EXPECT_NE(moves[i].move, M("e1e3"));
  }
  // At ply 0 and 1 the slots two plies up are the ply's own: 70 and 60 never occur.
  MovePicker low;
  InitPicker(low, 0, NO_LATE_MOVE_LIMIT, -1);
  killers[1][0] = M("b1c3");
  killers[1][1] = M("d2d4");
  for (auto& e : Drain(low, 1)) {
    EXPECT_NE(e.score, 70);
    EXPECT_NE(e.score, 60);
  }
}

TEST_F(PickerFixture, SuppliedModeWithoutMovesEndsAtOnce) {
  Load("k7/P7/1K6/8/8/8/8/8 b - - 0 1");  // stalemate with no move generated at all
  MovePicker mp;
  int n = GenerateAllMoves(pos, mp.raw);
  ASSERT_EQ(n, 0);
  InitPicker(mp, 0, NO_LATE_MOVE_LIMIT, n);
  PickerEntry e;
  EXPECT_EQ(NextMove(pos, {&killers, 0, true}, 0, mp, e), 0);
}

TEST_F(PickerFixture, LateMoveLimitKeepsOnlyChecksBeyondIt) {
  // White has many quiet moves; with L = 10 and every history value negative, quiet moves
  // placed beyond the tenth entry survive only if they give check.
  Load("4k3/8/8/8/8/8/1R6/R3K2B w - - 0 1");
  for (auto& colour : History)
    for (auto& kind : colour)
      for (auto& entry : kind) entry.good.store(-5);
  MovePicker limited;
  InitPicker(limited, 0, 10, -1);
  auto kept = Drain(limited, 5);
  MovePicker full;
  InitPicker(full, 0, NO_LATE_MOVE_LIMIT, -1);
  auto all = Drain(full, 5);
  ASSERT_GT(all.size(), 20u);
  EXPECT_LT(kept.size(), all.size());
  for (size_t i = 10; i < kept.size(); ++i) {
    Move m = kept[i].move;
    EXPECT_TRUE(GivesCheck(pos, MoveFrom(m), MoveTo(m)))
        << "non-checking move kept beyond the limit at " << i;
  }
  // Every checking move survives.
  std::set<Move> kept_set;
  for (auto& e : kept) kept_set.insert(e.move);
  for (auto& e : all) {
    if (GivesCheck(pos, MoveFrom(e.move), MoveTo(e.move))) {
      EXPECT_TRUE(kept_set.count(e.move));
    }
  }
}

TEST_F(PickerFixture, LateMoveLimitZeroKeepsOnlyChecks) {
  // LateMoveLimit[0] is 0: a depth-0 node with more than ten quiet moves of negative history
  // hands out only checking quiet moves, and reads nothing before the start of its list.
  Load("4k3/8/8/8/8/8/1R6/R3K2B w - - 0 1");
  for (auto& colour : History)
    for (auto& kind : colour)
      for (auto& entry : kind) entry.good.store(-5);
  MovePicker limited;
  InitPicker(limited, 0, 0, -1);
  auto kept = Drain(limited, 5);
  std::set<Move> kept_set;
  for (auto& e : kept) {
    kept_set.insert(e.move);
    EXPECT_TRUE(GivesCheck(pos, MoveFrom(e.move), MoveTo(e.move))) << "non-checking move " << e.move;
  }
  MovePicker full;
  InitPicker(full, 0, NO_LATE_MOVE_LIMIT, -1);
  int checks = 0;
  for (auto& e : Drain(full, 5))
    if (GivesCheck(pos, MoveFrom(e.move), MoveTo(e.move))) {
      ++checks;
      EXPECT_TRUE(kept_set.count(e.move));
    }
  EXPECT_GT(checks, 0);
}

TEST_F(PickerFixture, HistoryHalvedOnlyByTheMainThread) {
  Load("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  HistoryEntry& entry = History[0][KNIGHT - 1][Sq("c3")];
  auto supplied_run = [&](bool main_thread) {
    entry.good.store(1000);
    entry.tries.store(33554433);
    MovePicker mp;
    int n = GenerateAllMoves(pos, mp.raw);
    InitPicker(mp, 0, NO_LATE_MOVE_LIMIT, n);
    PickerEntry e;
    NextMove(pos, {&killers, 0, main_thread}, 2, mp, e);
  };
  supplied_run(false);
  EXPECT_EQ(entry.good.load(), 1000);
  EXPECT_EQ(entry.tries.load(), 33554433);
  supplied_run(true);
  EXPECT_EQ(entry.good.load(), 500);
  EXPECT_EQ(entry.tries.load(), 33554433 >> 1);
}

}  // namespace
