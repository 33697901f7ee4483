// Tuner: on synthetic sets with known cell values it lowers the error and recovers the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tuning/tuner.h"

namespace {

struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(Next() % 1000001) / 1e6; }
};

// Positions reading 2..7 of the first `cells` cells with counts of +-1 or +-2, results equal to
// the expected score of the true evaluation at scale k (so the truth has the least error).
// Cell `rare` is read by `rare_positions` positions only.
TuningSet SyntheticSet(const CellValues& truth, int cells, int positions, double k, int rare, int rare_positions) {
  TuningSet set;
  Random random{12345};
  std::vector<bool> free_cell(TABLE_CELLS, true);
  for (int i = 0; i < positions; ++i) {
    LinearEval e;
    e.weight = static_cast<int32_t>(random.Next() % 1025);
    e.fixed = random.Uniform(-250, 250);
    e.exact = true;
    int reads = 2 + static_cast<int>(random.Next() % 6);
    for (int r = 0; r < reads; ++r) {
      int c = static_cast<int>(random.Next() % static_cast<uint64_t>(cells));
      if (c == rare) continue;
      bool taken = false;
      for (const CellCount& cc : e.cells) taken |= cc.pair == FIRST_TABLE_PAIR + c;
      if (taken) continue;
      int count = static_cast<int>(random.Next() % 2) + 1;
      e.cells.push_back({static_cast<uint16_t>(FIRST_TABLE_PAIR + c), static_cast<int16_t>(random.Next() % 2 ? count : -count)});
    }
    if (i < rare_positions) e.cells.push_back({static_cast<uint16_t>(FIRST_TABLE_PAIR + rare), 1});
    double w = e.weight / 1024.0, eval = e.fixed;
    for (const CellCount& cc : e.cells) {
      const auto& v = truth[cc.pair - FIRST_TABLE_PAIR];
      eval += cc.count * (v[0] * (1 - w) + v[1] * w);
    }
    set.Add(e, ExpectedScore(eval, k), free_cell, nullptr);
  }
  return set;
}

CellValues RandomTruth(int cells) {
  CellValues truth(TABLE_CELLS, {0.0, 0.0});
  Random random{99};
  for (int c = 0; c < cells; ++c) truth[c] = {random.Uniform(-90, 90), random.Uniform(-90, 90)};
  return truth;
}

TEST(Tuner, RecoversKnownCellValues) {
  const int cells = 40;
  CellValues truth = RandomTruth(cells);
  TuningSet set = SyntheticSet(truth, cells, 20000, 1.1, -1, 0);
  CellValues values(TABLE_CELLS, {0.0, 0.0});
  double before = MeanSquaredError(set, values, 1.1);
  TunerOptions o;
  o.epochs = 600;
  o.learning_rate = 2.0;
  o.lambda = 0;
  o.min_positions = 1;
  TuneCells(set, values, 1.1, o);
  double after = MeanSquaredError(set, values, 1.1);
  EXPECT_LT(after, before / 100);
  for (int c = 0; c < cells; ++c) {
    EXPECT_NEAR(values[c][0], truth[c][0], 3.0) << "cell " << c << " mg";
    EXPECT_NEAR(values[c][1], truth[c][1], 3.0) << "cell " << c << " eg";
  }
  // Cells no position reads stay where they were.
  EXPECT_EQ(values[cells][0], 0.0);
  EXPECT_EQ(values[TABLE_CELLS - 1][1], 0.0);
}

TEST(Tuner, ScaleFitFindsTheScaleOfTheResults) {
  const int cells = 10;
  CellValues truth = RandomTruth(cells);
  for (double k : {0.6, 1.4}) {
    TuningSet set = SyntheticSet(truth, cells, 4000, k, -1, 0);
    EXPECT_NEAR(FitScale(set, truth), k, 0.01);
  }
}

TEST(Tuner, RarelySeenCellsStayNearZero) {
  // Cell 5 is +90/+90 in truth but read by 3 positions out of 20000: the pull toward zero
  // keeps it small, and with a minimum count above 3 it stays exactly 0.
  const int cells = 12;
  CellValues truth = RandomTruth(cells);
  truth[5] = {90, 90};
  TuningSet set = SyntheticSet(truth, cells, 20000, 1.0, 5, 3);
  TunerOptions o;
  o.epochs = 400;
  o.lambda = 0.0005;
  o.min_positions = 1;
  CellValues values(TABLE_CELLS, {0.0, 0.0});
  TuneCells(set, values, 1.0, o);
  EXPECT_LT(std::fabs(values[5][0]) + std::fabs(values[5][1]), 20.0);
  // Well-seen cells still move most of the way to their values under the same pull.
  EXPECT_NEAR(values[0][0], truth[0][0], 10.0);

  o.lambda = 0;
  o.min_positions = 4;
  values.assign(TABLE_CELLS, {7.0, 7.0});
  TuneCells(set, values, 1.0, o);
  EXPECT_EQ(values[5][0], 0.0);
  EXPECT_EQ(values[5][1], 0.0);
}

}  // namespace
