// Attack and check tests: the attacker of a square, piece attacks for king moves, direct and discovered checks.
#include "board/attacks.h"
#include "board/makemove.h"

int AttackerOf(const Position& pos, int square, int side) {
  const int e = 2 - side;  // colour index of the attacking side
  const Bitboard* ps = pos.piece_set;
  // Enemy pawns attack square from the squares a defending pawn on square would attack.
  Bitboard b = PawnAttacks[side == WHITE ? 1 : 0][square] & ps[PieceIndex(PAWN, e)];
  if (b) return 64 + LowestSquare(b);
  b = KnightAttacks[square] & ps[PieceIndex(KNIGHT, e)];
  if (b) return 64 + LowestSquare(b);
  const Bitboard occupied = Occupied(pos);
  const Bitboard queens = ps[PieceIndex(QUEEN, e)];
  b = BishopAttacks(square, occupied) & (ps[PieceIndex(BISHOP, e)] | queens);
  if (b) return 64 + LowestSquare(b);
  b = RookAttacks(square, occupied) & (ps[PieceIndex(ROOK, e)] | queens);
  if (b) return 64 + LowestSquare(b);
  return 0;
}

int AttackedByPieces(const Position& pos, int square, int side) {
  const int e = 2 - side;
  const Bitboard* ps = pos.piece_set;
  const Bitboard occupied = Occupied(pos);
  const Bitboard queens = ps[PieceIndex(QUEEN, e)];
  return (KnightAttacks[square] & ps[PieceIndex(KNIGHT, e)]) ||
         (BishopAttacks(square, occupied) & (ps[PieceIndex(BISHOP, e)] | queens)) ||
         (RookAttacks(square, occupied) & (ps[PieceIndex(ROOK, e)] | queens));
}

bool KingMoveIsSafe(Position& pos, int to) {
  // The same test as AttackedByPieces with the king lifted off its square, so that sliders
  // see through the square it leaves. Castling written as the king taking its own rook has had
  // its whole path tested by the generator.
  const int c = pos.side - 1, e = 1 - c;
  if (pos.colour_set[c] & SquareBit(to)) return true;
  const Bitboard* ps = pos.piece_set;
  const Bitboard occupied = Occupied(pos) ^ SquareBit(pos.king_square[c]);
  const Bitboard queens = ps[PieceIndex(QUEEN, e)];
  return !((KnightAttacks[to] & ps[PieceIndex(KNIGHT, e)]) ||
           (BishopAttacks(to, occupied) & (ps[PieceIndex(BISHOP, e)] | queens)) ||
           (RookAttacks(to, occupied) & (ps[PieceIndex(ROOK, e)] | queens)));
}

int DiscoversCheck(const Position& pos, int from, int to, int side) {
  const int c = side - 1;
  const int king = pos.king_square[1 - c];
  const int s = LineStep[king][from];
  if (s == 0 || s == LineStep[to][from]) return 0;  // off every line through the king, or staying on it
  const int i = LineIndexOfStep[s];
  const Bitboard* ps = pos.piece_set;
  const Bitboard line_movers = (i & 1) ? ps[PieceIndex(ROOK, c)] : ps[PieceIndex(BISHOP, c)];
  const Bitboard candidates = LineMask[i][king] & (ps[PieceIndex(QUEEN, c)] | line_movers);
  if (!candidates) return 0;
  const Bitboard occupied = Occupied(pos) ^ SquareBit(from);
  const Bitboard attacks = (i & 1) ? RookAttacks(king, occupied) : BishopAttacks(king, occupied);
  return (attacks & candidates) != 0;
}

int GivesCheck(const Position& pos, int from, int to) {
  const int c = pos.side - 1;
  const int king = pos.king_square[1 - c];
  const Bitboard* ps = pos.piece_set;
  const Bitboard occupied = Occupied(pos);
  switch (PieceKind(pos.board[from])) {
    case PAWN:
      if (PawnAttacks[c == 0 ? 1 : 0][to] & SquareBit(king)) return 1;
      if (RankOf(to) == 7 || RankOf(to) == 0) {
        // Promotion, taken as a queen; a promotion that does not check directly may still
        // uncover a check.
        if (LineStep[king][to] && !(Between[king][to] & occupied & ~SquareBit(from))) return 1;
      } else if (to == pos.ep_square) {
        // En passant empties two squares: the from-square and the captured pawn's square.
        const int s = to > from ? from + 8 : from - 8;
        if (LineStep[king][s]) {
          const Bitboard occ = (occupied | SquareBit(to)) & ~SquareBit(from) & ~SquareBit(s);
          const Bitboard queens = ps[PieceIndex(QUEEN, c)];
          return (BishopAttacks(king, occ) & (ps[PieceIndex(BISHOP, c)] | queens)) ||
                 (RookAttacks(king, occ) & (ps[PieceIndex(ROOK, c)] | queens));
        }
      }
      break;
    case KNIGHT:
      if (KnightAttacks[to] & SquareBit(king)) return 1;
      break;
    case BISHOP: {
      const int step = LineStep[king][to];
      if ((step == 7 || step == 9) && !(Between[king][to] & occupied)) return 1;
      break;
    }
    case ROOK: {
      const int step = LineStep[king][to];
      if ((step == 1 || step == 8) && !(Between[king][to] & occupied)) return 1;
      break;
    }
    case QUEEN:
      if (LineStep[king][to] && !(Between[king][to] & occupied)) return 1;
      break;
    case KING:
      if (IsCastling(pos, from, to)) {
        // Castling: only the rook on its new square can check. No other line opens: beyond the
        // squares king and rook leave lie the board's edge or the castled pieces.
        const CastlingSquares cs = CastlingSquaresOf(pos, from, to);
        const Bitboard after = (occupied ^ SquareBit(from) ^ SquareBit(cs.rook_from)) | SquareBit(cs.king_to) |
                               SquareBit(cs.rook_to);
        return (RookAttacks(cs.rook_to, after) & SquareBit(king)) != 0;
      }
      break;
  }
  return DiscoversCheck(pos, from, to, pos.side);
}
