// Passed-pawn races: king distances to free passers, unstoppable pawns and the race verdict.
#pragma once
#include <cstdint>

#include "board/position.h"

// The direct score of passed-pawn races from White's view. pawn_attacks[c] are the squares
// attacked by the pawns of colour c; material_units[c] are colour c's material units
// (3 per minor piece, 5 per rook, 10 per queen).
// With a trace, the weights read are booked to it.
struct EvalTrace;
int32_t PassedPawnRaces(const Position& pos, const Bitboard pawn_attacks[2], const int32_t material_units[2],
                        EvalTrace* trace = nullptr);
