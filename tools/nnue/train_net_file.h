// The quantised net the engine loads: quantising the float network, the net file's bytes in
// both directions, and a scalar integer forward pass that follows the engine's formula.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/float_network.h"

namespace nnue {

static_assert(OUTPUT_BUCKETS == 1, "the trainer's network has a single output");

struct QuantisedNetwork {
  std::vector<int16_t> hidden_weights;  // [INPUTS][HIDDEN]
  std::vector<int16_t> hidden_bias;     // [HIDDEN]
  std::vector<int16_t> output_weights;  // [2 * HIDDEN], side to move's half first
  int32_t output_bias = 0;
};

// Hidden weights and biases times QA, output weights times QB, the output bias times QA * QB,
// rounded to the nearest integer and saturated to the stored type (the optimiser's clipping
// keeps a trained net inside). Fails unless the network has the layout's hidden size.
bool Quantise(const FloatNetwork& net, QuantisedNetwork& q, std::string& error);

// Rounding leaves errors that many positions share (the output weights' errors all meet
// activations of one sign, the hidden biases' errors every position), so the quantised net would
// sit a few centipawns off the float one everywhere. This moves the output bias by the mean
// difference over sample, which leaves only the part that varies from position to position.
// A net that is already quantised (the dequantised float net) is left unchanged.
void CorrectOutputBias(const FloatNetwork& net, QuantisedNetwork& q, const std::vector<PackedPosition>& sample);

// How far the quantised net's evaluation (QuantisedEvaluate) is from the float net's, in
// centipawns, over records: the mean difference, the mean and the largest absolute difference.
struct QuantisationError {
  double mean = 0, mean_absolute = 0, largest = 0;
  int64_t count = 0;
};
QuantisationError MeasureQuantisation(const FloatNetwork& net, const QuantisedNetwork& q,
                                      const std::vector<PackedPosition>& records, size_t stride);

// The float network a quantised one stands for; Quantise gives q back exactly.
FloatNetwork Dequantise(const QuantisedNetwork& q);

std::vector<uint8_t> EncodeNetFile(const QuantisedNetwork& q);
// Refuses bytes of the wrong size, magic or header values with a message in error.
bool DecodeNetFile(const std::vector<uint8_t>& bytes, QuantisedNetwork& q, std::string& error);

bool WriteNetFile(const std::string& path, const QuantisedNetwork& q, std::string& error);
bool WriteNetFile(const std::string& path, const FloatNetwork& net, std::string& error);
bool ReadNetFile(const std::string& path, QuantisedNetwork& q, std::string& error);

// The engine's evaluation of a position by the quantised net, in centipawns from the side to
// move's view: accumulators acc = bias + sum of columns (int32), then
//   (sum clamp(acc, 0, QA)^2 * w) / QA + output_bias, times OUTPUT_SCALE / (QA * QB),
// with the divisions truncating as C++ integer division does.
int64_t QuantisedEvaluate(const QuantisedNetwork& q, const PositionFeatures& f);

}  // namespace nnue
