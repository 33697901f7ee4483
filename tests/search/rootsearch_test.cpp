// Root driver: what a deep exact table entry for the root may do (a winning capture played at
// once, a repetition guard) and what it may not (stand in for the search).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
// slot 99 that Black's reply g8h8 to a1a2 would repeat; other, when given, gets an entry of its
// own. Then runs one root search on a clock of clock_ms milliseconds.
void RunGuardedSearch(bool repeating, int32_t clock_ms, const Position* other = nullptr) {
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
  if (other) TTStore(-INFINITE_SCORE, INFINITE_SCORE, 33, ToMove(4 * 8 + 4, 6 * 8 + 6), 7, *other, 0);
  request.clock.remaining = clock_ms;
  RootSearch(request);
}

using RootSearchTest = CommandLoopTest;

// The info lines of the output, in order.
std::vector<std::string> InfoLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("info depth ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(RootSearchTest, ATableEntryNeverStandsInForTheSearch) {
  RunGuardedSearch(false, 6000);
  std::string out = Output();
  // No line made of the entry alone: every iteration is searched and reported in full.
  EXPECT_EQ(out.find("score cp 150 time 0 nodes 1 pv a1a2"), std::string::npos) << out;
  std::vector<std::string> lines = InfoLines(out);
  ASSERT_FALSE(lines.empty()) << out;
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" seldepth "), std::string::npos) << line;
    EXPECT_NE(line.find(" nps "), std::string::npos) << line;
    EXPECT_NE(line.find(" tbhits "), std::string::npos) << line;
  }
  EXPECT_NE(out.find("bestmove "), std::string::npos);
}

TEST_F(RootSearchTest, ADeepWinningCaptureIsPlayedAtOnceWithItsScoreAndAPonderMove) {
  // The queen takes the undefended rook; the table holds that capture at depth 12 with 480.
  Position& pos = MainThread.pos;
  ASSERT_TRUE(SetPosition(pos, "7k/8/8/3r4/8/8/8/3Q3K w - - 0 1"));
  TTClear();
  TTStore(-INFINITE_SCORE, INFINITE_SCORE, 480, ToMove(3 * 8 + 0, 3 * 8 + 4), 12, pos, 0);  // d1d5
  last_score = -35;  // what an earlier search left behind is no score for this move
  SearchRequest request;
  request.clock.remaining = 6000;
  RootSearch(request);
  std::vector<std::string> lines = InfoLines(Output());
  ASSERT_EQ(lines.size(), 1u) << Output();
  EXPECT_EQ(lines[0].rfind("info depth 12 seldepth 12 score cp 480 time ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" nps "), std::string::npos) << lines[0];
  const size_t pv = lines[0].find(" pv d1d5 ");
  ASSERT_NE(pv, std::string::npos) << lines[0];
  const std::string reply = lines[0].substr(pv + 9, 4);
  EXPECT_NE(Output().find("bestmove d1d5 ponder " + reply + "\n"), std::string::npos) << Output();
}

TEST_F(RootSearchTest, RepetitionGuardMakesTheTableForget) {
  // A deep winning entry whose line lets the opponent repeat a game position: the table's scores
  // were found without that draw, and every entry is forgotten. Without the repetition an
  // unrelated entry stays.
  Position other;
  ASSERT_TRUE(SetPosition(other, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
  for (bool repeating : {false, true}) {
    SCOPED_TRACE(repeating ? "repeating" : "not repeating");
    RunGuardedSearch(repeating, 3000, &other);
    TTProbeResult r{};
    EXPECT_EQ(TTProbe(0, other, r, 0) == 1, !repeating);
    EXPECT_NE(Output().find("bestmove "), std::string::npos);
  }
}

}  // namespace
