// The quantised net: export -> load -> export gives the same bytes in every layout, the
// repository's QNN1 net reads and writes back unchanged, wrong files are refused with a reason,
// and the integer forward pass (the engine's formula) stays within the quantisation error of the
// float network on a fixed set of positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nnue/synthetic_records.h"
#include "nnue/text_records.h"
#include "nnue/train_net_file.h"
#include "tools/nnue/trainer_fixtures.h"

namespace {

using nnue::FloatNetwork;
using nnue::QA;
using nnue::QB;

// A net (of the build's layout unless another is named) with weights of the sizes a trained net
// has: hidden sums spread over [0, 1] and past it, output weights near 0.1.
FloatNetwork RealisticNetwork(uint64_t seed, const nnue::NetShape& shape = nnue::LAYOUT) {
  FloatNetwork net = nnue::MakeRandomNetwork(shape, seed);
  for (size_t i = 0; i < net.HiddenBiasOffset(); ++i) net.params[i] *= 1.5f;
  for (int i = 0; i < shape.hidden; ++i) net.params[net.HiddenBiasOffset() + i] = 0.3f + 0.002f * float(i % 100);
  for (size_t i = net.OutputWeightsOffset(); i < net.OutputBiasOffset(); ++i) net.params[i] *= 4.0f;
  for (int b = 0; b < shape.buckets; ++b) net.params[net.OutputBiasOffset() + size_t(b)] = 0.05f + 0.01f * float(b);
  return net;
}

std::vector<nnue::PackedPosition> FixedPositions() {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 30",
      "4k3/8/8/8/8/8/8/4K2Q w - - 0 1",
  };
  std::vector<nnue::PackedPosition> positions;
  for (const char* fen : fens) {
    nnue::PackedPosition p{};
    std::string error;
    EXPECT_TRUE(nnue::PackFen(fen, p, error)) << fen << ": " << error;
    positions.push_back(p);
  }
  const std::vector<nnue::PackedPosition> random = nnue::MakeSyntheticRecords(60, 17);
  positions.insert(positions.end(), random.begin(), random.end());
  return positions;
}

inline double ClippedSquare(double x) {
  const double c = x < 0 ? 0 : x > 1 ? 1 : x;
  return c * c;
}

// The spread of |engine cp - float cp| for one position: each weight's rounding is an independent
// error uniform over half a unit, carried to the output through the activation's slope. The
// tolerance is six times it, plus the truncation of the two integer divisions. (A worst case of
// all roundings adding up is hundreds of centipawns, no test at all.)
double QuantisationToleranceCp(const FloatNetwork& net, const nnue::PositionFeatures& f) {
  const int h = net.hidden;
  const double acc_variance = (f.count + 1) / (12.0 * QA * QA), weight_variance = 1 / (12.0 * QB * QB);
  double variance = 1 / (12.0 * QA * QB * QA * QB);  // output bias
  for (int half = 0; half < 2; ++half) {
    const uint16_t* features = half == 0 ? f.stm : f.other;
    for (int i = 0; i < h; ++i) {
      double a = net.HiddenBias()[i];
      for (int j = 0; j < f.count; ++j) a += net.HiddenColumn(features[j])[i];
      const double slope = a > 0 && a < 1 ? 2 * a : 0;
      const double w = net.OutputWeights(f.bucket)[half * h + i];
      variance += slope * slope * w * w * acc_variance + ClippedSquare(a) * ClippedSquare(a) * weight_variance;
    }
  }
  return nnue::OUTPUT_SCALE * (6 * std::sqrt(variance) + 1.0 / (double(QA) * QB)) + 1.0;
}

uint32_t HeaderWord(const std::vector<unsigned char>& bytes, int index) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t(bytes[size_t(4 + 4 * index + k)]) << (8 * k);
  return v;
}

