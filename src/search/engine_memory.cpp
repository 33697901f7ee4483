// The engine memory block: sizing by the Hash option and (re)allocation of the transposition
// table together with the pawn hash, evaluation cache, material table and attack pool.
#include <unistd.h>

#include <cstring>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/pawns.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "search/tt.h"

uint64_t* TranspositionTable = nullptr;
uint64_t tt_bucket_mask = 0;
uint32_t tt_size_log2 = 24;
uint32_t tt_current_log2 = 0;
bool large_pages = false;

uint64_t* PawnHashTable = nullptr;
uint64_t* EvalCache = nullptr;
int8_t* MaterialTable = nullptr;
Bitboard* AttackPool = nullptr;

namespace {

constexpr size_t PAWN_HASH_BYTES = 4u << 20;
constexpr size_t EVAL_CACHE_BYTES = 4u << 20;
constexpr size_t MATERIAL_TABLE_BYTES = 256u << 10;
constexpr size_t ATTACK_POOL_BYTES = 2u << 20;
constexpr size_t OTHER_TABLES_BYTES = PAWN_HASH_BYTES + EVAL_CACHE_BYTES + MATERIAL_TABLE_BYTES + ATTACK_POOL_BYTES;
constexpr uint32_t MIN_SIZE_LOG2 = 17;

void* block_start = nullptr;  // the large-page block, when large_pages is set
size_t block_bytes = 0;

size_t TableBytes(uint32_t log2) { return size_t{8} << log2; }

void ReleaseTables() {
  if (large_pages) {
    FreePages(block_start, block_bytes);
  } else {
    FreePages(TranspositionTable, TableBytes(tt_current_log2));
    FreePages(PawnHashTable, PAWN_HASH_BYTES);
    FreePages(EvalCache, EVAL_CACHE_BYTES);
    FreePages(MaterialTable, MATERIAL_TABLE_BYTES);
    FreePages(AttackPool, ATTACK_POOL_BYTES);
  }
  block_start = nullptr;
  block_bytes = 0;
  TranspositionTable = nullptr;
  PawnHashTable = nullptr;
  EvalCache = nullptr;
  MaterialTable = nullptr;
  AttackPool = nullptr;
}

// One block laid out as pawn hash, table, evaluation cache, material table, attack pool.
bool AllocateBlock(uint32_t log2) {
  size_t page = LargePageMinimum();
  if (page == 0) return false;
  size_t bytes = TableBytes(log2) + OTHER_TABLES_BYTES;
  bytes = (bytes + page - 1) / page * page;
  auto* block = static_cast<uint8_t*>(AllocateLargePages(bytes));
  if (!block) return false;
  block_start = block;
  block_bytes = bytes;
  PawnHashTable = reinterpret_cast<uint64_t*>(block);
  TranspositionTable = reinterpret_cast<uint64_t*>(block + PAWN_HASH_BYTES);
  EvalCache = reinterpret_cast<uint64_t*>(block + PAWN_HASH_BYTES + TableBytes(log2));
  MaterialTable = reinterpret_cast<int8_t*>(block + PAWN_HASH_BYTES + TableBytes(log2) + EVAL_CACHE_BYTES);
  AttackPool = reinterpret_cast<Bitboard*>(block + PAWN_HASH_BYTES + TableBytes(log2) + EVAL_CACHE_BYTES +
                                           MATERIAL_TABLE_BYTES);
  return true;
}

// Five separate ordinary allocations; all or nothing.
bool AllocateSeparately(uint32_t log2) {
  TranspositionTable = static_cast<uint64_t*>(AllocatePages(TableBytes(log2)));
  PawnHashTable = static_cast<uint64_t*>(AllocatePages(PAWN_HASH_BYTES));
  EvalCache = static_cast<uint64_t*>(AllocatePages(EVAL_CACHE_BYTES));
  MaterialTable = static_cast<int8_t*>(AllocatePages(MATERIAL_TABLE_BYTES));
  AttackPool = static_cast<Bitboard*>(AllocatePages(ATTACK_POOL_BYTES));
  if (TranspositionTable && PawnHashTable && EvalCache && MaterialTable && AttackPool) return true;
  FreePages(TranspositionTable, TableBytes(log2));
  FreePages(PawnHashTable, PAWN_HASH_BYTES);
  FreePages(EvalCache, EVAL_CACHE_BYTES);
  FreePages(MaterialTable, MATERIAL_TABLE_BYTES);
  FreePages(AttackPool, ATTACK_POOL_BYTES);
  TranspositionTable = nullptr;
  PawnHashTable = nullptr;
  EvalCache = nullptr;
  MaterialTable = nullptr;
  AttackPool = nullptr;
  return false;
}

}  // namespace

uint32_t HashSizeLog2(uint32_t value) {
  uint32_t n = value + value / 4;
  if (n < 1) n = 1;
  if (n > 16384) n = 16384;
  uint32_t log2 = 31 - static_cast<uint32_t>(__builtin_clz(n));
  return log2 + 17;
}

void TTResize() {
  bool first = tt_current_log2 == 0;
  if (first) GenerateKeys();
  if (tt_size_log2 == tt_current_log2) return;
  if (!first) ReleaseTables();

  // A size the system cannot give is halved until it fits, so the engine always keeps tables.
  for (;;) {
    if (AllocateBlock(tt_size_log2)) {
      large_pages = true;
      break;
    }
    large_pages = false;
    if (AllocateSeparately(tt_size_log2)) break;
    if (tt_size_log2 <= MIN_SIZE_LOG2) {
      // Not even the smallest table fits: nothing sensible is left to do.
      static const char message[] = "Out of memory for the engine tables.\n";
      WriteOut(message, sizeof message - 1);
      _exit(1);
    }
    --tt_size_log2;
  }
  tt_bucket_mask = (uint64_t{1} << tt_size_log2) / TT_BUCKET_WORDS - 1;
  child_prefetch = {TranspositionTable, tt_bucket_mask, 3, EvalCache, EVAL_CACHE_ENTRIES - 1};
  static_assert(TT_BUCKET_WORDS == 1 << 3, "the move maker's prefetch steps by whole buckets");

  // Fresh anonymous mappings arrive zeroed, so the table and the pawn hash are already clear;
  // but the system supplies their pages only when they are first written, which the first
  // searches would wait for (seconds for gigabytes). Touched here, on several threads.
  TouchPages(TranspositionTable, TableBytes(tt_size_log2));
  TouchPages(PawnHashTable, PAWN_HASH_BYTES);
  // A zeroed table starts the epochs over.
  tt_epoch.store(0, std::memory_order_relaxed);
  tt_key_salt.store(0, std::memory_order_relaxed);
  if (!first) {
    InitSliderAttacks(AttackPool);
    BuildMaterialTable();
  }
  tt_current_log2 = tt_size_log2;
}
