// Root driver: the search thread's routine, time planning and the final report.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// Clock readings (NowMs) and limits of the running search. The front end writes stop_time
// and max_stop_time from StopSearch and ponderhit while the search polls them.
extern std::atomic<uint32_t> search_start_time;
extern std::atomic<uint32_t> max_end_time;
extern std::atomic<uint32_t> soft_end_time;
extern std::atomic<uint32_t> normal_stop_time;
extern std::atomic<uint32_t> stop_time;
extern std::atomic<uint32_t> max_stop_time;
extern int32_t max_time;
extern int32_t target_time;
extern int32_t last_score;

// Internal limit for fixed-depth runs (bench): 0 = none. With a limit the root driver
// searches to that depth without time limits and writes no protocol lines.
extern int32_t search_depth_limit;

// Is m a pawn move to the first or last rank, written with a promotion letter?
inline bool PawnToLastRank(const Position& pos, Move m) {
  return PieceKind(pos.board[MoveFrom(m)]) == PAWN && (RankOf(MoveTo(m)) == 0 || RankOf(MoveTo(m)) == 7);
}

// Writes an "info depth ... pv ..." line: the search counters, score, and the principal
// variation first, pv_row[1], pv_row[2], ... up to the iteration depth or the first empty move.
void WriteInfoLine(uint32_t depth, int score, Move first, const Move* pv_row);

// Thread routine of the search thread started by every go.
void RootSearch();
// Is from-to among the moves the generators produce for the game position?
int IsRootMove(int from, int to);

struct ThinkingTime {
  int32_t target;
  int32_t max;
};
// Planned and largest thinking time of a move, from the clock values of go and the move
// overhead kept back for the GUI.
ThinkingTime PlanThinkingTime(int32_t remaining, int32_t increment, int32_t moves_to_go, int32_t period,
                              uint32_t game_length, bool ponder_enabled, int32_t overhead);
// Half-width of the aspiration window around the previous score at depth d.
int AspirationWidth(int depth, int score);
// Planned time after an iteration: longer when the score jumped or the best move changed,
// scaled by the share of nodes the first root move took.
int64_t PlannedTime(int32_t target, bool score_jumped, bool move_changed, double effort);
