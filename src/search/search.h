// The alpha-beta search: node procedure, move loop and the tables that steer pruning and reductions.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/types.h"

struct ThreadData;

// Node types: 1 principal variation, 2 expected to fail low, 3 expected to fail high,
// 0 only for the quiescence calls of the pruning steps.
constexpr int PV_NODE = 1;
constexpr int ALL_NODE = 2;
constexpr int CUT_NODE = 3;

constexpr int INFINITE_SCORE = 20000;
constexpr int MATE_SCORE = 10000;

// Scores at least this far from zero are mates: tablebase wins stay below 9000.
constexpr int MATE_BOUND = MATE_SCORE - 500;

inline bool IsMateScore(int score) {
  return (score >= MATE_BOUND && score <= MATE_SCORE) || (score <= -MATE_BOUND && score >= -MATE_SCORE);
}

// Moves to mate of a mate score: positive when the side to move mates, negative when it is
// mated (0 when it is mated already), 0 for every other score.
inline int MateMoves(int score) {
  if (!IsMateScore(score)) return 0;
  return score > 0 ? (MATE_SCORE - score + 1) / 2 : -(MATE_SCORE + score) / 2;
}

// Nodes at this ply return their static evaluation: the repetition list holds the search
// path only up to ply 63.
constexpr int MAX_SEARCH_PLY = 63;

// Running result of a node.
struct NodeState {
  int32_t searched;  // a move has been searched or pruned
  int32_t best;      // best score so far, -20000 for none
  int32_t alpha;     // raised by every better score
  Move best_move;
};

extern const int ChildType[4];
extern const float LogTable[64];

// The root moves the search may play, set by the root driver for searchmoves; every move when
// root_move_count is 0.
extern Move root_moves[MAX_MOVES];
extern int root_move_count;
// The root moves of the helpers, with the promotion pieces each may play: fixed for the whole
// search (the root driver changes root_moves from line to line of a MultiPV search).
struct RootMoveSet {
  Move moves[MAX_MOVES];
  uint8_t promotions[MAX_MOVES];
  int count;  // 0: every move
};
extern RootMoveSet lazy_root_moves;
// The move such a root searches first (the last iteration's best), set by the root driver.
extern Move root_first_move;
// go nodes: every thread stops once NodeCount() reaches it; 0 for no limit.
extern std::atomic<uint64_t> node_limit;
// The root writes an info line for every new best move; off while several lines are searched
// one after another (the root driver reports them together).
extern bool root_move_reports;

// Values kept by the root node.
extern std::atomic<uint8_t> root_promotion;
extern double root_effort;
extern uint64_t effort_base;

int Search(ThreadData& td, int depth, int ply, int alpha, int beta, int node_type);

// Searches one child of a node with the principal-variation scheme: the first move of a PV
// node with the full window, every other one with a null window at the reduced depth, then
// again at full depth if the reduced search beat alpha, then, at a PV node, with the open window
// if the score lies inside it. That last window starts just below the null-window score, a
// bound already proven, so that the score itself lies inside it and the child's line comes back
// whole (a window starting at the score made a mate's last move fall to the mate-distance
// bounds). The node's alpha is read (read_alpha) before each of these
// searches. search_child(depth, lo, hi, type) searches the child with the window (lo, hi) seen from this node and returns its score
// from this node's view.
template <typename ReadAlpha, typename SearchChild>
inline int SearchChildWindows(ReadAlpha read_alpha, SearchChild search_child, bool full_window, int node_type,
                              int new_depth, int reduction, int beta) {
  int a = read_alpha();
  if (full_window) return search_child(new_depth, a, beta, PV_NODE);
  int v = search_child(new_depth - reduction, a, a + 1, ChildType[node_type]);
  if (reduction > 0) {
    a = read_alpha();
    if (v > a) v = search_child(new_depth, a, a + 1, ChildType[node_type]);
  }
  if (node_type == PV_NODE) {
    a = read_alpha();
    if (v > a && v < beta) {
      v = search_child(new_depth, v - 1, beta, PV_NODE);
    }
  }
  return v;
}

// Late-move reduction of a move at the given index (0 = first) of a node of the given depth,
// before the adjustments for the node and the move.
int LateMoveReduction(int move_index, int depth);
// Late-move pruning: quiet moves handed out at or after this index are not searched.
int LateMoveCount(int depth, bool improving);
