// The threaded search through the real program, the main thread with helpers that search the
// root on their own: every kind of search answers with legal moves and lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "e2e/move_text.h"
#include "engine_process.h"
#include "tablebase/tb_test_util.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int DEPTH = 8;
#else
constexpr int DEPTH = 13;
#endif
constexpr int ANSWER_MS = 20000 * ENGINE_SLOWDOWN;

// An even and an odd number of threads: odd helpers search a ply deeper than even ones.
const int ThreadCounts[] = {8, 3};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The moves after "pv" of an info line, or the move and ponder move of a bestmove line, are a
// legal sequence from fen.
bool LegalSequence(const std::string& fen, const std::vector<std::string>& moves) {
  Position pos;
  if (!SetPosition(pos, fen.c_str())) return false;
  for (const std::string& m : moves)
    if (!PlayIfLegal(pos, m)) return false;
  return !moves.empty();
}

std::vector<std::string> PvOf(const std::string& info) {
  std::vector<std::string> w = Words(info);
  std::vector<std::string> pv;
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] == "pv") pv.assign(w.begin() + static_cast<long>(i) + 1, w.end());
  return pv;
}

std::vector<std::string> BestmoveMoves(const std::string& line) {
  std::vector<std::string> w = Words(line);
  std::vector<std::string> moves;
  if (w.size() >= 2) moves.push_back(w[1]);
  if (w.size() >= 4 && w[2] == "ponder") moves.push_back(w[3]);
  return moves;
}

std::string LastScoredLine(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->rfind("info depth", 0) == 0 && it->find(" score ") != std::string::npos) return *it;
  return "";
}

int NumberAfter(const std::string& line, const std::string& word) {
  std::vector<std::string> w = Words(line);
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == word) return std::stoi(w[i + 1]);
  return -1;
}

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

struct ParallelProgram : ::testing::TestWithParam<int> {
  EngineProcess engine;
  void SetUp() override {
    ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
    SendLine(engine, "setoption name Hash value 16");
    SendLine(engine, "setoption name Threads value " + std::to_string(GetParam()));
    Ready();
  }
  void TearDown() override {
    SendLine(engine, "quit");
    EXPECT_TRUE(WaitExit(engine, ANSWER_MS));
    EXPECT_TRUE(WIFEXITED(engine.exit_status) && WEXITSTATUS(engine.exit_status) == 0)
        << "status " << engine.exit_status;
    StopEngine(engine);
  }
  void Ready() {
    SendLine(engine, "isready");
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS));
  }
  // Sends go and reads up to its bestmove; the lines read are returned in seen.
  std::string Search(const std::string& fen, const std::string& go, std::vector<std::string>& seen) {
    SendLine(engine, "position fen " + fen);
    SendLine(engine, go);
    std::string line;
    seen.clear();
    EXPECT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen)) << go;
    return line;
  }
};

TEST_P(ParallelProgram, GoDepthAnswersLegalLinesOfThatDepth) {
  for (const char* fen : Fens) {
    SCOPED_TRACE(fen);
    std::vector<std::string> seen;
    std::string best = Search(fen, "go depth " + std::to_string(DEPTH), seen);
    EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(best))) << best;
    std::string last = LastScoredLine(seen);
    EXPECT_EQ(NumberAfter(last, "depth"), DEPTH) << last;
    EXPECT_TRUE(LegalSequence(fen, PvOf(last))) << last;
    EXPECT_EQ(PvOf(last)[0], BestmoveMoves(best)[0]) << "the last line is the line played";
  }
}

TEST_P(ParallelProgram, InfiniteAndPonderWaitForStopAndPonderhit) {
  const std::string fen = Fens[1];
  SendLine(engine, "position fen " + fen);
  SendLine(engine, "go infinite");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info depth", line, ANSWER_MS));
  // isready is answered while the search runs, and no bestmove comes before stop.
  SendLine(engine, "isready");
  std::vector<std::string> seen;
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS, &seen));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& l : seen) EXPECT_NE(l.rfind("bestmove", 0), 0u) << "bestmove before stop";
  SendLine(engine, "stop");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS, &seen));
  EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(line))) << line;

  // Pondering on a tiny clock still waits for ponderhit, then answers on its own clock.
  SendLine(engine, "position startpos moves e2e4 e7e5");
  SendLine(engine, "go ponder wtime 1000 btime 1000");
  ASSERT_TRUE(ReadUntil(engine, "info depth", line, ANSWER_MS));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SendLine(engine, "isready");
  seen.clear();
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, ANSWER_MS, &seen));
  for (const auto& l : seen) EXPECT_NE(l.rfind("bestmove", 0), 0u) << "bestmove before ponderhit";
  SendLine(engine, "ponderhit");
  ASSERT_TRUE(ReadUntil(engine, "bestmove", line, ANSWER_MS));
  EXPECT_TRUE(LegalSequence("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", BestmoveMoves(line)))
      << line;
}

