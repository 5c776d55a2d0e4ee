// SPDX-License-Identifier: MIT
// Pair decoding over spans: the bulk kernels and the pair buffer's edges.
#include "core/hex_pair.hpp"

#include <array>

#include "core/simd_support.hpp"

namespace zorvek::core {
namespace {

// One lookup per pair: index is the two characters as they lie in memory,
// assembled explicitly so that the table does not depend on byte order.
constexpr std::array<std::uint8_t, 65536> make_pair_table() {
  std::array<std::uint8_t, 65536> table{};
  for (unsigned first = 0; first < 256; ++first)
    for (unsigned second = 0; second < 256; ++second)
      table[first | (second << 8)] = decode_hex_pair(static_cast<std::uint8_t>(first),
                                                     static_cast<std::uint8_t>(second));
  return table;
}

constexpr std::array<std::uint8_t, 65536> kPairTable = make_pair_table();

void decode_pairs_portable(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = kPairTable[static_cast<std::size_t>(text[2 * i] | (text[2 * i + 1] << 8))];
}

#if ZORVEK_X86_KERNELS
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

// Returns how many pairs it decoded: a multiple of 16, the rest is left over.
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
#endif

#if ZORVEK_AVX512_KERNELS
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
#endif

}  // namespace

void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out, CpuPath path) noexcept {
  std::size_t done = 0;
#if ZORVEK_AVX512_KERNELS
  if (path == CpuPath::avx512) done = decode_pairs_avx512(text, n, out);
#endif
#if ZORVEK_X86_KERNELS
  // What a wide kernel leaves over, a narrower one takes on.
  if (path == CpuPath::avx512 || path == CpuPath::avx2)
    done += decode_pairs_avx2(text + 2 * done, n - done, out + done);
  else if (path == CpuPath::sse2)
    done = decode_pairs_sse2(text, n, out);
#else
  (void)path;
#endif
  decode_pairs_portable(text + 2 * done, n - done, out + done);
}

void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  decode_pairs(text, n, out, fastest_cpu_path());
}

std::size_t PairDecoder::decode(std::span<const std::uint8_t> text, std::uint8_t* out) noexcept {
  if (text.empty()) return 0;
  std::size_t written = 0;
  const std::uint8_t* p = text.data();
  std::size_t left = text.size();
  if (has_pending_) {
    out[written++] = decode_hex_pair(pending_, p[0]);
    held_high_nibble_ = nibble_value(p[0]);
    has_pending_ = false;
    ++p;
    --left;
  }
  const std::size_t pairs = left / 2;
  if (pairs > 0) {
    decode_pairs(p, pairs, out + written, path_);
    written += pairs;
    held_high_nibble_ = nibble_value(p[2 * pairs - 1]);
  }
  if (left % 2 != 0) {
    pending_ = p[left - 1];
    has_pending_ = true;
  }
  return written;
}

std::size_t PairDecoder::finish(std::uint8_t* out) noexcept {
  if (!has_pending_) return 0;
  has_pending_ = false;
  out[0] = static_cast<std::uint8_t>(nibble_value(pending_) | (held_high_nibble_ << 4));
  return 1;
}

}  // namespace zorvek::core

namespace zorvek::core {

void encode_image_text(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
  // Both digits of a byte from one lookup, so that a whole picture's worth of
  // text costs little next to reading the picture.
  static constexpr auto kPairs = [] {
    std::array<HexPair, 256> pairs{};
    for (unsigned b = 0; b < 256; ++b) pairs[b] = encode_hex_pair(static_cast<std::uint8_t>(b));
    return pairs;
  }();
  for (const std::uint8_t byte : bytes) {
    *text++ = kPairs[byte].first;
    *text++ = kPairs[byte].second;
  }
}

}  // namespace zorvek::core
