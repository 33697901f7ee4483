// Root driver: the search thread's routine and the clock limits it shares with the front end.
#include "search/rootsearch.h"

#include "board/movegen.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "search/threaddata.h"
#include "uci/uci.h"

std::atomic<uint32_t> search_start_time{0};
std::atomic<uint32_t> max_end_time{0};
std::atomic<uint32_t> soft_end_time{0};
std::atomic<uint32_t> normal_stop_time{0};
std::atomic<uint32_t> stop_time{0};
std::atomic<uint32_t> max_stop_time{0};
int32_t max_time = 0;
int32_t target_time = 0;
int32_t last_score = 0;

// Placeholder answer until the search lands: plays the first legal move of the game position
// without searching. Like the real driver it answers only after ponderhit or stop while
// pondering, so the protocol around it behaves as it will.
void RootSearch() {
  ThreadData& td = MainThread;
  td.stop.store(0, std::memory_order_relaxed);
  Move moves[MAX_MOVES];
  int count = GenerateLegalMoves(td.pos, moves);

  while (pondering.load(std::memory_order_relaxed) && td.stop.load(std::memory_order_relaxed) == 0) SleepMs(20);

  if (count == 0) {
    static const char none[] = "bestmove 0000\n";
    WriteOut(none, sizeof none - 1);
    return;
  }
  int from = MoveFrom(moves[0]), to = MoveTo(moves[0]);
  bool promotion = PieceKind(td.pos.board[from]) == PAWN && (RankOf(to) == 0 || RankOf(to) == 7);
  WriteFormatted("bestmove %c%c%c%c%s\n", 'a' + FileOf(from), '1' + RankOf(from), 'a' + FileOf(to), '1' + RankOf(to),
                 promotion ? "q" : "");
}
