// Perft: counts the leaves of the legal move tree, the check that move generation and move making agree with known counts.
#pragma once
#include <cstdint>

#include "board/position.h"

// Leaves of the legal move tree of the given depth (depth 0: 1). Each promotion counts as
// four moves, one per piece.
uint64_t Perft(Position& pos, int depth);

// Writes one line per root move in generation order ("e7e8q: 1"), an empty line, and
// "Nodes searched: <total>".
void PrintPerft(Position& pos, int depth);
