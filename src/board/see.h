// Static exchange evaluation, the opponent's attack set, and the mate/stalemate test.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

int32_t StaticExchange(const Position& pos, int from, int to);
Bitboard OpponentAttacks(const Position& pos);
// 0 the side to move has a legal move, 1 stalemate, 2 checkmate.
int MateOrStalemate(Position& pos);
