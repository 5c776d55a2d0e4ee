// SPDX-License-Identifier: MIT
// The AVX-512 kernels. The decoder turns 64 pairs per step with BW alone.
// The packer has no loop over runs at all: a chunk's records are compressed
// out of its bytes in one go (VBMI2's byte compress, VBMI's byte permute,
// BMI2's bit deposit), and blank paper is passed 256 bytes per test. The
// expansion likewise places a chunk's image bytes with byte compresses,
// without a loop over its records.
#include "core/kernels.hpp"
#include "core/expand_chunks.hpp"
#include "core/pack_chunks.hpp"

#if ZORVEK_AVX512_KERNELS
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>

#define ZORVEK_TARGET_AVX512_DECODE __attribute__((target("avx512f,avx512bw")))
#define ZORVEK_TARGET_AVX512_PACK __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#define ZORVEK_TARGET_AVX512_EXPAND __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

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
// The expansion gives each record byte kPlaces places in the image (see
// place_records): which byte each place is of, 64 places per vector, and
// its rank among its byte's places, counted from 1.
// Two measured best on the sample page: four halves the runs that need a
// pass of their own but doubles every pass.
constexpr unsigned kPlaces = 2;
constexpr unsigned kLongest = 2 * kPlaces;  // the longest run the places hold
static_assert(64 % kPlaces == 0, "a vector holds the places of whole bytes");
constexpr std::array<std::uint8_t, 64 * kPlaces> kPlaceOwners = [] {
  std::array<std::uint8_t, 64 * kPlaces> places{};
  for (unsigned k = 0; k < 64 * kPlaces; ++k) places[k] = static_cast<std::uint8_t>(k / kPlaces);
  return places;
}();
constexpr std::array<std::uint8_t, 64> kPlaceRanks = [] {
  std::array<std::uint8_t, 64> ranks{};
  for (unsigned k = 0; k < 64; ++k) ranks[k] = static_cast<std::uint8_t>(k % kPlaces + 1);
  return ranks;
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
// their lengths, compressed by a mask. A run that goes on into the next
// chunk is written there, in the chunk that holds its last byte, which the
// byte after the chunk tells: begun inside this chunk, it is carried as a
// count added to its length there, without a branch on whether a run
// crosses the edge, which text would often guess wrong. Only a run
// of a whole chunk or more is held open and written by put_runs, since its
// length may need long records.
ZORVEK_TARGET_AVX512_PACK std::size_t pack_chunks_avx512(PackProgress& progress, std::size_t n) noexcept {
  PackProgress at = progress;
  if (n < kChunkReach) return 0;
  if (at.run.open && at.in[0] != at.run.value) at.close_run(0);
  const __m512i positions = _mm512_loadu_si512(kPositions.data());
  const __m512i interleave_low = _mm512_loadu_si512(kInterleave.data());
  const __m512i interleave_high = _mm512_loadu_si512(kInterleave.data() + 64);
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  std::uint64_t carry = 0;  // bytes before the chunk of a run begun in the chunk before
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
    std::uint64_t carried_part = 0;  // the bytes of the run held open
    if (run_ends == 0 && carry != 0) {
      // The carried run fills this chunk too: hold it open.
      at.run = {true, chunk[0], static_cast<std::int64_t>(base - carry)};
      carry = 0;
    }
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
    __m512i lengths = _mm512_sub_epi8(_mm512_add_epi8(positions, _mm512_set1_epi8(1)), start_at_end);
    // The carried bytes belong to the chunk's first run, at most 63 + 64.
    lengths = _mm512_mask_add_epi8(lengths, run_ends & (std::uint64_t{0} - run_ends), lengths,
                                   _mm512_set1_epi8(static_cast<char>(carry)));
    const std::uint64_t keep_byte = literals | run_ends;
    const __m512i low = _mm512_permutex2var_epi8(bytes, interleave_low, lengths);
    const __m512i high = _mm512_permutex2var_epi8(bytes, interleave_high, lengths);
    const std::uint64_t keep_low = _pdep_u64(keep_byte, kEvenBits) | _pdep_u64(run_ends, ~kEvenBits);
    const std::uint64_t keep_high = _pdep_u64(keep_byte >> 32, kEvenBits) | _pdep_u64(run_ends >> 32, ~kEvenBits);
    _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(keep_low, low));
    at.out += std::popcount(keep_low);
    _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(keep_high, high));
    at.out += std::popcount(keep_high);
    carry = 0;
    if ((~literals & ~run_ends & ~carried_part) >> 63) {  // a run reaches the chunk's end and goes on
      const auto last_start = 63 - static_cast<unsigned>(std::countl_zero(starts));
      if (last_start == 0)
        at.run = {true, chunk[kChunk - 1], static_cast<std::int64_t>(base)};
      else
        carry = kChunk - last_start;
    }
  }
  if (carry != 0) at.run = {true, at.in[base - 1], static_cast<std::int64_t>(base - carry)};
  if (!at.run.open) at.literals_from = base;
  progress = at;
  return base;
}

