// Storage of the main thread's record and the search globals.
#include "search/threaddata.h"

#include <cstring>

#include "nnue/accumulator.h"
#include "search/parallel.h"

// Holds the main thread's record and the search-wide counters, and clears move ordering for all
// threads.
ThreadData MainThread;

namespace {
nnue::AccumulatorStack main_accumulators;
// The bool exists only to run this assignment during static initialization, after MainThread above
// is constructed.
const bool main_accumulators_linked = (MainThread.accumulators = &main_accumulators, true);
}  // namespace

std::atomic<uint64_t> tb_hits{0};
std::atomic<uint32_t> iteration_depth{0};
std::atomic<uint32_t> root_piece_count{0};
Bitboard previous_root_occupancy[2];
std::atomic<int32_t> time_check_depth{TIME_CHECK_DEPTH_START};

void ClearMoveOrdering() {
  // Zeroes only the main thread's table; helpers are left to ClearHelperOrdering.
  std::memset(MainThread.killers, 0, sizeof MainThread.killers);
  std::memset(MainThread.counter_moves, 0, sizeof MainThread.counter_moves);
  ClearHistory();
  ClearHelperOrdering();
}
