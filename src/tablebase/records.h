// Tablebase records: a table record with its per-side decoding data and compressed-table layout.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/filemap.h"

// Pieces of the largest table, kings included.
constexpr int TB_PIECES = 6;
// Longest code of a compressed table: the 64-bit code window is refilled 32 bits at a time, so
// a code never needs more than 32 bits of it.
constexpr int TB_MAX_CODE_LENGTH = 32;

// One compressed value table inside a mapped file.
struct TBCompressedTable {
  const uint8_t* index_table;    // 6-byte entries: block number (32-bit), offset (16-bit)
  const uint8_t* size_table;     // 16-bit entries: values in the block minus one
  const uint8_t* data;           // blocks of 2^block_bits bytes
  const uint8_t* file_end;       // end of the mapping: reads ahead never pass it
  const uint8_t* symbols;        // 3-byte symbol records
  uint8_t* symbol_length;        // per symbol: values it stands for, minus one (allocated)
  uint64_t index_entries;
  uint32_t real_blocks;
  uint32_t size_entries;         // real blocks plus the extra entries of the header
  uint32_t symbol_count;
  uint8_t constant;              // 1: every index has the value below
  uint8_t value;                 // the value of a constant table
  uint8_t block_bits;
  uint8_t index_bits;
  uint8_t min_length;
  uint8_t max_length;
  uint16_t first_symbol[TB_MAX_CODE_LENGTH + 1];  // by code length
  uint64_t code_base[TB_MAX_CODE_LENGTH + 1];     // by code length, left-aligned
};

// Decoding data of one side (and one file group of a pawn table).
struct TBSideData {
  uint8_t pieces[TB_PIECES];   // piece codes in index order
  uint8_t groups[TB_PIECES];   // size of the group starting at each place
  uint64_t factor[TB_PIECES];
  uint64_t positions;          // number of indices of the table
  uint8_t stored;              // 1 when the file holds a table for this side
  TBCompressedTable table;
};

// A material combination: its WDL file, or (in the DTZ cache) its DTZ file.
struct TBTableRecord {
  const uint8_t* data;        // start of the mapped file, null while not loaded
  uint64_t key;               // material key of the material as named (first side White)
  FileMapping mapping;
  std::atomic<uint8_t> ready; // 1 once the file is mapped and laid out
  std::atomic<uint8_t> broken;  // 1 once the file turned out unusable; never probed again
  uint8_t piece_count;
  uint8_t symmetric;
  uint8_t has_pawns;
  uint8_t encoding;           // without pawns: encoding type 0 or 2; with pawns: leading pawn count
  uint8_t other_pawns;
  uint8_t file_groups;        // file groups stored: 1 without pawns, 1 or 4 with pawns
  uint8_t code_count[16];     // pieces of the material per piece code of the files
  TBSideData side[4][2];      // [file group][side]
  // DTZ files only.
  uint8_t dtz_flags[4];       // per file group
  const uint8_t* value_maps;  // start of the value maps
  uint16_t map_start[4][4];   // [file group][map]: offset of the map's first value byte
};
