// Storage of the main thread's histories and the ordering piece values, and the whole-table clears.
#include "board/move_order.h"

QuietHistoryTable QuietHistory;
ContinuationHistoryTable ContinuationHistory;
CaptureHistoryTable CaptureHistory;

const int32_t PieceValue[8] = {0, 100, 300, 300, 500, 1000, 1200, 0};

namespace {

template <typename Table>
void Zero(Table& table) {
  HistoryWord* words = reinterpret_cast<HistoryWord*>(&table);
  for (size_t i = 0; i < sizeof(Table) / sizeof(HistoryWord); ++i) words[i].store(0, std::memory_order_relaxed);
}

}  // namespace

void ClearHistory() {
  Zero(QuietHistory);
  Zero(ContinuationHistory);
  Zero(CaptureHistory);
}

void ClearHistory(OwnHistory& own) {
  Zero(own.quiet);
  Zero(own.continuation);
  Zero(own.capture);
}
