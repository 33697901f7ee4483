// Static exchange evaluation, the opponent's attack set, and the mate/stalemate test.
#include "board/see.h"

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/params.h"
#include "eval/taper.h"

namespace {

// Middle-game and end-game values blended by the end-game weight (1024 = pure end game).
inline int32_t Blend(int32_t mg, int32_t eg, int32_t weight) { return mg + (((eg - mg) * weight) >> 10); }

// At most one gain per square from which a piece can reach the target (27 line squares and 8
// knight squares), plus the first move: 64 entries cover any position.
constexpr int MAX_GAINS = 64;

}  // namespace

int32_t StaticExchange(const Position& pos, int from, int to) {
  const int c = pos.side - 1, o = 1 - c;
  const Bitboard* ps = pos.piece_set;
  const int32_t weight = EndgameWeightOf(pos.phase);
  uint8_t on_to = pos.board[from];  // the piece standing on `to` as the exchange goes on
  // Castling written as the king taking its own rook puts nothing en prise: the generator has
  // tested every square of the king's path.
  if (pos.board[to] && ColourOf(pos.board[to]) == c) return 0;

  // First gain: the captured piece, and for a pawn its positional change.
  int32_t mg = 0, eg = 0;
  if (PieceKind(on_to) == PAWN) {
    const int p = PieceIndex(PAWN, c);
    mg = PieceSquareTable[p][to].mg - PieceSquareTable[p][from].mg;
    eg = PieceSquareTable[p][to].eg - PieceSquareTable[p][from].eg;
  }
  int victim = -1;
  if (to == pos.ep_square && PieceKind(on_to) == PAWN)
    victim = PieceIndex(PAWN, o);
  else if (pos.board[to])
    victim = PieceIndexOf(pos.board[to]);
  if (victim >= 0) {
    mg -= PieceSquareTable[victim][to].mg;
    eg -= PieceSquareTable[victim][to].eg;
  }
  int32_t gain[MAX_GAINS];
  gain[0] = c ? -Blend(mg, eg, weight) : Blend(mg, eg, weight);

  // Every piece of both colours that attacks `to` once the mover has left `from`.
  Bitboard occupied = (pos.colour_set[0] | pos.colour_set[1]) & ~SquareBit(from);
  const Bitboard queens = ps[WHITE_QUEEN] | ps[BLACK_QUEEN];
  Bitboard rooks = ps[WHITE_ROOK] | ps[BLACK_ROOK] | queens;
  Bitboard bishops = ps[WHITE_BISHOP] | ps[BLACK_BISHOP] | queens;
  Bitboard attackers = (BishopAttacks(to, occupied) & bishops) | (RookAttacks(to, occupied) & rooks) |
                       (KingAttacks[to] & (ps[WHITE_KING] | ps[BLACK_KING])) |
                       (KnightAttacks[to] & (ps[WHITE_KNIGHT] | ps[BLACK_KNIGHT])) |
                       (PawnAttacks[1][to] & ps[BLACK_PAWN]) | (PawnAttacks[0][to] & ps[WHITE_PAWN]);
  attackers &= ~SquareBit(from);
  Bitboard used = SquareBit(from);
  if (!(attackers & pos.colour_set[o])) return gain[0];

  int n = 1;
  int t = o;  // the side to capture next
  do {
    // The least valuable attacker; the king only when the other side has nothing left.
    const Bitboard own = attackers & pos.colour_set[t];
    Bitboard chosen = 0;
    int kind = PAWN;
    for (; kind <= QUEEN; ++kind)
      if ((chosen = own & ps[PieceIndex(kind, t)])) break;
    if (!chosen) {
      if (attackers & pos.colour_set[1 - t]) break;  // a king never captures a defended piece
      chosen = own & ps[PieceIndex(KING, t)];
      kind = KING;
    }
    const int a = LowestSquare(chosen);
    occupied &= ~SquareBit(a);

    // An attacker pinned to its own king along another line sits the exchange out.
    const int king = pos.king_square[t];
    const int step = LineStep[king][a];
    if (step && step != LineStep[to][a] && !(Between[king][a] & occupied)) {
      const int e = 1 - t;
      const Bitboard line = LineMask[LineIndexOfStep[step]][king];
      const Bitboard pinners =
          (step == 1 || step == 8)
              ? RookAttacks(king, occupied) & (ps[PieceIndex(ROOK, e)] | ps[PieceIndex(QUEEN, e)])
              : BishopAttacks(king, occupied) & (ps[PieceIndex(BISHOP, e)] | ps[PieceIndex(QUEEN, e)]);
      if (pinners & line & ~SquareBit(from)) {
        attackers &= ~SquareBit(a);
        rooks &= ~SquareBit(a);
        bishops &= ~SquareBit(a);
        occupied |= SquareBit(a);
        continue;
      }
    }

    // The capture: the piece on `to` is lost to t, a pawn also moves forward.
    const int taken = PieceIndexOf(on_to);
    int32_t vmg = PieceSquareTable[taken][to].mg, veg = PieceSquareTable[taken][to].eg;
    if (kind == PAWN) {
      const int p = PieceIndex(PAWN, t);
      vmg += PieceSquareTable[p][a].mg - PieceSquareTable[p][to].mg;
      veg += PieceSquareTable[p][a].eg - PieceSquareTable[p][to].eg;
    }
    gain[n++] = t == 0 ? -Blend(vmg, veg, weight) : Blend(vmg, veg, weight);

    // Pieces behind the capturer on its line now reach `to`.
    if (RookRays[to] & SquareBit(a))
      attackers |= RookAttacks(to, occupied) & rooks;
    else if (BishopRays[to] & SquareBit(a))
      attackers |= BishopAttacks(to, occupied) & bishops;
    on_to = PieceCode(kind, t);
    used |= SquareBit(a);
    attackers &= ~used;
    t = 1 - t;
  } while (attackers & pos.colour_set[t]);

  if (n == 1) return gain[0];
  // Each later side may stop instead of recapturing; the first move is forced.
  for (int k = n - 2; k >= 1; --k) gain[k] = gain[k] - gain[k + 1] > 0 ? gain[k] - gain[k + 1] : 0;
  return gain[0] - gain[1];
}

