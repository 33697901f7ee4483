// Bench: openings, middlegames, endgames, checks and promotions searched to a fixed depth.
#include "search/bench.h"

#include <cstring>

#include "board/position.h"
#include "eval/pawns.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/parallel.h"
#include "search/request.h"
#include "search/rootsearch.h"
#include "search/search.h"
#include "search/search_state.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

const char* const BenchPositions[] = {
    // Classic test positions.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    // Openings a few moves in.
    "r1bqkbnr/ppppppp1/n7/8/4P2p/2P5/PP1PKPPP/RNBQ1BNR w kq - 0 4",
    "rnbq1bnr/1ppkpppp/p7/3p4/5P2/2N4P/PPPPP1P1/R1BQKBNR w KQ - 0 4",
    "rnb1kb1r/pppp1ppp/4pn2/q7/4P1P1/1P3N2/P1PP1P1P/RNBQKB1R w KQkq - 0 5",
    "rnbqkbnr/pp1pp1pp/5p2/8/2pP1P2/2P5/PP1QP1PP/RNB1KBNR b KQkq - 0 4",
    "r1bqkb1r/ppppp1pp/2n2p2/8/P5n1/2PP4/1P1KPPPP/RNBQ1BNR w kq - 0 5",
    "r1bqkbnr/pp1pppp1/n7/2p3Np/8/N5P1/PPPPPP1P/R1BQKB1R w KQkq - 0 5",
    "rnbqkb1r/pppppppn/7p/8/4P1P1/2N5/PPPPNP1P/R1BQKB1R b KQkq - 0 4",
    "rnbqkbnr/1pp1pp1p/p5p1/3p4/1P6/P1N5/1BPPPPPP/R2QKBNR b KQkq - 0 4",
    "r1bqkb1r/pppppppp/n7/8/2PP2nP/1P6/P3PPP1/RNBQKBNR b KQkq - 0 4",
    "rnbqkbnr/pp1ppp2/2p5/6pp/4P3/PP6/2PPNPPP/RNBQKB1R b KQkq - 0 4",
    // Endgames, promotions and checks.
    "r3k2r/8/8/8/8/8/8/R3K1R1 b Qkq - 0 1",
    "8/1n4N1/2k5/8/8/5K2/1N4n1/8 b - - 0 1",
    "8/2k1p3/3pP3/3P2K1/8/8/8/8 b - - 0 1",
    "8/8/k7/p7/P7/K7/8/8 b - - 0 1",
    "3k4/3pp3/8/8/8/8/3PP3/3K4 w - - 0 1",
    "n1n5/1Pk5/8/8/8/8/5Kp1/5N1N w - - 0 1",
    "rnbqkb1r/1ppp1ppp/p6n/4p3/4PP2/7N/PPPP2PP/RNBQKB1R w KQkq - 0 5",
    "8/3k4/8/8/3P4/8/3K4/8 w - - 0 1",
    "8/8/4k3/8/3PK3/8/r7/3R4 w - - 0 1",
    "8/8/8/3k4/8/8/1r6/2K1Q3 w - - 0 1",
    "8/1P6/8/8/8/8/6p1/K5k1 w - - 0 1",
    "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q2/PPPBBPPP/R3K2R w KQkq - 0 1",
};
constexpr int BENCH_COUNT = sizeof BenchPositions / sizeof BenchPositions[0];

// The clock of every bench search: far more than a fixed-depth search needs.
constexpr int32_t BENCH_CLOCK_MS = 2000000000;

// Every table that carries information from one search to the next starts empty, so that the
// node count depends on the position and the depth alone.
void ClearSearchTables() {
  ClearSearchState();
  root_effort = 0.0;
  effort_base = 0;
}

}  // namespace

int BenchPositionCount() { return BENCH_COUNT; }

const char* BenchPosition(int index) { return BenchPositions[index]; }

void RunBench(int depth, const SearchOptions& options) {
  if (depth < 1) depth = 1;
  if (depth > 46) depth = 46;

  // The game position survives the benchmark.
  Position saved_position = MainThread.pos;
  int32_t saved_last_score = last_score;

  // A fixed-depth search of each position on a clock that never runs out.
  SearchRequest request;
  request.clock.remaining = BENCH_CLOCK_MS;
  request.options = options;
  request.fixed_depth = depth;

  uint64_t total_nodes = 0;
  uint64_t main_nodes = 0;  // of them, the main thread's
  for (uint32_t t = 0; t < static_cast<uint32_t>(thread_limit); ++t) {
    ThreadRecord(t).cutoffs.store(0, std::memory_order_relaxed);
    ThreadRecord(t).first_move_cutoffs.store(0, std::memory_order_relaxed);
  }
  uint32_t start = NowMs();
  for (int i = 0; i < BENCH_COUNT; ++i) {
    if (!SetPosition(MainThread.pos, BenchPositions[i])) continue;
    ClearSearchTables();
    last_score = 0;
    ResetNodeCount(0);
    std::memset(MainThread.pv, 0, sizeof MainThread.pv);
    RootSearch(request);
    uint64_t nodes = NodeCount();
    total_nodes += nodes;
    main_nodes += MainThread.nodes.load(std::memory_order_relaxed);
    Move best = MainThread.pv[0][0];
    char text[6] = {};
    int n = AppendMoveText(text, best);
    if (PawnToLastRank(MainThread.pos, best)) text[n] = "qrbn"[root_promotion.load() & 3];
    // Testing frameworks take the first figure next to the word "nodes" as the bench signature:
    // a position's own count is written without that word.
    WriteFormatted("Position %d/%d: bestmove %s searched %llu\n", i + 1, BENCH_COUNT, text,
                   static_cast<unsigned long long>(nodes));
  }
  uint32_t elapsed = NowMs() - start;

  MainThread.pos = saved_position;
  last_score = saved_last_score;

  const unsigned long long nps = total_nodes * 1000 / (elapsed ? elapsed : 1);
  WriteFormatted("\nTotal time (ms): %u\n", elapsed);
  WriteFormatted("Nodes searched: %llu\n", static_cast<unsigned long long>(total_nodes));
  WriteFormatted("Nodes/second: %llu\n", nps);
  // The totals once more in the form testing frameworks read.
  WriteFormatted("%llu nodes %llu nps\n", static_cast<unsigned long long>(total_nodes), nps);
  uint64_t cutoffs = 0, first_move_cutoffs = 0;
  for (uint32_t t = 0; t < static_cast<uint32_t>(thread_limit); ++t) {
    cutoffs += ThreadRecord(t).cutoffs.load(std::memory_order_relaxed);
    first_move_cutoffs += ThreadRecord(t).first_move_cutoffs.load(std::memory_order_relaxed);
  }
  WriteFormatted("Cut-offs: %llu, by the first move searched %.1f%%\n", static_cast<unsigned long long>(cutoffs),
                 cutoffs ? 100.0 * static_cast<double>(first_move_cutoffs) / static_cast<double>(cutoffs) : 0.0);
  if (thread_limit >= 2) {
    // How much of the tree the helpers searched, each on its own from the root.
    const double helper_share =
        total_nodes ? 100.0 * static_cast<double>(total_nodes - main_nodes) / static_cast<double>(total_nodes) : 0.0;
    WriteFormatted("Helpers: %u searched the root on their own, %.1f%% of the moves made\n",
                   static_cast<unsigned>(thread_limit - 1), helper_share);
  }
}
