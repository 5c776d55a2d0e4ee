// SPDX-License-Identifier: MIT
// AVX2's error diffusion: its primitives of the wavefront (16 levels of each
// of 8 rows laid out at once, the lanes' black bits), the wavefront of eight
// rows over them, and the second pass of a row run a pixel at a time; each
// compiled for AVX2 function by function (target attributes), run only where
// the processor has it (dither.cpp asks).
#include "drawing/hand_down.hpp"
#include "drawing/wavefront.hpp"

#if ZORVEK_X86_KERNELS
#include <immintrin.h>

#define ZORVEK_TARGET_AVX2 __attribute__((target("avx2")))

namespace zorvek::drawing {

namespace {

using V8 = std::int32_t __attribute__((vector_size(32)));

struct Avx2Lanes : wavefront::VectorLanes<V8, 8> {
  // Each row's 16 bytes interleaved with the others' by unpacking, bytes,
  // then pairs, then quads: a step's 8 lanes in 8 bytes, widened at once.
  ZORVEK_TARGET_AVX2 static void lay_out(const std::uint8_t* const* rows, std::ptrdiff_t x, std::uint8_t flip,
                                         std::int32_t* columns) {
    const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
    __m128i r[8];
    for (unsigned i = 0; i < 8; ++i)
      r[i] = _mm_xor_si128(flips, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x - wavefront::kSkew * i)));
    __m128i pairs[8], quads[8];
    for (unsigned i = 0; i < 4; ++i) {
      pairs[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
      pairs[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    // Lanes 0-3 and 4-7 of steps 0-3, 4-7, 8-11, 12-15.
    for (unsigned half = 0; half < 2; ++half) {
      const __m128i* p = pairs + 4 * half;
      quads[4 * half] = _mm_unpacklo_epi16(p[0], p[2]);
      quads[4 * half + 1] = _mm_unpackhi_epi16(p[0], p[2]);
      quads[4 * half + 2] = _mm_unpacklo_epi16(p[1], p[3]);
      quads[4 * half + 3] = _mm_unpackhi_epi16(p[1], p[3]);
    }
    auto* column = reinterpret_cast<__m256i*>(columns);
    for (unsigned q = 0; q < 4; ++q) {
      const __m128i low = _mm_unpacklo_epi32(quads[q], quads[4 + q]), high = _mm_unpackhi_epi32(quads[q], quads[4 + q]);
      _mm256_storeu_si256(column++, _mm256_slli_epi32(_mm256_cvtepu8_epi32(low), 8));
      _mm256_storeu_si256(column++, _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)), 8));
      _mm256_storeu_si256(column++, _mm256_slli_epi32(_mm256_cvtepu8_epi32(high), 8));
      _mm256_storeu_si256(column++, _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)), 8));
    }
  }

  ZORVEK_TARGET_AVX2 static unsigned black_bits(const V8& white) {
    return ~static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(white))) & 0xFFU;
  }

  // Across the register's halves by a permutation; the scalar blended in.
  ZORVEK_TARGET_AVX2 static void up1(V8& v, std::int32_t first) {
    const __m256i moved = _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(v), _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    v = reinterpret_cast<V8>(_mm256_blend_epi32(moved, _mm256_castsi128_si256(_mm_cvtsi32_si128(first)), 0x01));
  }
  ZORVEK_TARGET_AVX2 static void up2(V8& v, std::int32_t second) {
    const __m256i moved = _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(v), _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5));
    const __m128i edge = _mm_slli_si128(_mm_cvtsi32_si128(second), 4);
    v = reinterpret_cast<V8>(_mm256_blend_epi32(moved, _mm256_castsi128_si256(edge), 0x03));
  }
};

template <const Kernel& K, bool kScaled>
ZORVEK_TARGET_AVX2 void wavefront_avx2(const wavefront::Group& group) {
  wavefront::run<K, Avx2Lanes, kScaled>(group);
}

template <const Kernel& K, bool kBackward>
ZORVEK_TARGET_AVX2 void hand_down_avx2(const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
                                       std::ptrdiff_t w) {
  hand_down::run<K, kBackward>(errors, next, after, w);
}

}  // namespace

namespace wavefront {

bool run_avx2(Dither dither, const Group& group) {
  return with_kernel(dither, [&]<const Kernel& K>() {
    (group.strength == 100 ? wavefront_avx2<K, false> : wavefront_avx2<K, true>)(group);
  });
}

}  // namespace wavefront

namespace hand_down {

bool avx2(Dither dither, bool backward, const std::int32_t* errors, std::int32_t* next, std::int32_t* after,
          std::ptrdiff_t w) {
  return with_kernel(dither, [&]<const Kernel& K>() {
    (backward ? hand_down_avx2<K, true> : hand_down_avx2<K, false>)(errors, next, after, w);
  });
}

}  // namespace hand_down

}  // namespace zorvek::drawing

#endif
