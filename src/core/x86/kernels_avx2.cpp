// SPDX-License-Identifier: MIT
// The AVX2 kernels: 32 pairs per step; a chunk's masks from two loads.
#include "core/kernels.hpp"
#include "core/expand_chunks.hpp"
#include "core/pack_chunks.hpp"

#if ZORVEK_X86_KERNELS
#include <immintrin.h>

#define ZORVEK_TARGET_AVX2 __attribute__((target("avx2")))

namespace zorvek::core::kernels {
namespace {

// The nibble rule, as in the SSE2 kernel, on 32 characters.
ZORVEK_TARGET_AVX2 inline __m256i nibbles_avx2(__m256i c) noexcept {
  const __m256i from_a = _mm256_sub_epi8(c, _mm256_set1_epi8('A'));
  const __m256i upper_hex = _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, _mm256_set1_epi8(5)), from_a);
  return _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)), _mm256_and_si256(upper_hex, _mm256_set1_epi8(9)));
}

ZORVEK_TARGET_AVX2 std::size_t decode_pairs_avx2(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  // Low byte times 1 plus high byte times 16, per 16-bit lane.
  const __m256i weights = _mm256_set1_epi16(0x1001);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i + 32));
    const __m256i pairs_a = _mm256_maddubs_epi16(nibbles_avx2(a), weights);
    const __m256i pairs_b = _mm256_maddubs_epi16(nibbles_avx2(b), weights);
    // Packing works within 128-bit halves; the permutation restores the order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs_a, pairs_b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  return i;
}

// Bit k: byte k of the 64 bytes low, high equals value.
ZORVEK_TARGET_AVX2 inline std::uint64_t equal_mask_avx2(__m256i low, __m256i high, __m256i value) noexcept {
  const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)));
  const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)));
  return std::uint64_t{high_bits} << 32 | low_bits;
}

// Whether the 256 bytes at data all equal value, 0x00 or 0xFF.
ZORVEK_TARGET_AVX2 inline bool all_equal_avx2(const std::uint8_t* data, std::uint8_t value) noexcept {
  const auto* v = reinterpret_cast<const __m256i*>(data);
  const __m256i a = _mm256_loadu_si256(v), b = _mm256_loadu_si256(v + 1), c = _mm256_loadu_si256(v + 2),
                d = _mm256_loadu_si256(v + 3), e = _mm256_loadu_si256(v + 4), f = _mm256_loadu_si256(v + 5),
                g = _mm256_loadu_si256(v + 6), h = _mm256_loadu_si256(v + 7);
  if (value == 0x00) {
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                                        _mm256_or_si256(_mm256_or_si256(e, f), _mm256_or_si256(g, h)));
    return _mm256_testz_si256(any, any) != 0;
  }
  const __m256i all = _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d)),
                                       _mm256_and_si256(_mm256_and_si256(e, f), _mm256_and_si256(g, h)));
  return _mm256_testc_si256(all, _mm256_set1_epi8(-1)) != 0;
}

struct Avx2Masks {
  ZORVEK_TARGET_AVX2 ChunkMasks operator()(const std::uint8_t* chunk) const noexcept {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
    return {equal_mask_avx2(low, high, _mm256_setzero_si256()), equal_mask_avx2(low, high, _mm256_set1_epi8(-1))};
  }
  // Four chunks per test, without looking at their edges: the chunk after
  // the stretch finds where the run ends.
  ZORVEK_TARGET_AVX2 std::size_t equal_stretch(const std::uint8_t* data, std::size_t n, std::uint8_t value) const noexcept {
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256)
      if (!all_equal_avx2(data + i, value)) break;
    return i;
  }
};

ZORVEK_TARGET_AVX2 std::size_t pack_chunks_avx2(PackProgress& at, std::size_t n) noexcept {
  return pack_chunks(at, n, Avx2Masks{});
}

ZORVEK_TARGET_AVX2 inline __m256i run_vector(std::uint8_t value) noexcept {
  return _mm256_set1_epi8(static_cast<char>(value));
}

// Blank paper. In an image too large to stay in the caches, a long run
// is streamed past them: stored normally, each line would be read in
// first, only to be overwritten (measured 45% faster on a 64 MiB page).
// Out of line: inlined, it made the chunk loop around it slower.
inline constexpr std::size_t kStreamedRun = 4096;
inline constexpr std::uint64_t kStreamedImage = std::uint64_t{8} << 20;

// Takes the value, not its vector: GCC does not realign the stack for a
// 32-byte argument on 64-bit Windows.
ZORVEK_TARGET_AVX2 __attribute__((noinline)) void fill_run_avx2(std::uint8_t* o, std::uint8_t value,
                                                               std::size_t length, bool stream) noexcept {
  const __m256i run = run_vector(value);
  std::size_t i = 0;
  if (stream) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), run);
    i = 32 - (reinterpret_cast<std::uintptr_t>(o) & 31);
    for (; i + 128 <= length; i += 128) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(o + i), run);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(o + i + 32), run);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(o + i + 64), run);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(o + i + 96), run);
    }
  }
  for (; i < length; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), run);
}

// Longer runs by 32-byte stores, and blank paper streamed where it pays.
struct Avx2Stores : PlainStores {
  ZORVEK_TARGET_AVX2 static void run(std::uint8_t* out, std::uint8_t value, std::size_t length,
                                     std::uint64_t image_left) noexcept {
    if (length <= 256) {
      const __m256i run = run_vector(value);
      for (std::size_t i = 0; i < length; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), run);
    } else {
      fill_run_avx2(out, value, length, length >= kStreamedRun && image_left >= kStreamedImage);
    }
  }
};

ZORVEK_TARGET_AVX2 void expand_chunks_avx2(ExpandProgress& at, std::size_t n) noexcept {
  expand_chunks<Avx2Stores>(at, n, Avx2Masks{});
  // The streamed stores ordered before whatever the caller does next.
  _mm_sfence();
}

}  // namespace

constexpr CpuFeatures kAvx2Needs = cpu_feature::sse2 | cpu_feature::avx2;
const KernelSet kAvx2Kernels = {
    .decode_pairs = {.needs = kAvx2Needs, .run = decode_pairs_avx2},
    .pack_chunks = {.needs = kAvx2Needs, .run = pack_chunks_avx2},
    .expand_chunks = {.needs = kAvx2Needs, .run = expand_chunks_avx2},
};

}  // namespace zorvek::core::kernels
#endif
