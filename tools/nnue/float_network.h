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
//   output weights [2 * hidden] (side to move's half first), output bias [1].
struct FloatNetwork {
  int hidden = HIDDEN;
  std::vector<float> params;

  size_t HiddenBiasOffset() const { return size_t{INPUTS} * hidden; }
  size_t OutputWeightsOffset() const { return HiddenBiasOffset() + hidden; }
  size_t OutputBiasOffset() const { return OutputWeightsOffset() + 2 * size_t(hidden); }
  const float* HiddenColumn(int feature) const { return params.data() + size_t(feature) * hidden; }
  const float* HiddenBias() const { return params.data() + HiddenBiasOffset(); }
  const float* OutputWeights() const { return params.data() + OutputWeightsOffset(); }
  float OutputBias() const { return params[OutputBiasOffset()]; }
};

inline size_t ParameterCount(int hidden) { return (size_t{INPUTS} + 3) * hidden + 1; }

// Small random weights from seed (the same seed, the same network); zero biases.
FloatNetwork MakeRandomNetwork(int hidden, uint64_t seed);

// clamp(x, 0, 1) in the min/max form that vectorises on any instruction set.
inline float Clip01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
inline float ClippedSquare(float x) { return Clip01(x) * Clip01(x); }

// The network's raw output for a position (times OUTPUT_SCALE: centipawns, side to move's view).
// A plain scalar pass in double, the reference the fast kernels are checked against.
double ForwardReference(const FloatNetwork& net, const PositionFeatures& f);

}  // namespace nnue
