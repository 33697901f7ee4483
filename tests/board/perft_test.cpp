// Perft in process: the reference positions of the shared perft file and two classic positions with their counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/perft.h"
#include "board_test_util.h"

namespace {

#ifdef QUARN_SANITIZED
constexpr uint64_t COUNT_LIMIT = 2000000;
#else
constexpr uint64_t COUNT_LIMIT = 50000000;
#endif

struct PerftRow {
  std::string fen;
  int depth;
  uint64_t count;
};

TEST(BoardPerft, ClassicPositions) {
  const PerftRow rows[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 20},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 2, 400},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 1, 48},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603},
  };
  for (const PerftRow& row : rows) {
    if (row.count > COUNT_LIMIT) continue;
    Position pos = PositionFrom(row.fen.c_str());
    const Position before = pos;
    EXPECT_EQ(Perft(pos, row.depth), row.count) << row.fen << " depth " << row.depth;
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << "perft changed the position: " << row.fen;
  }
}

// The rows of a perft file: "<FEN> ;D1 <count> ;D2 <count> ...", one position a line; lines
// without a ';' (comments) are passed over.
std::vector<PerftRow> ReadPerftFile(std::ifstream& file) {
  std::vector<PerftRow> rows;
  for (std::string line; std::getline(file, line);) {
    const size_t cut = line.find(';');
    if (cut == std::string::npos || line[0] == '#') continue;
    std::string fen = line.substr(0, cut);
    while (!fen.empty() && fen.back() == ' ') fen.pop_back();
    std::istringstream fields(line.substr(cut));
    for (std::string field; std::getline(fields, field, ';');) {
      int depth = 0;
      unsigned long long count = 0;
      if (std::sscanf(field.c_str(), " D%d %llu", &depth, &count) == 2) rows.push_back({fen, depth, count});
    }
  }
  return rows;
}

// Checks every row up to the count limit; returns the number checked.
int CheckRows(const std::vector<PerftRow>& rows) {
  int checked = 0;
  for (const PerftRow& row : rows) {
    if (row.count > COUNT_LIMIT) continue;
    Position pos = PositionFrom(row.fen.c_str());
    EXPECT_EQ(Perft(pos, row.depth), row.count) << row.fen << " depth " << row.depth;
    ++checked;
  }
  return checked;
}

TEST(BoardPerft, SharedReferenceFile) {
  const std::string path = std::string(QUARN_SHARED_DIR) + "/perft/perft.epd";
  std::ifstream file(path);
  if (!file) GTEST_SKIP() << "perft reference file not found: " << path;
  const std::vector<PerftRow> rows = ReadPerftFile(file);
  ASSERT_GT(rows.size(), 100u) << "the reference file looks truncated: " << path;
  EXPECT_GT(CheckRows(rows), 100);
}

// Chess960 start positions, middlegame positions reached from them by random play and
// hand-made castling cases, with counts from another engine (tools/chess960_positions.py).
TEST(BoardPerft, Chess960Fixture) {
  const std::string path = std::string(QUARN_SOURCE_DIR) + "/tests/board/chess960_perft.epd";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "fixture missing: " << path;
  const std::vector<PerftRow> rows = ReadPerftFile(file);
  ASSERT_GT(rows.size(), 900u) << "the fixture looks truncated: " << path;
  EXPECT_EQ(CheckRows(rows), static_cast<int>(rows.size()));
}

// Runs PrintPerft with standard output sent to a temporary file and returns what it wrote.
std::string CapturePrintPerft(Position& pos, int depth) {
  char name[] = "/tmp/quarn_perft_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fd, 1);
  PrintPerft(pos, depth);
  dup2(saved, 1);
  close(saved);
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  unlink(name);
  return text;
}

TEST(BoardPerft, PrintedListNamesPromotionsAndTotals) {
  // White: king a1, pawn e7; Black: king h5. Moves in generation order: the push to e8 (four
  // promotion lines), then the king's steps.
  Position pos = PositionFrom("8/4P3/8/7k/8/8/8/K7 w - - 0 1");
  const std::string text = CapturePrintPerft(pos, 1);
  EXPECT_EQ(text,
            "e7e8q: 1\ne7e8r: 1\ne7e8b: 1\ne7e8n: 1\n"
            "a1a2: 1\na1b1: 1\na1b2: 1\n"
            "\nNodes searched: 7\n");

  Position start = PositionFrom(StartFen);
  const std::string deep = CapturePrintPerft(start, 3);
  EXPECT_NE(deep.find("b1a3: 400\n"), std::string::npos) << deep;
  EXPECT_NE(deep.find("e2e4: 600\n"), std::string::npos) << deep;
  EXPECT_NE(deep.find("\nNodes searched: 8902\n"), std::string::npos) << deep;
  EXPECT_EQ(deep.rfind("b1a3", 0), 0u) << "the first line is the first generated move";

  EXPECT_EQ(CapturePrintPerft(start, 0), "\nNodes searched: 1\n");
}

}  // namespace
