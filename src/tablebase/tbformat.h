// Tablebase file format: laying out mapped WDL and DTZ files, position indices and value decompression.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tablebase/records.h"

// Squares here are numbered 8 * rank + file (a1 = 0, b1 = 1, ..., h8 = 63).
extern const std::array<int8_t, 64> DiagonalSide;
extern const std::array<uint8_t, 64> TriangleFold;
extern const std::array<uint8_t, 64> BelowDiagonalIndex;
extern const std::array<uint8_t, 64> LongDiagonalIndex;
extern const std::array<uint8_t, 64> Transpose;
extern const std::array<uint8_t, 64> PawnLeadIndex;
extern const std::array<uint8_t, 64> PawnTwistOrder;
extern const uint8_t PawnLeadSquare[24];
extern const uint8_t FileFold[8];
extern const uint32_t LeaderCount[3];
extern const std::array<std::array<int16_t, 64>, 10> KingPairIndex;
extern const uint8_t DtzSubmapOf[5];
extern const uint8_t DtzFullUnits[5];
// Choose[k][n] = C(n, k + 1).
extern uint32_t Choose[5][64];
extern uint32_t PawnGroupOffset[5][24];
extern uint32_t PawnGroupSize[5][4];
// Position piece index of a file piece code (1..6 first side, 9..14 second side).
extern const uint8_t TBPieceCodeToIndex[16];

// Fills Choose, PawnGroupOffset and PawnGroupSize.
void TBInitIndexTables();

// Maps name + ".rtbw" into the record and lays it out: 1, or 0 after writing "Could not find
// table" (no directory has it) or "Corrupted table" (it cannot be mapped, its magic is wrong, or
// its layout does not fit the file); the file is then unmapped.
int TBInitWdlTable(TBTableRecord& record, const char* name);
// Lays out the DTZ file already mapped into the record: 1, or 0 after writing "Corrupted table"
// (nothing mapped, wrong magic, or a layout that does not fit the file).
int TBInitDtzTable(TBTableRecord& record);

// Sizes in the file of one compressed table's index table, size table and data area.
struct TBTableSizes {
  uint64_t index_bytes;
  uint64_t size_bytes;
  uint64_t data_bytes;
};
// Reads the compressed-table header at data[0 .. available) for a table of the given number of
// positions. False when the header is damaged or does not fit. On success next_header is the
// header's length and flags its first byte.
bool TBReadCompressedTable(const uint8_t* data, size_t available, uint64_t positions, bool is_wdl,
                           TBCompressedTable& table, TBTableSizes& sizes, size_t& next_header, uint8_t& flags);
// Reads the piece description at desc (shift 0: side 0 in the low nibbles, 4: side 1) for file
// group `group` and computes group sizes, factors and the number of positions. False when the
// description does not describe the record's material.
bool TBSetupPieces(const TBTableRecord& record, const uint8_t* desc, int shift, int group, TBSideData& side);

// Index of the squares p[0 .. piece count) (modified: mirrored and sorted).
uint64_t TBEncodePieces(const TBTableRecord& record, const TBSideData& side, int* p);
uint64_t TBEncodePawns(const TBTableRecord& record, const TBSideData& side, int* p);

// The value byte stored at index, or -1 when the table's data turn out damaged there.
int TBDecompress(const TBCompressedTable& table, uint64_t index);
