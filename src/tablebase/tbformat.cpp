// Tablebase file format: constant index tables, file layout with bounds checks, piece and pawn indices, block decompression.
#include "tablebase/tbformat.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "tablebase/registry.h"

namespace {

constexpr uint8_t WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr uint8_t DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};

constexpr int FileOfSquare(int s) { return s & 7; }
constexpr int RankOfSquare(int s) { return s >> 3; }
constexpr int Min(int a, int b) { return a < b ? a : b; }

template <typename T>
using Table64 = std::array<T, 64>;

constexpr Table64<int8_t> BuildDiagonalSide() {
  Table64<int8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    t[s] = static_cast<int8_t>(r > f ? 1 : f > r ? -1 : 0);
  }
  return t;
}

constexpr Table64<uint8_t> BuildTriangleFold() {
  // Folded (larger, smaller) pair -> number; the other entries never occur.
  constexpr uint8_t pair[4][4] = {{6, 0, 0, 0}, {0, 7, 0, 0}, {1, 3, 8, 0}, {2, 4, 5, 9}};
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = Min(FileOfSquare(s), 7 - FileOfSquare(s)), r = Min(RankOfSquare(s), 7 - RankOfSquare(s));
    t[s] = f > r ? pair[f][r] : pair[r][f];
  }
  return t;
}

constexpr Table64<uint8_t> BuildBelowDiagonalIndex() {
  Table64<uint8_t> t{};
  uint8_t next = 0;
  for (int s = 0; s < 64; ++s)
    if (FileOfSquare(s) > RankOfSquare(s)) t[s] = next++;
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r > f) t[s] = t[8 * f + r];
    if (r == f) t[s] = static_cast<uint8_t>(28 + f);
  }
  return t;
}

constexpr Table64<uint8_t> BuildLongDiagonalIndex() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    t[s] = static_cast<uint8_t>(f == r ? r : f + r == 7 ? 8 + r : 0);
  }
  return t;
}

constexpr Table64<uint8_t> BuildTranspose() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) t[s] = static_cast<uint8_t>(8 * FileOfSquare(s) + RankOfSquare(s));
  return t;
}

constexpr Table64<uint8_t> BuildPawnLeadIndex() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r >= 1 && r <= 6) t[s] = static_cast<uint8_t>((r - 1) + 6 * Min(f, 7 - f));
  }
  return t;
}

constexpr Table64<uint8_t> BuildPawnTwistOrder() {
  Table64<uint8_t> t{};
  for (int s = 0; s < 64; ++s) {
    int f = FileOfSquare(s), r = RankOfSquare(s);
    if (r >= 1 && r <= 6) t[s] = static_cast<uint8_t>(12 * (3 - Min(f, 7 - f)) + 2 * (6 - r) + (f <= 3 ? 1 : 0));
  }
  return t;
}

// Pairs of king squares: the first king's folded square t (b1, c1, d1, c2, d2, d3, a1, b2, c3,
// d4) and the second king's square, numbered over three passes; -1 for equal or adjacent squares
// and for pairs the folding never produces.
constexpr std::array<std::array<int16_t, 64>, 10> BuildKingPairIndex() {
  constexpr int first_square[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  std::array<std::array<int16_t, 64>, 10> k{};
  for (auto& row : k)
    for (auto& e : row) e = -1;
  auto legal = [](int a, int b) {
    int df = FileOfSquare(a) - FileOfSquare(b), dr = RankOfSquare(a) - RankOfSquare(b);
    if (df < 0) df = -df;
    if (dr < 0) dr = -dr;
    return a != b && (df > 1 || dr > 1);
  };
  int16_t next = 0;
  for (int t = 0; t < 6; ++t)
    for (int s = 0; s < 64; ++s)
      if (legal(first_square[t], s)) k[t][s] = next++;
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (FileOfSquare(s) > RankOfSquare(s) && legal(first_square[t], s)) k[t][s] = next++;
  for (int t = 6; t < 10; ++t)
    for (int s = 0; s < 64; ++s)
      if (FileOfSquare(s) == RankOfSquare(s) && legal(first_square[t], s)) k[t][s] = next++;
  return k;
}

inline uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Big-endian word of the compressed stream at p; bytes at or past end read as zero, so that a
// damaged block never leads a read outside the mapping.
inline uint64_t StreamWord(const uint8_t* p, const uint8_t* end, int bytes) {
  uint64_t w = 0;
  if (end - p >= bytes) {
    for (int i = 0; i < bytes; ++i) w = w << 8 | p[i];
    return w;
  }
  for (int i = 0; i < bytes; ++i) w = w << 8 | (p + i < end ? p[i] : 0);
  return w;
}

uint64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  uint64_t c = 1;
  for (int i = 0; i < k; ++i) c = c * static_cast<uint64_t>(n - i) / static_cast<uint64_t>(i + 1);
  return c;
}

