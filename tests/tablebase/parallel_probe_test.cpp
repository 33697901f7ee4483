// Probes from several threads at once: first loads of WDL tables race, DTZ lookups share the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tb_test_util.h"

namespace {

// Four threads probe the same oracle rows in different orders and count disagreements in two
// shared atomics, which the main thread reads after joining them. No table is loaded before the
// threads start, so their first probes compete to load the same files. Each thread fills its own
// position and only reads the shared rows.
TEST(ParallelTablebaseProbes, FourThreadsGetTheOracleValues) {
  REQUIRE_SYZYGY();
  std::vector<OracleRow> rows;
  for (const OracleRow& row : ReadOracle())
    if ((row.wdl == 2 || row.wdl == -2 || row.wdl == 0) && TablePosition(row.fen).ep_square == NO_SQUARE)
      rows.push_back(row);
  ASSERT_GT(rows.size(), 1900u);
  TablesFrom tables(SyzygyDir());  // nothing loaded yet: the threads race for the first loads
  std::atomic<int> wrong{0}, unanswered{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&rows, &wrong, &unanswered, t] {
      std::vector<size_t> order(rows.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (size_t i : order) {
        Position pos{};
        SetPosition(pos, rows[i].fen.c_str());
        int success = 1;
        int wdl = TBProbeWDL(pos, -2, 2, success);
        int dtz_success = 1;
        int dtz = TBProbeDTZ(pos, dtz_success);
        if (success == 0 || dtz_success == 0) ++unanswered;
        // The oracle's DTZ has no sign, so a row with wdl -2 and dtz 14 must give -14. The filter
        // above drops odd results, whose distances use another scale.
        int expected = rows[i].wdl > 0 ? rows[i].dtz : -rows[i].dtz;
        if (wdl != rows[i].wdl || dtz != expected) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
