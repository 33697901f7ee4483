// Attack tables: king, knight and pawn attacks, rays, lines between squares, castling
// keys, and the multiply-and-shift slider lookups whose blocks live in AttackPool.
#pragma once
#include <cstdint>

#include "board/types.h"

extern Bitboard KingAttacks[64];
extern Bitboard KnightAttacks[64];
extern Bitboard RookRays[64];
extern Bitboard BishopRays[64];
// [1][s]: squares a white pawn on s attacks; [0][s]: squares a black pawn on s attacks.
extern Bitboard PawnAttacks[2][64];
extern uint8_t SquareDistance[64][64];
// 0 no common line, 1 same file, 8 same rank, 9 a1-h8 diagonal, 7 a8-h1 diagonal.
extern uint8_t LineStep[64][64];
extern Bitboard Between[64][64];
// [0] all lines through the square, [1] its file, [2] its step-7 diagonal, [3] its rank,
// [4] its step-9 diagonal; the square itself never included.
extern Bitboard LineMask[5][64];
extern const uint8_t LineIndexOfStep[10];
extern uint64_t CastleKeys[16];
extern Bitboard FileMask[8];
extern Bitboard RankMask[8];

extern Bitboard RookMask[64], BishopMask[64];
extern uint64_t RookMagic[64], BishopMagic[64];
extern int32_t RookShift[64], BishopShift[64];
extern Bitboard* RookTable[64];
extern Bitboard* BishopTable[64];

// Entries of the slider blocks: 102,400 rook entries then 5,248 bishop entries.
constexpr int ATTACK_POOL_ENTRIES = 107648;

// Fills every non-slider table; needs the hash keys for CastleKeys.
void InitBoardTables();
// Builds the slider blocks in pool (at least ATTACK_POOL_ENTRIES entries); runs again
// whenever the engine memory moves.
void InitSliderAttacks(Bitboard* pool);
// Multiplier candidates drawn so far by InitSliderAttacks (0 while the stored set holds).
extern uint32_t slider_multipliers_drawn;
// Runs the multiplier search from all-zero multipliers and the generator's initial state,
// building scratch blocks in pool, and returns the multipliers it settles on (the stored set
// was produced this way). Leaves the live lookups untouched.
void SearchSliderMultipliers(Bitboard* pool, uint64_t rook[64], uint64_t bishop[64]);

inline Bitboard RookAttacks(int square, Bitboard occupancy) {
  return RookTable[square][static_cast<uint32_t>(((occupancy & RookMask[square]) * RookMagic[square]) >>
                                                 RookShift[square])];
}
inline Bitboard BishopAttacks(int square, Bitboard occupancy) {
  return BishopTable[square][static_cast<uint32_t>(((occupancy & BishopMask[square]) * BishopMagic[square]) >>
                                                   BishopShift[square])];
}
inline Bitboard QueenAttacks(int square, Bitboard occupancy) {
  return RookAttacks(square, occupancy) | BishopAttacks(square, occupancy);
}

// Region of the engine memory block that holds the slider blocks (see search/tt.h).
extern Bitboard* AttackPool;
