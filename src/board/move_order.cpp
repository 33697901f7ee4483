// Storage of the shared history table and the ordering piece values, and the whole-table updates.
#include "board/move_order.h"

HistoryEntry History[2][6][64];

const int32_t PieceValue[8] = {0, 100, 300, 300, 500, 1000, 1200, 0};

void ShiftHistory(int shift) {
  for (auto& colour : History)
    for (auto& kind : colour)
      for (auto& entry : kind) {
        entry.good.store(entry.good.load(std::memory_order_relaxed) >> shift, std::memory_order_relaxed);
        entry.tries.store(entry.tries.load(std::memory_order_relaxed) >> shift, std::memory_order_relaxed);
      }
}

void ClearHistory() {
  for (auto& colour : History)
    for (auto& kind : colour)
      for (auto& entry : kind) {
        entry.good.store(0, std::memory_order_relaxed);
        entry.tries.store(0, std::memory_order_relaxed);
      }
}
