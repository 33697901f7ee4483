// The network's options in the command loop: Use NNUE and EvalFile switch the evaluation, drop
// the table's scores of the other one, and keep the net when a file is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/position.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/network.h"
#include "nnue/random_net.h"
#include "search/search_fixture.h"
#include "search/threaddata.h"
#include "search/tt.h"
#include "tablebase/tb_test_util.h"
#include "uci/loop_fixture.h"

namespace {

const char* const FEN = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// Does the table hold the root of the last search?
bool TableHoldsRoot() {
  Position pos;
  EXPECT_TRUE(SetPosition(pos, FEN));
  TTProbeResult r;
  r.move = 0;
  return TTProbe(0, pos, r, 0) != 0;
}

TEST_F(CommandLoopTest, ChangingTheEvaluationEmptiesTheTable) {
  TempDir dir;
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(12);
  const std::string net = dir.path + "/other.qnn";
  WriteFile(net, std::string(bytes.begin(), bytes.end()));
  struct Row {
    std::string command;
    bool use_nnue;     // afterwards
    bool table_kept;  // the last search's root is still in the table
  } rows[] = {
      {"setoption name Use NNUE value true", true, false},
      {"setoption name Use NNUE value true", true, true},  // no change
      {"setoption name EvalFile value " + net, true, false},
      {"setoption name EvalFile value " + net + "/none", true, true},  // refused: the net stays
      {"setoption name EvalFile value <empty>", true, false},
      {"setoption name EvalFile value default.qnn", true, true},  // already the built-in net
      {"setoption name Use NNUE value false", false, false},
      {"setoption name EvalFile value " + net, false, true},  // the hand-written evaluation's scores stay
      {"setoption name Use NNUE value False", false, true},
      {"setoption name EvalFile value " + net, false, true},
  };
  Run("setoption name Use NNUE value false");  // whatever the default, the rows start from off
  for (const Row& row : rows) {
    SearchToDepth(FEN, 5);
    ASSERT_TRUE(TableHoldsRoot());
    Run(row.command);
    EXPECT_EQ(nnue::use_nnue, row.use_nnue) << row.command;
    EXPECT_EQ(TableHoldsRoot(), row.table_kept) << row.command;
  }
}

TEST_F(CommandLoopTest, EvalFileLoadsANetOrSaysWhyNotAndKeepsTheOld) {
  TempDir dir;
  const std::vector<uint8_t> bytes = nnue::RandomNetBytes(13);
  const std::string good = dir.path + "/a net with blanks.qnn";
  WriteFile(good, std::string(bytes.begin(), bytes.end()));
  const std::string wrong = dir.path + "/wrong.qnn";
  WriteFile(wrong, "QNN1 but nothing more");
  Position pos;
  ASSERT_TRUE(SetPosition(pos, FEN));
  const int32_t built_in = nnue::EvaluateFromScratch(nnue::ActiveNet, pos);

  Run("setoption name EvalFile value " + good + "  \n");
  EXPECT_NE(Output().find("info string EvalFile " + good + " loaded\n"), std::string::npos) << Output();
  EXPECT_EQ(std::string(nnue::ActiveNetName()), good);
  const int32_t loaded = nnue::EvaluateFromScratch(nnue::ActiveNet, pos);
  EXPECT_NE(loaded, built_in);

  Run("setoption name EvalFile value " + wrong);
  EXPECT_NE(Output().find("info string EvalFile " + wrong + " is truncated: 21 bytes, where a net has " +
                          std::to_string(nnue::BodyBytesOf(nnue::HIDDEN, nnue::OUTPUT_BUCKETS) + 28) + "; the net "
                          "stays " + good + "\n"),
            std::string::npos)
      << Output();
  EXPECT_EQ(nnue::EvaluateFromScratch(nnue::ActiveNet, pos), loaded);

  Run("setoption name EvalFile value");  // empty: the built-in net
  EXPECT_STREQ(nnue::ActiveNetName(), nnue::EMBEDDED_NET_NAME);
  EXPECT_EQ(nnue::EvaluateFromScratch(nnue::ActiveNet, pos), built_in);
}

TEST_F(CommandLoopTest, EvalShowsTheNetworksScoreBesideTheHandWrittenOne) {
  Run("position fen " + std::string(FEN) + "\neval\n");
  Position pos;
  ASSERT_TRUE(SetPosition(pos, FEN));
  const std::string expected = "Network evaluation: " +
                               std::to_string(nnue::EvaluateFromScratch(nnue::ActiveNet, pos)) +
                               " (white side), net default.qnn, kernels " + nnue::ActiveKernels.name +
                               ", Use NNUE " + (nnue::use_nnue ? "true" : "false") + "\n";
  EXPECT_NE(Output().find("Final evaluation: "), std::string::npos) << Output();
  EXPECT_NE(Output().find(expected), std::string::npos) << Output();
  // With Black to move the score is still written from White's side.
  Run("position fen " + std::string(FEN) + " moves a1e1\nsetoption name Use NNUE value true\neval\n");
  UndoRecord undo;
  undo.promotion = 0;
  MakeMove(pos, SQ_A1, SQ_E1, undo);
  EXPECT_NE(Output().find("Network evaluation: " + std::to_string(-nnue::EvaluateFromScratch(nnue::ActiveNet, pos)) +
                          " (white side), net default.qnn, kernels " + nnue::ActiveKernels.name + ", Use NNUE true\n"),
            std::string::npos)
      << Output();
}

}  // namespace
