// Root driver: one search of a request, its time planning, and ponderhit.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "search/report.h"
#include "search/request.h"
#include "search/search.h"

// Clock readings (NowMs) and limits of the running search. StopSearch and PonderHit write
// stop_time and max_stop_time while the search polls them.
extern std::atomic<uint32_t> search_start_time;
extern std::atomic<uint32_t> max_end_time;
extern std::atomic<uint32_t> soft_end_time;
extern std::atomic<uint32_t> normal_stop_time;
extern std::atomic<uint32_t> stop_time;
extern std::atomic<uint32_t> max_stop_time;
extern int32_t max_time;
extern int32_t target_time;
extern int32_t last_score;

// The search runs on the opponent's time: set from the request before its search begins (see
// StartSearch), cleared by ponderhit.
extern std::atomic<uint32_t> pondering;

// Depth of a fixed-depth run (bench, self-play), taken from the request: the root driver searches
// to that depth without time limits and writes no protocol lines. 0 for a search from go.
extern int32_t search_depth_limit;

// Set from the moment StopSearch begins to end a search until that search's thread has ended:
// the root driver stops on it even where the root cleared the stop flags.
extern std::atomic<bool> stop_requested;

// For each move of root_moves, the promotion pieces the root may play (bit p for promotion p,
// queen 0 .. knight 3): searchmoves can name some pieces of a promotion and not the others.
extern uint8_t root_move_promotions[MAX_MOVES];
inline bool RootPromotionAllowed(Move move, int promotion) {
  for (int i = 0; i < root_move_count; ++i)
    if (root_moves[i] == move) return (root_move_promotions[i] >> promotion) & 1;
  return true;
}

// One search of the game position (the main thread's) as the request asks, on the calling
// thread: it ends with the bestmove line (none in fixed-depth runs). A pondering request must
// have the pondering flag set before it begins (StartSearch does), so that a ponderhit that
// arrives at once is not lost.
void RootSearch(const SearchRequest& request);
// Is from-to among the moves the generators produce for the game position?
int IsRootMove(int from, int to);
// The news of ponderhit: a pondering search now runs on its own clock. Any other search, and
// a ponderhit without a search, is left alone.
void PonderHit();
// Sets both limits a second into the past, so that the search ends at its next clock check.
void SetLimitsPast(uint32_t now);

struct ThinkingTime {
  int32_t target;
  int32_t max;
};
// Planned and largest thinking time of a move, from the clock values of go and the move
// overhead kept back for the GUI.
ThinkingTime PlanThinkingTime(int32_t remaining, int32_t increment, int32_t moves_to_go, int32_t period,
                              uint32_t game_length, bool ponder_enabled, int32_t overhead);
// The window of an iteration's root search and the depth it is searched to: narrow around the
// previous score from ASPIRATION_MIN_DEPTH on, widened step by step after each fail.
struct AspirationWindow {
  int alpha;
  int beta;
  int delta;      // the current half-width step
  int depth_cut;  // plies taken off the iteration's depth after fails high
};
// The first window of an iteration of depth d after a previous score.
AspirationWindow FirstWindow(int depth, int score);
// The next window after a result v outside the window: a fail low moves alpha below v (and beta
// halfway down) at the full depth; a fail high moves beta above v and searches a ply shallower
// (at most ASPIRATION_MAX_DEPTH_CUT plies). The step grows by half each time; past
// ASPIRATION_MAX_DELTA the window is the full one, and so it is at once, at the full depth, after a
// won or lost score. The full window stays as it is.
void WidenWindow(AspirationWindow& w, int v);
// Planned time after an iteration: longer when the score jumped or the best move changed,
// scaled by the share of nodes the first root move took.
int64_t PlannedTime(int32_t target, bool score_jumped, bool move_changed, double effort);
