// Compressed value tables: reading a table's header (code lengths, symbols) and decompressing the value stored at an index.
#include "tablebase/compressed.h"

#include <cstdlib>

namespace {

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

}  // namespace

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
