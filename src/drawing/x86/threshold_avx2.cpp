// SPDX-License-Identifier: MIT
// AVX2's loops of the local threshold, eight columns a step, compiled for
// AVX2 function by function (target attributes), run only where the
// processor has it (threshold.cpp asks); each leaves the last columns to
// the caller's loop.
#include "drawing/threshold_rows.hpp"

#if ZORVEK_X86_KERNELS
#include <immintrin.h>

#include <cstring>

#define ZORVEK_TARGET_AVX2 __attribute__((target("avx2")))

namespace zorvek::drawing::threshold_rows {

namespace {

ZORVEK_TARGET_AVX2 inline __m256i load(const std::uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight columns at once: each 128-bit half summed in place, the low half's
// total carried into the high half, then the running total into both.
ZORVEK_TARGET_AVX2 inline __m256i prefix_8(__m256i v, __m256i& carry) {
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
  const __m256i low_total = _mm256_permute2x128_si256(_mm256_shuffle_epi32(v, 0xFF), v, 0x08);
  v = _mm256_add_epi32(_mm256_add_epi32(v, low_total), carry);
  carry = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
  return v;
}

// The bytes of 8 decisions, from the bits of a mask.
struct MaskBytes {
  std::uint64_t of[256];
  constexpr MaskBytes() : of() {
    for (unsigned m = 0; m < 256; ++m)
      for (unsigned i = 0; i < 8; ++i) of[m] |= std::uint64_t{(m >> i) & 1U} << (8 * i);
  }
};
constexpr MaskBytes kMaskBytes;

}  // namespace

// With the 32-bit products SSE2 lacks.
ZORVEK_TARGET_AVX2 std::uint32_t replace_row_avx2(const std::uint8_t* in, const std::uint8_t* out, std::uint32_t* sums,
                                                  std::uint32_t* squares, std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
    const __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + x)));
    auto* s = reinterpret_cast<__m256i*>(sums + x);
    auto* q = reinterpret_cast<__m256i*>(squares + x);
    const __m256i difference = _mm256_sub_epi32(a, d);
    _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), difference));
    _mm256_storeu_si256(q, _mm256_add_epi32(_mm256_loadu_si256(q), _mm256_mullo_epi32(difference, _mm256_add_epi32(a, d))));
  }
  return x;
}

ZORVEK_TARGET_AVX2 Prefix prefix_sums_avx2(const std::uint32_t* sums, const std::uint32_t* squares, std::uint32_t* prefix,
                                           std::uint32_t* prefix_squares, std::uint32_t width) {
  __m256i carry = _mm256_setzero_si256(), carry_squares = _mm256_setzero_si256();
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i v = prefix_8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x)), carry);
    const __m256i q = prefix_8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + x)), carry_squares);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + x + 1), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix_squares + x + 1), q);
  }
  return {x, static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry)),
          static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry_squares))};
}

// As threshold.cpp's decide(), eight pixels at once, the same operations
// in the same order, so that each comes out the same.
ZORVEK_TARGET_AVX2 std::uint32_t decide_row_avx2(const RowWork& w, std::uint32_t width) {
  const __m256 inverse_rows = _mm256_set1_ps(w.inverse_rows), paper = _mm256_set1_ps(kPaper),
               ink = _mm256_set1_ps(kInk), zero = _mm256_setzero_ps(), two = _mm256_set1_ps(2.0F);
  const __m256i one = _mm256_set1_epi32(1);
  const std::uint64_t flip = w.flip != 0 ? 0x0101010101010101ULL : 0;
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256 inverse_count = _mm256_mul_ps(_mm256_loadu_ps(w.inverse_columns + x), inverse_rows);
    const __m256 sum = _mm256_cvtepi32_ps(_mm256_sub_epi32(load(w.ends + x), load(w.starts + x)));
    const __m256i squares = _mm256_sub_epi32(load(w.square_ends + x), load(w.square_starts + x));
    const __m256 square_sum = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(squares, 1)), two),
                                            _mm256_cvtepi32_ps(_mm256_and_si256(squares, one)));
    const __m256 mean = _mm256_mul_ps(sum, inverse_count);
    const __m256 variance = _mm256_sub_ps(_mm256_mul_ps(square_sum, inverse_count), _mm256_mul_ps(mean, mean));
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.levels + x));
    const __m256 level = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight));
    const __m256 a = _mm256_sub_ps(level, _mm256_mul_ps(mean, paper));
    const __m256 b = _mm256_mul_ps(mean, ink);
    const __m256 black = _mm256_or_ps(_mm256_cmp_ps(a, zero, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(_mm256_mul_ps(b, b), variance), _CMP_LT_OQ));
    const std::uint64_t bytes = kMaskBytes.of[static_cast<unsigned>(_mm256_movemask_ps(black))] ^ flip;
    std::memcpy(w.black + x, &bytes, 8);
  }
  return x;
}

}  // namespace zorvek::drawing::threshold_rows

#endif
