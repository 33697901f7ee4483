// The reference kernels: plain loops that define what the vector kernels must compute.
#include "nnue/kernels.h"

namespace nnue {
namespace {

void UpdateScalar(int16_t* out, const int16_t* in, const int16_t* const* add, int add_count,
                  const int16_t* const* remove, int remove_count) {
  for (int i = 0; i < HIDDEN; ++i) {
    // Unsigned sums wrap by definition; the 16-bit result is the vector kernels' wrapped sum.
    uint32_t v = static_cast<uint16_t>(in[i]);
    for (int k = 0; k < add_count; ++k) v += static_cast<uint16_t>(add[k][i]);
    for (int k = 0; k < remove_count; ++k) v -= static_cast<uint16_t>(remove[k][i]);
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(v));
  }
}

inline uint32_t ClippedSquareTimes(int16_t x, int16_t weight) {
  int32_t c = x < 0 ? 0 : x > QA ? QA : x;
  return static_cast<uint32_t>(c * weight * c);
}

int32_t OutputScalar(const int16_t* us, const int16_t* them, const int16_t* weights) {
  uint32_t sum = 0;
  for (int i = 0; i < HIDDEN; ++i) sum += ClippedSquareTimes(us[i], weights[i]);
  for (int i = 0; i < HIDDEN; ++i) sum += ClippedSquareTimes(them[i], weights[HIDDEN + i]);
  return static_cast<int32_t>(sum);
}

}  // namespace

const Kernels ScalarKernels = {"scalar", UpdateScalar, OutputScalar};

}  // namespace nnue
