// Tablebase table lookups: the stored WDL or DTZ value of a position, with loading on first use and the DTZ cache.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "tablebase/records.h"

constexpr int DTZ_CACHE_SIZE = 64;

// A DTZ cache place: the material's two keys (as named, colours exchanged) and its DTZ table,
// or null when the material has no usable DTZ file.
struct DtzCacheEntry {
  uint64_t key1;
  uint64_t key2;
  TBTableRecord* table;
};
// Most recently used first.
extern DtzCacheEntry DtzCache[DTZ_CACHE_SIZE];

// WDL value -2..2 stored for the position (side to move's view; captures and en passant not
// considered). Sets success to 0 when no table answers; bare kings give 0 and leave it alone.
int TBLookupWDL(const Position& pos, int& success);
// Stored DTZ value of the position, whose WDL value wdl (not 0) the caller knows, after the
// value maps and doubling. Sets success to 1, or to 0 (no usable table) or -1 (the table holds
// values only for the other side to move).
int TBLookupDTZ(const Position& pos, int wdl, int& success);
// Fills cache place 0 with the DTZ table of the material (internal to the DTZ lookup).
void TBLoadDtz(const char* name, uint64_t key1, uint64_t key2);
// Releases every cached DTZ table and empties the cache.
void TBClearDtzCache();
