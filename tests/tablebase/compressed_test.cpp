// Compressed tables: header reading, symbol lengths and block decompression on a hand-made table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tablebase/compressed.h"

namespace {

// A two-block table with 1-bit codes. Symbols: 0 = literal 7, 1 = the pair (0, 2), 2 = literal 9.
// Block 0 holds indices 0-1 (symbol 1), block 1 indices 2-5 (symbols 0, 1, 0); with 2 index
// bits, entry 0 covers indices 0-3 and points its middle (index 2) at block 1 offset 0, entry 1
// covers 4-7 and points index 6 at block 1 offset 4.
struct HandMadeTable {
  std::vector<uint8_t> header, file;
  TBCompressedTable table{};
  TBTableSizes sizes{};
  size_t header_length = 0;
  uint8_t flags = 0;
  bool read_ok = false;

  HandMadeTable() {
    header = {0, 6, 2, 0, 2, 0, 0, 0, 1, 1, 0, 0, 3, 0, 7, 0xF0, 0xFF, 0x00, 0x20, 0x00, 9, 0xF0, 0xFF, 0};
    read_ok = TBReadCompressedTable(header.data(), header.size(), 6, true, table, sizes, header_length, flags);
    file.assign(12 + 4 + 128, 0);
    const uint8_t index[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0};
    const uint8_t size[4] = {1, 0, 3, 0};
    std::memcpy(file.data(), index, 12);
    std::memcpy(file.data() + 12, size, 4);
    file[16] = 0x80;       // block 0: code 1
    file[16 + 64] = 0x40;  // block 1: codes 0, 1, 0
    table.index_table = file.data();
    table.size_table = file.data() + 12;
    table.data = file.data() + 16;
    table.file_end = file.data() + file.size();
  }
  ~HandMadeTable() { std::free(table.symbol_length); }
};

TEST(CompressedTable, HeaderSizesAndSymbolLengths) {
  HandMadeTable t;
  ASSERT_TRUE(t.read_ok);
  EXPECT_EQ(t.header_length, t.header.size());
  EXPECT_EQ(t.sizes.index_bytes, 12u);  // ceil(6 / 4) entries of 6 bytes
  EXPECT_EQ(t.sizes.size_bytes, 4u);
  EXPECT_EQ(t.sizes.data_bytes, 128u);
  ASSERT_EQ(t.table.symbol_count, 3u);
  EXPECT_EQ(t.table.symbol_length[0], 0);
  EXPECT_EQ(t.table.symbol_length[1], 1);
  EXPECT_EQ(t.table.symbol_length[2], 0);
}

TEST(CompressedTable, ValuesAcrossBlocksAndInsideExpandedSymbols) {
  HandMadeTable t;
  ASSERT_TRUE(t.read_ok);
  // Index 1 is the second value of block 0's first symbol; index 0 walks back from block 1
  // (negative place); index 4 is the second value of the pair in block 1.
  const int expected[6] = {7, 9, 7, 7, 9, 7};
  for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(TBDecompress(t.table, i), expected[i]) << "index " << i;
  // Index entries past the table, or a walk beyond the last block, are damage, not a read.
  EXPECT_EQ(TBDecompress(t.table, 8), -1);
  EXPECT_EQ(TBDecompress(t.table, 7), -1);
}

TEST(CompressedTable, ConstantTableHasOneValueEverywhere) {
  const uint8_t wdl_header[2] = {0x80, 3};
  TBCompressedTable table{};
  TBTableSizes sizes;
  size_t length;
  uint8_t flags;
  ASSERT_TRUE(TBReadCompressedTable(wdl_header, 2, 1000, true, table, sizes, length, flags));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(sizes.index_bytes + sizes.size_bytes + sizes.data_bytes, 0u);
  for (uint64_t i : {0, 1, 500, 999}) EXPECT_EQ(TBDecompress(table, i), 3);
  ASSERT_TRUE(TBReadCompressedTable(wdl_header, 2, 1000, false, table, sizes, length, flags));
  EXPECT_EQ(flags, 0x80);
  for (uint64_t i : {0, 999}) EXPECT_EQ(TBDecompress(table, i), 0);  // DTZ: always 0
}

TEST(CompressedTable, DamagedHeadersAreRefused) {
  HandMadeTable t;
  ASSERT_TRUE(t.read_ok);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"index bits 0", 2, 0},          {"code length 0", 9, 0},         {"code length 40", 8, 40},
      {"minimum above maximum", 9, 2}, {"no symbols", 12, 0},           {"symbol refers to itself", 18, 0x10},
      {"symbol refers past the table", 19, 0x50},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> h = t.header;
    h[c.at] = c.value;
    TBCompressedTable table{};
    TBTableSizes sizes;
    size_t length;
    uint8_t flags;
    EXPECT_FALSE(TBReadCompressedTable(h.data(), h.size(), 6, true, table, sizes, length, flags)) << c.what;
    std::free(table.symbol_length);
  }
  // A header cut short anywhere.
  for (size_t n = 0; n < t.header.size() - 1; ++n) {
    TBCompressedTable table{};
    TBTableSizes sizes;
    size_t length;
    uint8_t flags;
    EXPECT_FALSE(TBReadCompressedTable(t.header.data(), n, 6, true, table, sizes, length, flags)) << n;
    std::free(table.symbol_length);
  }
}

}  // namespace
