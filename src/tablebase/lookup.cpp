// Tablebase lookups: orientation of a position to its table, squares per table side, loading a table on first use, DTZ values.
#include "tablebase/lookup.h"

#include <cstring>

#include "board/types.h"
#include "platform/console.h"
#include "platform/locks.h"
#include "tablebase/compressed.h"
#include "tablebase/dtzcache.h"
#include "tablebase/encode.h"
#include "tablebase/indextables.h"
#include "tablebase/registry.h"
#include "tablebase/tbformat.h"

namespace {

// How a position meets a table: colour exchange of the piece codes (0 or 8), rank flip of the
// squares for tables with pawns (0 or 56), and the table side (0 or 1) to read.
struct Orientation {
  int exchange;
  int flip;
  int side;
};

Orientation Orient(const TBTableRecord& record, const Position& pos, uint64_t key) {
  const bool black = pos.side == BLACK;
  if (record.symmetric) return black ? Orientation{8, 56, 0} : Orientation{0, 0, 0};
  if (key == record.key) return Orientation{0, 0, black ? 1 : 0};
  return Orientation{8, 56, black ? 0 : 1};
}

// Engine square (file * 8 + rank) to the tables' numbering (8 * rank + file).
inline int TableSquare(int square) { return 8 * (square & 7) + (square >> 3); }

// Writes the squares of the pieces listed from place `from` on, a run of equal codes from one
// bitboard, lowest engine square first. False when the position's pieces do not fill the list
// exactly (a material the table does not describe).
bool FillSquares(const Position& pos, const TBSideData& side, int from, int n, const Orientation& o, int flip,
                 int* p) {
  int i = from;
  while (i < n) {
    Bitboard b = pos.piece_set[TBPieceCodeToIndex[side.pieces[i] ^ o.exchange]];
    if (!b || static_cast<int>(PopCount(b)) > n - i) return false;
    const uint8_t code = side.pieces[i];
    while (b) p[i++] = TableSquare(PopLowest(b)) ^ flip;
    if (i < n && side.pieces[i] == code) return false;
  }
  return true;
}

// The leading pawns of a pawn table into p[0 .. lead), the one that decides the file group first;
// returns the file group, or -1 when the position's pawns do not match.
int LeadingPawns(const Position& pos, const TBTableRecord& record, const Orientation& o, int* p) {
  const int lead = record.encoding;
  Bitboard b = pos.piece_set[TBPieceCodeToIndex[record.side[0][0].pieces[0] ^ o.exchange]];
  if (static_cast<int>(PopCount(b)) != lead) return -1;
  for (int i = 0; i < lead; ++i) p[i] = TableSquare(PopLowest(b)) ^ o.flip;
  for (int i = 1; i < lead; ++i)
    if (PawnLeadIndex[p[i]] < PawnLeadIndex[p[0]]) {
      int t = p[0];
      p[0] = p[i];
      p[i] = t;
    }
  return FileFold[p[0] & 7];
}

// A WDL table whose data turned out damaged while decoding: reported once and never read again.
// It stays mapped, as other threads may be decoding from it.
// A WDL table whose data turned out damaged while decoding: reported once and never read again.
// It stays mapped, as other threads may be decoding from it.
void MarkBroken(TBTableRecord& record) {
  MutexGuard hold(tb_mutex);
  if (record.broken.exchange(1) == 0) {
    WriteOut("Corrupted table\n", 16);
    TBForgetRecord(record);
  }
}

// Maps and lays out the record's WDL file on its first probe; the ready flag is published only
// once the layout is complete. False when the file is missing or unusable: the material is then
// dropped from the registry and never tried again.
bool LoadWdl(const Position& pos, TBTableRecord& record, uint64_t key) {
  MutexGuard hold(tb_mutex);
  if (record.ready.load(std::memory_order_relaxed)) return true;
  char name[TB_NAME_BYTES];
  TBMaterialName(pos, key != record.key, name);
  TBLoadResult loaded = TBLoadResult::CORRUPT;
  if (!record.broken.load(std::memory_order_relaxed)) loaded = TBLoadTable(record, name, true);
  if (loaded == TBLoadResult::MISSING) WriteOut("Could not find table\n", 21);
  if (loaded != TBLoadResult::LOADED) {
    record.data = nullptr;
    record.broken.store(1, std::memory_order_relaxed);
    TBForgetRecord(record);
    return false;
  }
  record.ready.store(1, std::memory_order_release);
  return true;
}

// The DTZ table of the material of the WDL record w (named `name`) in a record of its own, or
// null when its file is missing (a WDL-only set, not reported) or unusable.
TBTableRecord* LoadDtz(const TBTableRecord& w, const char* name) {
  auto* table = new TBTableRecord();
  table->key = w.key;
  table->piece_count = w.piece_count;
  table->symmetric = w.symmetric;
  table->has_pawns = w.has_pawns;
  table->encoding = w.encoding;
  table->other_pawns = w.other_pawns;
  std::memcpy(table->code_count, w.code_count, sizeof table->code_count);
  if (TBLoadTable(*table, name, false) != TBLoadResult::LOADED) {
    delete table;
    return nullptr;
  }
  table->ready.store(1, std::memory_order_relaxed);
  return table;
}

constexpr int NO_ANSWER = -1;  // side not stored, or pieces that do not match the table
constexpr int DAMAGED = -2;    // the table's data are damaged at this place

inline int Decode(const TBSideData& side, uint64_t index) {
  if (index >= side.positions) return DAMAGED;
  int v = TBDecompress(side.table, index);
  return v < 0 ? DAMAGED : v;
}

// Decoded value of the position in the record's table for the given orientation, or one of the
// two failures above.
int ReadValue(const Position& pos, const TBTableRecord& record, const Orientation& o, int side_index, int& group) {
  int p[TB_PIECES];
  const int n = record.piece_count;
  group = 0;
  if (!record.has_pawns) {
    const TBSideData& side = record.side[0][side_index];
    if (!side.stored || !FillSquares(pos, side, 0, n, o, 0, p)) return NO_ANSWER;
    return Decode(side, TBEncodePieces(record, side, p));
  }
  group = LeadingPawns(pos, record, o, p);
  if (group < 0 || group >= record.file_groups) return NO_ANSWER;
  const TBSideData& side = record.side[group][side_index];
  if (!side.stored || !FillSquares(pos, side, record.encoding, n, o, o.flip, p)) return NO_ANSWER;
  return Decode(side, TBEncodePawns(record, side, p));
}

}  // namespace

