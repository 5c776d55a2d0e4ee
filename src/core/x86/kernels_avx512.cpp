// SPDX-License-Identifier: MIT
// The AVX-512 kernels. The decoder turns 64 pairs per step with BW alone.
// The packer has no loop over runs at all: a chunk's records are compressed
// out of its bytes in one go (VBMI2's byte compress, VBMI's byte permute,
// BMI2's bit deposit), and blank paper is passed 256 bytes per test. The
// expansion shares the others' loop, on masks from one compare each.
#include "core/kernels.hpp"
#include "core/expand_chunks.hpp"
#include "core/pack_chunks.hpp"

#if ZORVEK_AVX512_KERNELS
#include <immintrin.h>

#include <array>

#define ZORVEK_TARGET_AVX512_DECODE __attribute__((target("avx512f,avx512bw")))
#define ZORVEK_TARGET_AVX512_PACK __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#define ZORVEK_TARGET_AVX512_EXPAND __attribute__((target("avx512f,avx512bw")))

namespace zorvek::core::kernels {
namespace {

ZORVEK_TARGET_AVX512_DECODE inline __m512i nibbles_avx512(__m512i c) noexcept {
  const __m512i low_bits = _mm512_and_si512(c, _mm512_set1_epi8(0x0F));
  const __mmask64 upper_hex = _mm512_cmple_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('A')), _mm512_set1_epi8(5));
  return _mm512_mask_add_epi8(low_bits, upper_hex, low_bits, _mm512_set1_epi8(9));
}

