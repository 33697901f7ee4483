// Forward and backward passes of the float network over records. The hidden layer is sparse in
// its inputs: a position adds about 30 weight columns per perspective, and its gradient goes
// back into those columns only, and only the output weights of the position's bucket learn from
// it. Each kernel is built for the hidden sizes of the layouts (loops of known length: 256, 512
// and the build's) and for any size (tests' tiny nets), in sets for AVX-512, AVX2 and the x86-64
// baseline; the first use picks the fastest set the processor runs.
#include "nnue/train_gradient.h"

#include <algorithm>
#include <atomic>
#include <cmath>


namespace nnue {

void PrepareGradientBuffer(GradientBuffer& buffer, const NetShape& shape) {
  const size_t count = ParameterCount(shape);
  buffer.grad.assign(count, 0.0f);
  buffer.touched.assign(INPUTS, 0);
  // Four hidden-sized vectors for the passes, and room for the reduction of the dense tail
  // (hidden bias, output weights and biases).
  buffer.scratch.assign(std::max(4 * size_t(shape.hidden), count - size_t{INPUTS} * size_t(shape.hidden)), 0.0f);
}

namespace {

constexpr int LANES = 16;

// The output from the hidden sums. Partial sums in lanes keep the dot product vectorised
// without the compiler reordering float additions.
template <int FixedH>
[[gnu::always_inline]] inline float OutputOf(const float* __restrict acc_stm, const float* __restrict acc_other,
                                             const float* __restrict w, float bias, int hidden) {
  const int h = FixedH ? FixedH : hidden;
  float lanes[LANES] = {};
  int i = 0;
  for (; i + LANES <= h; i += LANES)
    for (int k = 0; k < LANES; ++k)
      lanes[k] += ClippedSquare(acc_stm[i + k]) * w[i + k] + ClippedSquare(acc_other[i + k]) * w[h + i + k];
  float out = 0;
  for (; i < h; ++i) out += ClippedSquare(acc_stm[i]) * w[i] + ClippedSquare(acc_other[i]) * w[h + i];
  for (int k = 0; k < LANES; ++k) out += lanes[k];
  return out + bias;
}

// dst += src over n floats. Pointer parameters marked restrict are the form the vectoriser
// trusts without run-time overlap checks.
[[gnu::always_inline]] inline void AddTo(float* __restrict dst, const float* __restrict src, int n) {
  for (int i = 0; i < n; ++i) dst[i] += src[i];
}

// Hidden sums of both perspectives into acc_stm and acc_other; returns the output of the
// position's bucket.
template <int FixedH>
[[gnu::always_inline]] inline float Forward(const FloatNetwork& net, const PositionFeatures& f,
                                            float* __restrict acc_stm, float* __restrict acc_other) {
  const int h = FixedH ? FixedH : net.hidden;
  const float* __restrict params = net.params.data();
  const float* bias = params + size_t{INPUTS} * h;
  for (int i = 0; i < h; ++i) acc_stm[i] = bias[i];
  for (int i = 0; i < h; ++i) acc_other[i] = bias[i];
  for (int j = 0; j < f.count; ++j) {
    AddTo(acc_stm, params + size_t(f.stm[j]) * h, h);
    AddTo(acc_other, params + size_t(f.other[j]) * h, h);
  }
  return OutputOf<FixedH>(acc_stm, acc_other, net.OutputWeights(f.bucket), net.OutputBias(f.bucket), h);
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

// The output layer's gradient and the hidden sums' gradients d_stm and d_other, for output
// gradient g. d clamp(x,0,1)^2 / dx is 2x inside (0, 1) and zero outside (c is zero below 0).
template <int FixedH>
[[gnu::always_inline]] inline void OutputBackward(const float* __restrict acc_stm, const float* __restrict acc_other,
                                                  const float* __restrict w, float g, int hidden,
                                                  float* __restrict grad_w, float* __restrict grad_bias,
                                                  float* __restrict d_stm, float* __restrict d_other) {
  const int h = FixedH ? FixedH : hidden;
  for (int i = 0; i < h; ++i) {
    const float a = acc_stm[i], b = acc_other[i];
    const float wa = w[i], wb = w[h + i];
    const float ca = Clip01(a), cb = Clip01(b);
    grad_w[i] += g * ca * ca;
    grad_w[h + i] += g * cb * cb;
    const float da = a < 1.0f ? 2.0f * ca * g * wa : 0.0f;
    const float db = b < 1.0f ? 2.0f * cb * g * wb : 0.0f;
    d_stm[i] = da;
    d_other[i] = db;
    grad_bias[i] += da + db;
  }
}

template <int FixedH>
[[gnu::always_inline]] inline double Accumulate(const FloatNetwork& net, const PackedPosition* records,
                                                const uint32_t* indices, size_t count, const LossOptions& o,
                                                float loss_weight, GradientBuffer& buffer) {
  const int h = FixedH ? FixedH : net.hidden;
  const NetShape shape = net.Shape();
  float* __restrict grad = buffer.grad.data();
  float* __restrict grad_bias = grad + net.HiddenBiasOffset();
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
    ExtractFeatures(rec, f, shape);
    const float out = Forward<FixedH>(net, f, acc_stm, acc_other);
    const Prediction pr = Predict(out, o);
    const RecordTarget t = TargetOf(rec, o.scale_cp);
    const double target = o.wdl * t.result + (1.0 - o.wdl) * t.score;
    loss_sum += LossOf(pr.p, target, o.power);
    const float g = static_cast<float>(LossDerivative(pr.p, target, o.power) * pr.slope * loss_weight);
    if (g == 0.0f) continue;

    grad[net.OutputBiasOffset() + size_t(f.bucket)] += g;
    float* __restrict grad_w = grad + net.OutputWeightsOffset() + 2 * size_t(h) * size_t(f.bucket);
    OutputBackward<FixedH>(acc_stm, acc_other, net.OutputWeights(f.bucket), g, h, grad_w, grad_bias, d_stm, d_other);
    for (int j = 0; j < f.count; ++j) AddTo(grad + size_t(f.stm[j]) * h, d_stm, h);
    for (int j = 0; j < f.count; ++j) AddTo(grad + size_t(f.other[j]) * h, d_other, h);
    for (int j = 0; j < f.count; ++j) touched[f.stm[j]] = touched[f.other[j]] = 1;
  }
  return loss_sum;
}

template <int FixedH>
[[gnu::always_inline]] inline void Evaluate(const FloatNetwork& net, const PackedPosition* records, size_t count,
                                            const LossOptions& o, GradientBuffer& buffer, LossSums& sums) {
  const int h = FixedH ? FixedH : net.hidden;
  const NetShape shape = net.Shape();
  float* acc_stm = buffer.scratch.data();
  PositionFeatures f;
  for (size_t n = 0; n < count; ++n) {
    ExtractFeatures(records[n], f, shape);
    const double p = Predict(Forward<FixedH>(net, f, acc_stm, acc_stm + h), o).p;
    const RecordTarget t = TargetOf(records[n], o.scale_cp);
    sums.target += LossOf(p, o.wdl * t.result + (1.0 - o.wdl) * t.score, o.power);
    sums.result += LossOf(p, t.result, o.power);
    sums.score += LossOf(p, t.score, o.power);
  }
  sums.count += static_cast<int64_t>(count);
}

using AccumulateKernel = double (*)(const FloatNetwork&, const PackedPosition*, const uint32_t*, size_t,
                                    const LossOptions&, float, GradientBuffer&);
using EvaluateKernel = void (*)(const FloatNetwork&, const PackedPosition*, size_t, const LossOptions&,
                                GradientBuffer&, LossSums&);

// The hidden sizes with kernels of their own: the layouts' (so that a build of either trains the
// other at full speed) and the build's.
constexpr int FIXED_SIZES[] = {256, 512, HIDDEN};
constexpr int FIXED_COUNT = 3;

struct Kernels {
  const char* name;
  AccumulateKernel accumulate_fixed[FIXED_COUNT];
  AccumulateKernel accumulate_any;
  EvaluateKernel evaluate_fixed[FIXED_COUNT];
  EvaluateKernel evaluate_any;
  float (*forward_any)(const FloatNetwork&, const PositionFeatures&, GradientBuffer&);
};

#define NNUE_SIZED_KERNELS(TARGET, NAME, SIZE)                                                                        \
  TARGET double Accumulate##NAME(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,      \
                                 size_t count, const LossOptions& o, float loss_weight, GradientBuffer& buffer) {     \
    return Accumulate<SIZE>(net, records, indices, count, o, loss_weight, buffer);                                    \
  }                                                                                                                   \
  TARGET void Evaluate##NAME(const FloatNetwork& net, const PackedPosition* records, size_t count,                     \
                             const LossOptions& o, GradientBuffer& buffer, LossSums& sums) {                          \
    Evaluate<SIZE>(net, records, count, o, buffer, sums);                                                             \
  }

