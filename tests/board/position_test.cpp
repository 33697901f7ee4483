// FEN reading and writing, hash keys, derived fields, rejected input and its reasons, and the colour flip.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/see.h"
#include "board_test_util.h"

namespace {

TEST(PositionFen, StartPositionFields) {
  Position pos = PositionFrom(StartFen);
  EXPECT_EQ(pos.castling, 15);
  EXPECT_EQ(pos.ep_square, 64);
  EXPECT_EQ(pos.fifty, 0);
  EXPECT_EQ(pos.side, WHITE);
  EXPECT_EQ(pos.phase, 64);
  EXPECT_EQ(pos.material_index, 8 * 2916 + 8 * 26244 + 729 + 1458 + 2 * (81 + 243 + 9 + 27 + 1 + 3));
  EXPECT_EQ(pos.material_index, 236195);
  EXPECT_EQ(pos.king_square[0], 32);
  EXPECT_EQ(pos.king_square[1], 39);
  EXPECT_EQ(pos.board[Sq("d1")], PieceCode(QUEEN, 0));
  EXPECT_EQ(pos.board[Sq("g8")], PieceCode(KNIGHT, 1));
  EXPECT_EQ(pos.colour_set[0], 0x0303030303030303ULL);
  EXPECT_EQ(pos.colour_set[1], 0xC0C0C0C0C0C0C0C0ULL);
  EXPECT_EQ(pos.null_move_flag, 0);
  EXPECT_EQ(InconsistentFields(pos), "");
}

TEST(PositionFen, FieldsAsWritten) {
  struct Row {
    const char* fen;
    int side, castling, ep_square, fifty;
  };
  const Row rows[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, 15, 34, 0},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 12 7", BLACK, 15, 34, 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQ - 5 40", WHITE, 3, 64, 5},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", WHITE, 0, 64, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b kq - 99 80", BLACK, 12, 64, 99},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", WHITE, 6, 64, 0},
      // The clock is kept in a byte: 300 reads as 44.
      {"4k3/8/8/8/8/8/8/4K3 w - - 300 1", WHITE, 0, 64, 44},
      // Fields after the side to move may be missing.
      {"4k3/8/8/8/8/8/8/4K3 b", BLACK, 0, 64, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", WHITE, 15, 64, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", WHITE, 15, 64, 0},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3", BLACK, 15, 34, 0},
      // Any run of blanks and tabs separates two fields.
      {"r3k2r/8/8/8/8/8/8/R3K2R  w KQkq - 0 1", WHITE, 15, 64, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R\tw\tKQkq\t-\t7\t1", WHITE, 15, 64, 7},
      {"  rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b \t KQkq   e3 0   1  ", BLACK, 15, 34, 0},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, row.fen)) << row.fen;
    EXPECT_EQ(pos.side, row.side) << row.fen;
    EXPECT_EQ(pos.castling, row.castling) << row.fen;
    EXPECT_EQ(pos.ep_square, row.ep_square) << row.fen;
    EXPECT_EQ(pos.fifty, row.fifty) << row.fen;
    EXPECT_EQ(InconsistentFields(pos), "") << row.fen;
  }
}

