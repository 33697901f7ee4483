// Pawn structure: per-pawn terms and pawn pairs, cached by pawn key.
#include "eval/pawns.h"

#include <cstring>

#include "eval/eval_trace.h"
#include "eval/params.h"
#include "platform/shared_slots.h"

namespace {

// Square masks for a pawn on s from White's view (Black's pawns are rank-mirrored first).
struct PawnMasks {
  Bitboard file_front[64];        // file f, ranks above r
  Bitboard adjacent_front[64];    // files f - 1 and f + 1, ranks above r
  Bitboard adjacent_files[64];    // files f - 1 and f + 1, every rank
  Bitboard adjacent_from_behind[64];  // files f - 1 and f + 1, ranks r - 1 and above
  Bitboard adjacent_up_to[64];    // files f - 1 and f + 1, ranks 0..r
  Bitboard behind_diagonal[64];   // (f - 1, r - 1) and (f + 1, r - 1): the pawn's defenders
  Bitboard front_diagonal[64];    // (f - 1, r + 1) and (f + 1, r + 1)
  Bitboard beside[64];            // (f - 1, r) and (f + 1, r)
  Bitboard two_ahead_diagonal[64];  // (f - 1, r + 2) and (f + 1, r + 2): attackers of the square in front
};

constexpr Bitboard AdjacentCells(int file, int rank_low, int rank_high) {
  Bitboard b = 0;
  for (int f = file - 1; f <= file + 1; f += 2)
    for (int r = rank_low; r <= rank_high; ++r)
      if (f >= 0 && f < 8 && r >= 0 && r < 8) b |= SquareBit(SquareAt(f, r));
  return b;
}

constexpr PawnMasks MakePawnMasks() {
  PawnMasks m{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOf(s), r = RankOf(s);
    for (int rr = r + 1; rr < 8; ++rr) m.file_front[s] |= SquareBit(SquareAt(f, rr));
    m.adjacent_front[s] = AdjacentCells(f, r + 1, 7);
    m.adjacent_files[s] = AdjacentCells(f, 0, 7);
    m.adjacent_from_behind[s] = AdjacentCells(f, r - 1, 7);
    m.adjacent_up_to[s] = AdjacentCells(f, 0, r);
    m.behind_diagonal[s] = AdjacentCells(f, r - 1, r - 1);
    m.front_diagonal[s] = AdjacentCells(f, r + 1, r + 1);
    m.beside[s] = AdjacentCells(f, r, r);
    m.two_ahead_diagonal[s] = AdjacentCells(f, r + 2, r + 2);
  }
  return m;
}

constexpr PawnMasks Masks = MakePawnMasks();

// Shape code by 3 * (enemy pawns attacking the pawn) + (own pawns it defends).
constexpr int ShapeCode[9] = {0, 1, 2, 3, 4, 0, 5, 0, 0};

// A pawn stands on ranks 2 to 7 of its own view; the masks and tables assume it.
constexpr Bitboard PAWN_RANKS = 0x7E7E7E7E7E7E7E7EULL;

// Every per-pawn term of one side, both sets seen from that side (own pawns move up).
// With a trace, every weight read is booked with the sign of that side's view.
ScorePair PawnTerms(Bitboard own, Bitboard enemy, EvalTrace* trace, int sign) {
  const EvalParams& p = Params;
  Bitboard all = own | enemy;
  ScorePair sum = {0, 0};
  // Adds a term (count -1 for a penalty) to the sum, booking the read to the trace.
  auto add = [&](const ScorePair& pair, int count) {
    sum.mg += count * pair.mg;
    sum.eg += count * pair.eg;
    if (!trace) return;
    trace->AddWord(&pair.mg, PART_MG, static_cast<float>(sign * count));
    trace->AddWord(&pair.eg, PART_EG, static_cast<float>(sign * count));
  };
  for (Bitboard b = own & PAWN_RANKS; b;) {
    int s = PopLowest(b);
    int r = RankOf(s);
    if (!(own & Masks.adjacent_files[s])) add(p.isolated_pawn, -1);
    int defenders = static_cast<int>(PopCount(own & Masks.behind_diagonal[s]));

    if (!(all & Masks.file_front[s])) {
      if (!(enemy & Masks.adjacent_front[s])) {
        add(p.passed_pawn[r], 1);
        if (defenders > 0) add(p.protected_passer, 1);
      } else {
        uint32_t sentries = PopCount(enemy & Masks.adjacent_front[s]);
        uint32_t helpers = PopCount(own & Masks.adjacent_from_behind[s]);
        if (sentries <= helpers) add(p.candidate_passer[r], 1);
      }
    }

    int advance = 0;
    if (!(all & SquareBit(s + 1))) {
      Bitboard attackers = enemy & Masks.two_ahead_diagonal[s];
      if (attackers && !(own & Masks.adjacent_up_to[s])) add(p.backward_pawn, -1);
      advance = PopCount(attackers) <= PopCount(own & Masks.beside[s]) ? 1 : 0;
    }

    int a = static_cast<int>(PopCount(enemy & Masks.front_diagonal[s]));
    int d = static_cast<int>(PopCount(own & Masks.front_diagonal[s]));
    int index = (ShapeCode[3 * a + d] + 6 * defenders) * 2 + advance;
    add(p.pawn_shape[index], 1);
  }
  return sum;
}

int32_t ClampToInt16(int32_t v) { return v < -32767 ? -32767 : v > 32767 ? 32767 : v; }

}  // namespace

