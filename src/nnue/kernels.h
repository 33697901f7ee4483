// The network's arithmetic on the hidden layer, as a scalar reference and as SSE2 and AVX2
// kernels that give exactly its results, and the choice among them at start-up.
#pragma once
#include <cstdint>

#include "nnue/net_layout.h"

namespace nnue {

// out = in + every column of add - every column of remove, over HIDDEN 16-bit values with
// wrap-around (so the order of the terms never matters and an incremental sum equals a fresh one).
using UpdateKernel = void (*)(int16_t* out, const int16_t* in, const int16_t* const* add, int add_count,
                              const int16_t* const* remove, int remove_count);
// The output layer's sum before its bias: over both halves, clamp(x, 0, QA)^2 * weight, the side
// to move's half (us) against weights[0 .. HIDDEN), the other against weights[HIDDEN .. 2 HIDDEN),
// added in 32 bits with wrap-around. Exact while |weight| <= MAX_OUTPUT_WEIGHT.
using OutputKernel = int32_t (*)(const int16_t* us, const int16_t* them, const int16_t* weights);

struct Kernels {
  const char* name;
  UpdateKernel update;
  OutputKernel output;
};

extern const Kernels ScalarKernels;
extern const Kernels Sse2Kernels;  // every x86-64 processor has SSE2
extern const Kernels Avx2Kernels;  // only where CpuHasAvx2()

// The kernels the evaluation uses, set by ChooseKernels.
extern Kernels ActiveKernels;

bool CpuHasAvx2();
// The fastest kernels this processor runs: AVX2 where it has it, else SSE2.
void ChooseKernels();

}  // namespace nnue
