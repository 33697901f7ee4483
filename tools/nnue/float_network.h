// The trainer's float network: its parameters in one flat vector, their initial values and the
// reference forward pass of one position.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nnue/training_data.h"

namespace nnue {

// Parameters in one vector, so the optimiser and the checkpoints treat them alike:
//   hidden weights [INPUTS][hidden] (a feature's column contiguous), hidden bias [hidden],
//   output weights [buckets][2 * hidden] (side to move's half first), output bias [buckets].
// The shape is the build's unless set otherwise (tests' tiny nets, nets for other builds).
struct FloatNetwork {
  int hidden = HIDDEN;
  int buckets = OUTPUT_BUCKETS;
  bool mirrored = MIRRORED;
  std::vector<float> params;

  NetShape Shape() const { return {hidden, buckets, mirrored}; }
  size_t HiddenBiasOffset() const { return size_t{INPUTS} * hidden; }
  size_t OutputWeightsOffset() const { return HiddenBiasOffset() + hidden; }
  size_t OutputBiasOffset() const { return OutputWeightsOffset() + 2 * size_t(hidden) * size_t(buckets); }
  const float* HiddenColumn(int feature) const { return params.data() + size_t(feature) * hidden; }
  const float* HiddenBias() const { return params.data() + HiddenBiasOffset(); }
  // The output weights of a bucket: 2 * hidden values.
  const float* OutputWeights(int bucket = 0) const { return params.data() + OutputWeightsOffset() + 2 * size_t(hidden) * bucket; }
  float OutputBias(int bucket = 0) const { return params[OutputBiasOffset() + size_t(bucket)]; }
};

inline size_t ParameterCount(const NetShape& shape) {
  return (size_t{INPUTS} + 1) * size_t(shape.hidden) + (2 * size_t(shape.hidden) + 1) * size_t(shape.buckets);
}
// With the build's buckets and mirroring.
inline size_t ParameterCount(int hidden) { return ParameterCount({hidden, OUTPUT_BUCKETS, MIRRORED}); }

// Small random weights from seed (the same seed, the same network); zero biases.
FloatNetwork MakeRandomNetwork(const NetShape& shape, uint64_t seed);
// Of the build's buckets and mirroring.
inline FloatNetwork MakeRandomNetwork(int hidden, uint64_t seed) {
  return MakeRandomNetwork({hidden, OUTPUT_BUCKETS, MIRRORED}, seed);
}

// clamp(x, 0, 1) in the min/max form that vectorises on any instruction set.
inline float Clip01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
inline float ClippedSquare(float x) { return Clip01(x) * Clip01(x); }

// The network's raw output for a position (times OUTPUT_SCALE: centipawns, side to move's view),
// f being its features in the network's shape (ExtractFeatures with net.Shape()). A plain
// scalar pass in double, the reference the fast kernels are checked against.
double ForwardReference(const FloatNetwork& net, const PositionFeatures& f);

}  // namespace nnue
