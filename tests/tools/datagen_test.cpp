// The network's data generator: Chess960 starts, packed records that hold their position, and
// games whose records are legal, quiet-by-rule positions with a result; the same seed, the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "nnue/datagen.h"
#include "search/search.h"

namespace {

// The FEN placement and side of a record, enough for the position reader (no castling rights,
// no en-passant square).
std::string RecordToFen(const nnue::PackedPosition& record) {
  // A zero char marks an empty square.
  char board[64] = {};
  uint8_t squares[32], codes[32];
  int n = nnue::UnpackPieces(record, squares, codes);
  // Codes 0 to 5 are White's pieces from pawn to king and 6 to 11 are Black's in the same order,
  // so code 8 gives 'b'.
  for (int i = 0; i < n; ++i) board[squares[i]] = "PNBRQKpnbrqk"[codes[i]];
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      // Squares run up the files: a1 is 0, a2 is 1, b1 is 8. FEN reads along the ranks from the
      // eighth down, hence the swapped loops.
      char c = board[file * 8 + rank];
      if (!c) {
        ++empty;
        continue;
      }
      // A run of empty squares is written only when a piece or the end of the rank closes it: a
      // king on d1 alone gives "3K4".
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (record.side == 0 ? " w - - 0 1" : " b - - 0 1");
}

std::vector<nnue::PackedPosition> Generate(uint64_t seed, int games, int chess960_percent, DataGenStats& stats) {
  DataGenOptions o;
  o.seed = seed;
  o.nodes = 800;
  o.max_games = games;
  o.chess960_percent = chess960_percent;
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  stats = PlayDataGames(o, file);
  // Sized by the count the generator reports, so the two reads below check that count against the
  // file from both sides.
  std::vector<nnue::PackedPosition> records(static_cast<size_t>(stats.positions));
  // The stream was last written to; going back to the start is also what permits reading from it.
  std::rewind(file);
  EXPECT_EQ(std::fread(records.data(), sizeof(nnue::PackedPosition), records.size(), file), records.size());
  char extra;
  EXPECT_EQ(std::fread(&extra, 1, 1, file), 0u) << "the file holds more than the records counted";
  std::fclose(file);
  return records;
}

TEST(DataGen, Chess960StartsFollowTheStandardNumbering) {
  struct Row {
    int number;
    const char* fen;
  };
  const Row rows[] = {
      {518, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
      {0, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"},
      {959, "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1"},
  };
  // 518 is the usual starting position, 0 and 959 are the ends of the range. Castling rights name
  // the files of the rooks, so number 0, with rooks on f and h, has "HFhf".
  for (const Row& row : rows) EXPECT_EQ(Chess960Fen(row.number), row.fen) << row.number;

  std::set<std::string> seen;
  for (int n = 0; n < 960; ++n) {
    std::string fen = Chess960Fen(n);
    seen.insert(fen);
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen.c_str())) << n << " " << fen;
    // Bishops on squares of both colours, the king between its rooks, both rights of each side kept.
    Bitboard bishops = pos.piece_set[WHITE_BISHOP];
    // The lowest and the highest set bit are the two bishops. The set must not be empty, as both
    // builtins are undefined for 0.
    int a = __builtin_ctzll(bishops), b = 63 - __builtin_clzll(bishops);
    // File plus rank is even on squares of one colour and odd on the other.
    EXPECT_NE((FileOf(a) + RankOf(a)) % 2, (FileOf(b) + RankOf(b)) % 2) << fen;
    // All four bits are set: two rights for each side.
    EXPECT_EQ(pos.castling, 15) << fen;
    const int king_file = FileOf(pos.king_square[0]);
    EXPECT_LT(FileOf(pos.castle_rook[0]), king_file) << fen;
    EXPECT_GT(FileOf(pos.castle_rook[1]), king_file) << fen;
  }
  // No two numbers share a starting position.
  EXPECT_EQ(seen.size(), 960u);
}

TEST(DataGen, ARecordHoldsItsPositionWithTheScoreFromWhitesView) {
  struct Row {
    const char* fen;
    int score;  // side to move's view
    int white_score;
  };
  const Row rows[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 25, 25},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 3 7", 120, -120},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", -800, -800},
      {"4k3/8/8/8/8/8/8/4K3 b - - 42 90", 0, 0},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, row.fen)) << row.fen;
    nnue::PackedPosition p = PackPosition(pos, row.score, 2, 33, false);
    EXPECT_TRUE(RecordMatches(p, pos)) << row.fen;
    // The sign turns when Black is to move: 120 for Black is stored as -120.
    EXPECT_EQ(p.score, row.white_score) << row.fen;
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.fifty, pos.fifty);
    EXPECT_EQ(p.ply, 33);
    Position back;
    // The way back goes through RecordToFen, which drops castling rights and the en-passant
    // square, so only the boards are compared.
    ASSERT_TRUE(SetPosition(back, RecordToFen(p).c_str())) << row.fen;
    for (int s = 0; s < 64; ++s) EXPECT_EQ(back.board[s], pos.board[s]) << row.fen << " square " << s;
    // A record of another position does not match.
    Position other;
    // Its board differs from that of the last row only by the white king, on d1 instead of e1, so
    // a single moved piece must be enough to refuse the match.
    ASSERT_TRUE(SetPosition(other, "4k3/8/8/8/8/8/8/3K4 w - - 0 1"));
    EXPECT_FALSE(RecordMatches(p, other)) << row.fen;
  }
}

TEST(DataGen, GamesGiveLegalUncheckedPositionsWithAResultAndRepeatForTheSameSeed) {
  DataGenStats stats;
  std::vector<nnue::PackedPosition> records = Generate(11, 4, 50, stats);
  EXPECT_EQ(stats.games, 4);
  // Each game ends in exactly one of the three results.
  EXPECT_EQ(stats.white_wins + stats.draws + stats.black_wins, 4);
  ASSERT_GT(records.size(), 20u);
  int chess960 = 0;
  for (const nnue::PackedPosition& p : records) {
    std::string fen = RecordToFen(p);
    Position pos;
    ASSERT_TRUE(SetPosition(pos, fen.c_str())) << fen;
    EXPECT_FALSE(InCheck(pos)) << fen;
    Move list[MAX_MOVES];
    // Positions with a single legal move are not expected among the records either.
    EXPECT_GT(GenerateLegalMoves(pos, list), 1) << fen;
    EXPECT_LE(p.result, 2) << fen;
    // The comparison takes the size of the score without its sign, so mate scores for either side
    // are ruled out.
    EXPECT_LT(p.score < 0 ? -p.score : p.score, MATE_BOUND) << fen;
    EXPECT_LT(p.fifty, 100) << fen;
    // The lowest flag bit marks a record from a Chess960 game.
    chess960 += p.flags & 1;
  }
  // Seed 11 draws Chess960 starts for some of its games at 50 percent.
  EXPECT_GT(chess960, 0);
  EXPECT_LT(chess960, static_cast<int>(records.size()));

  DataGenStats again_stats;
  std::vector<nnue::PackedPosition> again = Generate(11, 4, 50, again_stats);
  // Must hold before memcmp, which reads the same number of bytes from both arrays.
  ASSERT_EQ(again.size(), records.size());
  // Compares raw bytes, so every byte of a record has to repeat with the seed, not only the fields
  // tested above.
  EXPECT_EQ(std::memcmp(again.data(), records.data(), records.size() * sizeof(nnue::PackedPosition)), 0);
}

}  // namespace
