// Basic chess types and the tiny helpers that keep square, piece and bit arithmetic readable.
#pragma once
#include <cstdint>

#include "platform/bitcount.h"

// A set of squares; bit n stands for square n. Squares are file * 8 + rank
// (a1 = 0, a2 = 1, ..., a8 = 7, b1 = 8, ..., h8 = 63), so one rank up is +1 and
// one file right is +8.
using Bitboard = uint64_t;

// A move: low byte the from-square, high byte the to-square. Castling is the king's
// two-square step, en passant a pawn's diagonal step onto the en-passant square, and a
// promotion a pawn step onto the last rank (the piece is chosen when the move is made).
using Move = uint16_t;

constexpr int NO_SQUARE = 64;
constexpr int MAX_MOVES = 256;  // capacity of every move list (a position has at most 218 moves)

// Side to move: 1 White, 2 Black; the opponent of side s is 3 - s; colour index = side - 1.
constexpr int WHITE = 1;
constexpr int BLACK = 2;

// Piece kinds (bits 0-2 of a piece code).
constexpr int NO_PIECE = 0;
constexpr int PAWN = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK = 4;
constexpr int QUEEN = 5;
constexpr int KING = 6;

// Piece codes: kind in bits 0-2, 0x40 for White, 0x80 for Black, 0 for an empty square.
constexpr uint8_t WHITE_BIT = 0x40;
constexpr uint8_t BLACK_BIT = 0x80;

// Piece indices: 2 * (kind - 1) + colour.
constexpr int WHITE_PAWN = 0, BLACK_PAWN = 1, WHITE_KNIGHT = 2, BLACK_KNIGHT = 3;
constexpr int WHITE_BISHOP = 4, BLACK_BISHOP = 5, WHITE_ROOK = 6, BLACK_ROOK = 7;
constexpr int WHITE_QUEEN = 8, BLACK_QUEEN = 9, WHITE_KING = 10, BLACK_KING = 11;

// Named squares used by castling and its rights.
constexpr int SQ_A1 = 0, SQ_A8 = 7, SQ_B1 = 8, SQ_C1 = 16, SQ_C8 = 23, SQ_D1 = 24, SQ_D8 = 31;
constexpr int SQ_E1 = 32, SQ_E8 = 39, SQ_F1 = 40, SQ_F8 = 47, SQ_G1 = 48, SQ_G8 = 55;
constexpr int SQ_H1 = 56, SQ_H8 = 63;

inline constexpr int FileOf(int square) { return square >> 3; }
inline constexpr int RankOf(int square) { return square & 7; }
inline constexpr int SquareAt(int file, int rank) { return file * 8 + rank; }
inline constexpr Bitboard SquareBit(int square) { return 1ULL << square; }

inline constexpr int PieceKind(uint8_t code) { return code & 7; }
// Colour index of a non-empty piece code: 0 White, 1 Black.
inline constexpr int ColourOf(uint8_t code) { return code >> 7; }
inline constexpr uint8_t PieceCode(int kind, int colour) {
  return static_cast<uint8_t>((colour ? BLACK_BIT : WHITE_BIT) | kind);
}
inline constexpr int PieceIndex(int kind, int colour) { return 2 * (kind - 1) + colour; }
// Piece index of a non-empty piece code.
inline constexpr int PieceIndexOf(uint8_t code) { return PieceIndex(PieceKind(code), ColourOf(code)); }

inline int LowestSquare(Bitboard b) { return __builtin_ctzll(b); }
inline int PopLowest(Bitboard& b) {
  int s = __builtin_ctzll(b);
  b &= b - 1;
  return s;
}
inline bool MoreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }

inline constexpr Move ToMove(int from, int to) { return static_cast<Move>(from | (to << 8)); }
inline constexpr int MoveFrom(Move m) { return m & 0xFF; }
inline constexpr int MoveTo(Move m) { return m >> 8; }

// Writes the move's coordinates ("e2e4") at out, without a terminator or promotion letter;
// returns the number of characters written (4).
inline int AppendMoveText(char* out, Move m) {
  out[0] = static_cast<char>('a' + FileOf(MoveFrom(m)));
  out[1] = static_cast<char>('1' + RankOf(MoveFrom(m)));
  out[2] = static_cast<char>('a' + FileOf(MoveTo(m)));
  out[3] = static_cast<char>('1' + RankOf(MoveTo(m)));
  return 4;
}
