// How the search scores positions inside the tablebases.
#pragma once
#include "board/position.h"

// With the whole search inside the tables (root piece count within the probe limit): mate and
// stalemate, then the distance to zeroing decides the node. True with score set when it does.
bool TBScoreInsideTables(Position& pos, int ply, int& score);
// Inside a normal search: a node within the probe limit ends on a won, lost or drawn table
// value (or on bounds already beyond the tablebase range). True with score set when it does.
bool TBScoreInSearch(Position& pos, int ply, int alpha, int beta, int node_type, int& score);
