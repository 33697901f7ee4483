// Tablebase position probes: WDL with captures resolved, and the distance to the next zeroing move.
#pragma once
#include "board/position.h"

// WDL value -2..2 of the position within the window alpha..beta (the search uses -2..2), with
// captures searched before the table is read; en-passant captures are not counted. success (set
// to 1 by the caller) becomes 0 when no answer, 1 for a table answer, 2 when a capture decides.
// The position is restored before returning.
int TBProbeWDL(Position& pos, int alpha, int beta, int& success);
// Plies to the next capture or pawn move: positive for a win, negative for a loss, 0 for a draw;
// 100 more when the fifty-move rule spoils the result. success as above (0 = ignore the value;
// -1 may remain and counts as an answer).
int TBProbeDTZ(Position& pos, int& success);
