// The trainer's gradient: finite differences of the loss on a tiny net (with output buckets and
// mirrored inputs too) agree with the backward pass of every kernel set for every kind of
// parameter, only the buckets of the positions learn, and the fast forward kernels equal the
// scalar reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "nnue/float_network.h"
#include "nnue/synthetic_records.h"
#include "nnue/train_gradient.h"

namespace {

using nnue::FloatNetwork;
using nnue::PackedPosition;
using nnue::PositionFeatures;

// The mean loss of the records in double precision through the reference forward pass.
double ReferenceLoss(const FloatNetwork& net, const std::vector<PackedPosition>& records, const nnue::LossOptions& o) {
  double sum = 0;
  for (const PackedPosition& p : records) {
    PositionFeatures f;
    nnue::ExtractFeatures(p, f, net.Shape());
    const double prediction = nnue::Sigmoid(nnue::ForwardReference(net, f) * nnue::OUTPUT_SCALE / o.scale_cp);
    const nnue::RecordTarget t = nnue::TargetOf(p, o.scale_cp);
    sum += nnue::LossOf(prediction, o.wdl * t.result + (1 - o.wdl) * t.score, o.power);
  }
  return sum / double(records.size());
}

// Hidden sums of every record and perspective, to tell which parameters sit at a kink of the
// activation (where a finite difference is no derivative).
std::vector<std::vector<double>> HiddenSums(const FloatNetwork& net, const std::vector<PackedPosition>& records) {
  std::vector<std::vector<double>> sums;
  for (const PackedPosition& p : records) {
    PositionFeatures f;
    nnue::ExtractFeatures(p, f, net.Shape());
    for (const uint16_t* features : {f.stm, f.other}) {
      std::vector<double> a(size_t(net.hidden));
      for (int i = 0; i < net.hidden; ++i) {
        a[size_t(i)] = net.HiddenBias()[i];
        for (int j = 0; j < f.count; ++j) a[size_t(i)] += net.HiddenColumn(features[j])[i];
      }
      sums.push_back(a);
    }
  }
  return sums;
}

struct GradientCase {
  double wdl, power, scale;
  int buckets;
  bool mirrored;
};

void PrintTo(const GradientCase& c, std::ostream* os) {
  *os << "wdl " << c.wdl << " power " << c.power << " scale " << c.scale << " buckets " << c.buckets << " mirrored "
      << c.mirrored;
}

class TrainerGradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(TrainerGradientTest, BackwardPassMatchesFiniteDifferences) {
  const GradientCase c = GetParam();
  const nnue::LossOptions o{c.scale, c.wdl, c.power};
  const int hidden = 8;
  FloatNetwork net = nnue::MakeRandomNetwork(nnue::NetShape{hidden, c.buckets, c.mirrored}, 7);
  // Larger weights than the initial ones, so hidden sums spread over both kinks and the output
  // is far from zero.
  for (float& w : net.params) w *= 2.5f;
  for (int i = 0; i < hidden; ++i) net.params[net.HiddenBiasOffset() + i] = 0.1f * float(i % 5);
  for (int b = 0; b < c.buckets; ++b) net.params[net.OutputBiasOffset() + size_t(b)] = 0.2f - 0.1f * float(b);
  const std::vector<PackedPosition> records = nnue::MakeSyntheticRecords(12, 99);
  // The buckets the records fall in, and the perspectives that see their board mirrored.
  std::vector<int> in_bucket(size_t(c.buckets), 0);
  int mirrored_views = 0, plain_views = 0;
  for (const PackedPosition& p : records) {
    PositionFeatures f;
    nnue::ExtractFeatures(p, f, net.Shape());
    ++in_bucket[size_t(f.bucket)];
    uint8_t squares[32], codes[32];
    const int n = nnue::UnpackPieces(p, squares, codes);
    for (int i = 0; i < n; ++i)
      if (codes[i] % 6 == 5) (squares[i] < 32 ? mirrored_views : plain_views) += 1;
  }
  if (c.buckets > 1) {
    EXPECT_GE(std::count_if(in_bucket.begin(), in_bucket.end(), [](int n) { return n > 0; }), 2);
  }
  // Both views occur, so the mirrored features are checked beside the plain ones.
  EXPECT_GT(mirrored_views, 3);
  EXPECT_GT(plain_views, 3);

  // The gradient of every kernel set this processor runs.
  const std::vector<std::string> kernels = nnue::SupportedKernels();
  std::vector<nnue::GradientBuffer> buffers(kernels.size());
  std::vector<uint32_t> indices(records.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i);
  for (size_t s = 0; s < kernels.size(); ++s) {
    ASSERT_TRUE(nnue::UseKernels(kernels[s]));
    nnue::PrepareGradientBuffer(buffers[s], net.Shape());
    nnue::AccumulateGradient(net, records.data(), indices.data(), indices.size(), o, 1.0f / float(records.size()),
                             buffers[s]);
  }
  nnue::UseKernels(kernels.front());

