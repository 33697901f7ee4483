// Tablebase table lookups: the stored WDL or DTZ value of a position, with loading on first use and the DTZ cache.
#pragma once

#include "board/position.h"

// WDL value -2..2 stored for the position (side to move's view; captures and en passant not
// considered). Sets success to 0 when no table answers; bare kings give 0 and leave it alone.
int TBLookupWDL(const Position& pos, int& success);
// Stored DTZ value of the position, whose WDL value wdl (not 0) the caller knows, after the
// value maps and doubling. Sets success to 1, or to 0 (no usable table) or -1 (the table holds
// values only for the other side to move).
int TBLookupDTZ(const Position& pos, int wdl, int& success);
