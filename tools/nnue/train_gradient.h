// The trainer's hot loop: forward and backward passes over a slice of a batch into a thread's
// own gradient buffer, and the forward pass alone for held-out losses.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/float_network.h"

namespace nnue {

struct LossOptions {
  double scale_cp = 400;  // prediction sigmoid(out * OUTPUT_SCALE / scale_cp); target score sigmoid(score / scale_cp)
  double wdl = 0.5;       // weight of the game's result in the target, the rest is the score's
  double power = 2.0;     // loss |prediction - target|^power
};

// A thread's gradient, laid out as the parameters of a net of one shape. touched[f] says whether
// hidden column f holds anything: the reduction reads and clears only those, the rest stay zero.
struct GradientBuffer {
  std::vector<float> grad;
  std::vector<uint8_t> touched;
  std::vector<float> scratch;
};

void PrepareGradientBuffer(GradientBuffer& buffer, const NetShape& shape);

// Adds the gradient of sum(loss) * loss_weight over the records at indices[0..count) to
// buffer and returns the sum of their losses (unweighted).
double AccumulateGradient(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,
                          size_t count, const LossOptions& options, float loss_weight, GradientBuffer& buffer);

// Sums of held-out losses: against the run's target, against the game's result alone and
// against the score alone.
struct LossSums {
  double target = 0, result = 0, score = 0;
  int64_t count = 0;
};

void EvaluateRecords(const FloatNetwork& net, const PackedPosition* records, size_t count, const LossOptions& options,
                     GradientBuffer& buffer, LossSums& sums);

// The network's raw output for one position through the fast kernel (buffer gives the scratch).
float ForwardFast(const FloatNetwork& net, const PositionFeatures& f, GradientBuffer& buffer);

// The kernels are compiled for several instruction sets ("avx512", "avx2", "baseline"); the
// fastest the processor runs is used unless UseKernels picks another (tests, benchmarks).
std::vector<std::string> SupportedKernels();
bool UseKernels(const std::string& name);
const char* ActiveKernels();

// Loss of one prediction against its target.
inline double LossOf(double prediction, double target, double power) {
  const double d = prediction > target ? prediction - target : target - prediction;
  return power == 2.0 ? d * d : std::pow(d, power);
}

}  // namespace nnue
