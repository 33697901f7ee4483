// Tablebase DTZ cache: finding a material and moving it to the front, making room for a new one, releasing tables.
#include "tablebase/dtzcache.h"

#include <cstring>

#include "tablebase/tbformat.h"

DtzCacheEntry DtzCache[DTZ_CACHE_SIZE];

namespace {

void ReleaseTable(TBTableRecord*& table) {
  if (!table) return;
  TBRelease(*table);
  delete table;
  table = nullptr;
}

// Moves places 0 .. count - 1 one place back, over place count.
inline void ShiftBack(int count) { std::memmove(&DtzCache[1], &DtzCache[0], sizeof(DtzCacheEntry) * count); }

}  // namespace

bool DtzCacheFind(uint64_t key) {
  if (DtzCache[0].key1 == key || DtzCache[0].key2 == key) return true;
  int r = 1;
  while (r < DTZ_CACHE_SIZE && DtzCache[r].key1 != key) ++r;
  if (r == DTZ_CACHE_SIZE) return false;
  const DtzCacheEntry hit = DtzCache[r];
  ShiftBack(r);
  DtzCache[0] = hit;
  return true;
}

DtzCacheEntry& DtzCacheNewFront(uint64_t key1, uint64_t key2) {
  ReleaseTable(DtzCache[DTZ_CACHE_SIZE - 1].table);
  ShiftBack(DTZ_CACHE_SIZE - 1);
  DtzCache[0] = DtzCacheEntry{key1, key2, nullptr};
  return DtzCache[0];
}

void DtzCacheDropFront() { ReleaseTable(DtzCache[0].table); }

void TBClearDtzCache() {
  for (auto& entry : DtzCache) {
    ReleaseTable(entry.table);
    entry = DtzCacheEntry{0, 0, nullptr};
  }
}
