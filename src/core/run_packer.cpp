// SPDX-License-Identifier: MIT
// Run packing, 64 bytes per step: a kernel marks the 0x00 and 0xFF bytes of
// a chunk as two bit masks, the edges of runs fall out of them with a few
// shifts, and the loop then visits only those edges, never the bytes between
// them. Literals are copied in stretches, when the run after them begins.
// With AVX-512 there is no loop over the edges at all: the chunk's records
// are compressed out of its bytes in one go. The last bytes of each call go
// through a plain byte loop; every path writes the same records.
#include "core/run_packer.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "core/simd_support.hpp"

namespace zorvek::core {
namespace {

constexpr std::uint64_t kLows7 = 0x7F7F7F7F7F7F7F7FULL;

std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint8_t* put_run(std::uint8_t* out, std::uint8_t value, std::uint32_t length) noexcept {
  *out++ = value;
  if (length <= 255) {
    *out++ = static_cast<std::uint8_t>(length);
  } else {
    *out++ = 0x00;
    *out++ = static_cast<std::uint8_t>(length & 0xFF);
    *out++ = static_cast<std::uint8_t>(length >> 8);
  }
  return out;
}

// A closed run of any length: records of 65535 first, then the remainder.
// Length 0 writes nothing: a run carried in after whole records of it were
// written may close at once.
inline std::uint8_t* put_runs(std::uint8_t* out, std::uint8_t value, std::uint64_t length) noexcept {
  if (length - 1 < 255) {  // 1-255: nearly every run of a text line
    out[0] = value;
    out[1] = static_cast<std::uint8_t>(length);
    return out + 2;
  }
  if (length == 0) return out;
  for (; length > kMaxRunRecordLength; length -= kMaxRunRecordLength) out = put_run(out, value, kMaxRunRecordLength);
  return put_run(out, value, static_cast<std::uint32_t>(length));
}

constexpr std::size_t kChunk = 64;
// Literal stretches are copied 32 bytes at a time, which may read up to 31
// bytes past a stretch that ends in the chunk: chunks stop this far from the
// end, and the last bytes go through the byte loop.
constexpr std::size_t kChunkReach = kChunk + 32;

struct ChunkMasks {
  std::uint64_t zeros;  // bit k: byte k is 0x00
  std::uint64_t fulls;  // bit k: byte k is 0xFF
};

// 0x80 in exactly the bytes of word that are zero.
constexpr std::uint64_t zero_byte_flags(std::uint64_t word) noexcept {
  return ~(((word & kLows7) + kLows7) | word | kLows7);
}

// The high bits of the eight bytes, gathered into one byte (byte k to bit k):
// each flag meets exactly one term of the multiplier in the top byte.
constexpr std::uint64_t gather_flags(std::uint64_t flags) noexcept {
  return ((flags >> 7) * 0x0102040810204080ULL) >> 56;
}

struct PortableMasks {
  ChunkMasks operator()(const std::uint8_t* chunk) const noexcept {
    ChunkMasks masks{0, 0};
    for (unsigned w = 0; w < kChunk / 8; ++w) {
      const std::uint64_t word = load64(chunk + 8 * w);
      masks.zeros |= gather_flags(zero_byte_flags(word)) << (8 * w);
      masks.fulls |= gather_flags(zero_byte_flags(~word)) << (8 * w);
    }
    return masks;
  }
};

#if ZORVEK_X86_KERNELS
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

// Bit k: byte k of the 64 bytes low, high equals value.
ZORVEK_TARGET_AVX2 inline std::uint64_t equal_mask_avx2(__m256i low, __m256i high, __m256i value) noexcept {
  const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)));
  const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)));
  return std::uint64_t{high_bits} << 32 | low_bits;
}

struct Avx2Masks {
  ZORVEK_TARGET_AVX2 ChunkMasks operator()(const std::uint8_t* chunk) const noexcept {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
    return {equal_mask_avx2(low, high, _mm256_setzero_si256()), equal_mask_avx2(low, high, _mm256_set1_epi8(-1))};
  }
};
#endif

// The packer's progress through one call. Positions are offsets into the
// call's bytes.
struct Progress {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::size_t literals_from;  // first byte not yet written, when no run is open
  OpenRun run;

  void copy_literals(std::size_t to) noexcept {
    const std::size_t n = to - literals_from;
    std::memcpy(out, in + literals_from, n);
    out += n;
  }

  // The same, allowed to read and write 32 bytes whatever the stretch.
  void copy_literals_wide(std::size_t to) noexcept {
    const std::size_t n = to - literals_from;
    std::memcpy(out, in + literals_from, 32);
    if (n > 32) std::memcpy(out + 32, in + literals_from + 32, n - 32);
    out += n;
  }

  void open_run(std::size_t at) noexcept { run = {true, in[at], static_cast<std::int64_t>(at)}; }

  void close_run(std::size_t at) noexcept {
    out = put_runs(out, run.value, static_cast<std::uint64_t>(static_cast<std::int64_t>(at) - run.start));
    literals_from = at;
    run.open = false;
  }
};