// Each of a chunk's bytes is given kPlaces places in the image, each kept or
// not: a literal keeps its first; a run of at most kLongest keeps as
// many of the places of its value and length bytes as it is long, all
// holding its value; byte compresses drop the rest. No loop over the
// records and no branch on what they hold, which a page of text would
// guess wrong. keep: per byte, how many of its places to keep; values: what
// they hold. Longer runs are written between such passes.
ZORVEK_TARGET_AVX512_EXPAND inline std::uint8_t* place_records(__m512i keep, __m512i values, std::uint8_t* o) noexcept {
  for (unsigned part = 0; part < kPlaces; ++part) {
    const __m512i spread = _mm512_loadu_si512(kPlaceOwners.data() + 64 * part);
    // (The masked permute with every lane set: the plain one trips a false
    // "may be used uninitialized" in GCC 12's header.)
    const __mmask64 kept = _mm512_cmpge_epu8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread, keep),
                                                   _mm512_loadu_si512(kPlaceRanks.data()));
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread, values)));
    o += std::popcount(kept);
  }
  return o;
}

// A run of more than 256 bytes (blank paper, mostly), by 64-byte stores:
// on a large image, measured faster than memset, whose string stores the
// hardware writes out more slowly. Out of line: inlined, it made the chunk
// loop around it slower.
ZORVEK_TARGET_AVX512_EXPAND __attribute__((noinline)) void fill_run(std::uint8_t* o, __m512i run,
                                                                   std::size_t length) noexcept {
  std::size_t i = 0;
  for (; i + 256 <= length; i += 256) {
    _mm512_storeu_si512(o + i, run);
    _mm512_storeu_si512(o + i + 64, run);
    _mm512_storeu_si512(o + i + 128, run);
    _mm512_storeu_si512(o + i + 192, run);
  }
  for (; i < length; i += 64) _mm512_storeu_si512(o + i, run);
}

