// How the search scores positions inside the tablebases: distance-to-zero scores when the root is covered, WDL bounds otherwise.
#include "tablebase/tbsearch.h"

#include "board/see.h"
#include "search/search.h"
#include "search/threaddata.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "uci/uci.h"

namespace {

// Largest piece count the search probes.
inline int ProbeLimit() { return egtb_probe_limit < tb_max_pieces ? egtb_probe_limit : tb_max_pieces; }

// Table values hold for positions without en-passant or castling rights.
inline bool TableApplies(const Position& pos) { return pos.ep_square == NO_SQUARE && pos.castling == 0; }

inline void CountHit() { tb_hits.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool TBScoreInsideTables(Position& pos, int ply, int& score) {
  if (ProbeLimit() < static_cast<int>(root_piece_count.load(std::memory_order_relaxed))) return false;
  switch (MateOrStalemate(pos)) {
    case 2:
      score = ply - MATE_SCORE;
      return true;
    case 1:
      score = 0;
      return true;
  }
  if (!TableApplies(pos)) return false;
  int success = 1;
  const int r = TBProbeDTZ(pos, success);
  if (success == 0) return false;
  CountHit();
  if (r == 0) {
    score = 0;
    return true;
  }
  const int distance = r < 0 ? -r : r;
  // A result the fifty-move rule spoils is searched normally.
  if (distance > 100) return false;
  if (distance + pos.fifty > 100) {
    score = 0;
    return true;
  }
  // Nearer wins score higher; right after a zeroing move only the ply counts.
  const int adjust = pos.fifty > 0 ? r : 0;
  score = r > 0 ? 9000 - ply - adjust : -(9000 - ply) - adjust;
  return true;
}

bool TBScoreInSearch(Position& pos, int ply, int alpha, int beta, int node_type, int& score) {
  if (!use_egtb_inside_search || ProbeLimit() < static_cast<int>(PopCount(Occupied(pos)))) return false;
  // Bounds already beyond any tablebase score need no probe.
  if (node_type == ALL_NODE && alpha > 7299) {
    score = alpha;
    return true;
  }
  if (node_type == CUT_NODE && beta < -7299) {
    score = beta;
    return true;
  }
  if (!TableApplies(pos)) return false;
  int success = 1;
  const int v = TBProbeWDL(pos, -2, 2, success);
  if (success == 0) return false;
  CountHit();
  score = v == 2 ? 6500 + pos.psq_eg - ply : v == -2 ? pos.psq_eg + ply - 6500 : 0;
  return true;
}
