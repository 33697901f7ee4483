// Pawn structure. Placeholder until the evaluation lands.
#include "eval/pawns.h"

PawnScore EvaluatePawns(const Position&) { return {0, 0}; }
