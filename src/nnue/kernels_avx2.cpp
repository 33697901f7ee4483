// The AVX2 kernels. Only these functions are compiled for AVX2 (by their target attribute), so
// the programs still start on processors without it; ChooseKernels calls them only where it exists.
#include <immintrin.h>

#include "nnue/kernels.h"

namespace nnue {
namespace {

#define QUARN_AVX2 __attribute__((target("avx2")))

constexpr int LANES = 16;  // 16-bit values per register
constexpr int TILE = 8;    // registers kept in flight per pass, half of the register file
constexpr int TILE_VALUES = LANES * TILE;
static_assert(HIDDEN % TILE_VALUES == 0, "the hidden layer splits into whole tiles");

QUARN_AVX2 inline __m256i Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

QUARN_AVX2 void UpdateAvx2(int16_t* out, const int16_t* in, const int16_t* const* add, int add_count,
                           const int16_t* const* remove, int remove_count) {
  for (int base = 0; base < HIDDEN; base += TILE_VALUES) {
    __m256i r[TILE];
    for (int j = 0; j < TILE; ++j) r[j] = Load(in + base + j * LANES);
    for (int k = 0; k < add_count; ++k)
      for (int j = 0; j < TILE; ++j) r[j] = _mm256_add_epi16(r[j], Load(add[k] + base + j * LANES));
    for (int k = 0; k < remove_count; ++k)
      for (int j = 0; j < TILE; ++j) r[j] = _mm256_sub_epi16(r[j], Load(remove[k] + base + j * LANES));
    for (int j = 0; j < TILE; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + base + j * LANES), r[j]);
  }
}

// As the SSE2 kernel: clamp, 16-bit product with the weight, pairwise multiply-add by the clamp.
QUARN_AVX2 inline __m256i HalfSum(const int16_t* x, const int16_t* weights) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(QA);
  __m256i sum = zero;
  for (int i = 0; i < HIDDEN; i += LANES) {
    __m256i c = _mm256_min_epi16(_mm256_max_epi16(Load(x + i), zero), top);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_mullo_epi16(c, Load(weights + i)), c));
  }
  return sum;
}

QUARN_AVX2 int32_t OutputAvx2(const int16_t* us, const int16_t* them, const int16_t* weights) {
  __m256i sum = _mm256_add_epi32(HalfSum(us, weights), HalfSum(them, weights + HIDDEN));
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(half);
}

}  // namespace

const Kernels Avx2Kernels = {"avx2", UpdateAvx2, OutputAvx2};

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace nnue
