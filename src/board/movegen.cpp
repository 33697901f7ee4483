// Move generators: legal captures with the pin scan, legal quiet moves with castling, check evasions, quiescence captures.
#include "board/movegen.h"

#include <initializer_list>

#include "board/attacks.h"
#include "board/makemove.h"

namespace {

constexpr Bitboard RANK_1 = 0x0101010101010101ULL;
constexpr Bitboard RANK_2 = RANK_1 << 1;
constexpr Bitboard RANK_7 = RANK_1 << 6;

constexpr Bitboard LAST_RANKS = RANK_1 | (RANK_1 << 7);

// Appends from -> t for every t in targets, lowest first.
inline Move* EmitFrom(Move* list, int from, Bitboard targets) {
  while (targets) *list++ = ToMove(from, PopLowest(targets));
  return list;
}

// Appends to - delta -> to for every to in to_set: the moves of a whole pawn set shifted by delta.
inline Move* EmitShifted(Move* list, Bitboard to_set, int delta) {
  while (to_set) {
    const int to = PopLowest(to_set);
    *list++ = ToMove(to - delta, to);
  }
  return list;
}

// The same emitters counting instead of writing, for leaf counts: a pawn move onto the last
// rank counts once per promotion piece.
struct MoveCount {
  int n;
};
inline MoveCount EmitFrom(MoveCount count, int, Bitboard targets) {
  count.n += static_cast<int>(PopCount(targets));
  return count;
}
inline MoveCount EmitShifted(MoveCount count, Bitboard to_set, int) {
  count.n += static_cast<int>(PopCount(to_set) + 3 * PopCount(to_set & LAST_RANKS));
  return count;
}

// Squares attacked by the pawns of colour index `colour`.
inline Bitboard PawnAttackSet(Bitboard pawns, int colour) {
  return colour == 0 ? (pawns << 9) | (pawns >> 7) : (pawns << 7) | (pawns >> 9);
}

// The squares a piece on `square` may move to along its pin line: everything if it is not pinned.
inline Bitboard PinRestriction(Bitboard pinned, int square, int king) {
  return (pinned & SquareBit(square)) ? LineMask[LineIndexOfStep[LineStep[square][king]]][square] : ~0ULL;
}

// Queens, rooks, bishops (each kept on its pin line) and unpinned knights onto targets.
template <typename Out>
inline Out EmitPieceMoves(const Position& pos, Out list, int us, Bitboard occupied, Bitboard targets, Bitboard pinned,
                          int king) {
  const Bitboard* ps = pos.piece_set;
  for (Bitboard b = ps[PieceIndex(QUEEN, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, QueenAttacks(s, occupied) & targets & PinRestriction(pinned, s, king));
  }
  for (Bitboard b = ps[PieceIndex(ROOK, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, RookAttacks(s, occupied) & targets & PinRestriction(pinned, s, king));
  }
  for (Bitboard b = ps[PieceIndex(BISHOP, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, BishopAttacks(s, occupied) & targets & PinRestriction(pinned, s, king));
  }
  for (Bitboard b = ps[PieceIndex(KNIGHT, us)] & ~pinned; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, KnightAttacks[s] & targets);
  }
  return list;
}

// Pinned pawns that can still move, split by the direction of their pin: along the file
// (may push), or along a step-9 or step-7 diagonal (may capture in that direction only).
// A pawn pinned along a rank cannot move at all.
struct PinnedPawns {
  Bitboard file = 0, diagonal9 = 0, diagonal7 = 0;
};

inline PinnedPawns SplitPinnedPawns(Bitboard pinned_pawns, int king) {
  PinnedPawns p;
  while (pinned_pawns) {
    const int s = PopLowest(pinned_pawns);
    switch (LineStep[s][king]) {
      case 1: p.file |= SquareBit(s); break;
      case 9: p.diagonal9 |= SquareBit(s); break;
      case 7: p.diagonal7 |= SquareBit(s); break;
      default: break;
    }
  }
  return p;
}

// Pawn pushes onto the last rank, then captures in the two directions, in the fixed order:
// White +9 then -7, Black +7 then -9.
template <typename Out>
inline Out EmitPawnCaptures(Out list, int us, Bitboard push_pawns, Bitboard pawns9, Bitboard pawns7,
                              Bitboard empty, Bitboard enemy) {
  if (us == 0) {
    list = EmitShifted(list, ((push_pawns & RANK_7) << 1) & empty, 1);
    list = EmitShifted(list, (pawns9 << 9) & enemy, 9);
    list = EmitShifted(list, (pawns7 >> 7) & enemy, -7);
  } else {
    list = EmitShifted(list, ((push_pawns & RANK_2) >> 1) & empty, -1);
    list = EmitShifted(list, (pawns7 << 7) & enemy, 7);
    list = EmitShifted(list, (pawns9 >> 9) & enemy, -9);
  }
  return list;
}

// Double pushes, then single pushes that stop short of the last rank.
template <typename Out>
inline Out EmitPawnPushes(Out list, int us, Bitboard pawns, Bitboard empty) {
  if (us == 0) {
    list = EmitShifted(list, ((((pawns & RANK_2) << 1) & empty) << 1) & empty, 2);
    list = EmitShifted(list, ((pawns & ~RANK_7) << 1) & empty, 1);
  } else {
    list = EmitShifted(list, ((((pawns & RANK_7) >> 1) & empty) >> 1) & empty, -2);
    list = EmitShifted(list, ((pawns & ~RANK_2) >> 1) & empty, -1);
  }
  return list;
}

// King steps: the generator leaves out squares next to the enemy king and squares attacked by
// enemy pawns; knights and sliders are left to the caller's test.
inline Bitboard KingTargets(const Position& pos, int us, int king) {
  const int them = 1 - us;
  return KingAttacks[king] & ~PawnAttackSet(pos.piece_set[PieceIndex(PAWN, them)], them) &
         ~KingAttacks[pos.king_square[them]];
}

// Keeps the moves of list[0..n) that do not uncover an attack on the own king.
inline int KeepUnpinned(const Position& pos, Move* list, int n) {
  const int enemy_side = 3 - pos.side;
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (!DiscoversCheck(pos, MoveFrom(list[i]), MoveTo(list[i]), enemy_side)) list[kept++] = list[i];
  return kept;
}

// Pin scan: enemy sliders that would attack the king if own pieces were transparent; one own
// piece alone between them is pinned.
inline Bitboard PinnedPieces(const Position& pos, int us, int king) {
  const int them = 1 - us;
  const Bitboard* ps = pos.piece_set;
  const Bitboard own = pos.colour_set[us], enemy = pos.colour_set[them];
  const Bitboard enemy_queens = ps[PieceIndex(QUEEN, them)];
  Bitboard pinners = (RookAttacks(king, enemy) & (ps[PieceIndex(ROOK, them)] | enemy_queens)) |
                     (BishopAttacks(king, enemy) & (ps[PieceIndex(BISHOP, them)] | enemy_queens));
  Bitboard pinned = 0;
  while (pinners) {
    const Bitboard b = Between[king][PopLowest(pinners)] & own;
    if (b && !MoreThanOne(b)) pinned |= b;
  }
  return pinned;
}

}  // namespace

int EmitQueenMoves(Move* list, int square, Bitboard occupied, Bitboard targets) {
  return static_cast<int>(EmitFrom(list, square, QueenAttacks(square, occupied) & targets) - list);
}

int GenerateEnPassant(Position& pos, Move* list, int side) {
  const int e = pos.ep_square;
  const int us = side - 1, them = 1 - us;
  const uint8_t own_pawn = PieceCode(PAWN, us);
  int candidates[2], count = 0;
  if (us == 0) {
    if (e > 8 && pos.board[e - 9] == own_pawn) candidates[count++] = e - 9;
    if (e <= 55 && pos.board[e + 7] == own_pawn) candidates[count++] = e + 7;
  } else {
    if (e > 6 && pos.board[e - 7] == own_pawn) candidates[count++] = e - 7;
    if (e <= 55 && pos.board[e + 9] == own_pawn) candidates[count++] = e + 9;
  }
  const int captured = us == 0 ? e - 1 : e + 1;
  const int king = pos.king_square[us];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    // Play the capture on the bitboards, ask whether the own king is attacked, take it back.
    const Bitboard moved = SquareBit(candidates[i]) | SquareBit(e);
    pos.colour_set[us] ^= moved;
    pos.piece_set[PieceIndex(PAWN, us)] ^= moved;
    pos.colour_set[them] ^= SquareBit(captured);
    pos.piece_set[PieceIndex(PAWN, them)] ^= SquareBit(captured);
    const int attacked = AttackerOf(pos, king, side);
    pos.colour_set[us] ^= moved;
    pos.piece_set[PieceIndex(PAWN, us)] ^= moved;
    pos.colour_set[them] ^= SquareBit(captured);
    pos.piece_set[PieceIndex(PAWN, them)] ^= SquareBit(captured);
    if (!attacked) list[n++] = ToMove(candidates[i], e);
  }
  return n;
}

int GenerateCaptures(Position& pos, Move* list, Bitboard& pinned) {
  Move* const start = list;
  const int us = pos.side - 1, them = 1 - us;
  const Bitboard* ps = pos.piece_set;
  const Bitboard own = pos.colour_set[us], enemy = pos.colour_set[them];
  const Bitboard occupied = own | enemy;
  const int king = pos.king_square[us];

  pinned = PinnedPieces(pos, us, king);

  if (pos.ep_square != NO_SQUARE) list += GenerateEnPassant(pos, list, pos.side);

  list = EmitPieceMoves(pos, list, us, occupied, enemy, pinned, king);

  const Bitboard pawns = ps[PieceIndex(PAWN, us)];
  const Bitboard free_pawns = pawns & ~pinned;
  list = EmitPawnCaptures(list, us, free_pawns, free_pawns, free_pawns, ~occupied, enemy);
  if (pawns & pinned) {
    const PinnedPawns p = SplitPinnedPawns(pawns & pinned, king);
    list = EmitPawnCaptures(list, us, p.file, p.diagonal9, p.diagonal7, ~occupied, enemy);
  }

  list = EmitFrom(list, king, KingTargets(pos, us, king) & enemy);
  return static_cast<int>(list - start);
}

int GenerateQuiets(Position& pos, Move* list, Bitboard pinned) {
  Move* const start = list;
  const int us = pos.side - 1;
  const Bitboard* ps = pos.piece_set;
  const Bitboard occupied = pos.colour_set[0] | pos.colour_set[1];
  const Bitboard empty = ~occupied;
  const int king = pos.king_square[us];

  list = EmitPieceMoves(pos, list, us, occupied, empty, pinned, king);

  const Bitboard pawns = ps[PieceIndex(PAWN, us)];
  list = EmitPawnPushes(list, us, pawns & ~pinned, empty);
  if (pawns & pinned) list = EmitPawnPushes(list, us, SplitPinnedPawns(pawns & pinned, king).file, empty);

  list += GenerateKingQuiets(pos, list, pos.side, king);
  return static_cast<int>(list - start);
}

int GenerateKingQuiets(Position& pos, Move* list, int side, int king_square) {
  Move* const start = list;
  const int us = side - 1;
  const Bitboard occupied = pos.colour_set[0] | pos.colour_set[1];
  list = EmitFrom(list, king_square, KingTargets(pos, us, king_square) & ~occupied);

  // Castling, a-side first: the squares that king and rook pass or land on are empty apart
  // from those two pieces, and no square of the king's path (start to landing square, both
  // included) is attacked or next to the enemy king. The rook is lifted during the test: on its
  // start square it may shield the king's landing square from a rook or queen behind it.
  const int32_t rights = pos.castling & (us ? BLACK_RIGHTS : WHITE_RIGHTS);
  if (rights) {
    const int enemy_king = pos.king_square[1 - us];
    const int rank = RankOf(king_square);
    for (const bool a_side : {true, false}) {
      const int right = CastleRightIndex(us, a_side);
      if (!(rights & (1 << right))) continue;
      const int rook = pos.castle_rook[right];
      const int king_to = SquareAt(a_side ? 2 : 6, rank), rook_to = SquareAt(a_side ? 3 : 5, rank);
      const Bitboard movers = SquareBit(king_square) | SquareBit(rook);
      const Bitboard path = Between[king_square][king_to] | SquareBit(king_to);
      if (occupied & (path | Between[rook][rook_to] | SquareBit(rook_to)) & ~movers) continue;
      bool safe = true;
      pos.colour_set[us] ^= SquareBit(rook);
      for (Bitboard b = path | SquareBit(king_square); b && safe;) {
        const int s = PopLowest(b);
        safe = !AttackerOf(pos, s, side) && SquareDistance[enemy_king][s] > 1;
      }
      pos.colour_set[us] ^= SquareBit(rook);
      if (!safe) continue;
      // The king's two-square step from the e-file with a corner rook, else king takes rook.
      const bool usual = FileOf(king_square) == 4 && FileOf(rook) == (a_side ? 0 : 7);
      *list++ = ToMove(king_square, usual ? king_to : rook);
    }
  }
  return static_cast<int>(list - start);
}

int GenerateAllMoves(Position& pos, Move* list) {
  Bitboard pinned;
  const int n = GenerateCaptures(pos, list, pinned);
  return n + GenerateQuiets(pos, list + n, pinned);
}

int GenerateMovesTo(Position& pos, Move* list, int square, int capture) {
  Move* const start = list;
  const int us = pos.side - 1;
  const Bitboard* ps = pos.piece_set;
  const int t = square;

  // Pawns: captures onto t, or the push (single or double) that reaches it.
  if (us == 0) {
    const uint8_t pawn = PieceCode(PAWN, 0);
    if (capture) {
      if (t > 8 && pos.board[t - 9] == pawn) *list++ = ToMove(t - 9, t);
      if (t <= 56 && pos.board[t + 7] == pawn) *list++ = ToMove(t + 7, t);
    } else if (RankOf(t) == 3 && !pos.board[t - 1] && pos.board[t - 2] == pawn) {
      *list++ = ToMove(t - 2, t);
    } else if (RankOf(t) >= 2 && pos.board[t - 1] == pawn) {
      *list++ = ToMove(t - 1, t);
    }
  } else {
    const uint8_t pawn = PieceCode(PAWN, 1);
    if (capture) {
      if (t > 6 && pos.board[t - 7] == pawn) *list++ = ToMove(t - 7, t);
      if (t <= 54 && pos.board[t + 9] == pawn) *list++ = ToMove(t + 9, t);
    } else if (RankOf(t) == 4 && !pos.board[t + 1] && pos.board[t + 2] == pawn) {
      *list++ = ToMove(t + 2, t);
    } else if (RankOf(t) <= 5 && pos.board[t + 1] == pawn) {
      *list++ = ToMove(t + 1, t);
    }
  }

  for (Bitboard b = ps[PieceIndex(KNIGHT, us)] & KnightAttacks[t]; b;) *list++ = ToMove(PopLowest(b), t);

  const Bitboard occupied = pos.colour_set[0] | pos.colour_set[1];
  const Bitboard queens = ps[PieceIndex(QUEEN, us)];
  Bitboard sliders = ((ps[PieceIndex(BISHOP, us)] | queens) & BishopAttacks(t, occupied)) |
                     ((ps[PieceIndex(ROOK, us)] | queens) & RookAttacks(t, occupied));
  while (sliders) *list++ = ToMove(PopLowest(sliders), t);
  return static_cast<int>(list - start);
}

int GenerateEvasions(Position& pos, Move* list, int king_square, int checker_square) {
  Move* const start = list;
  const int us = pos.side - 1;
  const int k = king_square, c = checker_square;
  const uint8_t checker = pos.board[c];
  const int checker_index = PieceIndexOf(checker);

  // Double check: another attacker remains with the checker lifted from its piece set (it
  // still blocks lines, so a slider behind it does not count).
  pos.piece_set[checker_index] ^= SquareBit(c);
  const bool double_check = AttackerOf(pos, k, pos.side) != 0;
  pos.piece_set[checker_index] ^= SquareBit(c);

  // Captures of the checker by pieces that are free to leave their square; en passant.
  if (!double_check) {
    list += KeepUnpinned(pos, list, GenerateMovesTo(pos, list, c, 1));
    if (pos.ep_square != NO_SQUARE) list += GenerateEnPassant(pos, list, pos.side);
  }

  // King steps; the square behind the king on the checking line is attacked too.
  Bitboard away = 0;
  switch (PieceKind(checker)) {
    case KNIGHT: away = KnightAttacks[c]; break;
    case BISHOP: away = BishopRays[c]; break;
    case ROOK: away = RookRays[c]; break;
    case QUEEN: away = (LineStep[c][k] == 1 || LineStep[c][k] == 8) ? RookRays[c] : BishopRays[c]; break;
    default: break;
  }
  list = EmitFrom(list, k, KingTargets(pos, us, k) & ~pos.colour_set[us] & ~away);

  // Interpositions on the squares between a distant slider and the king.
  const int kind = PieceKind(checker);
  if (!double_check && kind >= BISHOP && kind <= QUEEN && SquareDistance[k][c] > 1) {
    const int step = (k - c) / SquareDistance[k][c];
    for (int s = c + step; s != k; s += step) list += KeepUnpinned(pos, list, GenerateMovesTo(pos, list, s, 0));
  }
  return static_cast<int>(list - start);
}

int GenerateQuiescenceMoves(Position& pos, Move* list) {
  Move* const start = list;
  const int us = pos.side - 1, them = 1 - us;
  const Bitboard* ps = pos.piece_set;
  const Bitboard enemy = pos.colour_set[them];
  const Bitboard occupied = pos.colour_set[us] | enemy;
  const int king = pos.king_square[us];

  const Bitboard pawns = ps[PieceIndex(PAWN, us)];
  list = EmitPawnCaptures(list, us, pawns, pawns, pawns, ~occupied, enemy);
  for (Bitboard b = ps[PieceIndex(ROOK, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, RookAttacks(s, occupied) & enemy);
  }
  for (Bitboard b = ps[PieceIndex(BISHOP, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, BishopAttacks(s, occupied) & enemy);
  }
  for (Bitboard b = ps[PieceIndex(KNIGHT, us)]; b;) {
    const int s = PopLowest(b);
    list = EmitFrom(list, s, KnightAttacks[s] & enemy);
  }
  list = EmitFrom(list, king, KingTargets(pos, us, king) & enemy);
  if (pos.ep_square != NO_SQUARE) list += GenerateEnPassant(pos, list, pos.side);
  for (Bitboard b = ps[PieceIndex(QUEEN, us)]; b;) list += EmitQueenMoves(list, PopLowest(b), occupied, enemy);
  return static_cast<int>(list - start);
}

int GenerateLegalMoves(Position& pos, Move* list) {
  const int king = pos.king_square[pos.side - 1];
  const int checker = AttackerOf(pos, king, pos.side);
  const int n = checker ? GenerateEvasions(pos, list, king, checker - 64) : GenerateAllMoves(pos, list);
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (MoveFrom(list[i]) != king || KingMoveIsSafe(pos, MoveTo(list[i]))) list[kept++] = list[i];
  return kept;
}

int CountLegalMoves(Position& pos) {
  const int us = pos.side - 1;
  const int king = pos.king_square[us];
  const int checker = AttackerOf(pos, king, pos.side);
  Move list[MAX_MOVES];
  if (checker) {
    // Evasions are few: generate them and count.
    const int n = GenerateEvasions(pos, list, king, checker - 64);
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const int from = MoveFrom(list[i]), to = MoveTo(list[i]);
      if (from == king && !KingMoveIsSafe(pos, to)) continue;
      count += PieceKind(pos.board[from]) == PAWN && (LAST_RANKS & SquareBit(to)) ? 4 : 1;
    }
    return count;
  }

  const Bitboard* ps = pos.piece_set;
  const Bitboard own = pos.colour_set[us], enemy = pos.colour_set[1 - us];
  const Bitboard occupied = own | enemy;
  const Bitboard pinned = PinnedPieces(pos, us, king);
  MoveCount count{0};
  if (pos.ep_square != NO_SQUARE) count.n += GenerateEnPassant(pos, list, pos.side);
  count = EmitPieceMoves(pos, count, us, occupied, ~own, pinned, king);

  const Bitboard pawns = ps[PieceIndex(PAWN, us)];
  const Bitboard free_pawns = pawns & ~pinned;
  count = EmitPawnCaptures(count, us, free_pawns, free_pawns, free_pawns, ~occupied, enemy);
  count = EmitPawnPushes(count, us, free_pawns, ~occupied);
  if (pawns & pinned) {
    const PinnedPawns p = SplitPinnedPawns(pawns & pinned, king);
    count = EmitPawnCaptures(count, us, p.file, p.diagonal9, p.diagonal7, ~occupied, enemy);
    count = EmitPawnPushes(count, us, p.file, ~occupied);
  }

  // King steps and castling, each finished with the test against knights and sliders.
  const int n = GenerateKingQuiets(pos, list, pos.side, king);
  for (int i = 0; i < n; ++i) count.n += KingMoveIsSafe(pos, MoveTo(list[i]));
  for (Bitboard t = KingTargets(pos, us, king) & enemy; t;) count.n += KingMoveIsSafe(pos, PopLowest(t));
  return count.n;
}
