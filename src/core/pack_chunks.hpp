// SPDX-License-Identifier: MIT
// Internal to the codec: the one chunk algorithm of packing, which every
// pack kernel is (each compiles it over its instruction set's masks). It
// looks at 64 bytes per step: the 0x00 and 0xFF bytes of a chunk as two bit
// masks, the edges of runs fall out of them with a few shifts, and the loop
// here then visits only those edges, never the bytes between them. Literals
// are copied in stretches, when the run after them begins. The packer's byte
// loop does the last bytes of each call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/kernels.hpp"
#include "core/run_packer.hpp"

namespace zorvek::core::kernels {

inline std::uint8_t* put_run(std::uint8_t* out, std::uint8_t value, std::uint32_t length) noexcept {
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

// Literal stretches are copied 32 bytes at a time, which may read up to 31
// bytes past a stretch that ends in the chunk: chunks stop this far from the
// end, and the last bytes go through the byte loop.
inline constexpr std::size_t kChunkReach = kChunk + 32;

// The packer's progress through one call. Positions are offsets into the
// call's bytes.
struct PackProgress {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::size_t literals_from;  // first byte not yet written, when no run is open
  OpenRun run;

  void copy_literals(std::size_t to) noexcept {
    const std::size_t n = to - literals_from;
    std::memcpy(out, in + literals_from, n);
    out += n;
  }

  // The same, allowed to read and write 32 bytes whatever the stretch. A
  // stretch of text averages two to three bytes, so one 8-byte store
  // writes nearly all of them.
  void copy_literals_wide(std::size_t to) noexcept {
    const std::size_t n = to - literals_from;
    std::uint64_t eight;
    std::memcpy(&eight, in + literals_from, 8);
    std::memcpy(out, &eight, 8);
    if (n > 8) [[unlikely]] {
      std::memcpy(out + 8, in + literals_from + 8, 24);
      if (n > 32) std::memcpy(out + 32, in + literals_from + 32, n - 32);
    }
    out += n;
  }

  void open_run(std::size_t at) noexcept { run = {true, in[at], static_cast<std::int64_t>(at)}; }

  void close_run(std::size_t at) noexcept {
    out = put_runs(out, run.value, static_cast<std::uint64_t>(static_cast<std::int64_t>(at) - run.start));
    literals_from = at;
    run.open = false;
  }
};

// Packs whole chunks while they and the literal copies stay inside n bytes,
// with masks_of(chunk) giving each chunk's ChunkMasks, and, if it has one,
// masks_of.equal_stretch(data, n, value) how many of the n bytes at data, a
// whole number of chunks, equal value. Returns where the
// chunks stopped. Inlined into each kernel, so that it is compiled for that
// kernel's instruction set.
template <typename Masks>
ZORVEK_ALWAYS_INLINE inline std::size_t pack_chunks(PackProgress& progress, std::size_t n, Masks masks_of) noexcept {
  // A private copy: the records are bytes, which may alias anything, and
  // would otherwise force every field back to memory after each store.
  PackProgress at = progress;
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
      if (ends == 0) {
        // Blank paper: where the kernel can, whole stretches of the run's
        // value are skipped at once (see equal_stretch in kernels_avx2.cpp).
        if constexpr (requires { masks_of.equal_stretch(at.in, n, std::uint8_t{0}); })
          base += masks_of.equal_stretch(at.in + base + kChunk, n - (base + kChunk), at.run.value);
        continue;
      }
      at.close_run(base + static_cast<unsigned>(std::countr_zero(ends)));
      ends &= ends - 1;
    }
    // A run that starts and ends in the chunk, nearly every run of a text
    // line, is shorter than 255: its record is one 2-byte store.
    while (starts != 0) {
      const auto start = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      at.copy_literals_wide(base + start);
      if (ends == 0) [[unlikely]] {  // the run goes on into the next chunk
        at.open_run(base + start);
        break;
      }
      const auto end = static_cast<unsigned>(std::countr_zero(ends));
      ends &= ends - 1;
      const auto record = static_cast<std::uint16_t>(at.in[base + start] | (end - start) << 8);
      std::memcpy(at.out, &record, 2);
      at.out += 2;
      at.literals_from = base + end;
    }
  }
  progress = at;
  return base;
}

}  // namespace zorvek::core::kernels
