// Tablebase position indices: a placement of the table's pieces turned into the index of its stored value.
#pragma once
#include <cstdint>

#include "tablebase/records.h"

// Index of the squares p[0 .. piece count) (8 * rank + file, in the side's piece order) in a
// table without pawns; p is modified (mirrored and sorted).
uint64_t TBEncodePieces(const TBTableRecord& record, const TBSideData& side, int* p);
// The same for a table with pawns, the leading pawn that picked the file group in p[0].
uint64_t TBEncodePawns(const TBTableRecord& record, const TBSideData& side, int* p);
