// The quantised net the engine loads: quantising the float network, the net file's bytes in
// both directions, and a scalar integer forward pass that follows the engine's formula.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/float_network.h"

namespace nnue {

// A net of any shape; the engine loads those of its build's layout.
struct QuantisedNetwork {
  NetShape shape = LAYOUT;
  std::vector<int16_t> hidden_weights;  // [INPUTS][hidden]
  std::vector<int16_t> hidden_bias;     // [hidden]
  std::vector<int16_t> output_weights;  // [buckets][2 * hidden], side to move's half first
  std::vector<int32_t> output_bias;     // [buckets]
};

// Hidden weights and biases times QA, output weights times QB, the output biases times QA * QB,
// rounded to the nearest integer and saturated to the stored type (the optimiser's clipping
// keeps a trained net inside). The net keeps the network's shape; fails for a shape no net
// file can hold.
bool Quantise(const FloatNetwork& net, QuantisedNetwork& q, std::string& error);

// Rounding leaves errors that many positions share (the output weights' errors all meet
// activations of one sign, the hidden biases' errors every position), so the quantised net would
// sit a few centipawns off the float one everywhere. This moves each bucket's output bias by the
// mean difference over the positions of sample in that bucket (a bucket that sample does not
// reach moves by the mean over all of sample), which leaves only the part that varies from
// position to position. A net that is already quantised (the dequantised float net) is left
// unchanged.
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

// The file's bytes: QNN1 for a net without flags, QNN2 (with the flags word) for a mirrored one.
std::vector<uint8_t> EncodeNetFile(const QuantisedNetwork& q);
// Reads a net of any shape that a file can hold. Refuses bytes of the wrong magic, fixed header
// values (inputs, QA, QB, output scale), flags or size for their shape, with a message in error.
bool DecodeNetFile(const std::vector<uint8_t>& bytes, QuantisedNetwork& q, std::string& error);

bool WriteNetFile(const std::string& path, const QuantisedNetwork& q, std::string& error);
bool WriteNetFile(const std::string& path, const FloatNetwork& net, std::string& error);
bool ReadNetFile(const std::string& path, QuantisedNetwork& q, std::string& error);

// The engine's evaluation of a position by the quantised net, in centipawns from the side to
// move's view, f being the position's features in the net's shape: accumulators acc = bias + sum
// of columns (int32), then, with the weights and bias of the position's bucket,
//   (sum clamp(acc, 0, QA)^2 * w) / QA + output_bias, times OUTPUT_SCALE / (QA * QB),
// with the divisions truncating as C++ integer division does.
int64_t QuantisedEvaluate(const QuantisedNetwork& q, const PositionFeatures& f);

}  // namespace nnue
