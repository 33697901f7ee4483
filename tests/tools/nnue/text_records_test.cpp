// Text self-play lines into training records: fields read back as written, lines without a
// score or with mate scores skipped by the converter, malformed lines refused with the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nnue/text_records.h"
#include "nnue/training_data.h"
#include "tools/nnue/trainer_fixtures.h"
#include "tools/run_command.h"

namespace {

using nnue::PackedPosition;
using nnue::TextRecordStatus;

// The value is a bare path; each command puts it in single quotes, so a build folder with spaces
// still reaches the shell as one word.
const std::string CONVERT = std::string(QUARN_BIN_DIR) + "/tools/nnue_convert";

struct Piece {
  int square, code;
};

// UnpackPieces fills two parallel arrays and returns how many entries are in use. The arrays start
// uninitialised, so nothing past the first n may be read. 32 slots hold a full board.
std::vector<Piece> PiecesOf(const PackedPosition& p) {
  uint8_t squares[32], codes[32];
  const int n = nnue::UnpackPieces(p, squares, codes);
  std::vector<Piece> v;
  for (int i = 0; i < n; ++i) v.push_back({squares[i], codes[i]});
  return v;
}

TEST(TrainerTextRecordsTest, LinesBecomeRecords) {
  PackedPosition p{};
  std::string error;
  // The trailing newline is part of the input, as a line read from a file may still carry it. A
  // failed parse ends the test here, since all checks below read p.
  ASSERT_EQ(nnue::ParseTextRecord("4k3/8/8/8/8/8/4P3/R3K3 b Q - 7 31 [0.0] -215\n", p, error), TextRecordStatus::OK)
      << error;
  // Squares are file * 8 + rank: a1 0, e1 32, e2 33, e8 39.
  const std::vector<Piece> pieces = PiecesOf(p);
  ASSERT_EQ(pieces.size(), 4u);
  // Pieces come back in ascending square order, so the list is compared index by index: white rook
  // 3 on a1, white king 5 on e1, white pawn 0 on e2, black king 11 on e8.
  const Piece expected[] = {{0, 3}, {32, 5}, {33, 0}, {39, 11}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pieces[i].square, expected[i].square) << i;
    EXPECT_EQ(pieces[i].code, expected[i].code) << i;
  }
  EXPECT_EQ(p.side, 1);
  EXPECT_EQ(p.score, -215);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.fifty, 7);
  // Move 31 with black to move: 30 full moves are 60 plies, plus one for white's move, gives 61.
  EXPECT_EQ(p.ply, 61);
  EXPECT_EQ(p.flags, 0);
  EXPECT_TRUE(nnue::IsValidRecord(p));

  struct Case {
    const char* line;
    TextRecordStatus status;
    uint8_t result;
    uint8_t flags;
  };
  // The stored result is twice the bracketed number, so [0.5] is 1 and [1.0] is 2. Castling rights
  // given as rook files (FCfc) set flag 1. The two move counters may be left out. A line without a
  // score still yields its position and result. In the ERROR rows the last two numbers are fillers
  // that are not compared.
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 35", TextRecordStatus::OK, 2, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [0.5]\t0", TextRecordStatus::OK, 1, 0},
      {"bnrqkrnb/pppppppp/8/8/8/8/PPPPPPPP/BNRQKRNB w FCfc - 0 1 [0.5] 12", TextRecordStatus::OK, 1, 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - [1.0] 3", TextRecordStatus::OK, 2, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0]", TextRecordStatus::NO_SCORE, 2, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [2.0] 5", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 5", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 5x", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 40000", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1 [1.0] 5", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 5", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 5", TextRecordStatus::ERROR, 0, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1 [1.0] 5", TextRecordStatus::ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    PackedPosition q{};
    const TextRecordStatus status = nnue::ParseTextRecord(c.line, q, error);
    EXPECT_EQ(status, c.status) << c.line;
    // A refused line promises nothing about q, while NO_SCORE goes on to the checks below.
    if (status == TextRecordStatus::ERROR) continue;
    EXPECT_EQ(q.result, c.result) << c.line;
    EXPECT_EQ(q.flags, c.flags) << c.line;
    EXPECT_EQ(__builtin_popcountll(q.occupancy), 32) << c.line;
  }
}

TEST(TrainerTextRecordsTest, ConverterWritesShards) {
  TempFolder folder;
  const std::string text = folder.path + "/games.txt", shard = folder.path + "/games.bin";
  std::FILE* f = std::fopen(text.c_str(), "w");
  // Of the five lines only the first and last become records. The second has no score, the third
  // is blank and not counted as skipped, and -9990 is dropped because the limit of 9499 applies to
  // the score's size, not its sign.
  std::fputs("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 [1.0] 35\n"
             "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1 [1.0]\n"
             "\n"
             "4k3/8/8/8/8/8/4P3/4K2Q b - - 0 1 [1.0] -9990\n"
             "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1 [0.5] -120\n",
             f);
  std::fclose(f);
  CommandOutput out = RunCommand("'" + CONVERT + "' --out '" + shard + "' '" + text + "' 2>&1");
  ASSERT_EQ(out.status, 0) << out.text;
  EXPECT_NE(out.text.find("2 records written"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("skipped 1 without a score, 1 above 9499 cp"), std::string::npos) << out.text;
  std::vector<PackedPosition> records;
  std::string error;
  ASSERT_TRUE(nnue::LoadShards({shard}, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].score, 35);
  EXPECT_EQ(records[1].score, -120);
  EXPECT_EQ(records[1].result, 1);
  EXPECT_EQ(records[1].side, 1);

  // A malformed line stops the conversion and names its line.
  f = std::fopen(text.c_str(), "a");
  // The file already has five lines, so this one is the sixth. The expected "games.txt:6:"
  // therefore also proves that the blank line counts in the numbering.
  std::fputs("not a fen [1.0] 3\n", f);
  std::fclose(f);
  out = RunCommand("'" + CONVERT + "' --out '" + shard + "' '" + text + "' 2>&1");
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.text.find("games.txt:6:"), std::string::npos) << out.text;
}

}  // namespace
