// Evaluation state that every search prepares on its root position.
#pragma once

#include "board/position.h"

// Clears the evaluation cache, chooses the middle-game pawn table by the kings' wings and
// recomputes the position's piece-square sums from the rewritten table. Runs while no search
// thread is active.
void PrepareRootEvaluation(Position& pos);
