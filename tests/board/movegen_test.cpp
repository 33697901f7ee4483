// Move generation: generator order, pins, en passant, castling, evasions, quiescence captures and the king-move test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board_test_util.h"

namespace {

std::vector<std::string> Texts(const Move* list, int n) {
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) texts.push_back(MoveText(list[i]));
  return texts;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string s;
  for (const std::string& t : texts) s += t + " ";
  return s;
}

// Legal moves of a FEN position as text, in generation order.
std::vector<std::string> LegalMoves(const char* fen) {
  Position pos = PositionFrom(fen);
  Move list[MAX_MOVES];
  return Texts(list, GenerateLegalMoves(pos, list));
}

bool Has(const std::vector<std::string>& moves, const std::string& m) {
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

// The legal moves that start on `from`, sorted.
std::vector<std::string> MovesFrom(const char* fen, const char* from) {
  std::vector<std::string> result;
  for (const std::string& m : LegalMoves(fen))
    if (m.compare(0, 2, from) == 0) result.push_back(m);
  std::sort(result.begin(), result.end());
  return result;
}

TEST(MoveGeneration, StartPositionOrder) {
  Position pos = PositionFrom(StartFen);
  Move list[MAX_MOVES];
  Bitboard pinned = ~0ULL;
  EXPECT_EQ(GenerateCaptures(pos, list, pinned), 0);
  EXPECT_EQ(pinned, 0u);
  const int n = GenerateQuiets(pos, list, pinned);
  EXPECT_EQ(Joined(Texts(list, n)),
            "b1a3 b1c3 g1f3 g1h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
            "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 ");
  EXPECT_EQ(GenerateAllMoves(pos, list), 20);

  // Black's reply set comes in the same order, pushes moving down the board.
  Position black = PositionFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_EQ(Joined(Texts(list, GenerateAllMoves(black, list))),
            "b8a6 b8c6 g8f6 g8h6 a7a5 b7b5 c7c5 d7d5 e7e5 f7f5 g7g5 h7h5 "
            "a7a6 b7b6 c7c6 d7d6 e7e6 f7f6 g7g6 h7h6 ");
}

TEST(MoveGeneration, CaptureOrder) {
  struct Row {
    const char* fen;
    const char* captures;
  };
  const Row rows[] = {
      // Queen (ascending targets), then pawns: +9 captures before -7 captures.
      {"4k3/8/8/3p4/2P1P3/1n6/8/RN1QK3 w - - 0 1", "d1b3 d1d5 c4d5 e4d5 "},
      // En passant first; Black's pawns take towards +7 before -9.
      {"4k3/8/8/8/3pPp2/2N3N1/8/4K3 b - e3 0 1", "d4e3 f4e3 f4g3 d4c3 "},
      // Queens, rooks, bishops, knights, pawn pushes onto the last rank, pawn captures, king.
      {"r1n4k/1P6/4p3/3p4/1N6/8/B2R4/4Q2K w - - 0 1", "e1e6 d2d5 a2d5 b4d5 b7b8 b7c8 b7a8 "},
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    Move list[MAX_MOVES];
    Bitboard pinned;
    EXPECT_EQ(Joined(Texts(list, GenerateCaptures(pos, list, pinned))), row.captures) << row.fen;
  }
}

TEST(MoveGeneration, PinnedPieces) {
  struct Row {
    const char* fen;
    const char* from;
    std::vector<std::string> moves;
  };
  const Row rows[] = {
      // A rook pinned on the file keeps to it, taking the pinner included.
      {"4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4", {"e4e2", "e4e3", "e4e5", "e4e6", "e4e7", "e4e8"}},
      // A pinned knight never moves.
      {"4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1", "d2", {}},
      // A pawn pinned on a rank can neither push nor capture.
      {"k7/8/3p4/r3P2K/8/8/8/8 w - - 0 1", "e5", {}},
      // A pawn pinned on a diagonal can only take the pinner.
      {"4k3/8/8/8/8/2b1n3/3P4/4K3 w - - 0 1", "d2", {"d2c3"}},
      // A pawn pinned on its file may push, once or twice.
      {"4r1k1/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2", {"e2e3", "e2e4"}},
      // A queen pinned on a diagonal slides along it.
      {"7k/8/8/8/1b6/8/3Q4/4K3 w - - 0 1", "d2", {"d2b4", "d2c3"}},
      // Pinned Black pawn taking its pinner towards -9.
      {"4k3/3p4/2B5/8/8/8/8/4K3 b - - 0 1", "d7", {"d7c6"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> expected = row.moves;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Joined(MovesFrom(row.fen, row.from)), Joined(expected)) << row.fen;
  }
  // The pin scan reports the pinned piece.
  Position pos = PositionFrom("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1");
  Move list[MAX_MOVES];
  Bitboard pinned;
  GenerateCaptures(pos, list, pinned);
  EXPECT_EQ(pinned, SquareBit(Sq("d2")));
}

TEST(MoveGeneration, EnPassant) {
  // Taking en passant would empty the rank between the king and the rook.
  EXPECT_FALSE(Has(LegalMoves("4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1"), "e5d6"));
  EXPECT_TRUE(Has(LegalMoves("4k3/8/8/K2pP3/8/8/8/8 w - d6 0 1"), "e5d6"));
  // Two pawns can take; the diagonal pin of one of them stops it.
  const std::vector<std::string> both = LegalMoves("4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1");
  EXPECT_TRUE(Has(both, "c5d6"));
  EXPECT_TRUE(Has(both, "e5d6"));
  const std::vector<std::string> pinned = LegalMoves("4k3/K7/8/2PpP3/8/8/8/6b1 w - d6 0 1");
  EXPECT_FALSE(Has(pinned, "c5d6"));
  EXPECT_TRUE(Has(pinned, "e5d6"));
  // En passant removes the pawn that gave check.
  EXPECT_TRUE(Has(LegalMoves("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1"), "e4d3"));
  // Black takes en passant on the a-file edge.
  EXPECT_TRUE(Has(LegalMoves("4k3/8/8/8/Pp6/8/8/4K3 b - a3 0 1"), "b4a3"));
}

TEST(MoveGeneration, Castling) {
  struct Row {
    const char* fen;
    bool queen_side, king_side;
  };
  const Row rows[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", false, true},        // right missing
      {"r3k3/5r2/8/8/8/8/8/R3K2R w KQq - 0 1", true, false},       // f1 attacked
      {"r3k3/6r1/8/8/8/8/8/R3K2R w KQq - 0 1", true, false},       // g1 attacked
      {"r3k3/7r/8/8/8/8/8/R3K2R w KQq - 0 1", true, true},         // h1 attacked: allowed
      {"r3k3/3r4/8/8/8/8/8/R3K2R w KQq - 0 1", false, true},       // d1 attacked
      {"r3k3/2r5/8/8/8/8/8/R3K2R w KQq - 0 1", false, true},       // c1 attacked
      {"r3k3/1r6/8/8/8/8/8/R3K2R w KQq - 0 1", true, true},        // b1 attacked: allowed
      {"r3k3/8/8/8/8/8/8/RN2K1NR w KQq - 0 1", false, false},      // b1 and g1 occupied
      {"r3k3/8/8/8/8/8/8/R2QKB1R w KQq - 0 1", false, false},      // d1 and f1 occupied
      {"r3k3/8/8/8/8/8/4n3/R3K2R w KQq - 0 1", false, false},      // a knight on e2 attacks c1 and g1
      {"r3k3/8/8/8/8/8/5n2/R3K2R w KQq - 0 1", false, true},       // a knight on f2 attacks d1 (and h1)
      {"8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", true, false},           // enemy king next to f1 and g1
      {"8/8/8/8/8/8/1k6/R3K2R w KQ - 0 1", false, true},           // enemy king next to c1
      {"4k3/8/8/8/8/8/4p3/R3K2R w KQ - 0 1", false, false},        // a pawn on e2 attacks d1 and f1
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0 1", true, false},         // f8 attacked by the rook on f1
      {"r3k2r/8/8/8/8/8/8/1R2K3 b kq - 0 1", true, true},          // b8 attacked: allowed
      {"r3k2r/8/8/8/8/8/8/2R1K3 b kq - 0 1", false, true},         // c8 attacked
      {"r3k2r/8/8/8/8/8/8/4R1K1 b kq - 0 1", false, false},        // in check
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    const bool white = pos.side == WHITE;
    const std::vector<std::string> moves = LegalMoves(row.fen);
    EXPECT_EQ(Has(moves, white ? "e1c1" : "e8c8"), row.queen_side) << row.fen;
    EXPECT_EQ(Has(moves, white ? "e1g1" : "e8g8"), row.king_side) << row.fen;
  }
}

TEST(MoveGeneration, Chess960Castling) {
  // The castling moves of the side to move, written as the generator writes them: the king's
  // two-square step for king on e and rook in the corner, the king taking its own rook else.
  struct Row {
    const char* fen;
    std::vector<std::string> castling;
  };
  const Row rows[] = {
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 w KQk - 0 1", {"b1a1", "b1g1"}},
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK1N2R1 w KQk - 0 1", {}},           // d1 on both paths
      {"1k5r/ppp2ppp/8/8/1b6/8/PPP2PPP/RK4R1 w KQk - 0 1", {"b1a1"}},     // e1 attacked
      {"1k5r/ppp2ppp/8/8/8/8/PPP2PPP/RK4R1 b KQk - 0 1", {"b8h8"}},
      {"rnr1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R b Fc - 0 1", {"e8c8"}},  // b8 lies beyond the rook
      {"r1r1k3/pppppppp/8/8/8/8/PPPP1PPP/R2K1R1R w Fc - 0 1", {"d1f1"}},
      {"4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1", {}},                            // b1 shields c1 from a1
      {"4k3/8/8/8/8/8/8/qNR1K3 w Q - 0 1", {"e1c1"}},                     // the knight still does
      {"1r2k3/8/8/8/8/8/8/R5K1 w Q - 0 1", {"g1a1"}},                     // only the rook passes b1
      {"1r2k3/8/8/8/8/8/8/R2N2K1 w Q - 0 1", {}},                         // a piece on the paths
      {"k4r2/8/8/3b4/8/7p/7P/6KR w K - 0 1", {"g1h1"}},                   // the king stays on g1
      {"4k3/8/8/8/8/8/8/5BKR w K - 0 1", {}},                             // f1, the rook's square, taken
      {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", {"f1g1"}},                       // king and rook swap
      {"4k3/8/8/8/8/8/8/R3K2R w HA - 0 1", {"e1c1", "e1g1"}},             // the usual squares
      {"r5k1/8/8/8/8/8/8/4K3 b q - 0 1", {"g8a8"}},
      {"r5k1/8/8/8/8/8/8/3RK3 b q - 0 1", {}},                            // d8 attacked
      {"r5k1/8/8/8/8/8/8/1R2K3 b q - 0 1", {"g8a8"}},                     // b8 attacked: only the rook passes
      {"r5k1/8/8/8/8/8/8/4K1R1 b q - 0 1", {}},                           // in check
  };
  for (const Row& row : rows) {
    Position pos = PositionFrom(row.fen);
    Move list[MAX_MOVES];
    const int n = GenerateLegalMoves(pos, list);
    std::vector<std::string> castling;
    for (int i = 0; i < n; ++i)
      if (IsCastling(pos, MoveFrom(list[i]), MoveTo(list[i]))) castling.push_back(MoveText(list[i]));
    EXPECT_EQ(castling, row.castling) << row.fen;
  }
}

TEST(MoveGeneration, Evasions) {
  // Double check: only the king moves (the rook could take the knight, the bishop could block).
  const std::vector<std::string> double_check = LegalMoves("4r2k/8/8/8/8/R2n4/5B2/4K3 w - - 0 1");
  EXPECT_FALSE(double_check.empty());
  for (const std::string& m : double_check) EXPECT_EQ(m.compare(0, 2, "e1"), 0) << m;

  // Single check by a distant rook: blocks and king steps, but no step along the file.
  const std::vector<std::string> rook_check = LegalMoves("k3r3/8/8/8/8/2B5/4K3/1R6 w - - 0 1");
  EXPECT_FALSE(Has(rook_check, "e2e1"));
  EXPECT_FALSE(Has(rook_check, "e2e3"));
  EXPECT_TRUE(Has(rook_check, "e2d2"));
  EXPECT_TRUE(Has(rook_check, "c3e5"));   // interposition
  EXPECT_FALSE(Has(rook_check, "b1e1"));  // behind the king: blocks nothing
  EXPECT_FALSE(Has(rook_check, "c3d4"));  // blocks nothing

  // A king takes an undefended checker, but not a defended one.
  EXPECT_TRUE(Has(LegalMoves("k7/8/8/8/8/4r3/4K3/8 w - - 0 1"), "e2e3"));
  EXPECT_FALSE(Has(LegalMoves("k7/8/8/8/6n1/4r3/4K3/8 w - - 0 1"), "e2e3"));

  // A pinned piece may not take the checker; a free one may.
  EXPECT_FALSE(Has(LegalMoves("k7/8/8/8/1b2r3/8/3N4/4K3 w - - 0 1"), "d2e4"));
  EXPECT_TRUE(Has(LegalMoves("k7/8/8/8/4r3/8/3N4/4K3 w - - 0 1"), "d2e4"));

  // Blocks by pawn pushes: a single push onto the diagonal, a double push onto the rank.
  const std::vector<std::string> bishop_check = LegalMoves("4k3/8/8/8/1b6/8/2P5/4K3 w - - 0 1");
  EXPECT_TRUE(Has(bishop_check, "c2c3"));
  EXPECT_FALSE(Has(bishop_check, "c2c4"));
  const std::vector<std::string> rank_check = LegalMoves("4k3/8/8/8/r5K1/8/4P3/8 w - - 0 1");
  EXPECT_TRUE(Has(rank_check, "e2e4"));
  EXPECT_FALSE(Has(rank_check, "e2e3"));
}

TEST(MoveGeneration, PromotionsAreListedOnce) {
  Position pos = PositionFrom("r1r4k/1P6/8/8/8/8/8/4K3 w - - 0 1");
  Move list[MAX_MOVES];
  Bitboard pinned;
  const std::vector<std::string> captures = Texts(list, GenerateCaptures(pos, list, pinned));
  for (const char* m : {"b7b8", "b7a8", "b7c8"}) EXPECT_EQ(std::count(captures.begin(), captures.end(), m), 1) << m;
  // Quiet moves never include a push onto the last rank.
  for (const std::string& m : Texts(list, GenerateQuiets(pos, list, pinned))) EXPECT_NE(m, "b7b8");
}

TEST(MoveGeneration, QuiescenceSkipsThePinTest) {
  // The knight on d2 is pinned by the bishop; it could take on b3.
  Position pos = PositionFrom("4k3/8/8/8/1b6/1p6/3N4/4K3 w - - 0 1");
  Move list[MAX_MOVES];
  Bitboard pinned;
  EXPECT_FALSE(Has(Texts(list, GenerateCaptures(pos, list, pinned)), "d2b3"));
  EXPECT_TRUE(Has(Texts(list, GenerateQuiescenceMoves(pos, list)), "d2b3"));
  // Quiescence order: pawn pushes and captures, rooks, bishops, knights, king, en passant, queens.
  Position mixed = PositionFrom("4k3/1P6/8/3pP3/8/1nnp4/Q1R5/4KB2 w - d6 0 1");
  EXPECT_EQ(Joined(Texts(list, GenerateQuiescenceMoves(mixed, list))), "b7b8 c2c3 f1d3 e5d6 a2b3 ");
}

TEST(MoveGeneration, KingCapturesOfDefendedPiecesNeedTheCallersTest) {
  for (const char* fen : {"4k3/8/8/8/8/7n/5n2/4K3 w - - 0 1", "4k3/8/8/8/8/8/5n2/4K1b1 w - - 0 1"}) {
    Position pos = PositionFrom(fen);
    Move list[MAX_MOVES];
    Bitboard pinned;
    EXPECT_TRUE(Has(Texts(list, GenerateCaptures(pos, list, pinned)), "e1f2")) << fen;
    EXPECT_FALSE(KingMoveIsSafe(pos, Sq("f2"))) << fen;
    EXPECT_FALSE(Has(LegalMoves(fen), "e1f2")) << fen;
  }
  // Defended by a pawn: left out by the generator itself.
  Position pawn = PositionFrom("4k3/8/8/8/8/6p1/5n2/4K3 w - - 0 1");
  Move list[MAX_MOVES];
  Bitboard pinned;
  EXPECT_FALSE(Has(Texts(list, GenerateCaptures(pawn, list, pinned)), "e1f2"));
  // The king may not step back along the line of a slider that checks it.
  Position slider = PositionFrom("k7/8/8/8/8/8/8/r2K4 w - - 0 1");
  EXPECT_FALSE(KingMoveIsSafe(slider, Sq("e1")));
  EXPECT_TRUE(KingMoveIsSafe(slider, Sq("d2")));
}

}  // namespace
