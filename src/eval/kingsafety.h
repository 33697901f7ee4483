// King safety: king zones, attack units, shelter, king square and escape squares.
#pragma once
#include <cstdint>

#include "board/attacks.h"
#include "board/position.h"

// Squares around a king whose attacks count as pressure on it: its neighbours and its square,
// and the neighbours shifted one rank forward while the king is still on its own half.
inline Bitboard KingZone(int colour, int king) {
  Bitboard zone = KingAttacks[king] | SquareBit(king);
  if (colour == 0 && RankOf(king) < 4) zone |= KingAttacks[king] << 1;
  if (colour == 1 && RankOf(king) >= 4) zone |= KingAttacks[king] >> 1;
  return zone;
}

// Units for a queen's contact squares next to the enemy king (s): a few when the defender
// covers them all with its pieces (defended), many when only the king guards one.
inline int32_t ContactCheckUnits(Bitboard contact, Bitboard defended) {
  if (!contact) return 0;
  return (contact & ~defended) ? 30 : 5;
}

// What the king-safety term of one king needs beyond the position.
struct KingSafetyInput {
  int32_t units;               // attack units collected against this king
  int32_t attacker_material;   // the attacker's material units
  Bitboard attacker_pawn_attacks;
  Bitboard attacker_map;       // the attacker's full attack map, queens included
};

struct KingSafetyScore {
  int32_t eg;
  int32_t direct;
};

struct EvalTrace;
// The term for the king of colour (own view: positive is good for that king's side), or zero
// when the attacker has no queen or too little material. With a trace, the weights read are
// booked with the sign that turns the own view into White's.
KingSafetyScore KingSafety(const Position& pos, int colour, const KingSafetyInput& in, EvalTrace* trace = nullptr,
                           int sign = 1);

// Scale of the king-attack term (in 32nds) by the attacker's material units 0..43; the entry
// AttackerScaleEntry gives, so that units past the table's end read its last entry. A table of
// values, not constants: the tuning tools set other scales to fit them.
constexpr int ATTACKER_SCALE_ENTRIES = 44;
extern int32_t AttackerScaleTable[ATTACKER_SCALE_ENTRIES];
inline int AttackerScaleEntry(int material_units) {
  return material_units < 0 ? 0 : material_units >= ATTACKER_SCALE_ENTRIES ? ATTACKER_SCALE_ENTRIES - 1 : material_units;
}
inline int32_t AttackerScale(int material_units) { return AttackerScaleTable[AttackerScaleEntry(material_units)]; }
