// Searches that evaluate with the network: every node's sums, on the main thread and on the
// helpers that search the root beside it, equal fresh ones; the table's evaluations are the
// network's.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"
#include "search/bench.h"
#include "search/evaluation.h"
#include "search/parallel.h"
#include "search/search_fixture.h"
#include "search/threaddata.h"
#include "search/tt.h"

namespace {

// Runs searches with the network switched on while the accumulator stacks count the evaluations
// they check and the mismatches they find. SetAudit switches that check for one stack and zeroes
// both counts, so it comes before the searches, and the counts are read before it is called again.
// The switch use_nnue is global: each test turns it on first and puts the default back as its last
// step.
void SetAudit(nnue::AccumulatorStack& stack, bool on) {
  stack.audit = on;
  stack.audited.store(0);
  stack.audit_mismatches.store(0);
}

TEST(NetworkSearch, EveryEvaluationOfASearchEqualsAFreshOne) {
  nnue::use_nnue = true;
  SetAudit(*MainThread.accumulators, true);
  for (int i = 0; i < BenchPositionCount(); ++i) {
    SearchToDepth(BenchPosition(i), 8);
    EXPECT_TRUE(BestMoveIsLegal()) << BenchPosition(i);
  }
  // Zero mismatches prove something only if many evaluations were checked; both counts run over
  // all the bench positions.
  EXPECT_GT(MainThread.accumulators->audited.load(), 10000u);
  EXPECT_EQ(MainThread.accumulators->audit_mismatches.load(), 0u);
  SetAudit(*MainThread.accumulators, false);
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

TEST(NetworkSearch, TheTablesEvaluationsAreTheNetworks) {
  nnue::use_nnue = true;
  const char* fen = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
  SearchToDepth(fen, 6);
  TTProbeResult r;
  r.move = 0;
  // After the search MainThread.pos is the root again, so this looks up the position of fen;
  // without an entry the test stops before r.eval is compared.
  ASSERT_NE(TTProbe(0, MainThread.pos, r, 0), 0);
  EXPECT_EQ(r.eval, nnue::EvaluateFromScratch(nnue::ActiveNet, MainThread.pos));
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

// Threaded searches with the network on: every helper evaluates from accumulators of its own.
struct NetworkThreads {
  const char* name;
  uint32_t helpers;  // Threads - 1
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const NetworkThreads& threads, std::ostream* out) { *out << threads.name; }

const NetworkThreads NetworkThreadCounts[] = {
    {"TwoThreads", 1},
    {"FourThreads", 3},
};

struct ParallelNetworkSearch : ::testing::TestWithParam<NetworkThreads> {};

// Matches the threaded group (Parallel...) of make test's ThreadSanitizer run.
TEST_P(ParallelNetworkSearch, EveryThreadEvaluatesAsFromScratch) {
#ifdef QUARN_SANITIZED
  const int depth = 9;
#else
  const int depth = 11;
#endif
  const uint32_t helpers = GetParam().helpers;
  nnue::use_nnue = true;
  ResizeHelpers(helpers);
  // The limit counts the main thread too: three helpers give 4.
  ASSERT_EQ(thread_limit, helpers + 1);
  ASSERT_EQ(started_helpers.load(), helpers);
  SetAudit(*MainThread.accumulators, true);
  // The pool must have its final size by now, as each helper's stack is reached through its record
  // in HelperData.
  for (uint32_t k = 0; k < helpers; ++k) SetAudit(*HelperData[k].accumulators, true);
  for (int i = 0; i < BenchPositionCount(); ++i) {
    SearchToDepth(BenchPosition(i), depth);
    EXPECT_TRUE(BestMoveIsLegal()) << BenchPosition(i);
  }
  // The minimum applies to the helpers' sum, since one helper may get little processor time in
  // short searches; mismatches are checked for each helper.
  uint64_t by_helpers = 0;
  for (uint32_t k = 0; k < helpers; ++k) {
    by_helpers += HelperData[k].accumulators->audited.load();
    EXPECT_EQ(HelperData[k].accumulators->audit_mismatches.load(), 0u) << "helper " << k + 1;
  }
  EXPECT_EQ(MainThread.accumulators->audit_mismatches.load(), 0u);
  EXPECT_GT(by_helpers, 1000u) << "the helpers evaluated too little to tell";
  // Done before ResizeHelpers(0), while the helpers' records are still in use.
  for (uint32_t k = 0; k < helpers; ++k) SetAudit(*HelperData[k].accumulators, false);
  SetAudit(*MainThread.accumulators, false);
  ResizeHelpers(0);
  nnue::use_nnue = nnue::USE_NNUE_DEFAULT;
}

// The lambda's result ends the test name, as in
// Threads/ParallelNetworkSearch.EveryThreadEvaluatesAsFromScratch/FourThreads, so names in the
// table must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Threads, ParallelNetworkSearch, ::testing::ValuesIn(NetworkThreadCounts),
                         [](const ::testing::TestParamInfo<NetworkThreads>& info) { return std::string(info.param.name); });

}  // namespace
