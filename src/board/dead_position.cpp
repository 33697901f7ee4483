// Dead positions: material with which neither side can ever mate.
#include "board/dead_position.h"

#include "board/types.h"

namespace {
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull;  // a1, c1, ..., b2, ...
}  // namespace

bool IsDeadPosition(const Position& pos) {
  const Bitboard* ps = pos.piece_set;
  Bitboard heavy = 0;
  for (int colour = 0; colour < 2; ++colour)
    heavy |= ps[PieceIndex(PAWN, colour)] | ps[PieceIndex(ROOK, colour)] | ps[PieceIndex(QUEEN, colour)];
  if (heavy) return false;
  const Bitboard knights = ps[PieceIndex(KNIGHT, 0)] | ps[PieceIndex(KNIGHT, 1)];
  const Bitboard bishops = ps[PieceIndex(BISHOP, 0)] | ps[PieceIndex(BISHOP, 1)];
  // The AND clears the lowest set bit, so zero means one knight counting both sides; two, as in
  // 0b0110 & 0b0101 = 0b0100, give false.
  if (knights) return !bishops && (knights & (knights - 1)) == 0;
  // Both sides' bishops are pooled, in any number; bare kings leave the set empty and pass the
  // first test.
  return (bishops & DARK_SQUARES) == 0 || (bishops & ~DARK_SQUARES) == 0;
}
