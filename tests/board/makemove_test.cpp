// Making and unmaking moves: random games against from-scratch values, exact undo, the key-only make, and special moves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board_test_util.h"

namespace {

// Random piece-square values, the pawn entries on the last rank copied from the queen's, as
// the real table has them.
void InstallRandomPieceSquareTable(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-1200, 1200);
  for (int p = 0; p < 12; ++p)
    for (int s = 0; s < 64; ++s)
      PieceSquareTable[p][s] = {static_cast<int16_t>(value(rng)), static_cast<int16_t>(value(rng))};
  for (int f = 0; f < 8; ++f) {
    PieceSquareTable[WHITE_PAWN][8 * f + 7] = PieceSquareTable[WHITE_QUEEN][8 * f + 7];
    PieceSquareTable[BLACK_PAWN][8 * f] = PieceSquareTable[BLACK_QUEEN][8 * f];
  }
}

bool IsPromotion(const Position& pos, Move m) {
  return PieceKind(pos.board[MoveFrom(m)]) == PAWN && (RankOf(MoveTo(m)) == 0 || RankOf(MoveTo(m)) == 7);
}

// Plays a move with MakeMove and checks the child against the key-only make and the
// from-scratch values. Returns false (with a test failure) when something disagrees.
bool MakeAndCheck(Position& pos, Move m, int selector, UndoRecord& undo, const std::string& where) {
  const int from = MoveFrom(m), to = MoveTo(m);
  const uint64_t key_only = KeyAfterMove(pos, from, to);
  const bool promotion = IsPromotion(pos, m);
  const int castling_before = pos.castling;
  const int selector_before = selector;

  undo.promotion = static_cast<uint8_t>(selector);
  Position no_prefetch = pos;
  UndoRecord no_prefetch_undo = undo;
  MakeMoveNoPrefetch(no_prefetch, from, to, no_prefetch_undo);
  MakeMove(pos, from, to, undo);
  EXPECT_EQ(std::memcmp(&no_prefetch, &pos, sizeof pos), 0) << where << " " << MoveText(m);

  bool ok = true;
  const std::string bad = InconsistentFields(pos);
  if (!bad.empty()) {
    ADD_FAILURE() << where << " after " << MoveText(m, promotion ? selector_before : -1)
                  << ": incremental fields differ:" << bad;
    ok = false;
  }
  // The key-only make agrees on the key apart from the castling rights (which it leaves alone)
  // and an under-promotion (taken as a queen).
  uint64_t expected = pos.key ^ CastleKeys[castling_before] ^ CastleKeys[pos.castling];
  if ((undo.flags & UNDO_PROMOTION) && selector) {
    const int c = 2 - pos.side;
    expected ^= PieceKeys[PieceIndexOf(pos.board[to])][to] ^ PieceKeys[PieceIndex(QUEEN, c)][to];
  }
  if (key_only != expected) {
    ADD_FAILURE() << where << " " << MoveText(m) << ": KeyAfterMove gives another key";
    ok = false;
  }
  if (castling_before == pos.castling && !((undo.flags & UNDO_PROMOTION) && selector)) {
    EXPECT_EQ(key_only, pos.key) << where << " " << MoveText(m);
  }
  return ok;
}

