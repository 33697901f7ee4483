// Tablebase file layout: laying out a mapped WDL or DTZ file into a table record, and the piece codes and value maps of the files.
#pragma once
#include <cstdint>

#include "tablebase/records.h"

// DTZ value map of each WDL value -2..2, and the DTZ flag bit that says such values are stored
// in full units rather than halved.
extern const uint8_t DtzSubmapOf[5];
extern const uint8_t DtzFullUnits[5];
// Position piece index of a file piece code (1..6 first side, 9..14 second side).
extern const uint8_t TBPieceCodeToIndex[16];

// Outcome of TBLoadTable.
enum class TBLoadResult { LOADED, MISSING, CORRUPT };
// Maps name + ".rtbw" (is_wdl) or ".rtbz" into the record, whose material fields are set, and
// lays it out. MISSING when no directory has the file; CORRUPT, after writing "Corrupted table",
// when it cannot be mapped, its magic is wrong or its layout does not fit it. On failure the
// record keeps no mapping and no decoding records.
TBLoadResult TBLoadTable(TBTableRecord& record, const char* name, bool is_wdl);
// Unmaps the record's file and frees its decoding records.
void TBRelease(TBTableRecord& record);

// Reads the piece description at desc (shift 0: side 0 in the low nibbles, 4: side 1) for file
// group `group` and computes group sizes, factors and the number of positions. False when the
// description does not describe the record's material.
bool TBSetupPieces(const TBTableRecord& record, const uint8_t* desc, int shift, int group, TBSideData& side);
