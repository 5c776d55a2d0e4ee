// SPDX-License-Identifier: MIT
// The AVX-512 kernel: the pair decoder, 64 pairs per step with BW alone.
#include "core/kernels.hpp"

#if ZORVEK_AVX512_KERNELS
#include <immintrin.h>

#define ZORVEK_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace zorvek::core::kernels {
namespace {

ZORVEK_TARGET_AVX512 inline __m512i nibbles_avx512(__m512i c) noexcept {
  const __m512i low_bits = _mm512_and_si512(c, _mm512_set1_epi8(0x0F));
  const __mmask64 upper_hex = _mm512_cmple_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('A')), _mm512_set1_epi8(5));
  return _mm512_mask_add_epi8(low_bits, upper_hex, low_bits, _mm512_set1_epi8(9));
}

ZORVEK_TARGET_AVX512 std::size_t decode_pairs_avx512(const std::uint8_t* text, std::size_t n,
                                                            std::uint8_t* out) noexcept {
  const __m512i weights = _mm512_set1_epi16(0x1001);
  // Packing interleaves the two inputs' 128-bit quarters; this puts them back.
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i a = _mm512_loadu_si512(text + 2 * i);
    const __m512i b = _mm512_loadu_si512(text + 2 * i + 64);
    const __m512i pairs_a = _mm512_maddubs_epi16(nibbles_avx512(a), weights);
    const __m512i pairs_b = _mm512_maddubs_epi16(nibbles_avx512(b), weights);
    // (The masked form with every lane set: the plain one trips a false
    // "may be used uninitialized" in GCC 12's header.)
    _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(pairs_a, pairs_b)));
  }
  return i;
}

}  // namespace

using namespace cpu_feature;
// Packing and expanding have no 512-bit kernels: the shared chunk
// algorithms on 512-bit masks and stores measured no faster than on the
// AVX2 ones (docs/performance.md), so those paths are AVX2's.
const KernelSet kAvx512Kernels = {
    .decode_pairs = {.needs = sse2 | avx2 | avx512f | avx512bw, .run = decode_pairs_avx512},
    .pack_chunks = {},
    .expand_chunks = {},
};

}  // namespace zorvek::core::kernels
#endif
