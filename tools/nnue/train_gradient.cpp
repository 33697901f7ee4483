// Forward and backward passes of the float network over records. The hidden layer is sparse in
// its inputs: a position adds about 30 weight columns per perspective, and its gradient goes
// back into those columns only. Each kernel is built for the hidden size of the layout (loops
// of known length) and for any size (tests' tiny nets), in clones for AVX-512, AVX2 and the
// x86-64 baseline that the loader picks by the processor.
#include "nnue/train_gradient.h"

#include <cmath>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define NNUE_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define NNUE_CLONES
#endif

namespace nnue {

void PrepareGradientBuffer(GradientBuffer& buffer, int hidden) {
  buffer.grad.assign(ParameterCount(hidden), 0.0f);
  buffer.touched.assign(INPUTS, 0);
  buffer.scratch.assign(4 * size_t(hidden), 0.0f);
}

namespace {

constexpr int LANES = 16;

// Hidden sums of both perspectives into acc_stm and acc_other; returns the output.
template <int FixedH>
[[gnu::always_inline]] inline float Forward(const float* __restrict params, int hidden, const PositionFeatures& f,
                                            float* __restrict acc_stm, float* __restrict acc_other) {
  const int h = FixedH ? FixedH : hidden;
  const float* __restrict bias = params + size_t{INPUTS} * h;
  for (int i = 0; i < h; ++i) acc_stm[i] = acc_other[i] = bias[i];
  for (int j = 0; j < f.count; ++j) {
    const float* __restrict col_stm = params + size_t(f.stm[j]) * h;
    const float* __restrict col_other = params + size_t(f.other[j]) * h;
    for (int i = 0; i < h; ++i) {
      acc_stm[i] += col_stm[i];
      acc_other[i] += col_other[i];
    }
  }
  // Partial sums in lanes keep the dot product vectorised without reordering by the compiler.
  const float* __restrict w = bias + h;
  float lanes[LANES] = {};
  int i = 0;
  for (; i + LANES <= h; i += LANES)
    for (int k = 0; k < LANES; ++k)
      lanes[k] += ClippedSquare(acc_stm[i + k]) * w[i + k] + ClippedSquare(acc_other[i + k]) * w[h + i + k];
  float out = 0;
  for (; i < h; ++i) out += ClippedSquare(acc_stm[i]) * w[i] + ClippedSquare(acc_other[i]) * w[h + i];
  for (int k = 0; k < LANES; ++k) out += lanes[k];
  return out + w[2 * h];
}

struct Prediction {
  double p;      // expected result, side to move's view
  double slope;  // dp / d(output)
};

inline Prediction Predict(float out, const LossOptions& o) {
  const double x = static_cast<double>(out) * OUTPUT_SCALE / o.scale_cp;
  const double p = 1.0 / (1.0 + std::exp(-x));
  return {p, p * (1.0 - p) * OUTPUT_SCALE / o.scale_cp};
}

inline double LossDerivative(double p, double t, double power) {
  const double d = p - t;
  if (power == 2.0) return 2.0 * d;
  const double a = d < 0 ? -d : d;
  const double g = power * std::pow(a, power - 1.0);
  return d < 0 ? -g : g;
}

template <int FixedH>
[[gnu::always_inline]] inline double Accumulate(const FloatNetwork& net, const PackedPosition* records,
                                                const uint32_t* indices, size_t count, const LossOptions& o,
                                                float loss_weight, GradientBuffer& buffer) {
  const int h = FixedH ? FixedH : net.hidden;
  const float* __restrict params = net.params.data();
  const float* __restrict w = net.OutputWeights();
  float* __restrict grad = buffer.grad.data();
  float* __restrict grad_bias = grad + net.HiddenBiasOffset();
  float* __restrict grad_w = grad + net.OutputWeightsOffset();
  uint8_t* __restrict touched = buffer.touched.data();
  float* __restrict acc_stm = buffer.scratch.data();
  float* __restrict acc_other = acc_stm + h;
  float* __restrict d_stm = acc_other + h;
  float* __restrict d_other = d_stm + h;
  double loss_sum = 0;
  PositionFeatures f;
  for (size_t n = 0; n < count; ++n) {
    // Records come in shuffled order from a large array: fetch a few ahead.
    if (n + 8 < count) __builtin_prefetch(&records[indices[n + 8]]);
    const PackedPosition& rec = records[indices[n]];
    ExtractFeatures(rec, f);
    const float out = Forward<FixedH>(params, h, f, acc_stm, acc_other);
    const Prediction pr = Predict(out, o);
    const RecordTarget t = TargetOf(rec, o.scale_cp);
    const double target = o.wdl * t.result + (1.0 - o.wdl) * t.score;
    loss_sum += LossOf(pr.p, target, o.power);
    const float g = static_cast<float>(LossDerivative(pr.p, target, o.power) * pr.slope * loss_weight);
    if (g == 0.0f) continue;

    grad[net.OutputBiasOffset()] += g;
    for (int i = 0; i < h; ++i) {
      const float a = acc_stm[i], b = acc_other[i];
      const float ca = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
      const float cb = b < 0.0f ? 0.0f : b > 1.0f ? 1.0f : b;
      grad_w[i] += g * ca * ca;
      grad_w[h + i] += g * cb * cb;
      // d clamp(x,0,1)^2 / dx is 2x inside (0, 1) and zero outside; ca is zero below 0.
      d_stm[i] = a < 1.0f ? 2.0f * ca * g * w[i] : 0.0f;
      d_other[i] = b < 1.0f ? 2.0f * cb * g * w[h + i] : 0.0f;
      grad_bias[i] += d_stm[i] + d_other[i];
    }
    for (int j = 0; j < f.count; ++j) {
      float* __restrict col = grad + size_t(f.stm[j]) * h;
      for (int i = 0; i < h; ++i) col[i] += d_stm[i];
      touched[f.stm[j]] = 1;
    }
    for (int j = 0; j < f.count; ++j) {
      float* __restrict col = grad + size_t(f.other[j]) * h;
      for (int i = 0; i < h; ++i) col[i] += d_other[i];
      touched[f.other[j]] = 1;
    }
  }
  return loss_sum;
}

template <int FixedH>
[[gnu::always_inline]] inline void Evaluate(const FloatNetwork& net, const PackedPosition* records, size_t count,
                                            const LossOptions& o, GradientBuffer& buffer, LossSums& sums) {
  const int h = FixedH ? FixedH : net.hidden;
  float* acc_stm = buffer.scratch.data();
  PositionFeatures f;
  for (size_t n = 0; n < count; ++n) {
    ExtractFeatures(records[n], f);
    const double p = Predict(Forward<FixedH>(net.params.data(), h, f, acc_stm, acc_stm + h), o).p;
    const RecordTarget t = TargetOf(records[n], o.scale_cp);
    sums.target += LossOf(p, o.wdl * t.result + (1.0 - o.wdl) * t.score, o.power);
    sums.result += LossOf(p, t.result, o.power);
    sums.score += LossOf(p, t.score, o.power);
  }
  sums.count += static_cast<int64_t>(count);
}

NNUE_CLONES double AccumulateLayout(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,
                                    size_t count, const LossOptions& o, float loss_weight, GradientBuffer& buffer) {
  return Accumulate<HIDDEN>(net, records, indices, count, o, loss_weight, buffer);
}

NNUE_CLONES double AccumulateAnySize(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,
                                     size_t count, const LossOptions& o, float loss_weight, GradientBuffer& buffer) {
  return Accumulate<0>(net, records, indices, count, o, loss_weight, buffer);
}

NNUE_CLONES void EvaluateLayout(const FloatNetwork& net, const PackedPosition* records, size_t count,
                                const LossOptions& o, GradientBuffer& buffer, LossSums& sums) {
  Evaluate<HIDDEN>(net, records, count, o, buffer, sums);
}

NNUE_CLONES void EvaluateAnySize(const FloatNetwork& net, const PackedPosition* records, size_t count,
                                 const LossOptions& o, GradientBuffer& buffer, LossSums& sums) {
  Evaluate<0>(net, records, count, o, buffer, sums);
}

NNUE_CLONES float ForwardAnySize(const FloatNetwork& net, const PositionFeatures& f, GradientBuffer& buffer) {
  return Forward<0>(net.params.data(), net.hidden, f, buffer.scratch.data(), buffer.scratch.data() + net.hidden);
}

}  // namespace

double AccumulateGradient(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,
                          size_t count, const LossOptions& options, float loss_weight, GradientBuffer& buffer) {
  return net.hidden == HIDDEN ? AccumulateLayout(net, records, indices, count, options, loss_weight, buffer)
                              : AccumulateAnySize(net, records, indices, count, options, loss_weight, buffer);
}

void EvaluateRecords(const FloatNetwork& net, const PackedPosition* records, size_t count, const LossOptions& options,
                     GradientBuffer& buffer, LossSums& sums) {
  if (net.hidden == HIDDEN)
    EvaluateLayout(net, records, count, options, buffer, sums);
  else
    EvaluateAnySize(net, records, count, options, buffer, sums);
}

float ForwardFast(const FloatNetwork& net, const PositionFeatures& f, GradientBuffer& buffer) {
  return ForwardAnySize(net, f, buffer);
}

}  // namespace nnue