// Symbol record fields.
inline int SymbolLeft(const uint8_t* s) { return s[0] | (s[1] & 15) << 8; }
inline int SymbolRight(const uint8_t* s) { return s[1] >> 4 | s[2] << 4; }
constexpr int LITERAL = 4095;

// Expansion lengths of every symbol (values minus one), each computed once, without recursion.
// False when a symbol refers outside the table, to itself through its parts, or expands to more
// values than a byte can count.
bool ComputeSymbolLengths(const uint8_t* symbols, uint32_t count, uint8_t* length) {
  uint8_t* state = static_cast<uint8_t*>(std::calloc(count ? count : 1, 1));  // 0 new, 1 open, 2 done
  uint32_t* stack = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (count ? count : 1)));
  bool ok = state && stack;
  for (uint32_t s = 0; ok && s < count; ++s) {
    if (state[s]) continue;
    uint32_t depth = 0;
    stack[depth++] = s;
    state[s] = 1;
    while (ok && depth > 0) {
      uint32_t u = stack[depth - 1];
      const uint8_t* rec = symbols + 3 * u;
      int right = SymbolRight(rec);
      if (right == LITERAL) {
        length[u] = 0;
        state[u] = 2;
        --depth;
        continue;
      }
      uint32_t left = static_cast<uint32_t>(SymbolLeft(rec));
      uint32_t r = static_cast<uint32_t>(right);
      if (left >= count || r >= count) {
        ok = false;
        break;
      }
      if (state[left] == 0 || state[r] == 0) {
        uint32_t child = state[left] == 0 ? left : r;
        state[child] = 1;
        stack[depth++] = child;  // every symbol is pushed at most once, so the stack never overflows
        continue;
      }
      if (state[left] == 1 || state[r] == 1) {
        ok = false;  // a cycle
        break;
      }
      int total = length[left] + length[r] + 1;
      if (total > 255) {
        ok = false;
        break;
      }
      length[u] = static_cast<uint8_t>(total);
      state[u] = 2;
      --depth;
    }
  }
  std::free(state);
  std::free(stack);
  return ok;
}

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

void FreeTables(TBTableRecord& record) {
  for (auto& group : record.side)
    for (auto& side : group) {
      std::free(side.table.symbol_length);
      side.table.symbol_length = nullptr;
      side.stored = 0;
    }
}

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


constexpr std::array<int8_t, 64> DiagonalSide = BuildDiagonalSide();
constexpr std::array<uint8_t, 64> TriangleFold = BuildTriangleFold();
constexpr std::array<uint8_t, 64> BelowDiagonalIndex = BuildBelowDiagonalIndex();
constexpr std::array<uint8_t, 64> LongDiagonalIndex = BuildLongDiagonalIndex();
constexpr std::array<uint8_t, 64> Transpose = BuildTranspose();
constexpr std::array<uint8_t, 64> PawnLeadIndex = BuildPawnLeadIndex();
constexpr std::array<uint8_t, 64> PawnTwistOrder = BuildPawnTwistOrder();
constexpr std::array<std::array<int16_t, 64>, 10> KingPairIndex = BuildKingPairIndex();

const uint8_t PawnLeadSquare[24] = {8,  16, 24, 32, 40, 48, 9,  17, 25, 33, 41, 49,
                                    10, 18, 26, 34, 42, 50, 11, 19, 27, 35, 43, 51};