TEST(TrainerNetFileTest, ExportLoadExportIsByteForByteInEveryLayout) {
  const nnue::NetShape shapes[] = {nnue::LAYOUT, {256, 1, false}, {512, 1, false}, {256, 8, false},
                                   {512, 8, true}, {256, 1, true}, {16, 3, true}};
  for (const nnue::NetShape& shape : shapes) {
    SCOPED_TRACE("hidden " + std::to_string(shape.hidden) + ", buckets " + std::to_string(shape.buckets) +
                 ", mirrored " + std::to_string(shape.mirrored));
    TempFolder folder;
    const FloatNetwork net = RealisticNetwork(3, shape);
    std::string error;
    const std::string first = folder.path + "/first.qnn", second = folder.path + "/second.qnn";
    ASSERT_TRUE(nnue::WriteNetFile(first, net, error)) << error;
    nnue::QuantisedNetwork q;
    ASSERT_TRUE(nnue::ReadNetFile(first, q, error)) << error;
    EXPECT_TRUE(q.shape == shape);
    ASSERT_TRUE(nnue::WriteNetFile(second, nnue::Dequantise(q), error)) << error;
    const std::vector<unsigned char> a = ReadBytes(first), b = ReadBytes(second);
    ASSERT_EQ(a.size(), nnue::FileBytesOf(shape));
    EXPECT_TRUE(a == b);
    // The header as the format spells it: QNN2 and a flags word only for a mirrored net.
    EXPECT_EQ(std::memcmp(a.data(), shape.mirrored ? "QNN2" : "QNN1", 4), 0);
    const uint32_t header[6] = {nnue::INPUTS, uint32_t(shape.hidden), uint32_t(shape.buckets), QA, QB,
                                nnue::OUTPUT_SCALE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(HeaderWord(a, i), header[i]) << "header word " << i;
    const size_t header_bytes = shape.mirrored ? 32 : 28;
    if (shape.mirrored) {
      EXPECT_EQ(HeaderWord(a, 6), 1u);
    }
    // The first hidden weight (feature 0, unit 0) is little-endian right after the header, the
    // last bucket's output bias ends the file.
    const int16_t w0 = static_cast<int16_t>(a[header_bytes] | a[header_bytes + 1] << 8);
    EXPECT_EQ(w0, static_cast<int16_t>(std::lround(net.params[0] * QA)));
    const int32_t last_bias = static_cast<int32_t>(a[a.size() - 4] | a[a.size() - 3] << 8 | a[a.size() - 2] << 16 |
                                                   uint32_t(a[a.size() - 1]) << 24);
    EXPECT_EQ(last_bias, q.output_bias.back());
    EXPECT_EQ(q.output_bias.back(), static_cast<int32_t>(std::lround(double(net.OutputBias(shape.buckets - 1)) * QA * QB)));
  }
}

// The built-in net, written by the trainer, reads back as the build's layout and writes back to the
// same bytes (QNN1 for a net without mirroring, QNN2 with it).
TEST(TrainerNetFileTest, TheRepositorysNetReadsAndWritesBackUnchanged) {
  const std::vector<unsigned char> file = ReadBytes(std::string(QUARN_SOURCE_DIR) + "/nets/default.qnn");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::memcmp(file.data(), nnue::MIRRORED ? "QNN2" : "QNN1", 4), 0);
  nnue::QuantisedNetwork q;
  std::string error;
  ASSERT_TRUE(nnue::DecodeNetFile(std::vector<uint8_t>(file.begin(), file.end()), q, error)) << error;
  EXPECT_TRUE(q.shape == nnue::LAYOUT);
  const std::vector<uint8_t> again = nnue::EncodeNetFile(q);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), file.begin(), file.end()));
  nnue::QuantisedNetwork requantised;
  ASSERT_TRUE(nnue::Quantise(nnue::Dequantise(q), requantised, error)) << error;
  EXPECT_TRUE(nnue::EncodeNetFile(requantised) == again);
}

TEST(TrainerNetFileTest, ExtremeValuesRoundTripAndSaturate) {
  nnue::QuantisedNetwork q;
  q.shape = {nnue::HIDDEN, 2, false};
  q.hidden_weights.assign(size_t{nnue::INPUTS} * nnue::HIDDEN, 0);
  q.hidden_bias.assign(nnue::HIDDEN, 0);
  q.output_weights.assign(2 * 2 * nnue::HIDDEN, 0);
  const int16_t extremes[] = {-32768, -32767, -1, 1, 255, 32767};
  for (size_t i = 0; i < q.hidden_weights.size(); ++i) q.hidden_weights[i] = extremes[i % 6];
  for (int i = 0; i < nnue::HIDDEN; ++i) q.hidden_bias[size_t(i)] = extremes[size_t(i) % 6];
  for (int i = 0; i < 2 * 2 * nnue::HIDDEN; ++i) q.output_weights[size_t(i)] = static_cast<int16_t>(i % 255 - 127);
  q.output_bias = {-123456, 98765};
  nnue::QuantisedNetwork back;
  std::string error;
  ASSERT_TRUE(nnue::Quantise(nnue::Dequantise(q), back, error)) << error;
  EXPECT_EQ(back.hidden_weights, q.hidden_weights);
  EXPECT_EQ(back.hidden_bias, q.hidden_bias);
  EXPECT_EQ(back.output_weights, q.output_weights);
  EXPECT_EQ(back.output_bias, q.output_bias);
  EXPECT_TRUE(back.shape == q.shape);

  // Weights beyond int16 saturate instead of wrapping.
  FloatNetwork big = nnue::Dequantise(q);
  big.params[0] = 1000.0f;
  big.params[1] = -1000.0f;
  ASSERT_TRUE(nnue::Quantise(big, back, error));
  EXPECT_EQ(back.hidden_weights[0], 32767);
  EXPECT_EQ(back.hidden_weights[1], -32768);
}