Bitboard OpponentAttacks(const Position& pos) {
  const int o = 2 - pos.side;
  const Bitboard* ps = pos.piece_set;
  const Bitboard set = pos.colour_set[o];
  const Bitboard pawns = ps[PieceIndex(PAWN, o)];
  Bitboard attacks = KingAttacks[pos.king_square[o]];
  attacks |= o == 0 ? (pawns << 9) | (pawns >> 7) : (pawns << 7) | (pawns >> 9);
  for (Bitboard b = ps[PieceIndex(KNIGHT, o)]; b;) attacks |= KnightAttacks[PopLowest(b)];
  const Bitboard queens = ps[PieceIndex(QUEEN, o)];
  for (Bitboard b = ps[PieceIndex(BISHOP, o)] | queens; b;) attacks |= BishopAttacks(PopLowest(b), set);
  for (Bitboard b = ps[PieceIndex(ROOK, o)] | queens; b;) attacks |= RookAttacks(PopLowest(b), set);
  return attacks;
}

int MateOrStalemate(Position& pos) {
  const int king = pos.king_square[pos.side - 1];
  const int checker = AttackerOf(pos, king, pos.side);
  Move list[MAX_MOVES];
  const int n = checker ? GenerateEvasions(pos, list, king, checker - 64) : GenerateAllMoves(pos, list);
  for (int i = 0; i < n; ++i) {
    // Everything but a king move is legal by construction; a king move needs the piece test.
    if (MoveFrom(list[i]) != king || KingMoveIsSafe(pos, MoveTo(list[i]))) return 0;
  }
  return checker ? 2 : 1;
}
