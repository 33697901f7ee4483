// Compressed value tables: reading a table's header (code lengths, symbols) and decompressing the value stored at an index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tablebase/records.h"

// Sizes in the file of one compressed table's index table, size table and data area.
struct TBTableSizes {
  uint64_t index_bytes;
  uint64_t size_bytes;
  uint64_t data_bytes;
};
// Reads the compressed-table header at data[0 .. available) for a table of the given number of
// positions. False when the header is damaged or does not fit. On success next_header is the
// header's length and flags its first byte. The table's own allocation is freed first.
bool TBReadCompressedTable(const uint8_t* data, size_t available, uint64_t positions, bool is_wdl,
                           TBCompressedTable& table, TBTableSizes& sizes, size_t& next_header, uint8_t& flags);

// The value byte stored at index, or -1 when the table's data turn out damaged there.
int TBDecompress(const TBCompressedTable& table, uint64_t index);