// Random games with every promotion choice, taking moves back now and then; after each make
// the position is checked from scratch, after each unmake it must equal the saved copy.
void PlayRandomGames(const char* fen, uint32_t seed, int games, int plies) {
  std::mt19937 rng(seed);
  for (int game = 0; game < games; ++game) {
    Position pos = PositionFrom(fen);
    ASSERT_EQ(InconsistentFields(pos), "") << fen;
    std::vector<Position> saved;
    std::vector<UndoRecord> undos;
    saved.reserve(plies);
    undos.reserve(plies);
    for (int ply = 0; ply < plies; ++ply) {
      // Now and then take back a few moves.
      if (!undos.empty() && rng() % 8 == 0) {
        for (int back = 1 + static_cast<int>(rng() % 3); back > 0 && !undos.empty(); --back) {
          UnmakeMove(pos, undos.back());
          ASSERT_EQ(std::memcmp(&pos, &saved.back(), sizeof pos), 0) << fen << " unmake at ply " << ply;
          undos.pop_back();
          saved.pop_back();
        }
      }
      Move list[MAX_MOVES];
      const int n = GenerateLegalMoves(pos, list);
      if (n == 0) break;
      const Move m = list[rng() % n];
      const int selector = IsPromotion(pos, m) ? static_cast<int>(rng() % 4) : 0;
      saved.push_back(pos);
      undos.emplace_back();
      std::memset(&undos.back(), 0, sizeof(UndoRecord));
      const Position key_check = pos;
      ASSERT_TRUE(MakeAndCheck(pos, m, selector, undos.back(), std::string(fen) + " ply " + std::to_string(ply)))
          << FenOf(key_check);
    }
    while (!undos.empty()) {
      UnmakeMove(pos, undos.back());
      ASSERT_EQ(std::memcmp(&pos, &saved.back(), sizeof pos), 0) << fen << " final unwinding";
      undos.pop_back();
      saved.pop_back();
    }
  }
}

class MakeUnmake : public ::testing::Test {
 protected:
  PieceSquareTableGuard guard_;
};

TEST_F(MakeUnmake, RandomGamesKeepEveryFieldExact) {
  InstallRandomPieceSquareTable(7);
  const char* fens[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbqkbnr/pp1ppppp/8/8/2pPP3/8/PPP2PPP/RNBQKBNR b KQkq d3 0 1",
      "8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1",
      "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
      // Chess960: start positions with the king on b, g and c (rights as X-FEN and as
      // Shredder-FEN), and middlegames where castling is legal or blocked, with inner rooks.
      "rkrnbbqn/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w KQkq - 0 1",
      "nrbbqnkr/pppppppp/8/8/8/8/PPPPPPPP/NRBBQNKR w HBhb - 0 1",
      "rnkrbbqn/pppppppp/8/8/8/8/PPPPPPPP/RNKRBBQN w DAda - 0 1",
      "r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1",
      "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1",
      "1rk1r3/p1p2p1p/8/8/8/8/P1P2P1P/1RK1R3 b BEbe - 0 1",
  };
  uint32_t seed = 1;
  for (const char* fen : fens) {
    PlayRandomGames(fen, seed++, 4, 160);
    if (HasFatalFailure()) return;
  }
}

TEST_F(MakeUnmake, SpecialMovesComeBackBitForBit) {
  InstallRandomPieceSquareTable(11);
  struct Row {
    const char* fen;
    const char* move;
    int selector;
    uint32_t flags;
  };
  const Row rows[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0, UNDO_CAPTURE | UNDO_EN_PASSANT},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", 0, UNDO_CAPTURE | UNDO_EN_PASSANT},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 0, UNDO_CASTLING},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 0, UNDO_CASTLING},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 0, UNDO_CASTLING},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 0, UNDO_CASTLING},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 0, UNDO_PROMOTION},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 1, UNDO_PROMOTION},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 2, UNDO_PROMOTION},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", 3, UNDO_PROMOTION},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8", 0, UNDO_PROMOTION | UNDO_CAPTURE},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8", 3, UNDO_PROMOTION | UNDO_CAPTURE},
      {"4k3/8/8/8/8/8/6p1/4K2R b K - 0 1", "g2h1", 1, UNDO_PROMOTION | UNDO_CAPTURE},
      {"4k3/8/8/8/8/8/6p1/4K2R b K - 0 1", "g2g1", 2, UNDO_PROMOTION},
      {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 0 1", "g2a8", 0, UNDO_CAPTURE},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", 0, 0},
      // Chess960 castling, written as the king taking its own rook.
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1a1", 0, UNDO_CASTLING},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1g1", 0, UNDO_CASTLING},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 b KQk - 0 1", "b8h8", 0, UNDO_CASTLING},
      {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", 0, UNDO_CASTLING},
      {"4k3/8/8/8/8/8/8/R2K4 w Q - 0 1", "d1a1", 0, UNDO_CASTLING},
      {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "g1h1", 0, UNDO_CASTLING},
      {"rk6/8/8/8/8/8/8/3K4 b q - 5 1", "b8a8", 0, UNDO_CASTLING},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    const Position before = pos;
    UndoRecord undo;
    std::memset(&undo, 0, sizeof undo);
    ASSERT_TRUE(MakeAndCheck(pos, MoveOf(row.move), row.selector, undo, row.fen));
    EXPECT_EQ(undo.flags, row.flags) << row.fen << " " << row.move;
    UnmakeMove(pos, undo);
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << row.fen << " " << row.move << " " << row.selector;
  }
}

