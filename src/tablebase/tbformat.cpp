// Tablebase file layout: piece descriptions, headers and areas of a mapped WDL or DTZ file, checked against its length; loading and releasing a table.
#include "tablebase/tbformat.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "tablebase/compressed.h"
#include "tablebase/files.h"
#include "tablebase/indextables.h"

namespace {

constexpr uint8_t WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr uint8_t DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};

// Reading position in a mapped file; every step is checked against the mapped length.
struct FileCursor {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool Has(uint64_t bytes) const { return bytes <= size - pos; }
  bool Skip(uint64_t bytes) {
    if (!Has(bytes)) return false;
    pos += static_cast<size_t>(bytes);
    return true;
  }
  bool Align(size_t unit) {
    size_t extra = (unit - pos % unit) % unit;
    return Skip(extra);
  }
};

// The value maps of a DTZ table that uses them: four maps of a length byte and that many values,
// starting at offset `at` from the maps' start; fills the map starts and returns the offset after them.
bool ReadValueMaps(const FileCursor& c, size_t maps_start, size_t& at, uint16_t starts[4]) {
  for (int k = 0; k < 4; ++k) {
    if (maps_start + at >= c.size) return false;
    size_t length = c.data[maps_start + at];
    if (at + 1 > 0xFFFF) return false;
    starts[k] = static_cast<uint16_t>(at + 1);
    at += 1 + length;
  }
  return maps_start + at <= c.size;
}

// Lays out a mapped WDL or DTZ file into the record. False when the file does not hold a valid
// layout for the record's material inside its mapped length.
bool LayOut(TBTableRecord& record, bool is_wdl) {
  FileCursor c{record.mapping.data, record.mapping.size, 0};
  if (!c.Has(5) || std::memcmp(c.data, is_wdl ? WDL_MAGIC : DTZ_MAGIC, 4) != 0) return false;
  const uint8_t file_flags = c.data[4];
  const int sides = is_wdl && (file_flags & 1) ? 2 : 1;
  const int n = record.piece_count;
  const bool pawns = record.has_pawns;
  const bool both_pawns = pawns && record.other_pawns > 0;
  const int groups = pawns ? ((file_flags & 2) ? 4 : 1) : 1;
  const int descriptions = pawns ? 4 : 1;
  const size_t description_bytes = 1 + (both_pawns ? 1 : 0) + static_cast<size_t>(n);
  record.file_groups = static_cast<uint8_t>(groups);

  c.pos = 5;
  if (!c.Has(descriptions * description_bytes)) return false;
  for (int g = 0; g < descriptions; ++g) {
    const uint8_t* desc = c.data + c.pos + g * description_bytes;
    for (int s = 0; s < sides; ++s)
      if (!TBSetupPieces(record, desc, 4 * s, g, record.side[g][s])) return false;
  }
  if (pawns) {
    // Every description starts with the leading pawns of group 0's side 0.
    uint8_t lead = record.side[0][0].pieces[0];
    for (int g = 0; g < descriptions; ++g)
      for (int s = 0; s < sides; ++s)
        if (record.side[g][s].pieces[0] != lead) return false;
  }
  if (!c.Skip(descriptions * description_bytes) || !c.Align(2)) return false;

  // Headers, in file order: for each file group, side 0 then side 1.
  TBTableSizes sizes[4][2] = {};
  for (int g = 0; g < groups; ++g)
    for (int s = 0; s < sides; ++s) {
      TBSideData& side = record.side[g][s];
      size_t length;
      uint8_t flags;
      if (!TBReadCompressedTable(c.data + c.pos, c.size - c.pos, side.positions, is_wdl, side.table, sizes[g][s],
                                 length, flags))
        return false;
      side.stored = 1;
      side.table.file_end = c.data + c.size;
      c.pos += length;
      if (!is_wdl) {
        record.dtz_flags[g] = flags;
        // Without pawns the value maps follow the one header directly.
        if (!pawns && (flags & 2)) {
          size_t at = 0;
          record.value_maps = c.data + c.pos;
          if (!ReadValueMaps(c, c.pos, at, record.map_start[0])) return false;
          c.pos += at;
          if (!c.Align(2)) return false;
        }
      }
    }
  if (!is_wdl && pawns) {
    // With pawns the maps of every file group that uses them follow all headers.
    size_t maps_start = c.pos, at = 0;
    record.value_maps = c.data + maps_start;
    for (int g = 0; g < groups; ++g)
      if ((record.dtz_flags[g] & 2) && !ReadValueMaps(c, maps_start, at, record.map_start[g])) return false;
    c.pos += at;
    if (!c.Align(2)) return false;
  }

  // Index tables, size tables, then the data areas, each area at a multiple of 64 bytes.
  for (int g = 0; g < groups; ++g)
    for (int s = 0; s < sides; ++s) {
      record.side[g][s].table.index_table = c.data + c.pos;
      if (!c.Skip(sizes[g][s].index_bytes)) return false;
    }
  for (int g = 0; g < groups; ++g)
    for (int s = 0; s < sides; ++s) {
      record.side[g][s].table.size_table = c.data + c.pos;
      if (!c.Skip(sizes[g][s].size_bytes)) return false;
    }
  for (int g = 0; g < groups; ++g)
    for (int s = 0; s < sides; ++s) {
      if (sizes[g][s].data_bytes == 0) continue;
      if (!c.Align(64)) return false;
      record.side[g][s].table.data = c.data + c.pos;
      if (!c.Skip(sizes[g][s].data_bytes)) return false;
    }
  return true;
}

}  // namespace