const uint8_t FileFold[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Placements of the leading group: three unique pieces (6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28
// + 4 * 7 * 6), encoding 1 (never registered), and the 462 king pairs.
const uint32_t LeaderCount[3] = {31332, 28056, 462};
const uint8_t DtzSubmapOf[5] = {1, 3, 0, 2, 0};
const uint8_t DtzFullUnits[5] = {8, 0, 0, 0, 4};
const uint8_t TBPieceCodeToIndex[16] = {0, 0, 2, 4, 6, 8, 10, 0, 0, 1, 3, 5, 7, 9, 11, 0};

uint32_t Choose[5][64];
uint32_t PawnGroupOffset[5][24];
uint32_t PawnGroupSize[5][4];

void TBInitIndexTables() {
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 64; ++n) Choose[k][n] = static_cast<uint32_t>(Binomial(n, k + 1));
  for (int c = 1; c <= 5; ++c)
    for (int g = 0; g < 4; ++g) {
      uint32_t sum = 0;
      for (int i = 6 * g; i < 6 * g + 6; ++i) {
        PawnGroupOffset[c - 1][i] = sum;
        sum += c == 1 ? 1 : static_cast<uint32_t>(Binomial(PawnTwistOrder[PawnLeadSquare[i]], c - 1));
      }
      PawnGroupSize[c - 1][g] = sum;
    }
}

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

bool TBReadCompressedTable(const uint8_t* data, size_t available, uint64_t positions, bool is_wdl,
                           TBCompressedTable& table, TBTableSizes& sizes, size_t& next_header, uint8_t& flags) {
  std::free(table.symbol_length);
  table = TBCompressedTable{};
  sizes = TBTableSizes{};
  if (available < 2) return false;
  flags = data[0];
  if (flags & 0x80) {
    table.constant = 1;
    table.value = is_wdl ? data[1] : 0;
    next_header = 2;
    return true;
  }
  if (available < 12) return false;
  table.block_bits = data[1];
  table.index_bits = data[2];
  uint32_t extra = data[3];
  table.real_blocks = Read32(data + 4);
  table.max_length = data[8];
  table.min_length = data[9];
  // Index bits: an index entry covers 2^k positions and the offset is taken from its middle.
  // Blocks of more than 2^24 bytes or codes longer than the code window are not a valid file.
  if (table.index_bits < 1 || table.index_bits > 32 || table.block_bits > 24 || table.min_length < 1 ||
      table.max_length > TB_MAX_CODE_LENGTH || table.min_length > table.max_length)
    return false;
  const size_t h = static_cast<size_t>(table.max_length - table.min_length + 1);
  if (available < 12 + 2 * h) return false;
  for (size_t l = 0; l < h; ++l) table.first_symbol[table.min_length + l] = Read16(data + 10 + 2 * l);
  table.symbol_count = Read16(data + 10 + 2 * h);
  const size_t symbol_bytes = 3 * static_cast<size_t>(table.symbol_count) + (table.symbol_count & 1);
  if (available - (12 + 2 * h) < symbol_bytes || table.symbol_count == 0) return false;
  table.symbols = data + 12 + 2 * h;
  table.symbol_length = static_cast<uint8_t*>(std::malloc(table.symbol_count));
  if (!table.symbol_length || !ComputeSymbolLengths(table.symbols, table.symbol_count, table.symbol_length)) {
    std::free(table.symbol_length);
    table.symbol_length = nullptr;
    return false;
  }

  // Code bases, shortest codes largest: base(max) = 0, base(l) = (base(l + 1) + first(l) -
  // first(l + 1)) / 2, then aligned to the top of a 64-bit word.
  const int lo = table.min_length, hi = table.max_length;
  table.code_base[hi] = 0;
  for (int l = hi - 1; l >= lo; --l)
    table.code_base[l] = (table.code_base[l + 1] + table.first_symbol[l] - table.first_symbol[l + 1]) / 2;
  for (int l = lo; l <= hi; ++l) table.code_base[l] <<= 64 - l;

  table.size_entries = table.real_blocks + extra;
  table.index_entries = (positions + (uint64_t{1} << table.index_bits) - 1) >> table.index_bits;
  sizes.index_bytes = 6 * table.index_entries;
  sizes.size_bytes = 2 * uint64_t{table.size_entries};
  sizes.data_bytes = uint64_t{table.real_blocks} << table.block_bits;
  next_header = 12 + 2 * h + symbol_bytes;
  return true;
}

int TBInitWdlTable(TBTableRecord& record, const char* name) {
  switch (TBMap(name, ".rtbw", record.mapping)) {
    case TBMapResult::MISSING:
      WriteOut("Could not find table\n", 21);
      return 0;
    case TBMapResult::UNMAPPABLE:
      WriteOut("Corrupted table\n", 16);
      return 0;
    case TBMapResult::MAPPED:
      break;
  }
  if (!LayOut(record, true)) {
    WriteOut("Corrupted table\n", 16);
    FreeTables(record);
    UnmapFile(record.mapping);
    record.data = nullptr;
    return 0;
  }
  record.data = record.mapping.data;
  return 1;
}

int TBInitDtzTable(TBTableRecord& record) {
  if (!record.mapping.data || !LayOut(record, false)) {
    WriteOut("Corrupted table\n", 16);
    FreeTables(record);
    return 0;
  }
  record.data = record.mapping.data;
  return 1;
}

uint64_t TBEncodePieces(const TBTableRecord& record, const TBSideData& side, int* p) {
  const int n = record.piece_count;
  // Fold the first piece into the a1-d1-d4 triangle.
  if (p[0] & 4)
    for (int i = 0; i < n; ++i) p[i] ^= 7;
  if (p[0] & 32)
    for (int i = 0; i < n; ++i) p[i] ^= 56;
  const int lead = record.encoding == 0 ? 3 : 2;
  int i = 0;
  while (i < lead && DiagonalSide[p[i]] == 0) ++i;
  if (i < lead && DiagonalSide[p[i]] > 0)
    for (int j = 0; j < n; ++j) p[j] = Transpose[p[j]];

  uint64_t idx;
  if (record.encoding == 0) {
    int a = p[1] > p[0];
    int c = (p[2] > p[0]) + (p[2] > p[1]);
    if (DiagonalSide[p[0]])
      idx = TriangleFold[p[0]] * 63 * 62 + (p[1] - a) * 62 + (p[2] - c);
    else if (DiagonalSide[p[1]])
      idx = 6 * 63 * 62 + LongDiagonalIndex[p[0]] * 28 * 62 + BelowDiagonalIndex[p[1]] * 62 + p[2] - c;
    else if (DiagonalSide[p[2]])
      idx = 6 * 63 * 62 + 4 * 28 * 62 + LongDiagonalIndex[p[0]] * 7 * 28 + (LongDiagonalIndex[p[1]] - a) * 28 +
            BelowDiagonalIndex[p[2]];
    else
      idx = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + LongDiagonalIndex[p[0]] * 7 * 6 +
            (LongDiagonalIndex[p[1]] - a) * 6 + (LongDiagonalIndex[p[2]] - c);
  } else {
    idx = static_cast<uint64_t>(KingPairIndex[TriangleFold[p[0]]][p[1]]);
  }
  idx *= side.factor[0];

  // Further groups: a combination of the squares not taken by the pieces before them.
  for (i = lead; i < n;) {
    const int m = side.groups[i];
    for (int j = i + 1; j < i + m; ++j)
      for (int k = j; k > i && p[k - 1] > p[k]; --k) {
        int t = p[k];
        p[k] = p[k - 1];
        p[k - 1] = t;
      }
    uint64_t s = 0;
    for (int j = 0; j < m; ++j) {
      int below = 0;
      for (int k = 0; k < i; ++k) below += p[k] < p[i + j];
      s += Choose[j][p[i + j] - below];
    }
    idx += s * side.factor[i];
    i += m;
  }
  return idx;
}

uint64_t TBEncodePawns(const TBTableRecord& record, const TBSideData& side, int* p) {
  const int n = record.piece_count;
  const int lead = record.encoding, other = record.other_pawns;
  if (p[0] & 4)
    for (int i = 0; i < n; ++i) p[i] ^= 7;
  // The other leading pawns, largest twist order first.
  for (int j = 2; j < lead; ++j)
    for (int k = j; k > 1 && PawnTwistOrder[p[k - 1]] < PawnTwistOrder[p[k]]; --k) {
      int t = p[k];
      p[k] = p[k - 1];
      p[k - 1] = t;
    }
  uint64_t idx = PawnGroupOffset[lead - 1][PawnLeadIndex[p[0]]];
  for (int i = lead - 1; i >= 1; --i) idx += Choose[lead - 1 - i][PawnTwistOrder[p[i]]];
  idx *= side.factor[0];

  int i = lead;
  if (other > 0) {
    for (int j = lead + 1; j < lead + other; ++j)
      for (int k = j; k > lead && p[k - 1] > p[k]; --k) {
        int t = p[k];
        p[k] = p[k - 1];
        p[k - 1] = t;
      }
    uint64_t s = 0;
    for (int j = 0; j < other; ++j) {
      int below = 0;
      for (int k = 0; k < lead; ++k) below += p[k] < p[lead + j];
      s += Choose[j][p[lead + j] - below - 8];
    }
    idx += s * side.factor[lead];
    i += other;
  }
  while (i < n) {
    const int m = side.groups[i];
    for (int j = i + 1; j < i + m; ++j)
      for (int k = j; k > i && p[k - 1] > p[k]; --k) {
        int t = p[k];
        p[k] = p[k - 1];
        p[k - 1] = t;
      }
    uint64_t s = 0;
    for (int j = 0; j < m; ++j) {
      int below = 0;
      for (int k = 0; k < i; ++k) below += p[k] < p[i + j];
      s += Choose[j][p[i + j] - below];
    }
    idx += s * side.factor[i];
    i += m;
  }
  return idx;
}

int TBDecompress(const TBCompressedTable& table, uint64_t index) {
  if (table.constant) return table.value;

  // The index entry of the index's 2^k-wide stretch gives a block and the offset of the
  // stretch's middle in it; walk the size table from there to the block holding the value.
  const uint64_t main = index >> table.index_bits;
  if (main >= table.index_entries) return -1;
  const uint8_t* entry = table.index_table + 6 * main;
  uint64_t block = Read32(entry);
  int64_t lit = static_cast<int64_t>(index & ((uint64_t{1} << table.index_bits) - 1)) -
                (int64_t{1} << (table.index_bits - 1)) + Read16(entry + 4);
  if (block >= table.size_entries) return -1;
  if (lit < 0) {
    while (lit < 0) {
      if (block == 0) return -1;
      --block;
      lit += Read16(table.size_table + 2 * block) + 1;
    }
  } else {
    while (lit > Read16(table.size_table + 2 * block)) {
      lit -= Read16(table.size_table + 2 * block) + 1;
      if (++block >= table.size_entries) return -1;
    }
  }
  if (block >= table.real_blocks) return -1;

  // Canonical codes, read most significant bit first from a 64-bit window refilled 32 bits at a time.
  const uint8_t* end = table.file_end;
  const uint8_t* next = table.data + (block << table.block_bits);
  uint64_t code = StreamWord(next, end, 8);
  next = end - next > 8 ? next + 8 : end;
  int bits = 0;
  const uint8_t* symbols = table.symbols;
  const uint8_t* length = table.symbol_length;
  uint32_t sym;
  for (;;) {
    int l = table.min_length;
    while (code < table.code_base[l]) ++l;
    sym = table.first_symbol[l] + static_cast<uint32_t>((code - table.code_base[l]) >> (64 - l));
    if (sym >= table.symbol_count) return -1;
    if (lit < length[sym] + 1) break;
    lit -= length[sym] + 1;
    code <<= l;
    bits += l;
    if (bits >= 32) {
      bits -= 32;
      code |= StreamWord(next, end, 4) << bits;
      next = end - next > 4 ? next + 4 : end;
    }
  }
  // Descend into the symbol's parts down to the literal at the wanted place.
  while (SymbolRight(symbols + 3 * sym) != LITERAL) {
    uint32_t left = static_cast<uint32_t>(SymbolLeft(symbols + 3 * sym));
    if (lit < length[left] + 1) {
      sym = left;
    } else {
      lit -= length[left] + 1;
      sym = static_cast<uint32_t>(SymbolRight(symbols + 3 * sym));
    }
  }
  return symbols[3 * sym];
}