TEST(PositionFen, RejectedTextLeavesThePositionAloneAndSaysWhy) {
  struct Row {
    const char* fen;
    const char* reason;
  };
  const Row rejected[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "no side to move"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ", "no side to move"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4", "8 fields, at most 6"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 1", "7 fields, at most 6"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", "rank 1 has 7 squares"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1", "rank 1 has more than 8 squares"},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "'9' in the placement"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "more than 8 ranks"},
      {"8/8/8/8 w - - 0 1", "4 ranks, not 8"},
      {"4k3/8/8/7/8/8/8/4K3 w - - 0 1", "rank 5 has 7 squares"},
      {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "rank 1 has 7 squares"},
      {"4k3/8/8/44/8/8/8/4K3x w - - 0 1", "'x' in the placement"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1", "no white king"},
      {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "no black king"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1", "2 white kings"},
      {"rnbkkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "2 black kings"},
      {"8/8/8/8/8/8/8/8 w - - 0 1", "no white king"},
      {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "pawn on a8"},
      {"4k3/8/8/8/8/8/8/p3K3 b - - 0 1", "pawn on a1"},
      {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "pawn on a1"},
      {"p3k3/8/8/8/8/8/8/4K3 w - - 0 1", "pawn on a8"},
      {"4k3/8/8/8/8/8/8/4K3 x - - 3 1", "side to move 'x' is neither w nor b"},
      {"4k3/8/8/8/8/8/8/4K3 W - - 3 1", "side to move 'W' is neither w nor b"},
      {"4k3/8/8/8/8/8/8/4K3 white - - 3 1", "side to move 'white' is neither w nor b"},
      // The side to move could take the enemy king.
      {"4k3/8/8/8/8/8/8/4RK2 w - - 0 1", "the side not to move is in check"},  // rook on the file
      {"k7/8/8/8/8/8/8/R3K3 w - - 0 1", "the side not to move is in check"},   // rook in the corner
      {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", "the side not to move is in check"}, // pawn
      {"4k3/8/3N4/8/8/8/8/4K3 w - - 0 1", "the side not to move is in check"}, // knight
      {"4k3/8/8/8/B7/8/8/4K3 w - - 0 1", "the side not to move is in check"},  // bishop
      {"4k3/8/8/8/8/8/8/4K2q b - - 0 1", "the side not to move is in check"},  // black queen on the rank
      {"8/8/8/3kK3/8/8/8/8 w - - 0 1", "the side not to move is in check"},    // kings side by side
      {"8/8/8/3kK3/8/8/8/8 b - - 0 1", "the side not to move is in check"},
      {"3k4/8/8/8/8/8/8/3QK3 w - - 0 1", "the side not to move is in check"},  // queen
      // Richer than any game: twenty white queens, nine pawns, promoted pieces beside full pawns.
      {"QQQQQQQK/Q6Q/Q6Q/Q6Q/Q6Q/Q6Q/BR5Q/kBQQQQQQ w - - 0 1", "more white pieces than promotions can give"},
      {"4k3/8/8/8/8/PPPPPPPP/P7/4K3 w - - 0 1", "more white pieces than promotions can give"},
      {"4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1", "more white pieces than promotions can give"},
      {"4k3/pppppppp/nnn5/8/8/8/8/4K3 b - - 0 1", "more black pieces than promotions can give"},
      // Castling rights that name no rook of a king on its first rank.
      {"r3k2r/8/8/8/8/8/8/4K2R w KQkq - 0 1", "castling right 'Q' names no rook"},  // no rook on a1
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1", "castling right 'K' names no rook"},  // no rook on h1
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "castling right 'k' names no rook"},
      {"4k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "castling right 'q' names no rook"},
      {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq - 0 1", "castling right 'K' names no rook"},  // king off its first rank
      {"r6r/3k4/8/8/8/8/8/R3K2R w KQkq - 0 1", "castling right 'k' names no rook"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w GBgb - 0 1", "castling right 'G' names no rook"},  // no rooks on those files
      {"r3k2r/8/8/8/8/8/8/KR5R w KQkq - 0 1", "castling right 'Q' names no rook"},   // nothing on the a-side of a1
      {"Rn2k2r/8/8/8/8/8/8/rN2K2R w KQkq - 0 1", "castling right 'Q' names no rook"}, // rooks of the wrong colour
      {"r3k2r/8/8/8/8/8/8/R3K2R w KzQ - 0 1", "castling right 'z' names no rook"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w -K - 0 1", "castling right '-' names no rook"},
      // En-passant squares that are no square, or that no double push can just have passed.
      {"4k3/8/8/8/4P3/8/8/4K3 b - e9 0 1", "en-passant field 'e9' is no square"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - z3 0 1", "en-passant field 'z3' is no square"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e", "en-passant field 'e' is no square"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3e 0 1", "en-passant field 'e3e' is no square"},
      {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", "no double push can have passed e3"},   // wrong rank for White to move
      {"4k3/8/8/8/8/8/8/4K3 b - e3 0 1", "no double push can have passed e3"},     // no pawn in front
      {"4k3/8/8/8/4p3/8/8/4K3 b - e3 0 1", "no double push can have passed e3"},   // the pawn in front is Black's own
      {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3 0 1", "no double push can have passed e3"}, // the passed square is occupied
      {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3 0 1", "no double push can have passed e3"}, // the starting square is occupied
      {"4k3/3p4/8/3p4/8/8/8/4K3 w - d6 0 1", "no double push can have passed d6"},
  };
  for (const Row& row : rejected) {
    Position pos = PositionFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Position before = pos;
    FenError error{};
    EXPECT_FALSE(SetPosition(pos, row.fen, &error)) << "accepted: \"" << row.fen << "\"";
    EXPECT_STREQ(error.text, row.reason) << "\"" << row.fen << "\"";
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << "changed by: \"" << row.fen << "\"";
    EXPECT_FALSE(SetPosition(pos, row.fen)) << "accepted without a reason asked for: \"" << row.fen << "\"";
  }
}

TEST(PositionFen, EveryPrefixIsReadWithinTheText) {
  // Each prefix sits in a heap block of exactly its size, so that the address sanitizer sees
  // any read past the terminating NUL. A prefix is accepted once it reaches the side to move.
  // A prefix that cuts the en-passant square in two is rejected.
  const char* fens[] = {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 12 34",
                        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                        "4k3/8/8/8/8/8/8/4K3 b - - 0 1"};
  for (const char* fen : fens) {
    const size_t length = std::strlen(fen);
    const size_t side_at = std::strchr(fen, ' ') - fen + 1;
    const char* ep = std::strstr(fen, " e3 ");
    const size_t half_square = ep ? static_cast<size_t>(ep - fen) + 2 : 0;
    for (size_t n = 0; n <= length; ++n) {
      std::unique_ptr<char[]> text(new char[n + 1]);
      std::memcpy(text.get(), fen, n);
      text[n] = '\0';
      Position pos;
      EXPECT_EQ(SetPosition(pos, text.get()), n > side_at && n != half_square) << "\"" << text.get() << "\"";
    }
  }
}

TEST(PositionFen, AcceptedNearMisses) {
  const char* accepted[] = {
      "4k3/4p3/8/8/8/8/8/4RK2 w - - 0 1",    // the rook's file is blocked
      "4k3/8/8/8/8/8/8/4RK2 b - - 0 1",      // Black to move in check
      "4k3/8/8/8/B7/8/8/4K3 b - - 0 1",      // the bishop checks with Black to move
      "4k3/8/2p5/8/B7/8/8/4K3 w - - 0 1",    // ...or is blocked
      "8/8/8/3k1K2/8/8/8/8 w - - 0 1",       // kings two files apart
      "3k4/8/8/8/8/8/PPPPPP2/QQQ1K3 w - - 0 1",  // three queens: two promoted, six pawns left
      "k7/8/8/8/8/8/NNNNNNNN/NN2K3 b - - 0 1",   // ten knights and no pawns
  };
  for (const char* fen : accepted) {
    Position pos;
    EXPECT_TRUE(SetPosition(pos, fen)) << fen;
  }
}

TEST(PositionFen, RightsAndEnPassantTheBoardBacks) {
  struct Row {
    const char* fen;
    int castling, ep_square;
  };
  const Row rows[] = {
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", 15, 64},              // king on f1: the rights of f1
      {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, 64},              // king on d8: the rights of d8
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 15, 64},              // rooks named by their files
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, 64},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KKkq - 0 1", 2 | 4 | 8, 64},       // a right named twice
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", 0, 64},
      // En passant where a double push can just have passed.
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", 0, Sq("e3")},
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 1", 0, Sq("d6")},
  };
  for (const Row& row : rows) {
    Position pos;
    ASSERT_TRUE(SetPosition(pos, row.fen)) << row.fen;
    EXPECT_EQ(pos.castling, row.castling) << row.fen;
    EXPECT_EQ(pos.ep_square, row.ep_square) << row.fen;
    EXPECT_EQ(pos.key, ComputeKey(pos)) << row.fen;
  }
}

TEST(PositionKeys, SideKeyAndSideNeutralKey) {
  Position white = PositionFrom("r3k2r/pp3ppp/8/8/8/8/PP3PPP/R3K2R w KQkq - 0 1");
  Position black = PositionFrom("r3k2r/pp3ppp/8/8/8/8/PP3PPP/R3K2R b KQkq - 0 1");
  EXPECT_EQ(white.key ^ black.key, SideKey);
  EXPECT_EQ(SideNeutralKey(white), SideNeutralKey(black));
  EXPECT_EQ(white.pawn_key, black.pawn_key);
  EXPECT_NE(SideKey, 0u);
}

TEST(PositionKeys, KeyParts) {
  // Promotion-rank pawns hash as queens.
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(PieceKeys[WHITE_PAWN][8 * f + 7], PieceKeys[WHITE_QUEEN][8 * f + 7]) << f;
    EXPECT_EQ(PieceKeys[BLACK_PAWN][8 * f], PieceKeys[BLACK_QUEEN][8 * f]) << f;
    EXPECT_EQ(EnPassantKey(f), PieceKeys[WHITE_KING][8 * f + 7]) << f;
  }
  // Castling rights and the en-passant square each change the key by their own part.
  Position all = PositionFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  Position none = PositionFrom("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
  EXPECT_EQ(all.key ^ none.key, CastleKeys[15]);
  Position ep = PositionFrom("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
  Position no_ep = PositionFrom("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1");
  EXPECT_EQ(ep.key ^ no_ep.key, EnPassantKey(4));
  // The keys of the 768 piece-square pairs are distinct apart from the promotion-rank copies.
  int duplicates = 0;
  for (int p = 0; p < 12; ++p)
    for (int s = 0; s < 64; ++s)
      for (int q = 0; q < 12; ++q)
        for (int t = 0; t < 64; ++t)
          if ((p * 64 + s) < (q * 64 + t) && PieceKeys[p][s] == PieceKeys[q][t]) ++duplicates;
  EXPECT_EQ(duplicates, 16);
}

TEST(PositionKeys, GeneratorIsFixed) {
  // The keys come from a fixed generator: regenerating gives the same tables.
  uint64_t saved[12][64];
  std::memcpy(saved, PieceKeys, sizeof saved);
  const uint64_t side = SideKey;
  GenerateKeys();
  EXPECT_EQ(std::memcmp(saved, PieceKeys, sizeof saved), 0);
  EXPECT_EQ(side, SideKey);
  // The first key: five 15-bit draws of the generator seeded with 1678579445.
  uint32_t state = 1678579445u;
  uint64_t k = 0;
  for (int i = 0; i < 5; ++i) {
    state = state * 214013u + 2531011u;
    k = (k << 15) ^ ((state >> 16) & 0x7FFF);
  }
  EXPECT_EQ(PieceKeys[WHITE_PAWN][0], k);
}

TEST(PositionFen, WriterRoundTrip) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 37 1",
      "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1",
  };
  for (const char* fen : fens) {
    Position pos = PositionFrom(fen);
    EXPECT_EQ(FenOf(pos), fen);
  }
  // A short buffer is filled and terminated.
  char tiny[6];
  PositionToFen(PositionFrom(StartFen), tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "rnbqk");
}

TEST(PositionFen, CastlingRightsNameTheirRooks) {
  // K, Q, k and q name the outermost rook on that side of the king; a file letter names the
  // rook on that file. The rook squares are given as White a-side, White h-side, Black a-side,
  // Black h-side ("--" without the right); the FEN is written back as it was read.
  struct Row {
    const char* fen;
    int castling;
    const char* rooks;
  };
  const Row rows[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 15, "a1h1a8h8"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 15, "a1h1a8h8"},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 15, "f1h1f8h8"},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, "f1h1f8h8"},
      {"rkrnbbqn/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN b Kq - 0 1", 2 | 4, "--c1a8--"},
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1", 2 | 4, "--f1c8--"},     // inner rooks
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w KQq - 0 1", 1 | 2 | 4, "a1h1a8--"},  // outermost
      {"1rk1r3/8/8/8/8/8/8/1RK1R3 w EBeb - 0 1", 15, "b1e1b8e8"},
      {"1rk1r3/8/8/8/8/8/8/1RK1R3 w KQkq - 0 1", 15, "b1e1b8e8"},
      {"1rk1r3/8/8/8/8/8/8/1RK1R3 w EQkb - 0 1", 15, "b1e1b8e8"},                      // forms mixed
      {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", 2, "--g1----"},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    EXPECT_EQ(pos.castling, row.castling) << row.fen;
    std::string rooks;
    for (int right = 0; right < 4; ++right) {
      const int s = pos.castle_rook[right];
      if (!(pos.castling & (1 << right))) {
        rooks += "--";
      } else {
        rooks += static_cast<char>('a' + FileOf(s));
        rooks += static_cast<char>('1' + RankOf(s));
      }
    }
    EXPECT_EQ(rooks, row.rooks) << row.fen;
    EXPECT_EQ(FenOf(pos), row.fen);
    EXPECT_EQ(pos.key, ComputeKey(pos)) << row.fen;
  }
  // A right read as K stays K only while its rook is the outermost one: once another rook
  // stands beyond it, the writer names it by its file.
  Position with_outer = PositionFrom("4k3/8/8/8/8/8/8/3K1R2 w K - 0 1");
  with_outer.board[Sq("h1")] = PieceCode(ROOK, 0);
  EXPECT_EQ(FenOf(with_outer), "4k3/8/8/8/8/8/8/3K1R1R w F - 0 1");
}

TEST(PositionFlip, MirrorsColoursAndComesBack) {
  struct Row {
    const char* fen;
    const char* flipped;
  };
  const Row rows[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
       "r3k2r/pppbbppp/2n2q1P/1P2p3/3pn3/BN2PNP1/P1PPQPB1/R3K2R b KQkq - 0 1"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b Kq e3 4 1",
       "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w Qk e6 4 1"},
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1", "r2k1r1r/pppp1ppp/8/8/8/8/PPPPPPPP/R1R1K3 b Cf - 0 1"},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 b KQk - 0 1", "rk4r1/ppp2ppp/8/8/8/8/PPP2PPP/1K5R w Kkq - 0 1"},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    Position flipped, back;
    ASSERT_TRUE(FlipPosition(pos, flipped));
    EXPECT_EQ(FenOf(flipped), row.flipped);
    EXPECT_EQ(InconsistentFields(flipped), "") << row.fen;
    ASSERT_TRUE(FlipPosition(flipped, back));
    EXPECT_EQ(std::memcmp(&pos, &back, sizeof pos), 0) << row.fen;
    // The flipped position has the mirrored move tree.
    EXPECT_EQ(Perft(pos, 3), Perft(flipped, 3)) << row.fen;
  }
}

TEST(PositionFen, RichMaterialIsHandledSafely) {
  // Three white queens and ten black knights: the counts carry into the next digits of the
  // material index, which still equals the weighted sum; nothing else breaks.
  struct Row {
    const char* fen;
    int material_index;
  };
  const Row rows[] = {
      {"3k4/8/8/8/8/8/PPPPPP2/QQQ1K3 w - - 0 1", 3 * 729 + 6 * 2916},
      {"k7/8/8/8/8/8/nnnnnnnn/nn2K3 w - - 0 1", 10 * 3},
      {"k7/8/8/8/8/8/NNNNNNNN/NN2K3 b - - 0 1", 10 * 1},
      {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 9 * 729 + 2 * 81 + 2 * 9 + 2 * 1 + 2 * 26244},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    EXPECT_EQ(pos.material_index, row.material_index) << row.fen;
    Move list[MAX_MOVES];
    const int n = GenerateLegalMoves(pos, list);
    EXPECT_GT(n, 0) << row.fen;
    for (int i = 0; i < n; ++i) (void)StaticExchange(pos, MoveFrom(list[i]), MoveTo(list[i]));
    EXPECT_GT(Perft(pos, 2), 0u) << row.fen;
    EXPECT_EQ(InconsistentFields(pos), "") << row.fen;
  }
  // The record position with 218 legal moves fits the move lists.
  Position most = PositionFrom("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
  Move list[MAX_MOVES];
  EXPECT_EQ(GenerateLegalMoves(most, list), 218);
  EXPECT_EQ(Perft(most, 1), 218u);
}

}  // namespace