ZORVEK_TARGET_AVX512_DECODE std::size_t decode_pairs_avx512(const std::uint8_t* text, std::size_t n,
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

// Byte k is k; and the order that interleaves two vectors a and b byte by
// byte, a0 b0 a1 b1 ..., in two halves (indices from 64 on pick from b).
constexpr std::array<std::uint8_t, 64> kPositions = [] {
  std::array<std::uint8_t, 64> positions{};
  for (unsigned k = 0; k < 64; ++k) positions[k] = static_cast<std::uint8_t>(k);
  return positions;
}();
constexpr std::array<std::uint8_t, 128> kInterleave = [] {
  std::array<std::uint8_t, 128> order{};
  for (unsigned k = 0; k < 64; ++k) {
    order[2 * k] = static_cast<std::uint8_t>(k);
    order[2 * k + 1] = static_cast<std::uint8_t>(64 + k);
  }
  return order;
}();

// How many of the n bytes at data, in steps of 256, are equal to value (0x00
// or 0xFF), and so is the byte after them: the run goes on into the chunk
// after the stretch, as the chunk loop expects of an open run.
ZORVEK_TARGET_AVX512_PACK inline std::size_t equal_stretch_avx512(const std::uint8_t* data, std::size_t n,
                                                                  std::uint8_t value) noexcept {
  // Ternary logic 0xFE is a | b | c, 0x80 is a & b & c.
  const __m512i want = _mm512_set1_epi8(static_cast<char>(value));
  std::size_t i = 0;
  for (; i + 256 < n && data[i + 256] == value; i += 256) {
    const __m512i a = _mm512_loadu_si512(data + i);
    const __m512i b = _mm512_loadu_si512(data + i + 64);
    const __m512i c = _mm512_loadu_si512(data + i + 128);
    const __m512i d = _mm512_loadu_si512(data + i + 192);
    const __m512i any = _mm512_ternarylogic_epi64(a, b, c, 0xFE);
    const __m512i all = _mm512_ternarylogic_epi64(a, b, c, 0x80);
    const __m512i folded = value == 0x00 ? _mm512_or_si512(any, d) : _mm512_and_si512(all, d);
    if (_mm512_cmpneq_epi64_mask(folded, want) != 0) break;
  }
  return i;
}

// A chunk without a loop over its runs. Each byte is a literal (kept), the
// last byte of a run (kept, followed by the run's length), or another byte
// of a run (dropped); so the chunk's records are its bytes interleaved with
// their lengths, compressed by a mask. Only a run carried in from earlier
// chunks, whose length may need long records, is written by put_runs.
// Here a run counts as open at a chunk's start only when it goes on into
// the chunk; its record is written in the chunk that holds its last byte,
// which the byte after the chunk tells.
ZORVEK_TARGET_AVX512_PACK std::size_t pack_chunks_avx512(PackProgress& progress, std::size_t n) noexcept {
  PackProgress at = progress;
  if (n < kChunkReach) return 0;
  if (at.run.open && at.in[0] != at.run.value) at.close_run(0);
  const __m512i positions = _mm512_loadu_si512(kPositions.data());
  const __m512i interleave_low = _mm512_loadu_si512(kInterleave.data());
  const __m512i interleave_high = _mm512_loadu_si512(kInterleave.data() + 64);
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  std::size_t base = 0;
  for (; base + kChunkReach <= n; base += kChunk) {
    const std::uint8_t* chunk = at.in + base;
    const __m512i bytes = _mm512_loadu_si512(chunk);
    const std::uint64_t zeros = _mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512());
    const std::uint64_t fulls = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(-1));
    const std::uint64_t literals = ~(zeros | fulls);
    const std::uint64_t zeros_after = zeros >> 1 | std::uint64_t{chunk[kChunk] == 0x00} << 63;
    const std::uint64_t fulls_after = fulls >> 1 | std::uint64_t{chunk[kChunk] == 0xFF} << 63;
    std::uint64_t run_ends = (zeros & ~zeros_after) | (fulls & ~fulls_after);
    std::uint64_t carried_part = 0;  // the bytes of the run carried in
    if (at.run.open) {
      if (run_ends == 0) {  // the run fills the chunk and goes on
        // Blank paper: skip whole stretches of the run's value four chunks
        // per test, without looking at their edges.
        const std::size_t next = base + kChunk;
        base += equal_stretch_avx512(at.in + next, n - next, at.run.value);
        continue;
      }
      const auto last = static_cast<unsigned>(std::countr_zero(run_ends));
      at.out = put_runs(at.out, at.run.value, static_cast<std::uint64_t>(static_cast<std::int64_t>(base + last + 1) - at.run.start));
      carried_part = (std::uint64_t{2} << last) - 1;  // all ones when last is 63
      run_ends &= ~carried_part;
      at.run.open = false;
    } else if (literals == ~std::uint64_t{0}) {
      _mm512_storeu_si512(at.out, bytes);
      at.out += kChunk;
      continue;
    }
    // Not open: a special byte 0 starts a run, as does any that differs
    // from the byte before it.
    const std::uint64_t starts = ((zeros & ~(zeros << 1)) | (fulls & ~(fulls << 1))) & ~carried_part;
    // The i-th end belongs to the i-th start: move each start to its end.
    const __m512i start_at_end = _mm512_maskz_expand_epi8(run_ends, _mm512_maskz_compress_epi8(starts, positions));
    const __m512i lengths = _mm512_sub_epi8(_mm512_add_epi8(positions, _mm512_set1_epi8(1)), start_at_end);
    const std::uint64_t keep_byte = literals | run_ends;
    const __m512i low = _mm512_permutex2var_epi8(bytes, interleave_low, lengths);
    const __m512i high = _mm512_permutex2var_epi8(bytes, interleave_high, lengths);
    const std::uint64_t keep_low = _pdep_u64(keep_byte, kEvenBits) | _pdep_u64(run_ends, ~kEvenBits);
    const std::uint64_t keep_high = _pdep_u64(keep_byte >> 32, kEvenBits) | _pdep_u64(run_ends >> 32, ~kEvenBits);
    _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(keep_low, low));
    at.out += std::popcount(keep_low);
    _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(keep_high, high));
    at.out += std::popcount(keep_high);
    if ((~literals & ~run_ends & ~carried_part) >> 63) {  // a run reaches the chunk's end and goes on
      const auto last_start = 63 - static_cast<unsigned>(std::countl_zero(starts));
      at.run = {true, chunk[kChunk - 1], static_cast<std::int64_t>(base + last_start)};
    }
  }
  if (!at.run.open) at.literals_from = base;
  progress = at;
  return base;
}

// The expansion's chunk masks, one compare each; its loop is the shared one.
struct Avx512Masks {
  ZORVEK_TARGET_AVX512_EXPAND ChunkMasks operator()(const std::uint8_t* chunk) const noexcept {
    const __m512i bytes = _mm512_loadu_si512(chunk);
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512()), _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(-1))};
  }
};

ZORVEK_TARGET_AVX512_EXPAND void expand_chunks_avx512(ExpandProgress& at, std::size_t n) noexcept {
  expand_chunks(at, n, Avx512Masks{}, ByRecords{});
}

}  // namespace

using namespace cpu_feature;
constexpr CpuFeatures kAvx512Base = sse2 | avx2 | avx512f | avx512bw;
const KernelSet kAvx512Kernels = {
    .decode_pairs = {.needs = kAvx512Base, .run = decode_pairs_avx512},
    .pack_chunks = {.needs = kAvx512Base | avx512vbmi | avx512vbmi2 | bmi2 | popcnt, .run = pack_chunks_avx512},
    .expand_chunks = {.needs = kAvx512Base, .run = expand_chunks_avx512},
};

}  // namespace zorvek::core::kernels
#endif
