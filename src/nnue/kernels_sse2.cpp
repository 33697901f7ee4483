// The SSE2 kernels, the baseline that every x86-64 processor runs.
#include <emmintrin.h>

#include "nnue/kernels.h"

namespace nnue {
namespace {

constexpr int LANES = 8;               // 16-bit values per register
constexpr int TILE = 8;                // registers kept in flight per pass
constexpr int TILE_VALUES = LANES * TILE;
static_assert(HIDDEN % TILE_VALUES == 0, "the hidden layer splits into whole tiles");

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void UpdateSse2(int16_t* out, const int16_t* in, const int16_t* const* add, int add_count,
                const int16_t* const* remove, int remove_count) {
  for (int base = 0; base < HIDDEN; base += TILE_VALUES) {
    __m128i r[TILE];
    for (int j = 0; j < TILE; ++j) r[j] = Load(in + base + j * LANES);
    for (int k = 0; k < add_count; ++k)
      for (int j = 0; j < TILE; ++j) r[j] = _mm_add_epi16(r[j], Load(add[k] + base + j * LANES));
    for (int k = 0; k < remove_count; ++k)
      for (int j = 0; j < TILE; ++j) r[j] = _mm_sub_epi16(r[j], Load(remove[k] + base + j * LANES));
    for (int j = 0; j < TILE; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + base + j * LANES), r[j]);
  }
}

// clamp(x, 0, QA) times (clamp times weight): the inner product fits 16 bits for the weights a
// net may hold, and the pairwise multiply-add gives 32-bit sums.
inline __m128i HalfSum(const int16_t* x, const int16_t* weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(QA);
  __m128i sum = zero;
  for (int i = 0; i < HIDDEN; i += LANES) {
    __m128i c = _mm_min_epi16(_mm_max_epi16(Load(x + i), zero), top);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_mullo_epi16(c, Load(weights + i)), c));
  }
  return sum;
}

int32_t OutputSse2(const int16_t* us, const int16_t* them, const int16_t* weights) {
  __m128i sum = _mm_add_epi32(HalfSum(us, weights), HalfSum(them, weights + HIDDEN));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace

const Kernels Sse2Kernels = {"sse2", UpdateSse2, OutputSse2};

}  // namespace nnue