// One set of kernels per instruction set: the same code, compiled for each.
#define NNUE_KERNEL_SET(NS, TARGET)                                                                                   \
  namespace NS {                                                                                                      \
  NNUE_SIZED_KERNELS(TARGET, 256, 256)                                                                                \
  NNUE_SIZED_KERNELS(TARGET, 512, 512)                                                                                \
  NNUE_SIZED_KERNELS(TARGET, Layout, HIDDEN)                                                                          \
  NNUE_SIZED_KERNELS(TARGET, AnySize, 0)                                                                              \
  TARGET float ForwardAnySize(const FloatNetwork& net, const PositionFeatures& f, GradientBuffer& buffer) {           \
    return Forward<0>(net, f, buffer.scratch.data(), buffer.scratch.data() + net.hidden);                             \
  }                                                                                                                   \
  constexpr Kernels KERNELS = {#NS,                                                                                   \
                               {Accumulate256, Accumulate512, AccumulateLayout},                                      \
                               AccumulateAnySize,                                                                     \
                               {Evaluate256, Evaluate512, EvaluateLayout},                                            \
                               EvaluateAnySize,                                                                       \
                               ForwardAnySize};                                                                       \
  }

#if defined(__x86_64__) && defined(__GNUC__)
// The instruction sets named one by one, so the run-time test below asks for exactly what the
// compiler may use (both compilers know these names).
NNUE_KERNEL_SET(avx512, __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,bmi,bmi2"))))
NNUE_KERNEL_SET(avx2, __attribute__((target("avx2,fma,bmi,bmi2"))))
#endif
NNUE_KERNEL_SET(baseline, )

// The kernel sets this processor runs, fastest first.
std::vector<const Kernels*> Supported() {
  std::vector<const Kernels*> sets;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  if (avx512) sets.push_back(&avx512::KERNELS);
  if (avx2) sets.push_back(&avx2::KERNELS);
#endif
  sets.push_back(&baseline::KERNELS);
  return sets;
}

std::atomic<const Kernels*> active{nullptr};

const Kernels& Active() {
  const Kernels* k = active.load(std::memory_order_relaxed);
  if (!k) {
    k = Supported().front();
    active.store(k, std::memory_order_relaxed);
  }
  return *k;
}

}  // namespace

