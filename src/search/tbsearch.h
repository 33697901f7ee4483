// How the search scores positions inside the tablebases.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "tablebase/registry.h"

// How the running search uses the tables. The root driver sets it from its request before any
// thread searches; every thread reads it, none writes it while a search runs.
struct TableUse {
  int32_t probe_limit;  // largest piece count probed, kings included (EGTBProbeLimit)
  bool inside_search;   // WDL probes end the nodes of a normal search (UseEGTBInsideSearch)
  bool fifty_move_rule;  // results beyond the fifty-move rule are draws (Syzygy50MoveRule)
  // The tables ranked the root moves: the search probes nothing and proves what it can itself.
  bool root_ranked;
};
extern TableUse table_use;

// Largest piece count the search probes: the option, and no more than the tables hold.
inline int TableProbeLimit() { return table_use.probe_limit < tb_max_pieces ? table_use.probe_limit : tb_max_pieces; }

// With the whole search inside the tables (root piece count within the probe limit): mate and
// stalemate, then the distance to zeroing decides the node. True with score set when it does.
bool TBScoreInsideTables(Position& pos, int ply, int& score);
// Inside a normal search: a node within the probe limit ends on a won, lost or drawn table
// value (or on bounds already beyond the tablebase range). True with score set when it does.
bool TBScoreInSearch(Position& pos, int ply, int alpha, int beta, int node_type, int& score);
