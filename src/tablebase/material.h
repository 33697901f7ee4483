// Materials: the key of a material (from a position or a table name), the table name of a position, and every material of up to six pieces.
#pragma once
#include <cstdint>

#include "board/position.h"

// Longest material name (K + five pieces + v + K) with its terminator.
constexpr int TB_NAME_BYTES = 16;

// Material key of the position: White as first side (exchange 0) or Black (exchange 1).
uint64_t TBMaterialKey(const Position& pos, int exchange);
// Material key of a name such as "KRPvKR" (the side before 'v' is the first side), with the
// sides exchanged when exchange is 1.
uint64_t TBMaterialKeyOfName(const char* name, int exchange);
// Piece counts [side][kind] of a name: letters before 'v' belong to the first side; other
// characters are ignored.
void TBCountsOfName(const char* name, int counts[2][7]);
// File name without extension of the position's material, first side White (exchange 0) or Black.
void TBMaterialName(const Position& pos, int exchange, char* buffer);
// Calls visit with the name of every material of up to six pieces, the stronger side first
// ("KQvK", "KRPvKR", ...), in the order of registration.
void TBEnumerateMaterials(void (*visit)(const char* name, void* context), void* context);
