// The tbprobe command: the tablebase answer for a position in one line.
#pragma once
#include "board/position.h"

// Writes "wdl <v> dtz <d> success <s>": v from the WDL probe (window -2..2), d and s from the
// DTZ probe (s 0: no answer, d to be ignored).
void PrintTablebaseProbe(Position& pos);
