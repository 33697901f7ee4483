// Position probes against the oracle values, and the probe cases: deciding captures, pawn pushes, bare kings, en passant, DTZ stored for the other side.
#include <gtest/gtest.h>

#include "board/makemove.h"
#include "tablebase/lookup.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tb_test_util.h"

namespace {

struct ProbeTest : ::testing::Test {
  void SetUp() override {
    if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
    ASSERT_GT(TBInit(SyzygyDir().c_str()), 0);
  }
  void TearDown() override { TBInit(""); }
};

struct Probed {
  int wdl, wdl_success, dtz, dtz_success;
};

Probed ProbeBoth(Position& pos) {
  Probed p;
  p.wdl_success = 1;
  p.wdl = TBProbeWDL(pos, -2, 2, p.wdl_success);
  p.dtz_success = 1;
  p.dtz = TBProbeDTZ(pos, p.dtz_success);
  return p;
}

// The oracle's DTZ convention (expected.tsv, README.md there): plies, unsigned, the sign taken
// from the WDL value; for results the fifty-move rule spoils (odd WDL) the whole ply distance,
// above 100.
// Ours: plies to the next zeroing move, signed, plus 100 for odd WDL values. For even WDL values
// the two agree exactly (both read the same stored values the same way, including the table's
// own one-ply rounding, so no tolerance is needed). For odd WDL values the table stores the
// distance beyond the first 100 plies in whole moves and our probe does not double it (only
// even results are doubled), so |ours| = 101 + floor((oracle - 100) / 2).
int OracleToOurs(int wdl, int oracle_dtz) {
  if (wdl == 0) return 0;
  int magnitude = (wdl & 1) ? 101 + (oracle_dtz - 100) / 2 : oracle_dtz;
  return wdl < 0 ? -magnitude : magnitude;
}

TEST_F(ProbeTest, EveryOracleRowAgrees) {
  std::vector<OracleRow> rows = ReadOracle();
  ASSERT_EQ(rows.size(), 2006u);
  int checked = 0, odd = 0;
  for (const OracleRow& row : rows) {
    Position pos = TablePosition(row.fen);
    // The oracle counts en-passant captures; our probes leave them to the caller, and the search
    // never uses an answer for a position with an en-passant square (checked separately below).
    if (pos.ep_square != NO_SQUARE) continue;
    Probed p = ProbeBoth(pos);
    ASSERT_NE(p.wdl_success, 0) << row.fen;
    ASSERT_NE(p.dtz_success, 0) << row.fen;
    EXPECT_EQ(p.wdl, row.wdl) << row.fen;
    EXPECT_EQ(p.dtz, OracleToOurs(row.wdl, row.dtz)) << row.fen << " oracle dtz " << row.dtz;
    EXPECT_EQ(TBProbeWDL(pos, -2, 2, p.wdl_success), row.wdl) << "position not restored: " << row.fen;
    ++checked;
    odd += row.wdl & 1;
  }
  EXPECT_EQ(checked, 2000);
  EXPECT_EQ(odd, 15);
}

TEST_F(ProbeTest, ConventionOfTheOddResultsOnTheLongestCursedWin) {
  // The generator's longest cursed win in KRBvKR: 117 plies to the zeroing move; the oracle
  // prints 116, the table stores 8 moves beyond the first 100 plies.
  Position pos = TablePosition("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1");
  Probed p = ProbeBoth(pos);
  EXPECT_EQ(p.wdl, 1);
  EXPECT_EQ(p.dtz, 109);
  EXPECT_EQ(OracleToOurs(1, 116), 109);
}

TEST_F(ProbeTest, CaptureThatWinsWhereTheTableSaysDraw) {
  // Black takes the undefended white queen; the table's own value for this position is a draw.
  Position pos = TablePosition("8/8/8/8/5k2/K3Q3/8/3q4 b - - 0 1");
  int success = 1;
  ASSERT_EQ(TBLookupWDL(pos, success), 0);
  Probed p = ProbeBoth(pos);
  EXPECT_EQ(p.wdl, 2);
  EXPECT_EQ(p.wdl_success, 2);
  EXPECT_EQ(p.dtz, 1);
}

TEST_F(ProbeTest, WinWhoseOnlyWinningMoveIsAPawnPush) {
  const char* fens[] = {"8/1r5P/8/5K2/8/k7/8/8 w - - 0 1", "2K5/8/8/1R6/8/8/5p2/6k1 b - - 0 1",
                        "7k/8/8/8/8/2R1K3/7p/8 b - - 0 1"};
  for (const char* fen : fens) {
    Position pos = TablePosition(fen);
    Probed p = ProbeBoth(pos);
    EXPECT_EQ(p.wdl, 2) << fen;
    EXPECT_EQ(p.dtz, 1) << fen;
    EXPECT_NE(p.dtz_success, 0) << fen;
  }
}

TEST_F(ProbeTest, BareKingsAreADrawWithSuccessUntouched) {
  Position pos = TablePosition("8/8/3k4/8/8/8/3K4/8 w - - 0 1");
  int success = 1;
  EXPECT_EQ(TBLookupWDL(pos, success), 0);
  EXPECT_EQ(success, 1);
  Probed p = ProbeBoth(pos);
  EXPECT_EQ(p.wdl, 0);
  EXPECT_EQ(p.wdl_success, 1);
  EXPECT_EQ(p.dtz, 0);
  EXPECT_EQ(p.dtz_success, 1);
}

TEST_F(ProbeTest, EnPassantCapturesAreNotCounted) {
  // White wins only by taking en passant (the oracle: WDL 2, DTZ 1); the probe answers as for
  // the same placement without the en-passant square.
  Position with_ep = TablePosition("1K6/8/8/3pPk2/8/8/8/8 w - d6 0 1");
  Position without = TablePosition("1K6/8/8/3pPk2/8/8/8/8 w - - 0 1");
  ASSERT_NE(with_ep.ep_square, NO_SQUARE);
  Probed a = ProbeBoth(with_ep), b = ProbeBoth(without);
  EXPECT_EQ(a.wdl, b.wdl);
  EXPECT_EQ(a.wdl, -2);
  EXPECT_EQ(a.dtz, b.dtz);
}

TEST_F(ProbeTest, DtzStoredForTheOtherSideSearchesOnePly) {
  struct Row {
    const char* fen;
    int wdl;
    int dtz;  // oracle value in our convention
  };
  // Losses, wins (by a move that does not zero) and blessed losses whose DTZ table holds only
  // the other side to move.
  const Row rows[] = {
      {"3Q4/8/8/2k5/8/8/6K1/8 b - - 0 1", -2, -14},  {"r5K1/8/8/8/8/8/8/2k5 w - - 0 1", -2, -26},
      {"8/5R2/8/4K3/8/6n1/8/k7 w - - 0 1", 2, 6},    {"4b1K1/8/8/8/5b2/8/8/3k4 b - - 0 1", 2, 22},
      {"8/8/2B5/8/K7/6B1/8/3k4 w - - 0 1", 2, 20},   {"3b4/8/3N4/5K2/8/8/8/k6b w - - 0 1", -1, -108},
  };
  for (const Row& row : rows) {
    Position pos = TablePosition(row.fen);
    int success = 1;
    TBLookupDTZ(pos, row.wdl, success);
    EXPECT_EQ(success, -1) << row.fen;
    Probed p = ProbeBoth(pos);
    EXPECT_EQ(p.wdl, row.wdl) << row.fen;
    EXPECT_NE(p.dtz_success, 0) << row.fen;
    EXPECT_EQ(p.dtz, row.dtz) << row.fen;
  }
}

TEST_F(ProbeTest, MateInOneIsTheQuickestWinWhenTheTableHoldsTheOtherSide) {
  // The only winning move mates; the DTZ tables of these materials hold the loser to move, so
  // the answer comes from the one-ply search, where the mate counts as zeroing (the oracle: 1).
  for (const char* fen : {"8/8/8/8/b7/1R6/8/k1K5 w - - 0 1", "1K6/8/1k6/8/5n2/6r1/8/5R2 b - - 0 1",
                          "3r4/2R5/8/8/k1K5/1p6/8/8 w - - 0 1", "2k5/8/2K5/1r6/6R1/8/8/7r w - - 0 1"}) {
    Position pos = TablePosition(fen);
    int success = 1;
    TBLookupDTZ(pos, 2, success);
    EXPECT_EQ(success, -1) << fen;
    Probed p = ProbeBoth(pos);
    EXPECT_EQ(p.wdl, 2) << fen;
    EXPECT_EQ(p.dtz, 1) << fen;
    EXPECT_NE(p.dtz_success, 0) << fen;
  }
}

TEST_F(ProbeTest, PromotionIntoATableWithoutDtzFileStillAnswers) {
  // Black wins by a king move first; the pawn could promote into KPPvKQ, which has only a WDL
  // file. The one-ply search over the quiet moves does not need that table's DTZ.
  Position pos = TablePosition("8/4P3/6k1/6P1/7K/8/3p4/8 b - - 0 1");
  Probed p = ProbeBoth(pos);
  EXPECT_EQ(p.wdl, 2);
  EXPECT_NE(p.dtz_success, 0);
  EXPECT_EQ(p.dtz, 2);
}

TEST_F(ProbeTest, MaterialWithoutDtzFileFailsOnlyTheDtzProbe) {
  // KQPvKP has a WDL file only.
  Position pos = TablePosition("8/7Q/8/3k4/8/2p5/2P5/K7 w - - 0 1");
  Probed p = ProbeBoth(pos);
  EXPECT_NE(p.wdl_success, 0);
  EXPECT_EQ(p.wdl, 2);
  EXPECT_EQ(p.dtz_success, 0);
}

}  // namespace
