// Perft of the reference positions through both programs, over their standard input and output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// Under the sanitizers only the small counts: the large ones take minutes there.
#ifdef QUARN_SANITIZED
constexpr uint64_t COUNT_LIMIT = 200000;
constexpr int PERFT_MS = 120000;
#else
constexpr uint64_t COUNT_LIMIT = 50000000;
// The longest wait for one perft answer, not for the whole file.
constexpr int PERFT_MS = 60000;
#endif

struct PerftCase {
  std::string fen;
  int depth;
  uint64_t count;
};

// Lines "<FEN> ;D1 <count> ;D2 <count> ...".
std::vector<PerftCase> ReadPerftFile(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    size_t cut = line.find(';');
    // Lines without a count field, such as blank ones, are passed over.
    if (cut == std::string::npos) continue;
    std::string fen = line.substr(0, cut);
    while (!fen.empty() && fen.back() == ' ') fen.pop_back();
    // The text still starts with ';', so the first field is empty and fails the scan below; " D1
    // 20 " gives depth 1 and count 20.
    std::istringstream fields(line.substr(cut));
    std::string field;
    while (std::getline(fields, field, ';')) {
      int depth = 0;
      unsigned long long count = 0;
      if (std::sscanf(field.c_str(), " D%d %llu", &depth, &count) == 2) cases.push_back({fen, depth, count});
    }
  }
  return cases;
}

// A failed ASSERT or the skip returns from this function alone, so it has to be void, and a caller
// would carry on after it.
void CheckProgram(const char* program) {
  const std::string path = std::string(QUARN_SHARED_DIR) + "/perft/perft.epd";
  std::vector<PerftCase> cases = ReadPerftFile(path);
  if (cases.empty()) GTEST_SKIP() << path << " is absent or empty, so there are no reference counts";

  EngineProcess engine;
  EngineGuard guard{engine};
  ASSERT_TRUE(StartEngine(engine, EngineProgram(program))) << program;
  int checked = 0;
  for (const PerftCase& c : cases) {
    // Skips counts, not positions: the shallow depths of a line are still checked when its deepest
    // is too large.
    if (c.count > COUNT_LIMIT) continue;
    ASSERT_TRUE(SendLine(engine, "position fen " + c.fen));
    ASSERT_TRUE(SendLine(engine, "perft " + std::to_string(c.depth)));
    std::vector<std::string> lines;
    std::string line;
    ASSERT_TRUE(ReadUntil(engine, "Nodes searched: ", line, PERFT_MS, &lines))
        << program << ": no answer for " << c.fen << " depth " << c.depth;
    // "Nodes searched: " is 16 characters long.
    uint64_t total = std::stoull(line.substr(16));
    EXPECT_EQ(total, c.count) << program << ": " << c.fen << " depth " << c.depth;
    // The per-move lines ("e2e4: 20") add up to the total.
    uint64_t sum = 0;
    for (const std::string& move_line : lines) {
      size_t colon = move_line.find(": ");
      // ReadUntil also stores the line it stopped at, so the total has to be kept out of the sum.
      if (colon != std::string::npos && move_line.rfind("Nodes", 0) != 0) sum += std::stoull(move_line.substr(colon + 2));
    }
    EXPECT_EQ(sum, total) << program << ": per-move counts of " << c.fen << " depth " << c.depth;
    ++checked;
  }
  // Keeps a shortened reference file from passing on a handful of counts.
  EXPECT_GT(checked, 100) << "too few counts were checked";
  ASSERT_TRUE(SendLine(engine, "quit"));
  EXPECT_TRUE(WaitExit(engine, 5000));
}

TEST(PerftThroughProgram, PortableBitCount) { CheckProgram("quarn"); }
TEST(PerftThroughProgram, PopcntInstruction) { CheckProgram("quarn_popcnt"); }

}  // namespace