const uint8_t DtzSubmapOf[5] = {1, 3, 0, 2, 0};
const uint8_t DtzFullUnits[5] = {8, 0, 0, 0, 4};
const uint8_t TBPieceCodeToIndex[16] = {0, 0, 2, 4, 6, 8, 10, 0, 0, 1, 3, 5, 7, 9, 11, 0};

bool TBSetupPieces(const TBTableRecord& record, const uint8_t* desc, int shift, int group, TBSideData& side) {
  const int n = record.piece_count;
  const bool pawns = record.has_pawns;
  const int lead = pawns ? record.encoding : (record.encoding == 0 ? 3 : 2);
  const int other = pawns ? record.other_pawns : 0;
  const int order = (desc[0] >> shift) & 15;
  const int order2 = other > 0 ? (desc[1] >> shift) & 15 : 15;
  const uint8_t* codes = desc + (other > 0 ? 2 : 1);
  if (n > TB_PIECES || lead < 1 || lead > n || (other > 0 && order2 == 15)) return false;

  // The codes must be exactly the record's material, each kind in one run.
  uint8_t seen[16] = {};
  for (int i = 0; i < n; ++i) {
    uint8_t code = (codes[i] >> shift) & 15;
    side.pieces[i] = code;
    if (seen[code] && side.pieces[i - 1] != code) return false;
    ++seen[code];
  }
  for (int code = 0; code < 16; ++code)
    if (seen[code] != record.code_count[code]) return false;
  if (pawns) {
    // The leading pawns, then the other colour's pawns.
    uint8_t p = side.pieces[0];
    if ((p & 7) != 1 || seen[p] != lead) return false;
    for (int i = 0; i < lead; ++i)
      if (side.pieces[i] != p) return false;
    for (int i = lead; i < lead + other; ++i)
      if (side.pieces[i] != (p ^ 8)) return false;
  } else {
    // The leading group holds unique pieces only.
    for (int i = 0; i < lead; ++i)
      if (seen[side.pieces[i]] != 1) return false;
  }

  // Group sizes: the leading group, the other pawns, then runs of equal codes.
  std::memset(side.groups, 0, sizeof side.groups);
  side.groups[0] = static_cast<uint8_t>(lead);
  int i = lead;
  if (other > 0) {
    side.groups[lead] = static_cast<uint8_t>(other);
    i += other;
  }
  while (i < n) {
    int j = i + 1;
    while (j < n && side.pieces[j] == side.pieces[i]) ++j;
    side.groups[i] = static_cast<uint8_t>(j - i);
    i = j;
  }

  // Factors in the order the description gives the groups; their product is the number of positions.
  std::memset(side.factor, 0, sizeof side.factor);
  bool lead_placed = false, other_placed = other == 0;
  uint64_t f = 1;
  i = lead + (order2 != 15 ? other : 0);
  int free_squares = 64 - i;
  for (int k = 0; i < n || k == order || k == order2; ++k) {
    if (k == order) {
      side.factor[0] = f;
      f *= pawns ? PawnGroupSize[lead - 1][group] : LeaderCount[record.encoding];
      lead_placed = true;
    } else if (k == order2) {
      side.factor[lead] = f;
      f *= Binomial(48 - lead, other);
      other_placed = true;
    } else {
      side.factor[i] = f;
      f *= Binomial(free_squares, side.groups[i]);
      free_squares -= side.groups[i];
      i += side.groups[i];
    }
  }
  side.positions = f;
  return lead_placed && other_placed && f > 0;
}

TBLoadResult TBLoadTable(TBTableRecord& record, const char* name, bool is_wdl) {
  switch (TBMap(name, is_wdl ? ".rtbw" : ".rtbz", record.mapping)) {
    case TBMapResult::MISSING:
      return TBLoadResult::MISSING;
    case TBMapResult::UNMAPPABLE:
      WriteOut("Corrupted table\n", 16);
      return TBLoadResult::CORRUPT;
    case TBMapResult::MAPPED:
      break;
  }
  if (!LayOut(record, is_wdl)) {
    WriteOut("Corrupted table\n", 16);
    TBRelease(record);
    return TBLoadResult::CORRUPT;
  }
  record.data = record.mapping.data;
  return TBLoadResult::LOADED;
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
