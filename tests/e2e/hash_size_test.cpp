// A large Hash through the real program: the memory is ready by readyok, and neither the clears
// nor fresh pages keep a search past its movetime, inside the tables or outside them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "tablebase/tb_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Resident memory of a process in KiB, from /proc; -1 when unreadable.
long long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// Milliseconds from sending the lines to the line that starts with prefix, -1 on time-out.
int Timed(EngineProcess& engine, const std::vector<std::string>& lines, const char* prefix, int timeout_ms) {
  Clock::time_point start = Clock::now();
  for (const std::string& line : lines) SendLine(engine, line);
  std::string answer;
  if (!ReadUntil(engine, prefix, answer, timeout_ms)) return -1;
  return ElapsedMs(start);
}

TEST(LargeHash, ClearsAndFreshMemoryNeverHoldASearchPastItsMovetime) {
  REQUIRE_SYZYGY();
  // A gigabyte: clearing or first touching it on one thread takes up to seconds.
  constexpr int HASH_MB = 1024;
  constexpr int MOVETIME_MS = 113;
  const int late_ms = 40 * ENGINE_SLOWDOWN;
  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram("quarn_popcnt")));
  SendLine(engine, "setoption name SyzygyPath value " + SyzygyDir());
  std::string line;
  ASSERT_TRUE(ReadUntil(engine, "info string", line, 10000 * ENGINE_SLOWDOWN));
  // The new size is allocated and made present before readyok, however long the system takes
  // to supply the pages: the table (1 GiB) is resident by then.
  ASSERT_GE(Timed(engine, {"setoption name Hash value " + std::to_string(HASH_MB), "isready"}, "readyok", 120000), 0);
  EXPECT_GE(ResidentKiB(engine.pid), 1LL << 20) << "the table's pages are not all present at readyok";

  struct Row {
    const char* before;  // commands before the position, timed up to readyok
    const char* position;
  } rows[] = {
      // Inside the tables the root forgets the table's scores from outside them.
      {nullptr, "fen 8/k1K5/8/3b4/8/6B1/8/8 b - - 0 72"},
      {"ucinewgame", "fen 8/k1K5/8/3b4/8/6B1/8/8 b - - 0 72"},
      // A fifty-move counter of 80 or more makes the table forget too.
      {nullptr, "fen 8/k1K5/8/3b4/8/6B1/8/8 b - - 85 120"},
      {"ucinewgame", "startpos moves e2e4 e7e5 g1f3 b8c6"},
      {nullptr, "fen r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7 moves c1g5 h7h6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.before ? row.before : "") + " " + row.position);
    if (row.before) {
      const int ready = Timed(engine, {row.before, "isready"}, "readyok", 20000 * ENGINE_SLOWDOWN);
      ASSERT_GE(ready, 0);
      EXPECT_LT(ready, 1000 * ENGINE_SLOWDOWN) << row.before << " at Hash " << HASH_MB;
    }
    SendLine(engine, std::string("position ") + row.position);
    ASSERT_GE(Timed(engine, {"isready"}, "readyok", 20000 * ENGINE_SLOWDOWN), 0);
    const int used = Timed(engine, {"go movetime " + std::to_string(MOVETIME_MS)}, "bestmove", 30000 * ENGINE_SLOWDOWN);
    ASSERT_GE(used, 0) << "no bestmove";
    EXPECT_LE(used, MOVETIME_MS + late_ms) << "go movetime " << MOVETIME_MS << " at Hash " << HASH_MB;
  }
}

}  // namespace
