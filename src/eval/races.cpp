// Passed-pawn races: free passers against the defending king or a lone piece, and the race verdict.
#include "eval/races.h"

#include "board/attacks.h"
#include "eval/eval_trace.h"
#include "eval/params.h"

namespace {

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;
// Pawns stand on ranks 2 to 7; only those take part (the square steps below assume it).
constexpr Bitboard PAWN_RANKS = 0x7E7E7E7E7E7E7E7EULL;

// Squares in front of s (towards colour c's promotion rank) on the file f + df, if it exists.
inline Bitboard FrontOnFile(int colour, int s, int df) {
  int f = FileOf(s) + df;
  if (f < 0 || f > 7) return 0;
  int r = RankOf(s);
  Bitboard file = 0xFFULL << (8 * f);
  Bitboard above = r == 7 ? 0 : file & ~((SquareBit(SquareAt(f, r)) << 1) - 1);
  Bitboard below = file & ((SquareBit(SquareAt(f, r))) - 1);
  return colour == 0 ? above : below;
}

struct RaceSide {
  int32_t direct;  // bonuses of this side's pawns, own view
  int best;        // shortest unstoppable race in moves, 99 for none
};

// The examination of colour us's pawns; the rules read as for White, with "forward" meaning
// towards us's promotion rank.
RaceSide ExaminePawns(const Position& pos, int us, const Bitboard pawn_attacks[2], const int32_t material_units[2],
                      EvalTrace* trace) {
  const float sign = us == 0 ? 1.0f : -1.0f;
  const EvalParams& p = Params;
  int them = 1 - us;
  int fwd = us == 0 ? 1 : -1;
  bool us_to_move = pos.side == us + 1;
  int m = us_to_move ? 0 : 1;
  int own_king = pos.king_square[us], enemy_king = pos.king_square[them];
  Bitboard occupied = Occupied(pos);
  Bitboard own_pawns = pos.piece_set[PieceIndex(PAWN, us)];
  Bitboard enemy_pawns = pos.piece_set[PieceIndex(PAWN, them)];
  Bitboard own_pieces = pos.colour_set[us];
  Bitboard enemy_pieces = pos.colour_set[them];
  Bitboard enemy_bishops = pos.piece_set[PieceIndex(BISHOP, them)];
  Bitboard enemy_knights = pos.piece_set[PieceIndex(KNIGHT, them)];
  Bitboard enemy_rooks = pos.piece_set[PieceIndex(ROOK, them)];
  Bitboard own_pawn_attacks = pawn_attacks[us];
  int32_t defender_units = material_units[them];

  RaceSide side = {0, 99};
  for (Bitboard pawns = own_pawns & PAWN_RANKS; pawns;) {
    int s = PopLowest(pawns);
    int f = FileOf(s);
    int r = us == 0 ? RankOf(s) : 7 - RankOf(s);  // rank index from us's view

    // Head start: the side to move may push first.
    int t = s, h = 0;
    if (us_to_move && !(occupied & SquareBit(s + fwd))) {
      t = s + fwd;
      h = -1;
    }
    if (enemy_pawns & (FrontOnFile(us, t, -1) | FrontOnFile(us, t, 0) | FrontOnFile(us, t, 1))) continue;
    if (own_pawns & FrontOnFile(us, s, 0)) continue;

    int n = 7 - r;
    int d = n + h;
    // With defending pieces left, only a pawn about to promote is examined.
    if (defender_units > 0 && d > 1) continue;

    int q = SquareAt(f, us == 0 ? 7 : 0);  // promotion square
    int q_behind = q - fwd;                // the square before it
    int own_dist = SquareDistance[own_king][s] - 1, enemy_dist = SquareDistance[enemy_king][s] - 1;
    int i = 4 * (own_dist < 3 ? own_dist : 3) + (enemy_dist < 3 ? enemy_dist : 3);
    const int32_t& bonus = defender_units == 0 ? p.passer_king_distance_pawn_ending[i] : p.passer_king_distance[i];
    side.direct += bonus;
    if (trace) trace->AddWord(&bonus, PART_DIRECT, sign);

    bool stopped = false, unstoppable = false;
    int length = 0;
    bool king_race = true;

    if (enemy_bishops) {
      if (d == 0) {
        stopped = (occupied & SquareBit(q)) || (BishopAttacks(q, occupied) & enemy_bishops);
      } else {
        Bitboard colour_squares = (enemy_bishops & DARK_SQUARES) ? DARK_SQUARES : LIGHT_SQUARES;
        int b = LowestSquare(enemy_bishops);
        if (!(colour_squares & SquareBit(q))) {
          // The bishop guards the square before Q along a diagonal with no piece in between,
          // from next to it or from afar.
          stopped = (LineStep[q_behind][b] == 7 || LineStep[q_behind][b] == 9) &&
                    !(Between[q_behind][b] & occupied) && !(own_pawn_attacks & SquareBit(q_behind));
        } else {
          Bitboard x = (BishopAttacks(q, occupied) & ~enemy_pieces) | SquareBit(q);
          Bitboard y = (BishopAttacks(b, occupied) & ~enemy_pieces) | SquareBit(b);
          stopped = (x & y) && !(own_pawn_attacks & SquareBit(q));
        }
      }
    }
    if (!stopped && enemy_knights) {
      if (d == 0) {
        stopped = (occupied & SquareBit(q)) || (KnightAttacks[q] & enemy_knights);
      } else {
        Bitboard a = KnightAttacks[LowestSquare(enemy_knights)];
        bool free_run = (!(a & SquareBit(q_behind)) || (own_pawn_attacks & SquareBit(q_behind))) &&
                        ((!(a & SquareBit(q)) && !(a & KnightAttacks[q] & ~enemy_pieces)) ||
                         (own_pawn_attacks & SquareBit(q)));
        stopped = !free_run;
      }
    }
    if (!stopped && enemy_rooks) {
      if (d == 0) {
        stopped = (occupied & SquareBit(q)) ||
                  (RookAttacks(q, occupied & ~SquareBit(q_behind)) & enemy_rooks);
      } else {
        // Two connected passers beat a rook: a second pawn on a neighbouring file one rank
        // behind, free to advance, with the defending king too far from both paths.
        auto escorted = [&](int base, int df) {
          int nf = f + df;
          if (nf < 0 || nf > 7) return false;
          int partner = base + 8 * df - fwd;  // neighbouring file, one rank behind
          int beside = base + 8 * df;         // the square in front of the partner
          if (!(own_pawns & SquareBit(partner)) || (occupied & SquareBit(beside))) return false;
          int far = f + 2 * df;  // two files over on the base rank
          if (far >= 0 && far <= 7 && (occupied & SquareBit(base + 16 * df))) return false;
          return SquareDistance[q_behind][enemy_king] > 2 && SquareDistance[q + 8 * df][enemy_king] > 2;
        };
        if (escorted(s, -1) || escorted(s, 1) || escorted(t, -1) || escorted(t, 1)) {
          unstoppable = true;
          length = 8 - r < side.best ? 8 - r : side.best;
          king_race = false;
        } else {
          Bitboard a = RookAttacks(LowestSquare(enemy_rooks), occupied);
          int own_to_q = SquareDistance[q][own_king], enemy_to_q = SquareDistance[q][enemy_king];
          bool q_covered = own_pawn_attacks & SquareBit(q);
          if ((a & SquareBit(q_behind)) && !(own_pawn_attacks & SquareBit(q_behind)))
            stopped = true;
          else if ((a & SquareBit(q)) && !q_covered && (own_to_q > 1 || (own_to_q == 1 && enemy_to_q < 3)))
            stopped = true;
          else if ((a & RookAttacks(q, occupied) & ~enemy_pieces) && !q_covered &&
                   (own_to_q > 1 || (own_to_q == 1 && enemy_to_q == 1)))
            stopped = true;
        }
      }
    }

    if (!stopped && king_race) {
      int n2 = n + static_cast<int>(PopCount(own_pieces & FrontOnFile(us, s, 0)));
      int enemy_to_q = SquareDistance[q][enemy_king];
      int own_to_q = SquareDistance[own_king][q];
      int enemy_back_rank = us == 0 ? 7 : 0;
      if (m + n2 < enemy_to_q) {
        unstoppable = true;
      } else if (RankOf(enemy_king) == enemy_back_rank && enemy_to_q == m + n2) {
        // The square on the rank before promotion next to the pawn's file, on the king's
        // side: a piece there blocks the king's way to the pawn.
        int side_file = FileOf(enemy_king) < f ? f - 1 : f + 1;
        if (side_file >= 0 && side_file <= 7 && (occupied & SquareBit(SquareAt(side_file, RankOf(q_behind)))))
          unstoppable = true;
      }
      if (!unstoppable) {
        if (own_to_q == 1 && SquareDistance[own_king][s] == 1 && (FileOf(own_king) != f || (f != 0 && f != 7)))
          unstoppable = true;  // the king escorts the pawn
        else if (enemy_to_q <= own_to_q + m)
          stopped = true;
        else if (SquareDistance[own_king][s] + m < SquareDistance[enemy_king][s])
          unstoppable = true;
      }
      if (unstoppable) length = n2;
    }

    if (unstoppable) {
      side.direct -= bonus;
      if (trace) trace->AddWord(&bonus, PART_DIRECT, -sign);
      if (length < side.best) side.best = length;
    }
  }
  return side;
}

}  // namespace

int32_t PassedPawnRaces(const Position& pos, const Bitboard pawn_attacks[2], const int32_t material_units[2],
                        EvalTrace* trace) {
  int32_t direct = 0;
  int best[2] = {99, 99};
  for (int us = 0; us < 2; ++us) {
    int them = 1 - us;
    if (material_units[them] >= 6 || !pos.piece_set[PieceIndex(PAWN, us)]) continue;
    RaceSide side = ExaminePawns(pos, us, pawn_attacks, material_units, trace);
    direct += us == 0 ? side.direct : -side.direct;
    best[us] = side.best;
  }

  // Race verdict in plies: the side to move gains one.
  if (best[0] + best[1] < 198) {
    int w2 = 2 * best[0] - (pos.side == WHITE ? 1 : 0);
    int b2 = 2 * best[1] - (pos.side == BLACK ? 1 : 0);
    int verdict = w2 < b2 - 1 ? 1 : b2 < w2 - 1 ? -1 : 0;
    direct += verdict * Params.unstoppable_passer;
    if (trace && verdict) trace->AddWord(&Params.unstoppable_passer, PART_DIRECT, static_cast<float>(verdict));
  }
  return direct;
}
