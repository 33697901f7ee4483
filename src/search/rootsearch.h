// Root driver: the search thread's routine, time planning and the final report.
#pragma once
#include <atomic>
#include <cstdint>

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

// Thread routine of the search thread started by every go.
void RootSearch();
// Is from-to among the moves the generators produce for the game position?
int IsRootMove(int from, int to);