TEST_F(MakeUnmake, CastlingPutsKingAndRookOnTheirFiles) {
  InstallRandomPieceSquareTable(13);
  struct Row {
    const char* fen;
    const char* move;
    const char* after;
  };
  const Row rows[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "r3k2r/8/8/8/8/8/8/2KR3R b kq - 1 1"},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1a1", "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/2KR2R1 b k - 1 1"},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", "b1g1", "1k5r/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 b k - 1 1"},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 b KQk - 0 1", "b8h8", "5rk1/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQ - 1 1"},
      {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},        // king and rook swap
      {"4k3/8/8/8/8/8/8/R2K4 w Q - 0 1", "d1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},        // the rook on d1
      {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", "g1h1", "k4r2/8/8/3b4/8/7p/7P/5RK1 b - - 1 1"},  // the king stays
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1", "d1f1",
       "r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R4RKR b c - 1 1"},                                 // the rook stays
      // The inner rook on c8: king takes rook reads like a two-square step.
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R b Fc - 0 1", "e8c8",
       "r1kr4/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w F - 1 1"},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    const Position before = pos;
    UndoRecord undo;
    std::memset(&undo, 0, sizeof undo);
    ASSERT_TRUE(MakeAndCheck(pos, MoveOf(row.move), 0, undo, row.fen));
    EXPECT_EQ(FenOf(pos), row.after) << row.fen << " " << row.move;
    EXPECT_EQ(pos.key, PositionFrom(row.after).key) << row.fen << " " << row.move;
    UnmakeMove(pos, undo);
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << row.fen << " " << row.move;
  }
}

