// How the search scores positions inside the tablebases: distance-to-zero scores when the root is covered, WDL bounds otherwise.
#include "search/tbsearch.h"

#include "board/see.h"
#include "search/request.h"
#include "search/search.h"
#include "search/threaddata.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"

TableUse table_use{SearchOptions{}.probe_limit, SearchOptions{}.probe_inside_search != 0,
                   SearchOptions{}.syzygy_50_move_rule != 0, false};

namespace {

// Window bounds beyond this lie in the range of table wins and mates: a node expected to fail low
// against such an alpha (or high against such a beta) keeps its bound without a probe.
constexpr int TB_DECIDED_BOUND = 7299;

// A won node scores, with the whole search inside the tables, this less the ply (and less the
// distance to zeroing once the fifty-move counter runs): above every other score but mates. Inside
// a normal search it scores TB_SEARCH_WIN plus its end-game piece-square sum less the ply, so that
// the search still prefers the wins with more material.
constexpr int TB_DTZ_WIN = 9000;
constexpr int TB_SEARCH_WIN = 6500;


// Table values hold for positions without en-passant or castling rights.
inline bool TableApplies(const Position& pos) { return pos.ep_square == NO_SQUARE && pos.castling == 0; }

inline void CountHit() { tb_hits.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool TBScoreInsideTables(Position& pos, int ply, int& score) {
  if (table_use.root_ranked || TableProbeLimit() < static_cast<int>(root_piece_count.load(std::memory_order_relaxed))) return false;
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
  if (distance + pos.fifty > 100 && table_use.fifty_move_rule) {
    score = 0;
    return true;
  }
  // Nearer wins score higher; right after a zeroing move only the ply counts.
  const int adjust = pos.fifty > 0 ? r : 0;
  score = r > 0 ? TB_DTZ_WIN - ply - adjust : -(TB_DTZ_WIN - ply) - adjust;
  return true;
}

bool TBScoreInSearch(Position& pos, int ply, int alpha, int beta, int node_type, int& score) {
  if (!table_use.inside_search || table_use.root_ranked || TableProbeLimit() < static_cast<int>(PopCount(Occupied(pos)))) return false;
  // Bounds already beyond any tablebase score need no probe.
  if (node_type == ALL_NODE && alpha > TB_DECIDED_BOUND) {
    score = alpha;
    return true;
  }
  if (node_type == CUT_NODE && beta < -TB_DECIDED_BOUND) {
    score = beta;
    return true;
  }
  if (!TableApplies(pos)) return false;
  int success = 1;
  const int v = TBProbeWDL(pos, -2, 2, success);
  if (success == 0) return false;
  CountHit();
  // Without the fifty-move rule a spoilt result (1 or -1) is the win or loss it would be.
  const int decisive = table_use.fifty_move_rule ? 2 : 1;
  score = v >= decisive ? TB_SEARCH_WIN + pos.psq_eg - ply : v <= -decisive ? pos.psq_eg + ply - TB_SEARCH_WIN : 0;
  return true;
}