int TBLookupWDL(const Position& pos, int& success) {
  const uint64_t key = TBMaterialKey(pos, 0);
  if (key == 0) return 0;  // bare kings: a draw
  TBTableRecord* record = TBFindRecord(key);
  const bool usable = record && (record->ready.load(std::memory_order_acquire) || LoadWdl(pos, *record, key)) &&
                      !record->broken.load(std::memory_order_relaxed);
  if (!usable) {
    success = 0;
    return 0;
  }

  Orientation o = Orient(*record, pos, key);
  int group;
  int v = ReadValue(pos, *record, o, o.side, group);
  if (v < 0 || v > 4) {
    // Decoded bytes outside 0..4 cannot come from a sound WDL table.
    if (v != NO_ANSWER) MarkBroken(*record);
    success = 0;
    return 0;
  }
  return v - 2;
}

int TBLookupDTZ(const Position& pos, int wdl, int& success) {
  success = 1;
  const uint64_t key = TBMaterialKey(pos, 0);
  MutexGuard hold(tb_mutex);

  if (!DtzCacheFind(key)) {
    const TBTableRecord* w = TBFindRecord(key);
    if (!w) {
      success = 0;
      return 0;
    }
    // The cache place is keyed by the material as its WDL record names it.
    const int x = key != w->key;
    char name[TB_NAME_BYTES];
    TBMaterialName(pos, x, name);
    DtzCacheEntry& front = DtzCacheNewFront(TBMaterialKey(pos, x), TBMaterialKey(pos, !x));
    front.table = LoadDtz(*w, name);
  }

  const TBTableRecord* table = DtzCache[0].table;
  if (!table) {
    success = 0;
    return 0;
  }
  // A table stored for the other side to move cannot answer (a symmetric material without
  // pawns can, by exchanging the colours).
  const Orientation o = Orient(*table, pos, key);
  int group = 0;
  if (!table->has_pawns) {
    if ((table->dtz_flags[0] & 1) != o.side && !table->symmetric) {
      success = -1;
      return 0;
    }
  } else {
    int p[TB_PIECES];
    group = LeadingPawns(pos, *table, o, p);
    if (group >= 0 && group < table->file_groups && (table->dtz_flags[group] & 1) != o.side) {
      success = -1;
      return 0;
    }
  }
  // The file stores one side, described by side 0 of its piece descriptions.
  int v = ReadValue(pos, *table, o, 0, group);
  const uint8_t flags = table->dtz_flags[group];
  if (v >= 0 && (flags & 2)) {
    const uint16_t start = table->map_start[group][DtzSubmapOf[wdl + 2]];
    const uint8_t length = table->value_maps[start - 1];
    v = v < length ? table->value_maps[start + v] : DAMAGED;
  }
  if (v == NO_ANSWER) {
    success = 0;
    return 0;
  }
  if (v == DAMAGED) {
    // The table is dropped from its cache place, which then remembers that the material has
    // no usable DTZ table.
    WriteOut("Corrupted table\n", 16);
    DtzCacheDropFront();
    success = 0;
    return 0;
  }
  if (!(flags & DtzFullUnits[wdl + 2]) && (wdl & 1) == 0) v *= 2;
  return v;
}
