// The choice of the network's kernels by what the processor has.
#include "nnue/kernels.h"

namespace nnue {

Kernels ActiveKernels = Sse2Kernels;

void ChooseKernels() { ActiveKernels = CpuHasAvx2() ? Avx2Kernels : Sse2Kernels; }

}  // namespace nnue
