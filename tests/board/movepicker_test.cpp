// Move picker: stage order, the hash move, winning and losing captures, killers, history order,
// supplied mode, skipped quiet moves and the excluded move.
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

// Nf3xe5 wins a pawn, Qd3xd7+ loses the queen to the bishop or the king.
const char* const kCaptures = "r1b1kbnr/pppp1ppp/8/4p3/4P3/3Q1N2/PPPP1PPP/RNB1KB1R w KQkq - 2 3";

int Sq(const char* name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }
Move M(const char* text) { return ToMove(Sq(text), Sq(text + 2)); }

// A thread's view of the picker: its position and killers, the shared histories cleared around
// each test.
struct PickerFixture : ::testing::Test {
  Position pos;
  KillerTable killers = {};
  PieceToHistory* continuation[2] = {nullptr, nullptr};
  void SetUp() override { ClearHistory(); }
  void TearDown() override { ClearHistory(); }
  void Load(const char* fen) { ASSERT_TRUE(SetPosition(pos, fen)) << fen; }
  NodeOrdering Ordering(Move counter = 0) { return {&killers, counter, {continuation[0], continuation[1]}}; }
  std::vector<PickerEntry> Drain(MovePicker& mp, int ply, Move counter = 0) {
    std::vector<PickerEntry> out;
    PickerEntry e;
    const NodeOrdering ordering = Ordering(counter);
    while (NextMove(pos, ordering, ply, mp, e)) {
      out.push_back(e);
      EXPECT_EQ(mp.handed[out.size() - 1].move, e.move) << "handed list out of step";
      EXPECT_EQ(mp.next, out.size());
    }
    // Once empty it stays empty.
    EXPECT_EQ(NextMove(pos, ordering, ply, mp, e), 0);
    return out;
  }
  std::vector<PickerEntry> DrainSupplied(int ply, Move hash, Move counter = 0) {
    MovePicker mp;
    int n = GenerateAllMoves(pos, mp.raw);
    InitPicker(mp, hash, n);
    return Drain(mp, ply, counter);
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

// Every generated move exactly once, the hash move first, staged and supplied alike.
TEST_F(PickerFixture, EveryMoveOnceWithTheHashMoveFirst) {
  const char* fens[] = {
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
  };
  for (const char* fen : fens) {
    Load(fen);
    Move list[MAX_MOVES];
    int n = GenerateAllMoves(pos, list);
    ASSERT_GT(n, 2);
    Move hash = list[n / 2];
    for (int supplied = 0; supplied < 2; ++supplied) {
      std::vector<PickerEntry> moves;
      if (supplied) {
        moves = DrainSupplied(4, hash);
      } else {
        MovePicker mp;
        InitPicker(mp, hash, -1);
        moves = Drain(mp, 4);
      }
      ASSERT_EQ(static_cast<int>(moves.size()), n) << fen << (supplied ? " supplied" : " staged");
      EXPECT_EQ(moves[0].move, hash);
      EXPECT_EQ(moves[0].kind, MOVE_HASH);
      std::set<Move> seen;
      for (auto& e : moves) EXPECT_TRUE(seen.insert(e.move).second) << "repeated move " << e.move << " in " << fen;
    }
  }
}

TEST_F(PickerFixture, StagesKillersAndLosingCapturesLast) {
  // White: Nf3xe5 wins a pawn, Qd3xd7+ loses the queen for a pawn.
  Load(kCaptures);
  int ply = 3;
  killers[ply][0] = M("b1c3");
  killers[ply][1] = M("d3c4");
  killers[ply - 2][0] = M("f1e2");
  Move counter = M("h2h3");
  killers[ply - 2][1] = M("e1e3");  // not a move here: never handed out
  MovePicker mp;
  InitPicker(mp, 0, -1);
  auto moves = Drain(mp, ply, counter);
  ASSERT_GE(moves.size(), 6u);
  EXPECT_EQ(moves[0].move, M("f3e5"));
  EXPECT_EQ(moves[0].kind, MOVE_GOOD_CAPTURE);
  const Move slots[] = {M("b1c3"), M("d3c4"), counter, M("f1e2")};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(moves[1 + i].move, slots[i]) << "killer slot " << i;
    EXPECT_EQ(moves[1 + i].kind, MOVE_KILLER);
  }
  // Qd3xd7+ loses the queen: handed out after every quiet move.
  EXPECT_EQ(moves.back().move, M("d3d7"));
  EXPECT_EQ(moves.back().kind, MOVE_BAD_CAPTURE);
  for (size_t i = 5; i + 1 < moves.size(); ++i) {
    EXPECT_EQ(moves[i].kind, MOVE_QUIET) << i;
    EXPECT_NE(moves[i].move, M("e1e3"));
  }
}

TEST_F(PickerFixture, QuietMovesFollowTheirHistories) {
  Load("4k3/8/8/8/8/8/1R6/R3K2B w - - 0 1");
  // Butterfly and both continuation values add up; the highest sum comes first.
  static PieceToHistory one_up = {}, two_up = {};
  continuation[0] = &one_up;
  continuation[1] = &two_up;
  QuietHistory[0][Sq("b2")][Sq("b7")].store(500);
  one_up[WHITE_ROOK][Sq("a8")].store(400);
  two_up[WHITE_ROOK][Sq("a8")].store(300);  // a1a8: 700 in all
  QuietHistory[0][Sq("h1")][Sq("c6")].store(-900);
  MovePicker mp;
  InitPicker(mp, 0, -1);
  auto moves = Drain(mp, 5);
  ASSERT_GE(moves.size(), 3u);
  EXPECT_EQ(moves[0].move, M("a1a8"));
  EXPECT_EQ(moves[0].score, 700);
  EXPECT_EQ(moves[1].move, M("b2b7"));
  EXPECT_EQ(moves.back().move, M("h1c6"));
  for (size_t i = 1; i < moves.size(); ++i) EXPECT_GE(moves[i - 1].score, moves[i].score) << i;
  one_up[WHITE_ROOK][Sq("a8")].store(0);
  two_up[WHITE_ROOK][Sq("a8")].store(0);
}

TEST_F(PickerFixture, SkippedQuietsAndTheExcludedMoveAreNeverHandedOut) {
  Load(kCaptures);
  for (int supplied = 0; supplied < 2; ++supplied) {
    MovePicker mp;
    int n = supplied ? GenerateAllMoves(pos, mp.raw) : -1;
    InitPicker(mp, M("f3e5"), n, M("d3d7"));
    PickerEntry e;
    const NodeOrdering ordering = Ordering();
    ASSERT_TRUE(NextMove(pos, ordering, 2, mp, e));
    EXPECT_EQ(e.move, M("f3e5"));
    mp.skip_quiets.store(1);
    std::vector<Move> rest;
    while (NextMove(pos, ordering, 2, mp, e)) rest.push_back(e.move);
    EXPECT_TRUE(rest.empty()) << "the only other capture is excluded, the quiet moves skipped; got " << rest.size();
  }
  // The excluded move is left out even when it is the hash move.
  MovePicker mp;
  InitPicker(mp, M("f3e5"), -1, M("f3e5"));
  for (auto& entry : Drain(mp, 2)) EXPECT_NE(entry.move, M("f3e5"));
}

TEST_F(PickerFixture, SuppliedModeWithoutMovesEndsAtOnce) {
  Load("k7/P7/1K6/8/8/8/8/8 b - - 0 1");  // stalemate with no move generated at all
  MovePicker mp;
  int n = GenerateAllMoves(pos, mp.raw);
  ASSERT_EQ(n, 0);
  InitPicker(mp, 0, n);
  PickerEntry e;
  EXPECT_EQ(NextMove(pos, Ordering(), 0, mp, e), 0);
}

TEST_F(PickerFixture, SuppliedModeKeepsTheStagesOrder) {
  Load(kCaptures);
  killers[2][0] = M("b1c3");
  auto moves = DrainSupplied(2, 0);
  ASSERT_GE(moves.size(), 4u);
  EXPECT_EQ(moves[0].move, M("f3e5"));
  EXPECT_EQ(moves[0].kind, MOVE_GOOD_CAPTURE);
  EXPECT_EQ(moves[1].move, M("b1c3"));
  EXPECT_EQ(moves[1].kind, MOVE_KILLER);
  EXPECT_EQ(moves.back().move, M("d3d7"));
  EXPECT_EQ(moves.back().kind, MOVE_BAD_CAPTURE);
}

}  // namespace
