// Tablebase registry: registering every material whose WDL file is present, the key hash of the records, releasing it all.
#include "tablebase/registry.h"

#include <cstdlib>
#include <cstring>

#include "board/types.h"
#include "platform/console.h"
#include "tablebase/dtzcache.h"
#include "tablebase/files.h"
#include "tablebase/tbformat.h"

// Keeps the table records in two fixed arrays and finds them through a hash of material keys.
// TBInit drops the old state under tb_mutex, then has each enumerated name pass through Register,
// which fills a record only if the WDL file opens and puts it in the hash under the key of each
// colour assignment. No table is mapped here: records start with ready at 0 and hold only what
// follows from the material. Slots point into the arrays, so both are emptied together.
int32_t tb_count = 0;
int32_t tb_max_pieces = 0;
RecursiveMutex tb_mutex;
TBRegistrySlot TBRegistry[TB_BUCKETS][HSHMAX];

namespace {

TBTableRecord piece_records[TBMAX_PIECE];
TBTableRecord pawn_records[TBMAX_PAWN];
int piece_record_count = 0;
int pawn_record_count = 0;

void Fatal(const char* message) {
  WriteOut(message, std::strlen(message));
  std::exit(1);
}

void Insert(uint64_t key, TBTableRecord* record) {
  // The top 10 bits of the key pick one of 1024 buckets. Key 0 marks a free slot, and a bucket
  // without one ends the program.
  TBRegistrySlot* bucket = TBRegistry[key >> 54];
  for (int i = 0; i < HSHMAX; ++i) {
    if (bucket[i].key.load(std::memory_order_relaxed) == 0) {
      bucket[i].record = record;
      bucket[i].key.store(key, std::memory_order_relaxed);
      return;
    }
  }
  Fatal("HSHMAX too low!\n");
}

void Register(const char* name) {
  int file = TBOpen(name, ".rtbw");
  // Opening only tests for presence; the handle is closed at once.
  if (file < 0) return;
  CloseFile(file);

  int counts[2][7];
  TBCountsOfName(name, counts);
  const uint64_t key = TBMaterialKeyOfName(name, 0);
  const uint64_t key2 = TBMaterialKeyOfName(name, 1);

  bool has_pawns = counts[0][PAWN] + counts[1][PAWN] > 0;
  TBTableRecord* record;
  if (has_pawns) {
    if (pawn_record_count == TBMAX_PAWN) Fatal("TBMAX_PAWN limit too low!\n");
    record = &pawn_records[pawn_record_count++];
  } else {
    if (piece_record_count == TBMAX_PIECE) Fatal("TBMAX_PIECE limit too low!\n");
    record = &piece_records[piece_record_count++];
  }

  record->data = nullptr;
  record->key = key;
  record->mapping = FileMapping{};
  record->ready.store(0, std::memory_order_relaxed);
  record->broken.store(0, std::memory_order_relaxed);
  // Equal keys mean both sides have the same material, so one slot serves both colour assignments.
  record->symmetric = key == key2;
  record->has_pawns = has_pawns;
  std::memset(record->code_count, 0, sizeof record->code_count);
  int pieces = 0;
  for (int side = 0; side < 2; ++side)
    for (int kind = PAWN; kind <= KING; ++kind) {
      // First-side codes are 1 to 6, second-side 9 to 14. The other entries must stay 0, as
      // TBSetupPieces compares all 16.
      record->code_count[side * 8 + kind] = static_cast<uint8_t>(counts[side][kind]);
      pieces += counts[side][kind];
    }
  record->piece_count = static_cast<uint8_t>(pieces);
  if (has_pawns) {
    // The leading pawns are those of the side with fewer pawns, if it has any; the first side on a tie.
    int first = counts[0][PAWN], second = counts[1][PAWN];
    // With 2 pawns against 1 the second side leads: encoding 1, other_pawns 2.
    bool first_leads = second == 0 || (first > 0 && first <= second);
    record->encoding = static_cast<uint8_t>(first_leads ? first : second);
    record->other_pawns = static_cast<uint8_t>(first_leads ? second : first);
  } else {
    int unique = 0;
    for (int side = 0; side < 2; ++side)
      for (int kind = KNIGHT; kind <= KING; ++kind) unique += counts[side][kind] == 1;
    // Kings count too: king and rook against king has three unique pieces, giving 0; king and two
    // knights against king has two, giving 2.
    record->encoding = unique >= 3 ? 0 : 2;
    record->other_pawns = 0;
  }
  if (pieces > tb_max_pieces) tb_max_pieces = pieces;

  Insert(key, record);
  if (key2 != key) Insert(key2, record);
}

void RegisterName(const char* name, void*) { Register(name); }

// Releases every record and cached DTZ table and empties the registry and the directory list.
void ReleaseAll() {
  // Must run before the counts are reset, since they bound these loops.
  for (int i = 0; i < piece_record_count; ++i) TBRelease(piece_records[i]);
  for (int i = 0; i < pawn_record_count; ++i) TBRelease(pawn_records[i]);
  TBClearDtzCache();
  piece_record_count = 0;
  pawn_record_count = 0;
  for (auto& bucket : TBRegistry)
    for (auto& slot : bucket) {
      slot.key.store(0, std::memory_order_relaxed);
      slot.record = nullptr;
    }
  TBClearDirectories();
}

}  // namespace

int TBInit(const char* path) {
  {
    MutexGuard hold(tb_mutex);
    ReleaseAll();
    tb_max_pieces = 0;
    tb_count = 0;
    if (!path || !*path || std::strcmp(path, "<empty>") == 0) return 0;
    TBSetDirectories(path);
    TBEnumerateMaterials(RegisterName, nullptr);
    tb_count = piece_record_count + pawn_record_count;
  }
  WriteFormatted("info string Found %d tablebases.\n", tb_count);
  return tb_count;
}

TBTableRecord* TBFindRecord(uint64_t key) {
  TBRegistrySlot* bucket = TBRegistry[key >> 54];
  // Scans every slot, because TBForgetRecord can leave a gap before a used one.
  for (int i = 0; i < HSHMAX; ++i)
    if (bucket[i].key.load(std::memory_order_relaxed) == key) return bucket[i].record;
  return nullptr;
}

void TBForgetRecord(const TBTableRecord& record) {
  for (auto& bucket : TBRegistry)
    for (auto& slot : bucket)
      if (slot.record == &record) slot.key.store(0, std::memory_order_relaxed);
}
