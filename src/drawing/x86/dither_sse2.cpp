// SPDX-License-Identifier: MIT
// SSE2's primitives of the error-diffusion wavefront (16 levels of each of 4
// rows laid out at once, the lanes' black bits) and the wavefront of four
// rows over them, compiled for SSE2 function by function (target
// attributes): every x86-64 has it, most 32-bit x86 too (dither.cpp asks).
#include "drawing/wavefront.hpp"

#if ZORVEK_X86_KERNELS
#include <immintrin.h>

#define ZORVEK_TARGET_SSE2 __attribute__((target("sse2")))

namespace zorvek::drawing {

namespace {

using V4 = std::int32_t __attribute__((vector_size(16)));

struct Sse2Lanes : wavefront::VectorLanes<V4, 4> {
  // Each row's 16 bytes interleaved with the others' by unpacking, bytes
  // then pairs; each step's 4 bytes widened, a zero byte below (x 256).
  ZORVEK_TARGET_SSE2 static void lay_out(const std::uint8_t* const* rows, std::ptrdiff_t x, std::uint8_t flip,
                                         std::int32_t* columns) {
    const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
    __m128i r[4];
    for (unsigned i = 0; i < 4; ++i)
      r[i] = _mm_xor_si128(flips, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x - wavefront::kSkew * i)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs[4] = {_mm_unpacklo_epi8(r[0], r[1]), _mm_unpackhi_epi8(r[0], r[1]),
                              _mm_unpacklo_epi8(r[2], r[3]), _mm_unpackhi_epi8(r[2], r[3])};
    const __m128i quads[4] = {_mm_unpacklo_epi16(pairs[0], pairs[2]), _mm_unpackhi_epi16(pairs[0], pairs[2]),
                              _mm_unpacklo_epi16(pairs[1], pairs[3]), _mm_unpackhi_epi16(pairs[1], pairs[3])};
    auto* column = reinterpret_cast<__m128i*>(columns);
    for (const __m128i quad : quads) {
      const __m128i low = _mm_unpacklo_epi8(zero, quad), high = _mm_unpackhi_epi8(zero, quad);
      _mm_storeu_si128(column++, _mm_unpacklo_epi16(low, zero));
      _mm_storeu_si128(column++, _mm_unpackhi_epi16(low, zero));
      _mm_storeu_si128(column++, _mm_unpacklo_epi16(high, zero));
      _mm_storeu_si128(column++, _mm_unpackhi_epi16(high, zero));
    }
  }

  ZORVEK_TARGET_SSE2 static unsigned black_bits(const V4& white) {
    return ~static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(white))) & 0xFU;
  }

  // By byte shifts of the register, the scalar in the lane they empty.
  ZORVEK_TARGET_SSE2 static void up1(V4& v, std::int32_t first) {
    v = reinterpret_cast<V4>(_mm_or_si128(_mm_slli_si128(reinterpret_cast<__m128i>(v), 4), _mm_cvtsi32_si128(first)));
  }
  ZORVEK_TARGET_SSE2 static void up2(V4& v, std::int32_t second) {
    const __m128i once = _mm_or_si128(_mm_slli_si128(reinterpret_cast<__m128i>(v), 4), _mm_cvtsi32_si128(second));
    v = reinterpret_cast<V4>(_mm_slli_si128(once, 4));
  }
};

template <const Kernel& K, bool kScaled>
ZORVEK_TARGET_SSE2 void wavefront_sse2(const wavefront::Group& group) {
  wavefront::run<K, Sse2Lanes, kScaled>(group);
}

}  // namespace

namespace wavefront {

bool run_sse2(Dither dither, const Group& group) {
  return with_kernel(dither, [&]<const Kernel& K>() {
    (group.strength == 100 ? wavefront_sse2<K, false> : wavefront_sse2<K, true>)(group);
  });
}

}  // namespace wavefront

}  // namespace zorvek::drawing

#endif
