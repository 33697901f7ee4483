// The static evaluation: a single pass over the pieces with its cache.
#include "eval/evaluate.h"

#include <cstring>

#include "board/attacks.h"
#include "eval/eval_trace.h"
#include "eval/kingsafety.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "eval/races.h"
#include "eval/taper.h"
#include "platform/hints.h"
#include "platform/shared_slots.h"

namespace {

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;
// Outpost zones by colour: wide (b4-b6, c3-f6, g4-g6 from White's view) and inner (c4-f6).
constexpr Bitboard OUTPOST_WIDE[2] = {0x00383C3C3C3C3800ULL, 0x001C3C3C3C3C1C00ULL};
constexpr Bitboard OUTPOST_INNER[2] = {0x0000383838380000ULL, 0x00001C1C1C1C0000ULL};
// The outpost tables' b4 and b5 entries double as the pawn-in-front bonuses.
constexpr int ENEMY_PAWN_IN_FRONT = 11;
constexpr int OWN_PAWN_IN_FRONT = 12;

// The running sums of one evaluation, from White's view; with Tracing every addition is also
// booked to its term group.
template <bool Tracing>
struct Sums {
  int32_t mg = 0, eg = 0, direct = 0;
  EvalTrace* trace;

  void Add(EvalTerm term, int32_t add_mg, int32_t add_eg, int32_t add_direct = 0) {
    mg += add_mg;
    eg += add_eg;
    direct += add_direct;
    if constexpr (Tracing) {
      trace->terms[term].mg += add_mg;
      trace->terms[term].eg += add_eg;
      trace->terms[term].direct += add_direct;
    }
  }
};

// A piece that takes part in the piece-pawn terms, with the transform that normalises it and
// the tables it reads for White's and for Black's pawns.
struct PiecePawnRef {
  int transform;
  int square;  // normalised, 0..31
  int table_for_white_pawns;
  int table_for_black_pawns;
  int sign;  // +1 White's piece, -1 Black's
};

// Appends a piece of colour c on s with its own-pawn and enemy-pawn tables.
inline void AddPiecePawnRef(PiecePawnRef* refs, int& count, int colour, int s, int own_table, int enemy_table) {
  int k = NormalisingTransform(colour, s);
  refs[count++] = {k, SquareTransform[s][k], colour == 0 ? own_table : enemy_table,
                   colour == 0 ? enemy_table : own_table, colour == 0 ? 1 : -1};
}

// Sum of one piece's piece-pawn entries over one colour's pawns, kept per thread. code is the
// word offset of the piece's column in the vector (its table and square) shifted left by 2, plus
// the transform that normalises the pawns; epoch is eval_params_epoch when the sum was made. A
// zeroed entry stands for no pawns, whose sum is 0 with any tables.
struct PiecePawnSum {
  Bitboard pawns;
  uint32_t code;
  uint32_t epoch;
  int32_t mg, eg;
};
constexpr int PIECE_PAWN_SUM_BITS = 12;
thread_local PiecePawnSum PiecePawnSums[1 << PIECE_PAWN_SUM_BITS];

inline uint32_t PiecePawnSumIndex(Bitboard pawns, uint32_t code) {
  return static_cast<uint32_t>(((pawns ^ (code * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL) >>
                               (64 - PIECE_PAWN_SUM_BITS));
}

// Lowest two squares of a set; 64 marks an absent piece.
inline void FirstTwo(Bitboard b, int out[2]) {
  out[0] = b ? PopLowest(b) : NO_SQUARE;
  out[1] = b ? LowestSquare(b) : NO_SQUARE;
}

// Books the material table's entry at index to its three weights.
void TraceMaterial(int index, EvalTrace& trace) {
  MaterialTerms t = MaterialTermsAt(index);
  const EvalParams& p = Params;
  int raw = p.bishop_pair * t.bishop_pairs - p.no_pawns_penalty * t.no_pawns -
            p.weak_material_penalty * t.weak_material;
  if (raw < -127 || raw > 127) trace.material_clamped = true;
  trace.AddWord(&p.bishop_pair, PART_DIRECT, static_cast<float>(t.bishop_pairs));
  trace.AddWord(&p.no_pawns_penalty, PART_DIRECT, static_cast<float>(-t.no_pawns));
  trace.AddWord(&p.weak_material_penalty, PART_DIRECT, static_cast<float>(-t.weak_material));
}

// Books every piece's piece-square cells, as the incremental sums hold them: a White piece on s
// reads cell (rank, file) of s, a Black one the cell of s mirrored by rank, negated. The pawns'
// middle-game cells follow the wing of the king whose half of the board they stand on.
void TracePieceSquares(const Position& pos, EvalTrace& trace) {
  const bool king_side[2] = {pos.king_square[0] >= 32, pos.king_square[1] >= 32};
  for (int kind = PAWN; kind <= KING; ++kind)
    for (int c = 0; c < 2; ++c)
      for (Bitboard b = pos.piece_set[PieceIndex(kind, c)]; b;) {
        int s = PopLowest(b);
        int own = c == 0 ? s : s ^ 7;
        int sign = c == 0 ? 1 : -1;
        int mg_square = own;
        if (kind == PAWN && king_side[RankOf(s) < 4 ? 0 : 1]) mg_square = (s ^ 56) ^ (c == 0 ? 0 : 7);
        const auto& cells = Params.pst_params[kind - 1];
        trace.AddWord(&cells[0][RankOf(mg_square) * 8 + FileOf(mg_square)], PART_MG, static_cast<float>(sign));
        trace.AddWord(&cells[1][RankOf(own) * 8 + FileOf(own)], PART_EG, static_cast<float>(sign));
      }
}

template <bool Queens, bool Tracing>
int32_t EvaluateImpl(const Position& pos, EvalTrace* trace) {
  // Cache: a hit ends the evaluation; on a miss the pawn-hash slot is fetched while the
  // piece loops run.
  uint64_t& cache_slot = EvalCache[pos.key & (EVAL_CACHE_ENTRIES - 1)];
  const uint32_t check = static_cast<uint32_t>(pos.key >> 32);
  if constexpr (!Tracing) {
    uint64_t entry = LoadSlot(cache_slot);
    if (static_cast<uint32_t>(entry) == check) return static_cast<int32_t>(entry >> 32);
  }
  Prefetch(PawnHashSlot(pos.pawn_key));

  const EvalParams& p = Params;
  Sums<Tracing> sum;
  sum.trace = trace;
  if constexpr (Tracing) *trace = EvalTrace{};
  // Adds an (mg, eg) pair count times (a signed count) to mg and eg, booking the read to the trace.
  auto add_pair = [trace](int32_t& mg, int32_t& eg, const ScorePair& pair, int count) {
    mg += count * pair.mg;
    eg += count * pair.eg;
    if constexpr (Tracing) {
      trace->AddWord(&pair.mg, PART_MG, static_cast<float>(count));
      trace->AddWord(&pair.eg, PART_EG, static_cast<float>(count));
    }
  };

  // Material table. An index past the table (piece counts beyond the table's ranges, set up
  // from a FEN) has no imbalance entry and scores 0.
  if (static_cast<uint32_t>(pos.material_index) < MATERIAL_TABLE_ENTRIES) {
    sum.Add(TERM_MATERIAL, 0, 0, MaterialTable[pos.material_index]);
    if constexpr (Tracing) TraceMaterial(pos.material_index, *trace);
  }
  if constexpr (Tracing) TracePieceSquares(pos, *trace);

  const Bitboard occupied = Occupied(pos);
  const Bitboard pawns[2] = {pos.piece_set[WHITE_PAWN], pos.piece_set[BLACK_PAWN]};
  const Bitboard knights[2] = {pos.piece_set[WHITE_KNIGHT], pos.piece_set[BLACK_KNIGHT]};
  const Bitboard bishops[2] = {pos.piece_set[WHITE_BISHOP], pos.piece_set[BLACK_BISHOP]};
  const Bitboard rooks[2] = {pos.piece_set[WHITE_ROOK], pos.piece_set[BLACK_ROOK]};
  const Bitboard queens[2] = {Queens ? pos.piece_set[WHITE_QUEEN] : 0, Queens ? pos.piece_set[BLACK_QUEEN] : 0};
  const int kings[2] = {pos.king_square[0], pos.king_square[1]};

  // Piece squares: both kings, the first two bishops and rooks and the first queen per colour.
  int first_bishops[2][2], first_rooks[2][2];
  PiecePawnRef refs[12];
  int ref_count = 0;
  for (int c = 0; c < 2; ++c) {
    FirstTwo(bishops[c], first_bishops[c]);
    FirstTwo(rooks[c], first_rooks[c]);
    AddPiecePawnRef(refs, ref_count, c, kings[c], KING_OWN_PAWN, KING_ENEMY_PAWN);
    for (int i = 0; i < 2; ++i)
      if (first_bishops[c][i] != NO_SQUARE)
        AddPiecePawnRef(refs, ref_count, c, first_bishops[c][i], BISHOP_OWN_PAWN, BISHOP_ENEMY_PAWN);
    for (int i = 0; i < 2; ++i)
      if (first_rooks[c][i] != NO_SQUARE)
        AddPiecePawnRef(refs, ref_count, c, first_rooks[c][i], ROOK_OWN_PAWN, ROOK_ENEMY_PAWN);
    if (queens[c]) AddPiecePawnRef(refs, ref_count, c, LowestSquare(queens[c]), QUEEN_OWN_PAWN, QUEEN_ENEMY_PAWN);
  }

  // Pawns against pieces, read in place from the vector; each entry is from the piece
  // owner's view. Outside a trace the sum of one piece's entries over one colour's pawns is
  // looked up first: from one node to the next most pieces and pawns have not moved.
  {
    int32_t mg = 0, eg = 0;
    const uint32_t epoch = eval_params_epoch.load(std::memory_order_relaxed);
    for (int pc = 0; pc < 2; ++pc) {
      int offsets[4][64];   // word offset of each pawn's row under each transform
      int pawn_count = -1;  // filled at the first sum that is not known
      for (int i = 0; i < ref_count; ++i) {
        const PiecePawnRef& ref = refs[i];
        const int column =
            PiecePawnWord(pc == 0 ? ref.table_for_white_pawns : ref.table_for_black_pawns, 0, 0) + 2 * ref.square;
        if constexpr (Tracing) {
          for (Bitboard b = pawns[pc]; b;) {
            int word = column + 64 * SquareTransform[PopLowest(b)][4 + ref.transform];
            mg += ref.sign * p.piece_pawn[word];
            eg += ref.sign * p.piece_pawn[word + 1];
            trace->AddCell(PIECE_PAWN_OFFSET + word, ref.sign);
          }
          continue;
        }
        const uint32_t code = static_cast<uint32_t>(column) << 2 | static_cast<uint32_t>(ref.transform);
        PiecePawnSum& known = PiecePawnSums[PiecePawnSumIndex(pawns[pc], code)];
        if (known.pawns != pawns[pc] || known.code != code || known.epoch != epoch) {
          if (pawn_count < 0) {
            pawn_count = 0;
            for (Bitboard b = pawns[pc]; b; ++pawn_count) {
              const auto& t = SquareTransform[PopLowest(b)];
              for (int k = 0; k < 4; ++k) offsets[k][pawn_count] = 64 * t[4 + k];
            }
          }
          const int16_t* table = p.piece_pawn + column;
          const int* offset = offsets[ref.transform];
          int32_t sum_mg = 0, sum_eg = 0;
          for (int j = 0; j < pawn_count; ++j) {
            sum_mg += table[offset[j]];
            sum_eg += table[offset[j] + 1];
          }
          known = {pawns[pc], code, epoch, sum_mg, sum_eg};
        }
        mg += ref.sign * known.mg;
        eg += ref.sign * known.eg;
      }
    }
    sum.Add(TERM_PIECE_PAWN, mg, eg);
  }

  // Attack maps start as the pawn attacks.
  const Bitboard pawn_attacks[2] = {(pawns[0] >> 7) | (pawns[0] << 9), (pawns[1] >> 9) | (pawns[1] << 7)};
  Bitboard map[2] = {pawn_attacks[0], pawn_attacks[1]};
  Bitboard zone[2] = {0, 0};  // zone[c]: the zone around colour c's king
  if constexpr (Queens) {
    zone[0] = KingZone(0, kings[0]);
    zone[1] = KingZone(1, kings[1]);
  }
  int32_t units[2] = {0, 0};  // units[c]: colour c's attack units against the enemy king
  int32_t black_material = 0;

  // Outposts: a minor piece on a square enemy pawns cannot attack, ideally defended by a pawn.
  auto outpost = [&](int c, int s, const int32_t* table, const int32_t* unchallenged) {
    int them = 1 - c;
    auto book = [&](const int32_t& entry) {
      if constexpr (Tracing) trace->AddWord(&entry, PART_MG, c == 0 ? 1.0f : -1.0f);
      return entry;
    };
    if (!(OUTPOST_WIDE[c] & SquareBit(s)) || (pawn_attacks[them] & SquareBit(s))) return 0;
    int32_t score = 0;
    int index = c == 0 ? s : s ^ 7;
    if ((OUTPOST_INNER[c] & SquareBit(s)) && (pawn_attacks[c] & SquareBit(s))) {
      // Enemy pawns two ranks ahead on a neighbouring file that can push to attack s.
      int near_push = c == 0 ? s - 6 : s - 10, near_step = c == 0 ? s - 7 : s - 9;
      int far_push = c == 0 ? s + 10 : s + 6, far_step = c == 0 ? s + 9 : s + 7;
      bool challenged_by_push = ((pawns[them] & SquareBit(near_push)) && !(occupied & SquareBit(near_step))) ||
                                ((pawns[them] & SquareBit(far_push)) && !(occupied & SquareBit(far_step)));
      if (!challenged_by_push) {
        score += book(table[index]);
        Bitboard same_colour = (DARK_SQUARES & SquareBit(s)) ? DARK_SQUARES : LIGHT_SQUARES;
        if (!(bishops[them] & same_colour) && !knights[them]) score += book(unchallenged[index]);
      }
    }
    uint8_t in_front = pos.board[c == 0 ? s + 1 : s - 1];
    if (in_front == PieceCode(PAWN, them)) score += book(table[ENEMY_PAWN_IN_FRONT]);
    if (in_front == PieceCode(PAWN, c)) score += book(table[OWN_PAWN_IN_FRONT]);
    return score;
  };

  // X-ray: an enemy king or queen on the slider's empty-board lines behind exactly one piece.
  auto xrays = [&](int c, int s, Bitboard rays) {
    int them = 1 - c;
    Bitboard targets = (queens[them] | SquareBit(kings[them])) & rays;
    int count = 0;
    for (Bitboard b = targets; b;)
      if (PopCount(Between[s][PopLowest(b)] & occupied) == 1) ++count;
    return count;
  };

  // Knights, White then Black.
  {
    int32_t kb_mg = 0, kb_eg = 0, mob_mg = 0, mob_eg = 0, out_mg = 0;
    for (int c = 0; c < 2; ++c) {
      int them = 1 - c, sign = c == 0 ? 1 : -1;
      for (Bitboard b = knights[c]; b;) {
        int n = PopLowest(b);
        for (int i = 0; i < 2; ++i)
          if (first_bishops[them][i] != NO_SQUARE) {
            int word = KnightBishopWord(c, n, first_bishops[them][i]);
            kb_mg += sign * p.knight_bishop[word];
            kb_eg += sign * p.knight_bishop[word + 1];
            if constexpr (Tracing) trace->AddCell(KNIGHT_BISHOP_OFFSET + word, sign);
          }
        Bitboard a = KnightAttacks[n];
        map[c] |= a;
        uint32_t mobility = PopCount(a & ~(pos.colour_set[c] | pawn_attacks[them]));
        add_pair(mob_mg, mob_eg, p.knight_mobility[mobility], sign);
        if constexpr (Queens) units[c] += 2 * static_cast<int32_t>(PopCount(a & zone[them]));
        if (c == 1) black_material += 3;
        out_mg += sign * outpost(c, n, p.knight_outpost, p.knight_outpost_unchallenged);
      }
    }
    sum.Add(TERM_KNIGHT_BISHOP, kb_mg, kb_eg);
    sum.Add(TERM_KNIGHT_MOBILITY, mob_mg, mob_eg);
    sum.Add(TERM_OUTPOSTS, out_mg, 0);
  }

  // Bishops, White then Black.
  {
    int32_t x_mg = 0, x_eg = 0, mob_mg = 0, mob_eg = 0, out_mg = 0;
    for (int c = 0; c < 2; ++c) {
      int them = 1 - c, sign = c == 0 ? 1 : -1;
      for (Bitboard b = bishops[c]; b;) {
        int s = PopLowest(b);
        // The x-ray bonus depends on whether an enemy queen is anywhere on the lines.
        if (int count = xrays(c, s, BishopRays[s])) {
          const ScorePair& bonus = (queens[them] & BishopRays[s]) ? p.bishop_xray_queen : p.bishop_xray_king;
          add_pair(x_mg, x_eg, bonus, sign * count);
        }
        Bitboard a = BishopAttacks(s, occupied);
        map[c] |= a;
        uint32_t mobility = PopCount(a & ~(pos.colour_set[c] | pawn_attacks[them]));
        add_pair(mob_mg, mob_eg, p.bishop_mobility[mobility], sign);
        if constexpr (Queens) units[c] += 2 * static_cast<int32_t>(PopCount(a & zone[them]));
        if (c == 1) black_material += 3;
        out_mg += sign * outpost(c, s, p.bishop_outpost, p.bishop_outpost_unchallenged);
      }
    }
    sum.Add(TERM_XRAYS, x_mg, x_eg);
    sum.Add(TERM_BISHOP_MOBILITY, mob_mg, mob_eg);
    sum.Add(TERM_OUTPOSTS, out_mg, 0);
  }

  // Rooks, White then Black, against the snapshot of pawn and minor-piece attacks.
  const Bitboard minor_map[2] = {map[0], map[1]};
  {
    int32_t x_mg = 0, x_eg = 0, mob_mg = 0, mob_eg = 0;
    for (int c = 0; c < 2; ++c) {
      int them = 1 - c, sign = c == 0 ? 1 : -1;
      for (Bitboard b = rooks[c]; b;) {
        int r = PopLowest(b);
        if (int count = xrays(c, r, RookRays[r])) {
          const int32_t& bonus = (queens[them] & RookRays[r]) ? p.rook_xray_queen : p.rook_xray_king;
          x_mg += sign * count * bonus;
          if constexpr (Tracing) trace->AddWord(&bonus, PART_MG, static_cast<float>(sign * count));
        }
        Bitboard a = RookAttacks(r, occupied);
        // Counted by the lower rook of a connected pair only: b holds the rooks still to come.
        if (a & b) add_pair(x_mg, x_eg, p.connected_rooks, sign);
        map[c] |= a;
        uint32_t mobility = PopCount(a & ~(pos.colour_set[c] | minor_map[them]));
        add_pair(mob_mg, mob_eg, p.rook_mobility[mobility], sign);
        if constexpr (Queens) units[c] += 4 * static_cast<int32_t>(PopCount(a & zone[them]));
        if (c == 1) black_material += 5;
      }
    }
    sum.Add(TERM_XRAYS, x_mg, x_eg);
    sum.Add(TERM_ROOK_MOBILITY, mob_mg, mob_eg);
  }
  const Bitboard rook_map[2] = {map[0], map[1]};

  // Threat against the side to move: its pieces attacked by lesser enemy units.
  {
    int us = pos.side - 1, them = 1 - us;
    Bitboard by_pawns = pawn_attacks[them];
    Bitboard by_minors = minor_map[them] & ~by_pawns;
    Bitboard by_rooks = rook_map[them] & ~minor_map[them];
    Bitboard minors = knights[us] | bishops[us];
    Bitboard threatened = (queens[us] & by_rooks) | ((minors | rooks[us] | queens[us]) & by_pawns) |
                          ((rooks[us] | queens[us]) & by_minors);
    if (threatened) {
      int code;
      if (MoreThanOne(threatened))
        code = 6;
      else if (minors & by_pawns & threatened)
        code = 0;
      else if (rooks[us] & by_pawns & threatened)
        code = 1;
      else if (queens[us] & by_pawns & threatened)
        code = 2;
      else if (rooks[us] & by_minors & threatened)
        code = 3;
      else if (queens[us] & by_minors & threatened)
        code = 4;
      else
        code = 5;
      sum.Add(TERM_THREAT, 0, 0, us == 0 ? p.threat[code] : -p.threat[code]);
      if constexpr (Tracing) trace->AddWord(&p.threat[code], PART_DIRECT, us == 0 ? 1.0f : -1.0f);
    }
  }

  if constexpr (Queens) {
    // Queens, White then Black.
    int32_t mob_mg = 0, mob_eg = 0;
    for (int c = 0; c < 2; ++c) {
      int them = 1 - c, sign = c == 0 ? 1 : -1;
      for (Bitboard b = queens[c]; b;) {
        int q = PopLowest(b);
        Bitboard a = RookAttacks(q, occupied) | BishopAttacks(q, occupied);
        // Contact squares next to the enemy king, for the side to move only.
        if (pos.side == c + 1) {
          Bitboard contact = (KingAttacks[kings[c]] | map[c]) & ~pos.colour_set[c] & a & KingAttacks[kings[them]];
          if (contact) {
            // White's queens see Black's map after rooks plus Black's first queen; Black's
            // queens see White's complete map, White's queens having gone first.
            Bitboard defended = map[them];
            if (c == 0 && queens[1]) defended |= QueenAttacks(LowestSquare(queens[1]), occupied);
            units[c] += ContactCheckUnits(contact, defended);
          }
        }
        Bitboard safe = ~(pos.colour_set[c] | rook_map[them]) & ~(KingAttacks[kings[them]] & ~map[c]);
        if (queens[them]) safe &= ~(QueenAttacks(LowestSquare(queens[them]), occupied) & ~map[c]);
        uint32_t mobility = PopCount(a & safe);
        add_pair(mob_mg, mob_eg, p.queen_mobility[mobility], sign);
        map[c] |= a;
        units[c] += 3 * static_cast<int32_t>(PopCount(a & zone[them]));
        if (c == 1) black_material += 10;
      }
    }
    sum.Add(TERM_QUEEN_MOBILITY, mob_mg, mob_eg);
  }

  const int32_t material_units[2] = {pos.phase - black_material, black_material};

  if constexpr (Queens) {
    // King safety of each king that faces a queen and enough attacking material.
    for (int c = 0; c < 2; ++c) {
      int them = 1 - c;
      if (material_units[them] <= 12 || !queens[them]) continue;
      int sign = c == 0 ? 1 : -1;
      KingSafetyScore ks = KingSafety(pos, c, {units[them], material_units[them], pawn_attacks[them], map[them]},
                                      Tracing ? trace : nullptr, sign);
      sum.Add(c == 0 ? TERM_WHITE_KING_SAFETY : TERM_BLACK_KING_SAFETY, 0, sign * ks.eg, sign * ks.direct);
    }
  }

  sum.Add(TERM_RACES, 0, 0, PassedPawnRaces(pos, pawn_attacks, material_units, Tracing ? trace : nullptr));

  PawnScore pawn_score;
  if constexpr (Tracing)
    pawn_score = EvaluatePawnsTraced(pos, *trace);
  else
    pawn_score = EvaluatePawns(pos);
  sum.Add(TERM_PAWNS, pawn_score.mg, pawn_score.eg);

  // From the side to move's view; the incremental sums already are.
  int32_t mg = sum.mg, eg = sum.eg, direct = sum.direct;
  if (pos.side == BLACK) {
    mg = -mg;
    eg = -eg;
    direct = -direct;
  }
  int32_t weight = EndgameWeightOf(pos.phase);
  mg += pos.psq_mg;
  eg += pos.psq_eg;
  int32_t score = direct + mg + (((eg - mg) * weight) >> 10);

  if constexpr (Tracing) {
    int sign = pos.side == BLACK ? -1 : 1;
    trace->attack_units[0] = units[0];
    trace->attack_units[1] = units[1];
    trace->terms[TERM_PSQ] = {sign * pos.psq_mg, sign * pos.psq_eg, 0};
    trace->phase = pos.phase;
    trace->endgame_weight = weight;
    trace->score = score;
  }
  StoreSlot(cache_slot, check | (static_cast<uint64_t>(static_cast<uint32_t>(score)) << 32));
  return score;
}

}  // namespace

void EvalCacheClear() { std::memset(EvalCache, 0, EVAL_CACHE_ENTRIES * sizeof(uint64_t)); }

int32_t Evaluate(const Position& pos) { return EvaluateImpl<true, false>(pos, nullptr); }
int32_t EvaluateNoQueens(const Position& pos) { return EvaluateImpl<false, false>(pos, nullptr); }

int32_t EvaluateTraced(const Position& pos, EvalTrace& trace) {
  if (pos.piece_set[WHITE_QUEEN] | pos.piece_set[BLACK_QUEEN]) return EvaluateImpl<true, true>(pos, &trace);
  return EvaluateImpl<false, true>(pos, &trace);
}
