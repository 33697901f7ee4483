// Quiescence search: captures and promotions out of check, every evasion in check.
#pragma once
#include <cstdint>

#include "board/types.h"
#include "search/tt.h"

struct ThreadData;

// Capture ordering by [victim kind, 0 = empty square][attacker kind, 7 = promoting pawn].
extern const int32_t QsOrder[6][8];

int Quiesce(ThreadData& td, int ply, int alpha, int beta, int node_type);

// Drops the captures that cannot reach alpha (when delta_on) and sorts the rest into search
// order in place; returns how many were kept.
int QsFilterOrder(ThreadData& td, Move* list, int n, bool delta_on, int margin, const TTProbeResult& r);
