// SPDX-License-Identifier: MIT
// The SSE2 kernels: 16 pairs per step; a chunk's masks from four compares.
#include "core/kernels.hpp"
#include "core/expand_chunks.hpp"
#include "core/pack_chunks.hpp"

#if ZORVEK_X86_KERNELS
#include <immintrin.h>

#define ZORVEK_TARGET_SSE2 __attribute__((target("sse2")))

namespace zorvek::core::kernels {
namespace {

// The nibble rule on 16 characters at once: low four bits, plus 9 where the
// character is 'A'-'F' (c - 'A', unsigned, at most 5).
ZORVEK_TARGET_SSE2 inline __m128i nibbles_sse2(__m128i c) noexcept {
  const __m128i from_a = _mm_sub_epi8(c, _mm_set1_epi8('A'));
  const __m128i upper_hex = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(5)), from_a);
  return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(upper_hex, _mm_set1_epi8(9)));
}

// A pair is a 16-bit lane with the low nibble in its low byte: shifting the
// lane right by 4 brings the high nibble next to it.
ZORVEK_TARGET_SSE2 inline __m128i join_pairs_sse2(__m128i nibbles) noexcept {
  return _mm_and_si128(_mm_or_si128(nibbles, _mm_srli_epi16(nibbles, 4)), _mm_set1_epi16(0x00FF));
}

ZORVEK_TARGET_SSE2 std::size_t decode_pairs_sse2(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i + 16));
    const __m128i bytes = _mm_packus_epi16(join_pairs_sse2(nibbles_sse2(a)), join_pairs_sse2(nibbles_sse2(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

struct Sse2Masks {
  ZORVEK_TARGET_SSE2 ChunkMasks operator()(const std::uint8_t* chunk) const noexcept {
    ChunkMasks masks{0, 0};
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(-1);
    for (unsigned q = 0; q < kChunk / 16; ++q) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * q));
      masks.zeros |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))} << (16 * q);
      masks.fulls |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, full)))} << (16 * q);
    }
    return masks;
  }
};

ZORVEK_TARGET_SSE2 std::size_t pack_chunks_sse2(PackProgress& at, std::size_t n) noexcept {
  return pack_chunks(at, n, Sse2Masks{});
}

ZORVEK_TARGET_SSE2 void expand_chunks_sse2(ExpandProgress& at, std::size_t n) noexcept {
  expand_chunks(at, n, Sse2Masks{});
}

}  // namespace

const KernelSet kSse2Kernels = {
    .decode_pairs = {.needs = cpu_feature::sse2, .run = decode_pairs_sse2},
    .pack_chunks = {.needs = cpu_feature::sse2, .run = pack_chunks_sse2},
    .expand_chunks = {.needs = cpu_feature::sse2, .run = expand_chunks_sse2},
};

}  // namespace zorvek::core::kernels
#endif