  const auto sums = HiddenSums(net, records);
  const double eps = 1e-3;
  auto near_kink = [&](int unit) {
    for (const auto& a : sums)
      if (std::abs(a[size_t(unit)]) < 4 * eps || std::abs(a[size_t(unit)] - 1) < 4 * eps) return true;
    return false;
  };
  int checked = 0, hidden_checked = 0;
  for (size_t k = 0; k < net.params.size(); ++k) {
    const bool is_hidden = k < net.OutputWeightsOffset();
    const int unit = static_cast<int>(is_hidden ? k % size_t(hidden) : 0);
    if (is_hidden && near_kink(unit)) continue;
    FloatNetwork plus = net, minus = net;
    plus.params[k] += float(eps);
    minus.params[k] -= float(eps);
    const double delta = double(plus.params[k]) - double(minus.params[k]);
    const double numeric = (ReferenceLoss(plus, records, o) - ReferenceLoss(minus, records, o)) / delta;
    for (size_t s = 0; s < kernels.size(); ++s) {
      const double analytic = buffers[s].grad[k];
      EXPECT_NEAR(analytic, numeric, 2e-3 * std::abs(numeric) + 2e-6) << kernels[s] << " parameter " << k;
      // A hidden column of a feature no record has gets nothing, and is not marked.
      if (k < net.HiddenBiasOffset() && !buffers[s].touched[k / size_t(hidden)]) {
        EXPECT_EQ(analytic, 0.0) << kernels[s] << " parameter " << k;
      }
      // Nor does the output layer of a bucket no record falls in.
      if (k >= net.OutputWeightsOffset()) {
        const size_t bucket = k < net.OutputBiasOffset() ? (k - net.OutputWeightsOffset()) / (2 * size_t(hidden))
                                                         : k - net.OutputBiasOffset();
        if (!in_bucket[bucket]) {
          EXPECT_EQ(analytic, 0.0) << kernels[s] << " parameter " << k;
        }
      }
    }
    ++checked;
    hidden_checked += is_hidden && numeric != 0.0;
  }
  // The check covered the parameters of the hidden layer, not only the output layer.
  EXPECT_GT(hidden_checked, 200);
  EXPECT_GT(checked, 3000);
}

INSTANTIATE_TEST_SUITE_P(Targets, TrainerGradientTest,
                         ::testing::Values(GradientCase{0.0, 2.0, 400, 1, false}, GradientCase{0.5, 2.0, 400, 1, false},
                                           GradientCase{1.0, 2.0, 250, 1, false}, GradientCase{0.3, 2.6, 400, 1, false},
                                           GradientCase{0.5, 2.0, 400, 1, true}, GradientCase{0.5, 2.0, 400, 3, false},
                                           GradientCase{0.3, 2.6, 400, 8, true}));

TEST(TrainerKernelTest, FastForwardOfEveryKernelSetEqualsReference) {
  const std::vector<PackedPosition> records = nnue::MakeSyntheticRecords(50, 5);
  const std::vector<std::string> kernels = nnue::SupportedKernels();
  ASSERT_EQ(kernels.back(), "baseline");
  for (const std::string& name : kernels) {
    ASSERT_TRUE(nnue::UseKernels(name));
    EXPECT_EQ(nnue::ActiveKernels(), name);
    // Each size with a kernel of its own, and others; with buckets and mirroring too.
    const nnue::NetShape shapes[] = {nnue::LAYOUT, {256, 1, false}, {512, 8, true}, {8, 1, false}, {19, 3, true}};
    for (const nnue::NetShape& shape : shapes) {
      const int hidden = shape.hidden;
      FloatNetwork net = nnue::MakeRandomNetwork(shape, uint64_t(hidden));
      for (float& w : net.params) w *= 3.0f;
      nnue::GradientBuffer buffer;
      nnue::PrepareGradientBuffer(buffer, shape);
      // Held-out losses go through the kernel of the layout's size when the size matches.
      nnue::LossSums sums;
      const nnue::LossOptions o;
      nnue::EvaluateRecords(net, records.data(), records.size(), o, buffer, sums);
      double expected = 0;
      for (const PackedPosition& p : records) {
        PositionFeatures f;
        nnue::ExtractFeatures(p, f, shape);
        const double reference = nnue::ForwardReference(net, f);
        EXPECT_NEAR(nnue::ForwardFast(net, f, buffer), reference, 1e-4 * (1 + std::abs(reference)))
            << name << " hidden " << hidden;
        expected += nnue::LossOf(nnue::Sigmoid(reference * nnue::OUTPUT_SCALE / o.scale_cp),
                                 nnue::TargetOf(p, o.scale_cp).result, o.power);
      }
      EXPECT_EQ(sums.count, 50);
      EXPECT_NEAR(sums.result, expected, 1e-4) << name << " hidden " << hidden;
    }
  }
  EXPECT_FALSE(nnue::UseKernels("no such set"));
  nnue::UseKernels(kernels.front());
}

}  // namespace