// Bits 0 to n - 1.
constexpr std::uint64_t below(std::size_t n) noexcept { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// What a chunk's bytes alone tell, before where its first record starts is
// known.
struct ChunkLook {
  __m512i bytes;
  __m512i next;             // the bytes from the second on
  std::uint64_t run_bytes;  // 0x00 or 0xFF
  std::uint64_t starts;     // the record starts, if the first is at byte 0
  std::uint64_t over;       // bytes followed by a length above kLongest, or by 0 (long)
};

ZORVEK_TARGET_AVX512_EXPAND inline ChunkLook look_at(const std::uint8_t* chunk) noexcept {
  ChunkLook look;
  look.bytes = _mm512_loadu_si512(chunk);
  look.next = _mm512_loadu_si512(chunk + 1);
  const std::uint64_t zeros = _mm512_cmpeq_epi8_mask(look.bytes, _mm512_setzero_si512());
  look.run_bytes = zeros | _mm512_cmpeq_epi8_mask(look.bytes, _mm512_set1_epi8(-1));
  look.starts = record_starts(look.run_bytes);
  const std::uint64_t next_zeros = zeros >> 1 | std::uint64_t{chunk[kChunk] == 0x00} << 63;
  look.over = _mm512_cmpgt_epu8_mask(look.next, _mm512_set1_epi8(kLongest)) | next_zeros;
  return look;
}

// Chunks one after the other, 64 bytes apart whatever they hold, so that
// the next chunk's loads and compares never wait for this one's records:
// only where its first record starts is carried over, since a record may
// reach across the edge. After a long run the next chunk starts behind it:
// its length's two bytes may be run bytes that the parity took for starts.
ZORVEK_TARGET_AVX512_EXPAND void expand_chunks_avx512(ExpandProgress& progress, std::size_t n) noexcept {
  ExpandProgress at = progress;
  const std::size_t first = at.consumed;
  std::size_t base = at.consumed;
  std::size_t lead = 0;       // bytes before the chunk's first record, of a run already written
  bool length_first = false;  // the chunk's first byte is the length of a run begun before it
  std::uint64_t runs = 0;
  std::uint8_t* o = at.out;
  // The next chunk is looked at while this one is expanded, so that its
  // branches find what they test ready and a wrong guess costs little.
  auto go_on = [&] { return base + kChunk + kExpandReach <= n && at.owed >= kExpandRoom; };
  ChunkLook look{};
  if (go_on()) look = look_at(at.in + base);
  while (go_on()) {
    const std::uint8_t* const chunk = at.in + base;
    const ChunkLook ahead = look_at(chunk + kChunk);
    const __m512i bytes = look.bytes;
    const __m512i next = look.next;
    const std::size_t boundary = lead + (length_first ? 1 : 0);
    const std::uint64_t before_first = below(boundary);
    // Where the chunk's first record starts is known last. It moves the
    // starts only when the first byte is a run byte, which a run's length
    // seldom is: tested first, that leaves this chunk's starts free of the
    // last chunk's, and the chunks' work overlaps.
    std::uint64_t starts = look.starts;
    if ((look.run_bytes & 1) != 0 && boundary != 0) starts = record_starts(look.run_bytes & ~before_first);
    std::uint64_t longer = starts & look.over;
    const std::uint64_t placed = starts & ~longer;
    const std::uint64_t lengths = placed << 1 | (length_first ? 1 : 0);
    // Per byte, how many of its places to keep: a literal 1, a run's value
    // byte its length (capped by its places), its length byte the rest.
    __m512i keep = _mm512_maskz_mov_epi8(~before_first & ~starts & ~(starts << 1), _mm512_set1_epi8(1));
    keep = _mm512_mask_mov_epi8(keep, placed, next);
    keep = _mm512_mask_subs_epu8(keep, lengths, bytes, _mm512_set1_epi8(kLongest / 2));
    // Per byte, the value its places hold: the byte before, for a length.
    const __m512i values = _mm512_mask_loadu_epi8(bytes, lengths, chunk - 1);
    std::uint8_t* const chunk_out = o;
    std::size_t from = 0;          // the chunk's first byte not yet expanded
    std::size_t counted = kChunk;  // the record starts taken are those below this
    std::size_t advance = kChunk;
    bool stop = false;
    bool after_long = false;
    for (;;) {
      const std::size_t end = longer != 0 ? static_cast<std::size_t>(std::countr_zero(longer)) : kChunk;
      o = place_records(_mm512_maskz_mov_epi8(below(end) & ~below(from), keep), values, o);
      if (longer == 0) break;
      longer &= longer - 1;
      const std::uint8_t value = chunk[end];
      std::uint64_t length = chunk[end + 1];
      const bool is_long = length == 0;
      if (is_long) length = static_cast<std::uint64_t>(chunk[end + 2] | (chunk[end + 3] << 8));
      // As record by record: kExpandRoom must be left after the run.
      if (length == 0 || static_cast<std::uint64_t>(o - chunk_out) + length + kExpandRoom > at.owed) {
        counted = advance = end;
        stop = true;
        break;
      }
      const __m512i run = _mm512_set1_epi8(static_cast<char>(value));
      if (length <= 256) {
        for (unsigned i = 0; i < length; i += 64) _mm512_storeu_si512(o + i, run);
      } else {
        fill_run(o, run, static_cast<std::size_t>(length));
      }
      o += length;
      from = end + (is_long ? 4 : 2);
      if (is_long) {
        ++at.long_runs;
        counted = end + 1;
        advance = from;
        after_long = true;
        break;
      }
    }
    runs += static_cast<std::uint64_t>(std::popcount(starts & below(counted)));
    at.owed -= static_cast<std::uint64_t>(o - chunk_out);
    base += advance;
    // A record reaching into the next chunk: a run's length byte, or the
    // rest of a longer run's record. Never after a long run, not even one
    // that ends with the chunk: what the parity took for a start among its
    // length's bytes is none.
    const bool whole_chunk = advance == kChunk && !after_long;
    length_first = whole_chunk && (placed >> 63) != 0;
    lead = whole_chunk && from > kChunk ? from - kChunk : 0;
    if (stop) break;
    look = whole_chunk ? ahead : look_at(at.in + base);
  }
  if (length_first) {
    // The chunk that would have written the rest of this run is not read:
    // write it here, at most kPlaces bytes, and start after its length.
    const std::uint8_t length = at.in[base];
    const std::uint64_t rest = length > kLongest / 2 ? length - kLongest / 2 : 0;
    std::memset(o, at.in[base - 1], kLongest / 2);
    o += rest;
    at.owed -= rest;
    lead = 1;
  }
  base += lead;
  at.consumed = base;
  at.out = o;
  at.short_runs = runs - at.long_runs;
  at.literals = (base - first) - 2 * at.short_runs - 4 * at.long_runs;
  progress = at;
}

}  // namespace

using namespace cpu_feature;
constexpr CpuFeatures kAvx512Base = sse2 | avx2 | avx512f | avx512bw;
const KernelSet kAvx512Kernels = {
    .decode_pairs = {.needs = kAvx512Base, .run = decode_pairs_avx512},
    .pack_chunks = {.needs = kAvx512Base | avx512vbmi | avx512vbmi2 | bmi2 | popcnt, .run = pack_chunks_avx512},
    .expand_chunks = {.needs = kAvx512Base | avx512vbmi | avx512vbmi2 | popcnt, .run = expand_chunks_avx512},
};

}  // namespace zorvek::core::kernels
#endif
