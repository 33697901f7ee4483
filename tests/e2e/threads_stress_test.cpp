// Threaded search through the real program: many go/stop cycles, ponder, new games and new
// searches while helpers work; every stop answered by exactly one bestmove.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr int CYCLES = 40;
#else
constexpr int CYCLES = 300;
#endif

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// How an engine that stopped answering ended: a signal, an exit code, or still running (hung).
std::string Fate(EngineProcess& engine) {
  if (!WaitExit(engine, 2000)) return "no answer and still running";
  if (WIFSIGNALED(engine.exit_status)) return "killed by signal " + std::to_string(WTERMSIG(engine.exit_status));
  return "exited with status " + std::to_string(WEXITSTATUS(engine.exit_status));
}

void StartThreaded(EngineProcess& engine, int threads) {
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn")));
  SendLine(engine, "setoption name Hash value 16");
  SendLine(engine, "setoption name Threads value " + std::to_string(threads));
  SendLine(engine, "isready");
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "readyok", line, 20000));
}

void GoStopCycles(int threads) {
  EngineProcess engine;
  EngineGuard guard{engine};
  StartThreaded(engine, threads);
  const char* positions[] = {"startpos", "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                             "fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"};
  for (int i = 0; i < CYCLES; ++i) {
    SendLine(engine, std::string("position ") + positions[i % 3]);
    SendLine(engine, "go infinite");
    // Let some cycles search long enough for every helper to be searching, others stop at once.
    if (i % 10 == 0) {
      std::string info;
      ASSERT_TRUE(ReadUntil(engine, "info depth", info, 20000)) << "cycle " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    SendLine(engine, "stop");
    SendLine(engine, "isready");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 20000, &seen)) << "no answer after stop in cycle " << i;
    ASSERT_EQ(CountPrefix(seen, "bestmove"), 1) << "cycle " << i;
  }
  SendLine(engine, "quit");
  ASSERT_TRUE(WaitExit(engine, 10000));
}

TEST(ThreadsStress, GoStopCyclesWithTwoThreads) { GoStopCycles(2); }
TEST(ThreadsStress, GoStopCyclesWithEightThreads) { GoStopCycles(8); }

// With many more threads than cores, a go that ends a running search must stop every helper,
// some of them not yet woken for the search, before the next search starts them again; then
// stop, 0.3 s apart so that both searches run with every helper busy. (With the split points of
// an earlier design this sequence crashed or hung about one cycle in ten.)
#ifdef QUARN_SANITIZED
constexpr int GO_DURING_GO_CYCLES = 10;
#else
constexpr int GO_DURING_GO_CYCLES = 40;
#endif

void GoEndingASearch(int threads, int cycles) {
  EngineProcess engine;
  EngineGuard guard{engine};
  StartThreaded(engine, threads);
  for (int i = 0; i < cycles; ++i) {
    SendLine(engine, "position startpos");
    SendLine(engine, "go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendLine(engine, "go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendLine(engine, "stop");
    SendLine(engine, "isready");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 20000 * ENGINE_SLOWDOWN, &seen))
        << "cycle " << i << ": " << Fate(engine);
    ASSERT_EQ(CountPrefix(seen, "bestmove"), 2) << "cycle " << i;
  }
  SendLine(engine, "quit");
  ASSERT_TRUE(WaitExit(engine, 10000 * ENGINE_SLOWDOWN));
  EXPECT_TRUE(WIFEXITED(engine.exit_status) && WEXITSTATUS(engine.exit_status) == 0)
      << "status " << engine.exit_status;
}

TEST(ThreadsStress, GoEndingASearchWithSixtyThreads) { GoEndingASearch(60, GO_DURING_GO_CYCLES); }
TEST(ThreadsStress, GoEndingASearchWithThreeHundredThreads) { GoEndingASearch(300, GO_DURING_GO_CYCLES / 3); }