TEST_P(ParallelProgram, MultiPvAndSearchmoves) {
  const std::string fen = Fens[2];
  SendLine(engine, "setoption name MultiPV value 3");
  std::vector<std::string> seen;
  std::string best = Search(fen, "go depth " + std::to_string(DEPTH - 2), seen);
  EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(best))) << best;
  // The last three lines are lines 1 to 3 of the last depth, with different first moves.
  ASSERT_GE(seen.size(), 4u);
  std::set<std::string> firsts;
  for (int k = 1; k <= 3; ++k) {
    const std::string& info = seen[seen.size() - 1 - static_cast<size_t>(4 - k)];
    EXPECT_EQ(NumberAfter(info, "multipv"), k) << info;
    EXPECT_TRUE(LegalSequence(fen, PvOf(info))) << info;
    firsts.insert(PvOf(info)[0]);
  }
  EXPECT_EQ(firsts.size(), 3u);
  SendLine(engine, "setoption name MultiPV value 1");

  best = Search(fen, "go depth " + std::to_string(DEPTH) + " searchmoves a3a4 h2h3", seen);
  const std::string move = BestmoveMoves(best)[0];
  EXPECT_TRUE(move == "a3a4" || move == "h2h3") << best;
  for (const auto& l : seen) {
    if (!PvOf(l).empty()) {
      EXPECT_TRUE(PvOf(l)[0] == "a3a4" || PvOf(l)[0] == "h2h3") << l;
    }
  }
}

// The node limit counts every thread's moves: the search ends once all threads together made
// that many, not each of them.
TEST_P(ParallelProgram, GoNodesCountsTheNodesOfAllThreads) {
  constexpr int LIMIT = 200000;
  const std::string fen = Fens[1];
  std::vector<std::string> seen;
  std::string best = Search(fen, "go nodes " + std::to_string(LIMIT), seen);
  EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(best))) << best;
  const std::string last = LastScoredLine(seen);
  EXPECT_TRUE(LegalSequence(fen, PvOf(last))) << last;
  const int nodes = NumberAfter(last, "nodes");
  EXPECT_GE(nodes, LIMIT) << last;
  // The moves made in the nodes still open when the limit is seen come on top.
  EXPECT_LE(nodes, LIMIT + LIMIT / 20) << last;
}

TEST_P(ParallelProgram, StrengthLevelsAndTheNetwork) {
  // A weakened level answers from its small budget with a legal move.
  SendLine(engine, "setoption name UCI_LimitStrength value true");
  SendLine(engine, "setoption name UCI_Elo value 1500");
  std::vector<std::string> seen;
  std::string best = Search(Fens[1], "go wtime 30000 btime 30000", seen);
  EXPECT_TRUE(LegalSequence(Fens[1], BestmoveMoves(best))) << best;
  SendLine(engine, "setoption name UCI_LimitStrength value false");

  // The network's evaluation, each thread with its own accumulators.
  SendLine(engine, "setoption name Use NNUE value true");
  for (const char* fen : Fens) {
    best = Search(fen, "go depth " + std::to_string(DEPTH - 2), seen);
    EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(best))) << fen << ": " << best;
    EXPECT_TRUE(LegalSequence(fen, PvOf(LastScoredLine(seen)))) << LastScoredLine(seen);
  }
}

TEST_P(ParallelProgram, TablebasesAtTheRoot) {
  if (SyzygyDir().empty()) GTEST_SKIP() << "../shared/syzygy is absent: no tables to probe";
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string Found", line, ANSWER_MS));
  // Inside the tables the root keeps only the moves that keep the win.
  const std::string fen = "8/8/8/4k3/8/8/3Q4/4K3 w - - 0 1";
  std::vector<std::string> seen;
  std::string best = Search(fen, "go depth " + std::to_string(DEPTH), seen);
  EXPECT_TRUE(LegalSequence(fen, BestmoveMoves(best))) << best;
  std::string last = LastScoredLine(seen);
  EXPECT_TRUE(last.find(" score mate ") != std::string::npos || NumberAfter(last, "cp") >= 5000) << last;
  EXPECT_EQ(last.find(" score mate -"), std::string::npos) << last;
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelProgram, ::testing::ValuesIn(ThreadCounts),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
