// King safety: shelter, king square, escape squares and the attack curve scaled by material.
#include "eval/kingsafety.h"

#include "eval/eval_trace.h"
#include "eval/params.h"

namespace {

// Danger of a king's square from its own side's view, by board square; ranks 4 to 8 are 15.
constexpr int32_t MakeKingSquareDanger(int square) {
  constexpr int32_t rank1[8] = {2, 0, 2, 5, 5, 2, 0, 2};
  constexpr int32_t rank2[8] = {2, 2, 4, 8, 8, 4, 2, 2};
  constexpr int32_t rank3[8] = {7, 10, 12, 12, 12, 12, 10, 7};
  int f = FileOf(square), r = RankOf(square);
  return r == 0 ? rank1[f] : r == 1 ? rank2[f] : r == 2 ? rank3[f] : 15;
}

struct DangerTable {
  int32_t v[64];
};
constexpr DangerTable MakeDangerTable() {
  DangerTable t{};
  for (int s = 0; s < 64; ++s) t.v[s] = MakeKingSquareDanger(s);
  return t;
}
constexpr DangerTable KingSquareDanger = MakeDangerTable();

}  // namespace

// By the attacker's material units 0..43. An attacker needs a queen and a minor piece
// (13 units) before king pressure counts at all.
int32_t AttackerScaleTable[ATTACKER_SCALE_ENTRIES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                              // 0..12
    10, 13, 17, 21, 20, 23, 20, 23, 29, 24, 27, 30, 28, 30,             // 13..26
    32, 32, 33, 32, 32, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,     // 27..42
    0};                                                                 // 43, only after promotions

KingSafetyScore KingSafety(const Position& pos, int colour, const KingSafetyInput& in, EvalTrace* trace, int sign) {
  int them = 1 - colour;
  int king = pos.king_square[colour];
  int enemy_king = pos.king_square[them];
  int32_t units = in.units;

  // Shelter: only a king still on its first two ranks has one, the two ranks in front of it.
  int own_rank = colour == 0 ? RankOf(king) : 7 - RankOf(king);
  if (own_rank <= 1) {
    Bitboard b = KingAttacks[king] | SquareBit(king);
    Bitboard shelter = colour == 0 ? (b | b << 1) & ~(b >> 1) : (b | b >> 1) & ~(b << 1);
    int shields = static_cast<int>(PopCount(pos.piece_set[PieceIndex(PAWN, colour)] & shelter));
    units += static_cast<int32_t>(PopCount(in.attacker_pawn_attacks & KingZone(colour, king)));
    units += shields < 2 ? 2 - shields : 0;
  }
  units += KingSquareDanger.v[colour == 0 ? king : king ^ 7];

  // Escape squares: the king's neighbours the enemy does not attack, own pieces included.
  Bitboard free = KingAttacks[king] & ~(KingAttacks[enemy_king] | in.attacker_map);
  const int32_t& escape = Params.king_escape[PopCount(free)];
  const int32_t& curve = Params.king_attack_curve[units < 61 ? units : 61];
  const int scale_entry = AttackerScaleEntry(in.attacker_material);
  const int32_t scale = AttackerScaleTable[scale_entry];
  KingSafetyScore score;
  score.eg = -escape;
  score.direct = -((curve * scale) >> 5);
  if (trace) {
    trace->AddWord(&escape, PART_EG, static_cast<float>(-sign));
    trace->AddWord(&curve, PART_DIRECT, -sign * scale / 32.0f);
    trace->AddScale(&curve, scale_entry, scale, -sign / 32.0f);
    if (scale) ++trace->rounded_terms;
  }
  return score;
}
