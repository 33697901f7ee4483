// Tablebase registry: directory list, enumeration and registration of materials, material keys and names, file opening and mapping.
#include "tablebase/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/types.h"
#include "platform/console.h"
#include "tablebase/lookup.h"
#include "tablebase/tbformat.h"

int32_t tb_count = 0;
int32_t tb_max_pieces = 0;
RecursiveMutex tb_mutex;
TBRegistrySlot TBRegistry[TB_BUCKETS][HSHMAX];

namespace {

// The option text is at most one read long, so it holds fewer directories than this.
constexpr int MAX_DIRECTORIES = 8192;
constexpr int PATH_TEXT_BYTES = 16384;

char path_text[PATH_TEXT_BYTES];
const char* tb_dirs[MAX_DIRECTORIES];
int tb_dir_count = 0;

TBTableRecord piece_records[TBMAX_PIECE];
TBTableRecord pawn_records[TBMAX_PAWN];
int piece_record_count = 0;
int pawn_record_count = 0;
bool index_tables_ready = false;

// Piece letters in name order; letter number i (1..5) stands for the piece kind LetterKind[i].
const char Letters[] = " QRBNP";
const int LetterKind[6] = {0, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};

// Flat PieceKeys entry of the k-th piece of a kind of the first or second side. The entries
// are spread over the table so that no two materials of up to six pieces share a key.
inline uint64_t MaterialPieceKey(int kind, int second_side, int k) {
  int flat = 128 * (kind - 1) + (second_side ? 137 : 201) + k;
  return PieceKeys[flat / 64][flat % 64];
}

// Key of a material given as piece counts [side][kind], first side first.
uint64_t KeyOfCounts(const int counts[2][7]) {
  uint64_t key = 0;
  for (int side = 0; side < 2; ++side)
    for (int kind = PAWN; kind <= QUEEN; ++kind)
      for (int k = 0; k < counts[side][kind]; ++k) key ^= MaterialPieceKey(kind, side, k);
  return key;
}

// Piece counts of a name: letters before 'v' belong to the first side; other characters are ignored.
void CountsOfName(const char* name, int counts[2][7]) {
  std::memset(counts, 0, sizeof(int) * 2 * 7);
  int side = 0;
  for (const char* c = name; *c; ++c) {
    if (*c == 'v') {
      side = 1;
      continue;
    }
    for (int i = 1; i <= 5; ++i)
      if (*c == Letters[i]) ++counts[side][LetterKind[i]];
    if (*c == 'K') ++counts[side][KING];
  }
}

void Fatal(const char* message) {
  WriteOut(message, std::strlen(message));
  std::exit(1);
}

void Insert(uint64_t key, TBTableRecord* record) {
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
  if (file < 0) return;
  CloseFile(file);

  int counts[2][7];
  CountsOfName(name, counts);
  int swapped[2][7];
  std::memcpy(swapped[0], counts[1], sizeof counts[1]);
  std::memcpy(swapped[1], counts[0], sizeof counts[0]);
  uint64_t key = KeyOfCounts(counts);
  uint64_t key2 = KeyOfCounts(swapped);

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
  record->symmetric = key == key2;
  record->has_pawns = has_pawns;
  std::memset(record->code_count, 0, sizeof record->code_count);
  int pieces = 0;
  for (int side = 0; side < 2; ++side)
    for (int kind = PAWN; kind <= KING; ++kind) {
      record->code_count[side * 8 + kind] = static_cast<uint8_t>(counts[side][kind]);
      pieces += counts[side][kind];
    }
  record->piece_count = static_cast<uint8_t>(pieces);
  if (has_pawns) {
    // The leading pawns are those of the side with fewer pawns, if it has any; the first side on a tie.
    int first = counts[0][PAWN], second = counts[1][PAWN];
    bool first_leads = second == 0 || (first > 0 && first <= second);
    record->encoding = static_cast<uint8_t>(first_leads ? first : second);
    record->other_pawns = static_cast<uint8_t>(first_leads ? second : first);
  } else {
    int unique = 0;
    for (int side = 0; side < 2; ++side)
      for (int kind = KNIGHT; kind <= KING; ++kind) unique += counts[side][kind] == 1;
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
  tb_dir_count = 0;
  path_text[0] = '\0';
}

}  // namespace

int TBInit(const char* path) {
  if (!index_tables_ready) {
    TBInitIndexTables();
    index_tables_ready = true;
  }
  AcquireMutex(tb_mutex);
  ReleaseAll();
  tb_max_pieces = 0;
  tb_count = 0;
  if (!path || !*path || std::strcmp(path, "<empty>") == 0) {
    ReleaseMutex(tb_mutex);
    return 0;
  }

  // Split a copy of the text at ';', dropping empty pieces.
  std::snprintf(path_text, sizeof path_text, "%s", path);
  for (char* p = path_text; *p;) {
    char* start = p;
    while (*p && *p != ';') ++p;
    bool more = *p == ';';
    *p = '\0';
    if (*start && tb_dir_count < MAX_DIRECTORIES) tb_dirs[tb_dir_count++] = start;
    if (more) ++p;
  }

  TBEnumerateMaterials(RegisterName, nullptr);
  tb_count = piece_record_count + pawn_record_count;
  ReleaseMutex(tb_mutex);
  WriteFormatted("info string Found %d tablebases.\n", tb_count);
  return tb_count;
}

int TBDirectoryCount() { return tb_dir_count; }

void TBEnumerateMaterials(void (*visit)(const char* name, void* context), void* context) {
  char name[TB_NAME_BYTES];
  auto L = [](int i) { return Letters[i]; };
  for (int i = 1; i <= 5; ++i) {
    std::snprintf(name, sizeof name, "K%cvK", L(i));
    visit(name, context);
  }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) {
      std::snprintf(name, sizeof name, "K%cvK%c", L(i), L(j));
      visit(name, context);
    }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) {
      std::snprintf(name, sizeof name, "K%c%cvK", L(i), L(j));
      visit(name, context);
    }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = 1; k <= 5; ++k) {
        std::snprintf(name, sizeof name, "K%c%cvK%c", L(i), L(j), L(k));
        visit(name, context);
      }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k) {
        std::snprintf(name, sizeof name, "K%c%c%cvK", L(i), L(j), L(k));
        visit(name, context);
      }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = i; k <= 5; ++k)
        for (int l = (k == i ? j : k); l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%cvK%c%c", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k)
        for (int l = 1; l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%c%cvK%c", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j)
      for (int k = j; k <= 5; ++k)
        for (int l = k; l <= 5; ++l) {
          std::snprintf(name, sizeof name, "K%c%c%c%cvK", L(i), L(j), L(k), L(l));
          visit(name, context);
        }
}

uint64_t TBMaterialKey(const Position& pos, int exchange) {
  int counts[2][7] = {};
  for (int side = 0; side < 2; ++side) {
    int colour = side ^ exchange;
    for (int kind = PAWN; kind <= QUEEN; ++kind)
      counts[side][kind] = static_cast<int>(PopCount(pos.piece_set[PieceIndex(kind, colour)]));
  }
  return KeyOfCounts(counts);
}

uint64_t TBMaterialKeyOfName(const char* name, int exchange) {
  int counts[2][7];
  CountsOfName(name, counts);
  if (!exchange) return KeyOfCounts(counts);
  int swapped[2][7];
  std::memcpy(swapped[0], counts[1], sizeof counts[1]);
  std::memcpy(swapped[1], counts[0], sizeof counts[0]);
  return KeyOfCounts(swapped);
}

void TBMaterialName(const Position& pos, int exchange, char* buffer) {
  char* out = buffer;
  for (int side = 0; side < 2; ++side) {
    int colour = side ^ exchange;
    *out++ = 'K';
    for (int i = 1; i <= 5; ++i) {
      int n = static_cast<int>(PopCount(pos.piece_set[PieceIndex(LetterKind[i], colour)]));
      // A position has at most 16 pieces of a side; the name buffer holds six-piece names, so
      // longer materials are cut (they are never registered anyway).
      for (int k = 0; k < n && out - buffer < TB_NAME_BYTES - 3; ++k) *out++ = Letters[i];
    }
    if (side == 0) *out++ = 'v';
  }
  *out = '\0';
}

TBTableRecord* TBFindRecord(uint64_t key) {
  TBRegistrySlot* bucket = TBRegistry[key >> 54];
  for (int i = 0; i < HSHMAX; ++i)
    if (bucket[i].key.load(std::memory_order_relaxed) == key) return bucket[i].record;
  return nullptr;
}

void TBForgetRecord(const TBTableRecord& record) {
  for (auto& bucket : TBRegistry)
    for (auto& slot : bucket)
      if (slot.record == &record) slot.key.store(0, std::memory_order_relaxed);
}

int TBOpen(const char* name, const char* extension) {
  char path[TB_PATH_BYTES];
  for (int i = 0; i < tb_dir_count; ++i) {
    int n = std::snprintf(path, sizeof path, "%s/%s%s", tb_dirs[i], name, extension);
    if (n < 0 || n >= TB_PATH_BYTES) continue;  // the path would not fit: skip this directory
    int file = OpenFileForReading(path);
    if (file >= 0) return file;
  }
  return -1;
}

TBMapResult TBMap(const char* name, const char* extension, FileMapping& mapping) {
  mapping = FileMapping{};
  int file = TBOpen(name, extension);
  if (file < 0) return TBMapResult::MISSING;
  bool empty = FileLength(file) == 0;
  bool mapped = !empty && MapFileReadOnly(file, mapping);
  unsigned long error = LastSystemError();
  CloseFile(file);
  if (mapped) return TBMapResult::MAPPED;
  // An empty file is simply corrupt (the caller says so); any other refusal is the system's.
  if (!empty) WriteFormatted("MapViewOfFile() failed, name = %s%s, error = %lu.\n", name, extension, error);
  return TBMapResult::UNMAPPABLE;
}

void TBRelease(TBTableRecord& record) {
  for (auto& group : record.side)
    for (auto& side : group) {
      std::free(side.table.symbol_length);
      side.table.symbol_length = nullptr;
      side.stored = 0;
    }
  UnmapFile(record.mapping);
  record.data = nullptr;
  record.ready.store(0, std::memory_order_relaxed);
}
