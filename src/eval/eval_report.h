// The `eval` command's report: the evaluation of a position term by term.
#pragma once

#include "board/position.h"

// Prepares the evaluation as a search would (see PrepareRootEvaluation) and writes one line
// per term group with its mg, eg and direct parts from White's view, the phase and endgame
// weight, and last "Final evaluation: <N> (white side)".
void PrintEvaluation(Position& pos);
