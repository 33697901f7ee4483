// Tablebases through the real program: the tbprobe command, the table count line, and options that change the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"
#include "tablebase/tb_test_util.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int SLOW = 4;
#else
constexpr int SLOW = 1;
#endif
constexpr int ANSWER_MS = 5000 * SLOW;

struct TablebaseEngine : ::testing::Test {
  EngineProcess engine;
  void SetUp() override {
    if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  }
  void TearDown() override { StopEngine(engine); }

  std::string Probe(const std::string& fen) {
    SendLine(engine, "position fen " + fen);
    SendLine(engine, "tbprobe");
    std::string line;
    EXPECT_TRUE(ReadUntil(engine, "wdl ", line, ANSWER_MS));
    return line;
  }
};

TEST_F(TablebaseEngine, TbprobeAnswersWithTheProbesValues) {
  // Before any path is set nothing answers.
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 0 dtz 0 success 0");
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS));
  EXPECT_EQ(line, "info string Found 52 tablebases.");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 2 dtz 11 success 1");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 b - - 0 1"), "wdl -2 dtz -14 success 1");
  EXPECT_EQ(Probe("8/8/8/8/5k2/K3Q3/8/3q4 b - - 0 1"), "wdl 2 dtz 1 success 2");
  EXPECT_EQ(Probe("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1"), "wdl 1 dtz 109 success 1");
  EXPECT_EQ(Probe("8/8/3r4/1R6/7K/8/5k2/8 w - - 0 1"), "wdl 0 dtz 0 success 1");
  // A material beyond the tables.
  EXPECT_EQ(Probe("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), "wdl 0 dtz 0 success 0");
  // "<empty>" takes the tables away again.
  SendLine(engine, "setoption name SyzygyPath value <empty>");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 0 dtz 0 success 0");
}

TEST_F(TablebaseEngine, DamagedTableIsReportedAndTheEngineCarriesOn) {
  TempDir dir;
  CopyTables(dir.path, {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbz"});
  WriteFile(dir.path + "/KRvK.rtbw", ReadFile(SyzygyDir() + "/KRvK.rtbw").substr(0, 100));
  SendLine(engine, "setoption name SyzygyPath value " + dir.path);
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, ANSWER_MS));
  EXPECT_EQ(line, "info string Found 2 tablebases.");
  SendLine(engine, "position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  SendLine(engine, "tbprobe");
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadUntil(engine, "wdl ", line, ANSWER_MS, &seen));
  EXPECT_EQ(line, "wdl 0 dtz 0 success 0");
  EXPECT_EQ(seen.front(), "Corrupted table");
  // Reported once: the table is dropped.
  EXPECT_EQ(Probe("8/8/8/4k3/8/8/8/R3K3 b - - 0 1"), "wdl 0 dtz 0 success 0");
  EXPECT_EQ(Probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1"), "wdl 2 dtz 11 success 1");
  // A search in the damaged material still ends with a move.
  SendLine(engine, "position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  SendLine(engine, "go wtime 1000 btime 1000");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS));
  SendLine(engine, "isready");
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS));
}

}  // namespace
