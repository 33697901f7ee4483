// Storage of the main thread's record and the search globals.
#include "search/threaddata.h"

#include <cstring>

ThreadData MainThread;
HistoryEntry History[2][6][64];

std::atomic<uint64_t> tb_hits{0};
std::atomic<uint32_t> sel_depth{0};
std::atomic<uint32_t> iteration_depth{0};
std::atomic<uint32_t> root_piece_count{0};
Bitboard previous_root_occupancy[2];
std::atomic<int32_t> time_check_depth{5};

const int32_t PieceValue[8] = {0, 100, 300, 300, 500, 1000, 1200, 0};

void ClearMoveOrdering() {
  std::memset(MainThread.killers, 0, sizeof MainThread.killers);
  std::memset(MainThread.counter_moves, 0, sizeof MainThread.counter_moves);
  for (auto& colour : History)
    for (auto& kind : colour)
      for (auto& entry : kind) {
        entry.good.store(0, std::memory_order_relaxed);
        entry.tries.store(0, std::memory_order_relaxed);
      }
}
