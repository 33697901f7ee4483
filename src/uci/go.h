// The go command: its parameters read into a search request, which starts the search thread.
#pragma once
#include <cstdint>

#include "search/request.h"
#include "uci/scanner.h"

// The clock as the go commands left it: the remaining time and the increment of the side to move
// carry over to a later go that gives none; moves_to_go is set by every go.
extern SearchClock go_clock;
// movestogo of the go that began the current time-control period; 0 when none.
extern int32_t period_record;

// go; behind is the position behind the keyword, and the parameters run to the end of the line.
// A running search is ended first.
void Go(Scanner& s, uint32_t behind);
// The clock values and the period back to their start-up values.
void ResetClock();