TEST(TrainerNetFileTest, WrongFilesAreRefused) {
  auto encoded = [](const nnue::NetShape& shape) {
    nnue::QuantisedNetwork q;
    std::string error;
    EXPECT_TRUE(nnue::Quantise(RealisticNetwork(4, shape), q, error)) << error;
    return nnue::EncodeNetFile(q);
  };
  const std::vector<uint8_t> plain = encoded({nnue::HIDDEN, 1, false}), mirrored = encoded({32, 2, true});
  const size_t plain_bytes = nnue::FileBytesOf({nnue::HIDDEN, 1, false});
  ASSERT_EQ(plain.size(), plain_bytes);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    size_t offset;  // byte to change, or the new size when resize is set
    bool resize;
    uint8_t value;  // the byte's new value (or, with resize, ignored)
    const char* reason;
  };
  const Case cases[] = {
      {"truncated", &plain, plain_bytes - 1, true, 0, "bytes"},
      {"one byte long", &plain, plain_bytes + 1, true, 0, "bytes"},
      {"empty", &plain, 0, true, 0, "bytes"},
      {"QNN2 without its flags word", &mirrored, 30, true, 0, "bytes"},
      {"mirrored, one byte short", &mirrored, mirrored.size() - 1, true, 0, "mirroring on is"},
      {"magic", &plain, 3, false, '3', "magic"},
      {"inputs", &plain, 4, false, 0x40, "inputs"},
      {"hidden size of another net", &plain, 8, false, 0x40, "a net file of hidden"},
      {"no hidden units", &mirrored, 8, false, 0, "hidden size is 0"},
      {"no buckets", &plain, 12, false, 0, "buckets are 0"},
      {"buckets", &plain, 12, false, 0x41, "buckets are 65"},
      {"qa", &plain, 16, false, 0x40, "QA"},
      {"qb", &plain, 20, false, 0x41, "QB"},
      {"scale", &plain, 24, false, 0x41, "scale"},
      {"an unknown flag", &mirrored, 28, false, 3, "flags are 3"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = *c.bytes;
    if (c.resize)
      bytes.resize(c.offset);
    else
      bytes[c.offset] = c.value;
    nnue::QuantisedNetwork q;
    std::string error;
    EXPECT_FALSE(nnue::DecodeNetFile(bytes, q, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  nnue::QuantisedNetwork q;
  std::string error;
  EXPECT_TRUE(nnue::DecodeNetFile(plain, q, error)) << error;
  EXPECT_TRUE(nnue::DecodeNetFile(mirrored, q, error)) << error;
  EXPECT_TRUE(q.shape == (nnue::NetShape{32, 2, true}));
  // QNN2 with flags 0 is a net without mirroring, written back as QNN1.
  std::vector<uint8_t> unflagged = mirrored;
  unflagged[28] = 0;
  ASSERT_TRUE(nnue::DecodeNetFile(unflagged, q, error)) << error;
  EXPECT_TRUE(q.shape == (nnue::NetShape{32, 2, false}));
  const std::vector<uint8_t> written = nnue::EncodeNetFile(q);
  EXPECT_EQ(std::memcmp(written.data(), "QNN1", 4), 0);
  EXPECT_TRUE(std::equal(written.begin() + 28, written.end(), unflagged.begin() + 32, unflagged.end()));
  // A shape no net file holds.
  EXPECT_FALSE(nnue::Quantise(nnue::MakeRandomNetwork(nnue::NetShape{8, 40, false}, 1), q, error));
  EXPECT_NE(error.find("output buckets"), std::string::npos) << error;
  EXPECT_FALSE(nnue::ReadNetFile("/nonexistent/net.qnn", q, error));
}

TEST(TrainerNetFileTest, IntegerForwardStaysWithinQuantisationError) {
  const FloatNetwork net = RealisticNetwork(11);
  nnue::QuantisedNetwork q;
  std::string error;
  ASSERT_TRUE(nnue::Quantise(net, q, error)) << error;
  const FloatNetwork dequantised = nnue::Dequantise(q);
  double tolerance_sum = 0, error_sum = 0;
  int large_scores = 0;
  for (const nnue::PackedPosition& p : FixedPositions()) {
    nnue::PositionFeatures f;
    nnue::ExtractFeatures(p, f, net.Shape());
    const double engine = double(nnue::QuantisedEvaluate(q, f));
    const double float_cp = nnue::ForwardReference(net, f) * nnue::OUTPUT_SCALE;
    const double tolerance = QuantisationToleranceCp(net, f);
    EXPECT_LE(std::abs(engine - float_cp), tolerance) << "float " << float_cp << " engine " << engine;
    // Against the float net the quantised weights stand for, only the truncations remain.
    const double exact_cp = nnue::ForwardReference(dequantised, f) * nnue::OUTPUT_SCALE;
    EXPECT_LE(std::abs(engine - exact_cp), 1.0 + nnue::OUTPUT_SCALE / (double(QA) * QB) + 1e-6)
        << "dequantised " << exact_cp << " engine " << engine;
    tolerance_sum += tolerance;
    error_sum += std::abs(engine - float_cp);
    large_scores += std::abs(float_cp) > 100;
  }
  // The scores are not all near zero, and the errors are of the modelled spread: their mean is
  // near 0.8 of a standard deviation (an eighth of the tolerance), not merely inside the tolerance.
  EXPECT_GT(large_scores, 20);
  EXPECT_GT(error_sum, 0.0);
  EXPECT_LT(error_sum, tolerance_sum / 3);
}

TEST(TrainerNetFileTest, OutputBiasCorrectionRemovesTheSharedOffset) {
  // With buckets each bucket's bias takes up the offset of its own positions.
  for (const nnue::NetShape& shape : {nnue::LAYOUT, nnue::NetShape{nnue::HIDDEN, 8, true}}) {
    SCOPED_TRACE("buckets " + std::to_string(shape.buckets));
    // Every output weight sits 0.4 of a unit above the grid, so rounding lowers all of them and
    // the quantised net reads lower than the float net on every position.
    FloatNetwork net = RealisticNetwork(5, shape);
    for (size_t i = net.OutputWeightsOffset(); i < net.OutputBiasOffset(); ++i) {
      float& w = net.params[i];
      w = (std::round(w * QB) + 0.4f) / QB;
    }
    const std::vector<nnue::PackedPosition> sample = nnue::MakeSyntheticRecords(2000, 21);
    const std::vector<nnue::PackedPosition> held_out = FixedPositions();
    nnue::QuantisedNetwork plain, corrected;
    std::string error;
    ASSERT_TRUE(nnue::Quantise(net, plain, error)) << error;
    corrected = plain;
    nnue::CorrectOutputBias(net, corrected, sample);
    const nnue::QuantisationError before = nnue::MeasureQuantisation(net, plain, held_out, 1);
    const nnue::QuantisationError after = nnue::MeasureQuantisation(net, corrected, held_out, 1);
    EXPECT_EQ(before.count, static_cast<int64_t>(held_out.size()));
    EXPECT_LT(before.mean, -10.0);
    EXPECT_LT(std::abs(after.mean), std::max(2.0, std::abs(before.mean) / 100));
    EXPECT_LT(after.mean_absolute, before.mean_absolute / 2);
    // Every bucket moved.
    for (size_t b = 0; b < plain.output_bias.size(); ++b) EXPECT_GT(corrected.output_bias[b], plain.output_bias[b]) << b;

    // A net already on the grid keeps its biases, so a loaded net exports to the same bytes.
    nnue::QuantisedNetwork again = corrected;
    nnue::CorrectOutputBias(nnue::Dequantise(corrected), again, sample);
    EXPECT_EQ(again.output_bias, corrected.output_bias);
  }
}

}  // namespace