// Every unordered pair of own pawns through the pair table. Iterating the set itself keeps
// any number of pawns (a set-up position may hold more than eight) within bounds.
PawnScore PawnPairTerms(Bitboard own, EvalTrace* trace, int sign) {
  const int16_t* table = Params.pawn_pair;
  PawnScore sum = {0, 0};
  own &= PAWN_RANKS;
  while (own) {
    int s = PopLowest(own);
    for (Bitboard rest = own; rest;) {
      int code = PawnPairCode(s, PopLowest(rest));
      sum.mg += table[2 * code];
      sum.eg += table[2 * code + 1];
      if (trace) trace->AddCell(PAWN_PAIR_OFFSET + 2 * code, sign);
    }
  }
  return sum;
}

namespace {

// The whole pawn term, stored in the slot; clamped to 16 bits so that a hit returns what the
// miss returned.
PawnScore ComputePawns(const Position& pos, uint64_t& slot, uint32_t check, EvalTrace* trace) {
  Bitboard white = pos.piece_set[WHITE_PAWN];
  Bitboard black = MirrorRanks(pos.piece_set[BLACK_PAWN]);
  Bitboard white_seen_by_black = MirrorRanks(white);
  ScorePair w = PawnTerms(white, pos.piece_set[BLACK_PAWN], trace, 1);
  ScorePair b = PawnTerms(black, white_seen_by_black, trace, -1);
  PawnScore wp = PawnPairTerms(white, trace, 1);
  PawnScore bp = PawnPairTerms(black, trace, -1);

  int32_t full_mg = w.mg - b.mg + wp.mg - bp.mg, full_eg = w.eg - b.eg + wp.eg - bp.eg;
  int32_t mg = ClampToInt16(full_mg);
  int32_t eg = ClampToInt16(full_eg);
  if (trace && (mg != full_mg || eg != full_eg)) trace->pawns_clamped = true;
  StoreSlot(slot, check | (static_cast<uint64_t>(static_cast<uint16_t>(mg)) << 32) |
                      (static_cast<uint64_t>(static_cast<uint16_t>(eg)) << 48));
  return {mg, eg};
}

}  // namespace

void PawnHashClear() { std::memset(PawnHashTable, 0, PAWN_HASH_ENTRIES * sizeof(uint64_t)); }

PawnScore EvaluatePawns(const Position& pos) {
  uint64_t& slot = *PawnHashSlot(pos.pawn_key);
  uint32_t check = static_cast<uint32_t>(pos.pawn_key >> 32);
  uint64_t entry = LoadSlot(slot);
  if (static_cast<uint32_t>(entry) == check)
    return {static_cast<int16_t>(entry >> 32), static_cast<int16_t>(entry >> 48)};
  return ComputePawns(pos, slot, check, nullptr);
}

PawnScore EvaluatePawnsTraced(const Position& pos, EvalTrace& trace) {
  return ComputePawns(pos, *PawnHashSlot(pos.pawn_key), static_cast<uint32_t>(pos.pawn_key >> 32), &trace);
}