std::vector<std::string> SupportedKernels() {
  std::vector<std::string> names;
  for (const Kernels* k : Supported()) names.push_back(k->name);
  return names;
}

bool UseKernels(const std::string& name) {
  for (const Kernels* k : Supported())
    if (name == k->name) {
      active.store(k, std::memory_order_relaxed);
      return true;
    }
  return false;
}

const char* ActiveKernels() { return Active().name; }

double AccumulateGradient(const FloatNetwork& net, const PackedPosition* records, const uint32_t* indices,
                          size_t count, const LossOptions& options, float loss_weight, GradientBuffer& buffer) {
  const Kernels& k = Active();
  for (int i = 0; i < FIXED_COUNT; ++i)
    if (net.hidden == FIXED_SIZES[i])
      return k.accumulate_fixed[i](net, records, indices, count, options, loss_weight, buffer);
  return k.accumulate_any(net, records, indices, count, options, loss_weight, buffer);
}

void EvaluateRecords(const FloatNetwork& net, const PackedPosition* records, size_t count, const LossOptions& options,
                     GradientBuffer& buffer, LossSums& sums) {
  const Kernels& k = Active();
  for (int i = 0; i < FIXED_COUNT; ++i)
    if (net.hidden == FIXED_SIZES[i]) return k.evaluate_fixed[i](net, records, count, options, buffer, sums);
  k.evaluate_any(net, records, count, options, buffer, sums);
}

float ForwardFast(const FloatNetwork& net, const PositionFeatures& f, GradientBuffer& buffer) {
  return Active().forward_any(net, f, buffer);
}

}  // namespace nnue