// Threads values from 1 to the maximum and back down to 1 make pools that search and end: a short
// search at each, and a quit that exits 0. The values step through the counts around powers of
// two and the old limit of 60. Under the sanitizers, whose shadow memory multiplies the
// helpers' 1.4 MB each, the walk turns at 300.
#ifdef QUARN_SANITIZED
constexpr int WALK_MAX = 300;
#else
constexpr int WALK_MAX = 1024;
#endif
const int WalkUp[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 32, 33, 60, 61, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300,
                      511, 512, 513, 1000, 1023, 1024};

TEST(ThreadsStress, ThreadCountsUpToTheMaximumAndBackStartSearchesAndStop) {
  EngineProcess engine;
  EngineGuard guard{engine};
  StartThreaded(engine, 1);
  std::vector<int> walk;
  for (int count : WalkUp)
    if (count <= WALK_MAX) walk.push_back(count);
  for (size_t i = walk.size() - 1; i-- > 0;) walk.push_back(walk[i]);
  ASSERT_EQ(walk.back(), 1);
  std::vector<std::string> seen;
  std::string line;
  for (int count : walk) {
    SendLine(engine, "setoption name Threads value " + std::to_string(count));
    SendLine(engine, "position startpos moves e2e4");
    SendLine(engine, "go depth 4");
    seen.clear();
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 20000 * ENGINE_SLOWDOWN, &seen))
        << "Threads " << count << ": " << Fate(engine);
    SendLine(engine, "go infinite");
    SendLine(engine, "stop");
    SendLine(engine, "isready");
    seen.clear();
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 20000 * ENGINE_SLOWDOWN, &seen))
        << "Threads " << count << ": " << Fate(engine);
    ASSERT_EQ(CountPrefix(seen, "bestmove"), 1) << "Threads " << count;
  }
  SendLine(engine, "quit");
  ASSERT_TRUE(WaitExit(engine, 10000 * ENGINE_SLOWDOWN));
  EXPECT_TRUE(WIFEXITED(engine.exit_status) && WEXITSTATUS(engine.exit_status) == 0)
      << "status " << engine.exit_status;
}

TEST(ThreadsStress, PonderNewGameAndNewSearchWhileHelpersWork) {
  EngineProcess engine;
  EngineGuard guard{engine};
  StartThreaded(engine, 3);
  std::vector<std::string> seen;
  std::string line;
  for (int round = 0; round < 5; ++round) {
    // Pondering waits for ponderhit even when it runs out of work.
    SendLine(engine, "position startpos moves e2e4 e7e5");
    SendLine(engine, "go ponder wtime 2000 btime 2000");
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 20000));
    SendLine(engine, "ponderhit");
    seen.clear();
    ASSERT_TRUE(ReadUntil(engine, "bestmove", line, 10000, &seen));

    // A new game and a new search while a threaded search runs: the running one answers first.
    SendLine(engine, "position startpos");
    SendLine(engine, "go infinite");
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 20000));
    SendLine(engine, "ucinewgame");
    SendLine(engine, "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    SendLine(engine, "go infinite");
    ASSERT_TRUE(ReadUntil(engine, "info depth", line, 20000));
    SendLine(engine, "go wtime 500 btime 500");
    // Three searches, three answers: the two that were interrupted and the timed one.
    seen.clear();
    int answers = 0;
    while (answers < 3) {
      ASSERT_TRUE(ReadLine(engine, line, 20000)) << "round " << round << " after " << answers << " answers";
      answers += line.compare(0, 9, "bestmove ") == 0;
    }
    SendLine(engine, "isready");
    seen.clear();
    ASSERT_TRUE(ReadUntil(engine, "readyok", line, 20000, &seen));
    EXPECT_EQ(CountPrefix(seen, "bestmove"), 0) << "round " << round << ": a search answered twice";
  }
  SendLine(engine, "quit");
  ASSERT_TRUE(WaitExit(engine, 10000));
}

}  // namespace
