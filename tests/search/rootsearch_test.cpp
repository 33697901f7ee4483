// Root driver: the start from a deep exact table entry and the repetition guard that cancels it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/position.h"
#include "search/request.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "uci/loop_fixture.h"

namespace {

// White to move; the table holds an exact depth-12 score of 150 for the quiet rook move a1a2.
const char* const GuardFen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 4 30";

// Sets up the game position, the table entry and, when repeating is set, a game position in
// slot 99 that Black's reply g8h8 to a1a2 would repeat. Then runs one root search on a clock of
// clock_ms milliseconds.
void RunGuardedSearch(bool repeating, int32_t clock_ms) {
  Position& pos = MainThread.pos;
  ASSERT_TRUE(SetPosition(pos, GuardFen));
  SearchRequest request;
  const Move table_move = ToMove(0, 1);  // a1a2
  if (repeating) {
    UndoRecord first, reply;
    first.promotion = reply.promotion = PROMOTE_QUEEN;
    MakeMove(pos, 0, 1, first);
    MakeMove(pos, 6 * 8 + 7, 7 * 8 + 7, reply);  // g8h8
    request.repetitions[99] = SideNeutralKey(pos);
    UnmakeMove(pos, reply);
    UnmakeMove(pos, first);
  } else {
    request.repetitions[99] = 0x1234567;  // a game position no reply reaches
  }
  TTClear();
  TTStore(-INFINITE_SCORE, INFINITE_SCORE, 150, table_move, 12, pos, 0);
  request.clock.remaining = clock_ms;
  RootSearch(request);
}

using RootSearchTest = CommandLoopTest;

TEST_F(RootSearchTest, DeepExactTableEntryStartsTheIterations) {
  RunGuardedSearch(false, 6000);  // the table's line comes at once
  std::string out = Output();
  EXPECT_NE(out.find("info depth 12 score cp 150 time 0 nodes 1 pv a1a2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("bestmove "), std::string::npos);
}

TEST_F(RootSearchTest, TheTablesPromotionIsWrittenWithItsLetter) {
  // The table keeps no promotion piece: its move a7a8 is a queen's promotion, written a7a8q.
  Position& pos = MainThread.pos;
  ASSERT_TRUE(SetPosition(pos, "8/P7/8/8/8/8/8/k1K5 w - - 0 1"));
  TTClear();
  TTStore(-INFINITE_SCORE, INFINITE_SCORE, 900, ToMove(6, 7), 12, pos, 0);  // a7a8
  SearchRequest request;
  request.clock.remaining = 6000;
  RootSearch(request);
  std::string out = Output();
  EXPECT_NE(out.find("info depth 12 score cp 900 time 0 nodes 1 pv a7a8q\n"), std::string::npos) << out;
}

TEST_F(RootSearchTest, RepetitionGuardRunsAQuiescenceIterationInsteadOfTheTableMove) {
  RunGuardedSearch(true, 20000);  // about 350 ms: the depth-0 iteration leaves time for more
  std::string out = Output();
  // Neither the table's depth nor a depth-0 iteration dressed up as the table's result (the
  // table's line has no seldepth field).
  EXPECT_EQ(out.find("info depth 12 score cp 150"), std::string::npos) << out;
  EXPECT_EQ(out.find("info depth 0 score"), std::string::npos) << out;
  EXPECT_EQ(out.find("score cp 150 time 0 nodes 1 pv"), std::string::npos) << out;
  // The depth-0 iteration has no move and is dropped; depth 1 and on are searched normally.
  EXPECT_NE(out.find("bestmove "), std::string::npos) << out;
  EXPECT_GE(iteration_depth.load(), 1u);
}

}  // namespace
