// The float network's initial values and reference forward pass.
#include "nnue/float_network.h"

#include <cmath>

namespace nnue {

namespace {

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float Uniform(uint64_t& state, float bound) {
  const double unit = static_cast<double>(SplitMix(state) >> 11) * 0x1.0p-53;
  return static_cast<float>((2.0 * unit - 1.0) * bound);
}

}  // namespace

FloatNetwork MakeRandomNetwork(const NetShape& shape, uint64_t seed) {
  FloatNetwork net;
  net.hidden = shape.hidden;
  net.buckets = shape.buckets;
  net.mirrored = shape.mirrored;
  const int hidden = shape.hidden;
  net.params.assign(ParameterCount(shape), 0.0f);
  uint64_t state = seed;
  // About 30 features are active at once: their sum starts with a spread near 0.2, where the
  // squared clipped ReLU already has a gradient, and the output starts near zero.
  const float hidden_bound = 1.0f / std::sqrt(static_cast<float>(INPUTS) / 4.0f);
  for (size_t i = 0; i < net.HiddenBiasOffset(); ++i) net.params[i] = Uniform(state, hidden_bound);
  const float output_bound = 1.0f / std::sqrt(2.0f * hidden);
  for (size_t i = 0; i < 2 * size_t(hidden) * size_t(shape.buckets); ++i)
    net.params[net.OutputWeightsOffset() + i] = Uniform(state, output_bound);
  return net;
}

double ForwardReference(const FloatNetwork& net, const PositionFeatures& f) {
  const int h = net.hidden;
  const float* w = net.OutputWeights(f.bucket);
  double out = net.OutputBias(f.bucket);
  std::vector<double> a(static_cast<size_t>(h));
  for (int half = 0; half < 2; ++half) {
    const uint16_t* features = half == 0 ? f.stm : f.other;
    for (int i = 0; i < h; ++i) a[size_t(i)] = net.HiddenBias()[i];
    for (int j = 0; j < f.count; ++j)
      for (int i = 0; i < h; ++i) a[size_t(i)] += net.HiddenColumn(features[j])[i];
    for (int i = 0; i < h; ++i) {
      const double c = a[size_t(i)] < 0 ? 0 : a[size_t(i)] > 1 ? 1 : a[size_t(i)];
      out += c * c * w[half * h + i];
    }
  }
  return out;
}

}  // namespace nnue