TEST_F(MakeUnmake, PromotionKeysAreThoseOfThePlacedPiece) {
  const char* placed[4] = {"Q3k3/8/8/8/8/8/8/4K3 b - - 0 1", "R3k3/8/8/8/8/8/8/4K3 b - - 0 1",
                           "B3k3/8/8/8/8/8/8/4K3 b - - 0 1", "N3k3/8/8/8/8/8/8/4K3 b - - 0 1"};
  for (int selector = 0; selector < 4; ++selector) {
    Position pos = PositionFrom("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    UndoRecord undo;
    undo.promotion = static_cast<uint8_t>(selector);
    MakeMove(pos, Sq("a7"), Sq("a8"), undo);
    const Position expected = PositionFrom(placed[selector]);
    EXPECT_EQ(pos.key, expected.key) << selector;
    EXPECT_EQ(pos.pawn_key, expected.pawn_key) << selector;
    EXPECT_EQ(pos.material_index, expected.material_index) << selector;
    EXPECT_EQ(pos.phase, expected.phase) << selector;
    EXPECT_EQ(std::memcmp(pos.board, expected.board, sizeof pos.board), 0) << selector;
  }
}

TEST_F(MakeUnmake, EnPassantSquareOnlyWhenAPawnCanTake) {
  struct Row {
    const char* fen;
    const char* move;
    int ep_square;
  };
  const Row rows[] = {
      {StartFen, "e2e4", 64},
      {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", Sq("e3")},
      {"4k3/8/8/8/5p2/8/4P3/4K3 w - - 0 1", "e2e4", Sq("e3")},
      {"4k3/8/8/8/6p1/8/4P3/4K3 w - - 0 1", "e2e4", 64},   // not beside the destination
      {"4k3/8/8/8/3P4/8/4P3/4K3 w - - 0 1", "e2e4", 64},   // an own pawn beside
      {"4k3/7p/8/6P1/8/8/8/4K3 b - - 0 1", "h7h5", Sq("h6")},  // edge file
      {"4k3/p7/8/2P5/8/8/8/4K3 b - - 0 1", "a7a5", 64},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    UndoRecord undo;
    MakeMove(pos, Sq(row.move), Sq(row.move + 2), undo);
    EXPECT_EQ(pos.ep_square, row.ep_square) << row.fen << " " << row.move;
    EXPECT_EQ(pos.key, ComputeKey(pos)) << row.fen << " " << row.move;
  }
}

TEST_F(MakeUnmake, CastlingRightsAndFiftyMoveCounter) {
  struct Row {
    const char* fen;
    const char* move;
    int castling;
    int fifty;
  };
  const Row rows[] = {
      {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 7 1", "g2a8", 2 | 1 | 8, 0},   // rook taken on its corner
      {"r3k2r/8/8/8/8/8/1b6/R3K2R b KQkq - 7 1", "b2a1", 2 | 4 | 8, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 1", "e1f1", 4 | 8, 8},         // a king move: both rights
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 1", "e1g1", 4 | 8, 8},         // castling counts as a move
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 1", "a1b1", 2 | 4 | 8, 8},     // a rook leaves its corner
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 7 1", "h8h1", 1 | 4, 0},         // from one corner to another
      {"r3k2r/8/8/8/8/8/P7/R3K2R w KQkq - 7 1", "a2a3", 15, 0},           // pawn move
      {"r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 7 1", "e5d6", 15, 0},        // en passant
      {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 7 1", "g1f3", 15, 8},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 7 1", "e8d8", 1 | 2, 8},         // the black king moves
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 1", "h1h7", 1 | 4 | 8, 8},     // a rook leaves the h-corner
      // Chess960: the rights belong to the rooks' start squares, wherever they are.
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 7 1", "f1e1", 4, 8},   // the inner rook leaves
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 7 1", "h1g1", 2 | 4, 8},  // the outer one: no right
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R b Fc - 7 1", "a8b8", 2 | 4, 8},
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R b Fc - 7 1", "c8b8", 2, 8},
      {"1r2k1r1/8/8/8/8/8/8/1R2KBR1 w KQkq - 7 1", "f1h3", 15, 8},
      {"1r2k1r1/8/8/8/8/8/6B1/1R2K1R1 w KQkq - 7 1", "g2a8", 15, 8},     // corners hold no rook of a right
      {"1r2k1r1/8/8/8/8/8/6B1/1R2K1R1 w KQkq - 7 1", "g2h1", 15, 8},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 7 1", "g1g8", 1 | 4, 0},     // from one start square to another
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 7 1", "b1b8", 2 | 8, 0},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 7 1", "e1g1", 4 | 8, 8},     // castling with the g1 rook
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 7 1", "e1f2", 4 | 8, 8},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    UndoRecord undo;
    MakeMove(pos, Sq(row.move), Sq(row.move + 2), undo);
    EXPECT_EQ(pos.castling, row.castling) << row.fen << " " << row.move;
    EXPECT_EQ(pos.fifty, row.fifty) << row.fen << " " << row.move;
    EXPECT_EQ(InconsistentFields(pos), "") << row.fen << " " << row.move;
  }
}

TEST_F(MakeUnmake, SumsFlipWithTheSideToMove) {
  InstallRandomPieceSquareTable(3);
  Position pos = PositionFrom("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  const int16_t mg = pos.psq_mg, eg = pos.psq_eg;
  UndoRecord undo;
  MakeMove(pos, Sq("a2"), Sq("a3"), undo);
  // The pawn step changes White's sum; the result is seen from Black's side.
  const int white_change = PieceSquareTable[WHITE_PAWN][Sq("a3")].mg - PieceSquareTable[WHITE_PAWN][Sq("a2")].mg;
  EXPECT_EQ(pos.psq_mg, static_cast<int16_t>(-(mg + white_change)));
  UnmakeMove(pos, undo);
  EXPECT_EQ(pos.psq_mg, mg);
  EXPECT_EQ(pos.psq_eg, eg);
}

}  // namespace
