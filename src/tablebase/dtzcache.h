// Tablebase DTZ cache: the DTZ tables of the most recently probed materials, newest first.
#pragma once
#include <cstdint>

#include "tablebase/records.h"

constexpr int DTZ_CACHE_SIZE = 64;

// A DTZ cache place: the material's two keys (as named, colours exchanged) and its DTZ table,
// or null when the material has no usable DTZ file.
struct DtzCacheEntry {
  uint64_t key1;
  uint64_t key2;
  TBTableRecord* table;
};
// Most recently used first. Shared by every search thread: all the functions below read and
// write it, and their callers hold tb_mutex.
extern DtzCacheEntry DtzCache[DTZ_CACHE_SIZE];

// Brings the material of key to the front place and says whether it was cached. The front place
// answers to either of its keys, the others only to the key of the material as named.
bool DtzCacheFind(uint64_t key);
// Releases the table of the last place and opens a front place for the material's two keys,
// with no table yet.
DtzCacheEntry& DtzCacheNewFront(uint64_t key1, uint64_t key2);
// Releases the table of the front place, which then remembers that its material has no usable table.
void DtzCacheDropFront();
// Releases every cached DTZ table and empties the cache.
void TBClearDtzCache();