// Packs whole chunks while they and the literal copies stay inside n bytes.
// Returns where the chunks stopped.
template <typename Masks>
ZORVEK_ALWAYS_INLINE inline std::size_t pack_chunks(Progress& progress, std::size_t n, Masks masks_of) noexcept {
  // A private copy: the records are bytes, which may alias anything, and
  // would otherwise force every field back to memory after each store.
  Progress at = progress;
  // Whether the byte before the chunk was 0x00 or 0xFF: only ever inside an
  // open run, since a run reaching the end of a call stays open.
  std::uint64_t zero_before = at.run.open && at.run.value == 0x00;
  std::uint64_t full_before = at.run.open && at.run.value == 0xFF;
  std::size_t base = 0;
  for (; base + kChunkReach <= n; base += kChunk) {
    const ChunkMasks m = masks_of(at.in + base);
    const std::uint64_t zeros_before = m.zeros << 1 | zero_before;
    const std::uint64_t fulls_before = m.fulls << 1 | full_before;
    std::uint64_t starts = (m.zeros & ~zeros_before) | (m.fulls & ~fulls_before);
    std::uint64_t ends = (zeros_before & ~m.zeros) | (fulls_before & ~m.fulls);
    zero_before = m.zeros >> 63;
    full_before = m.fulls >> 63;
    // Starts and ends alternate; the first end closes a run carried in.
    if (at.run.open) {
      if (ends == 0) continue;
      at.close_run(base + static_cast<unsigned>(std::countr_zero(ends)));
      ends &= ends - 1;
    }
    while (starts != 0) {
      const std::size_t start = base + static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      at.copy_literals_wide(start);
      at.open_run(start);
      if (ends == 0) break;  // the run goes on into the next chunk
      at.close_run(base + static_cast<unsigned>(std::countr_zero(ends)));
      ends &= ends - 1;
    }
  }
  progress = at;
  return base;
}

std::size_t pack_chunks_portable(Progress& at, std::size_t n) noexcept { return pack_chunks(at, n, PortableMasks{}); }

#if ZORVEK_X86_KERNELS
ZORVEK_TARGET_SSE2 std::size_t pack_chunks_sse2(Progress& at, std::size_t n) noexcept {
  return pack_chunks(at, n, Sse2Masks{});
}
ZORVEK_TARGET_AVX2 std::size_t pack_chunks_avx2(Progress& at, std::size_t n) noexcept {
  return pack_chunks(at, n, Avx2Masks{});
}
#endif

#if ZORVEK_AVX512_KERNELS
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
ZORVEK_TARGET_AVX512 inline std::size_t equal_stretch_avx512(const std::uint8_t* data, std::size_t n,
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
ZORVEK_TARGET_AVX512 std::size_t pack_chunks_avx512(Progress& progress, std::size_t n) noexcept {
  Progress at = progress;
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
#endif

}  // namespace

std::size_t RunPacker::pack(std::span<const std::uint8_t> bytes, std::uint8_t* out) noexcept {
  const std::size_t n = bytes.size();
  if (n == 0) return 0;
  Progress at{bytes.data(), out, 0, run_};
  std::size_t i;
  switch (path_) {
#if ZORVEK_AVX512_KERNELS
    case CpuPath::avx512:
      i = pack_chunks_avx512(at, n);
      break;
#endif
#if ZORVEK_X86_KERNELS
    case CpuPath::avx2:
      i = pack_chunks_avx2(at, n);
      break;
    case CpuPath::sse2:
      i = pack_chunks_sse2(at, n);
      break;
#endif
    default:
      i = pack_chunks_portable(at, n);
      break;
  }
  for (; i < n; ++i) {
    const std::uint8_t byte = at.in[i];
    if (at.run.open) {
      if (byte == at.run.value) continue;
      at.close_run(i);
    }
    if (byte == 0x00 || byte == 0xFF) {
      at.copy_literals(i);
      at.open_run(i);
    }
  }
  if (at.run.open) {
    // Full records now; the remainder waits for the bytes after this call,
    // which it starts before.
    auto length = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) - at.run.start);
    for (; length >= kMaxRunRecordLength; length -= kMaxRunRecordLength)
      at.out = put_run(at.out, at.run.value, kMaxRunRecordLength);
    at.run.start = -static_cast<std::int64_t>(length);
  } else {
    at.copy_literals(n);
  }
  run_ = at.run;
  return static_cast<std::size_t>(at.out - out);
}

std::size_t RunPacker::finish(std::uint8_t* out) noexcept {
  std::uint8_t* o = out;
  if (run_.open && run_.start < 0) o = put_run(o, run_.value, static_cast<std::uint32_t>(-run_.start));
  run_ = {};
  return static_cast<std::size_t>(o - out);
}

std::size_t RunPacker::pack_repeated(std::uint8_t value, std::uint64_t n, std::uint8_t* out) noexcept {
  if (n == 0) return 0;
  std::uint8_t* o = out;
  if (run_.open && run_.value != value) o += finish(o);
  if (!run_.open) run_ = {true, value, 0};
  auto length = static_cast<std::uint64_t>(-run_.start) + n;
  for (; length >= kMaxRunRecordLength; length -= kMaxRunRecordLength) o = put_run(o, value, kMaxRunRecordLength);
  run_.start = -static_cast<std::int64_t>(length);
  return static_cast<std::size_t>(o - out);
}

}  // namespace zorvek::core
