// The SSE2 and AVX2 kernels against the scalar reference, bit for bit, on random and extreme data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nnue/kernels.h"
#include "nnue/net_layout.h"

namespace {

using nnue::HIDDEN;
using nnue::Kernels;

struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int Range(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1)); }
};

struct alignas(64) Vector {
  int16_t v[2 * HIDDEN];  // room for the output weights of both halves
};

// Columns of random values; near the 16-bit limits when wide, so sums wrap.
std::vector<Vector> RandomColumns(Random& random, int count, bool wide) {
  std::vector<Vector> columns(static_cast<size_t>(count));
  for (Vector& c : columns)
    for (int16_t& x : c.v) x = static_cast<int16_t>(wide ? random.Range(-32768, 32767) : random.Range(-300, 300));
  return columns;
}

void ExpectUpdatesLikeScalar(const Kernels& kernels) {
  Random random{0x1234567u};
  // (added, removed): a quiet move, a capture, castling, a promotion with capture, a refresh of
  // 32 pieces, columns only taken away, and none at all (a null move's copy).
  const int counts[][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {32, 0}, {0, 3}, {0, 0}};
  for (bool wide : {false, true}) {
    for (const auto& count : counts) {
      std::vector<Vector> add = RandomColumns(random, count[0], wide);
      std::vector<Vector> remove = RandomColumns(random, count[1], wide);
      std::vector<Vector> in = RandomColumns(random, 1, true);
      std::vector<const int16_t*> add_columns, remove_columns;
      for (const Vector& c : add) add_columns.push_back(c.v);
      for (const Vector& c : remove) remove_columns.push_back(c.v);
      Vector expected{}, got{};
      nnue::ScalarKernels.update(expected.v, in[0].v, add_columns.data(), count[0], remove_columns.data(), count[1]);
      kernels.update(got.v, in[0].v, add_columns.data(), count[0], remove_columns.data(), count[1]);
      EXPECT_EQ(std::memcmp(expected.v, got.v, sizeof(int16_t) * HIDDEN), 0)
          << kernels.name << ": " << count[0] << " added, " << count[1] << " removed, wide " << wide;
    }
  }
}

void ExpectOutputsLikeScalar(const Kernels& kernels) {
  Random random{0xABCDEFu};
  struct Row {
    const char* what;
    int low, high;                // accumulator values
    int weight_low, weight_high;  // output weights
  } rows[] = {
      {"random sums and weights", -32768, 32767, -nnue::MAX_OUTPUT_WEIGHT, nnue::MAX_OUTPUT_WEIGHT},
      {"sums around the clipping range", -20, nnue::QA + 20, -40, 40},
      {"every unit saturated, largest weights: the 32-bit sum wraps", nnue::QA, 32767, nnue::MAX_OUTPUT_WEIGHT,
       nnue::MAX_OUTPUT_WEIGHT},
      {"every unit saturated, most negative weights", nnue::QA, nnue::QA, -nnue::MAX_OUTPUT_WEIGHT,
       -nnue::MAX_OUTPUT_WEIGHT},
      {"every unit off", -32768, 0, -nnue::MAX_OUTPUT_WEIGHT, nnue::MAX_OUTPUT_WEIGHT},
  };
  for (const Row& row : rows) {
    for (int trial = 0; trial < 20; ++trial) {
      Vector us{}, them{}, weights{};
      for (int i = 0; i < HIDDEN; ++i) {
        us.v[i] = static_cast<int16_t>(random.Range(row.low, row.high));
        them.v[i] = static_cast<int16_t>(random.Range(row.low, row.high));
      }
      for (int16_t& w : weights.v) w = static_cast<int16_t>(random.Range(row.weight_low, row.weight_high));
      EXPECT_EQ(kernels.output(us.v, them.v, weights.v), nnue::ScalarKernels.output(us.v, them.v, weights.v))
          << kernels.name << ": " << row.what;
    }
  }
}

TEST(NetworkKernels, ScalarOutputIsTheSumOfClippedSquaresTimesWeights) {
  // One unit on in each half: 10^2 * 3 + QA^2 * -2 (the other half's 300 clips to QA).
  Vector us{}, them{}, weights{};
  us.v[5] = 10;
  weights.v[5] = 3;
  them.v[7] = 300;
  weights.v[HIDDEN + 7] = -2;
  us.v[9] = -50;  // clipped to 0
  weights.v[9] = 100;
  EXPECT_EQ(nnue::ScalarKernels.output(us.v, them.v, weights.v), 10 * 10 * 3 - nnue::QA * nnue::QA * 2);
  // 16-bit wrap-around: 32767 + 1 is -32768.
  Vector in{}, column{}, out{};
  in.v[0] = 32767;
  column.v[0] = 1;
  const int16_t* add[1] = {column.v};
  nnue::ScalarKernels.update(out.v, in.v, add, 1, nullptr, 0);
  EXPECT_EQ(out.v[0], -32768);
}

TEST(NetworkKernels, Sse2GivesTheScalarResults) {
  ExpectUpdatesLikeScalar(nnue::Sse2Kernels);
  ExpectOutputsLikeScalar(nnue::Sse2Kernels);
}

TEST(NetworkKernels, Avx2GivesTheScalarResults) {
  if (!nnue::CpuHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  ExpectUpdatesLikeScalar(nnue::Avx2Kernels);
  ExpectOutputsLikeScalar(nnue::Avx2Kernels);
}

TEST(NetworkKernels, StartUpChoosesAvx2ExactlyWhereTheProcessorHasIt) {
  nnue::ChooseKernels();
  EXPECT_STREQ(nnue::ActiveKernels.name, nnue::CpuHasAvx2() ? "avx2" : "sse2");
}

}  // namespace
