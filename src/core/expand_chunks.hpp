// SPDX-License-Identifier: MIT
// Internal to the codec: the one chunk algorithm of expanding, which every
// expand kernel is (each compiles it over its instruction set's masks and
// stores): packed records expanded a chunk of 64 record bytes at a time. A record starts at a run byte (0x00 or 0xFF) that is not
// itself a run's length, so among the run bytes of a chunk the starts are
// every other one of each unbroken stretch, counted from its first: the
// stretch's parity is found for all of them at once with one addition, and
// the loop here visits only the starts, copying the literals between them
// in stretches. Reading every record on its own instead makes each one wait
// for the byte before it, which a page of text pays millions of times.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/kernels.hpp"
#include "core/pack_chunks.hpp"

namespace zorvek::core::kernels {

// Record starts are taken from the first 60 bytes of a chunk, so that each
// record, a long one of 4 bytes included, lies inside it; literal stretches
// are copied up to 64 bytes at a time, so the chunk loop stops this far
// from the end of the records it was given.
inline constexpr std::size_t kExpandStarts = 60;
inline constexpr std::size_t kExpandReach = kChunk + 64;
// With this much room left in the image and in out, no chunk of literals
// and short runs can overrun either, whatever the kernels' stores write past
// them (a chunk of 32 runs of 32 bytes, and a vector's width, would fit),
// so only longer runs are checked against them.
inline constexpr std::uint64_t kExpandRoom = kChunk * 32 + 64;

// The expansion's progress through one call: the records and where the
// chunks stopped in them; out and what the records still owe (the image
// bytes left to come, and out's room, whichever is less).
struct ExpandProgress {
  const std::uint8_t* in;
  std::size_t consumed;
  std::uint8_t* out;
  std::uint64_t owed;
  std::uint64_t literals = 0;
  std::uint64_t short_runs = 0;
  std::uint64_t long_runs = 0;
};

// The record starts among a chunk's run bytes (bit k: byte k is 0x00 or
// 0xFF). A record must start at the chunk's first byte: a chunk is only
// ever begun on a record's boundary.
constexpr std::uint64_t record_starts(std::uint64_t run_bytes) noexcept {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  const std::uint64_t firsts = run_bytes & ~(run_bytes << 1);
  // Adding a stretch's first bit clears the whole stretch (the carry runs
  // through it): what the sum clears are the stretches begun at an even
  // position.
  const std::uint64_t from_even = run_bytes & ~(run_bytes + (firsts & kEvenBits));
  return (from_even & kEvenBits) | (run_bytes & ~from_even & ~kEvenBits);
}

// How a chunk's records are written into the image. Literal stretches and
// runs average two to three bytes on a page of text, so each is one 8-byte
// store, which the next record's overwrites: wider stores only multiplied
// the bytes stored, the bound on such a page. A kernel may write its
// longer runs its own way (the contract is the same: what each writes
// past its bytes stays inside kExpandRoom).
struct PlainStores {
  // A stretch of at most 64 literals, reading and writing up to 64 bytes.
  static void literals(std::uint8_t* out, const std::uint8_t* in, std::size_t n) noexcept {
    std::uint64_t eight;
    std::memcpy(&eight, in, 8);
    std::memcpy(out, &eight, 8);
    if (n > 8) [[unlikely]]
      std::memcpy(out + 8, in + 8, 56);
  }
  // A run of 1 to kShortRun bytes: its value, 0x00 or 0xFF, widened with
  // its sign.
  static constexpr std::uint64_t kShortRun = 8;
  static void short_run(std::uint8_t* out, std::uint8_t value) noexcept {
    const auto eight = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(value)));
    std::memcpy(out, &eight, 8);
  }
  // A longer run, written exactly; image_left is what the records still
  // owe, this run included.
  static void run(std::uint8_t* out, std::uint8_t value, std::size_t length, std::uint64_t /*image_left*/) noexcept {
    std::memset(out, value, length);
  }
};

// Expands one chunk's records, from its first byte, and moves at past
// them: the literals and runs that start in its first kExpandStarts bytes,
// then the literals up to the next start; after a long run, nothing more.
// A run that would leave the records owing less than kExpandRoom, or has
// length 0, stops it just before that record, and it returns false: the
// byte-wise reader judges that record.
template <typename Stores>
ZORVEK_ALWAYS_INLINE inline bool expand_chunk(const std::uint8_t* chunk, std::uint64_t all_starts,
                                              ExpandProgress& at) noexcept {
  const std::uint64_t taken = all_starts & ((std::uint64_t{1} << kExpandStarts) - 1);
  std::uint64_t starts = taken;
  std::uint64_t runs_before = ~std::uint64_t{0};  // the starts below this bit are runs written, a long one included
  std::uint8_t* o = at.out;
  std::size_t from = 0;  // the chunk's first byte not yet expanded
  bool go_on = true;
  bool after_long = false;
  // The loop is laid out for a short run after each stretch of literals,
  // nearly every record of a page of text: one taken branch per record, and
  // the runs counted once per chunk rather than one by one.
  while (starts != 0) {
    const auto start = static_cast<std::size_t>(static_cast<unsigned>(std::countr_zero(starts)));
    starts &= starts - 1;
    Stores::literals(o, chunk + from, start - from);
    o += start - from;
    from = start;
    const std::uint8_t value = chunk[start];
    std::uint64_t length = chunk[start + 1];
    if (length - 1 < Stores::kShortRun) [[likely]] {
      Stores::short_run(o, value);
      o += length;
      from += 2;
      continue;
    }
    const bool is_long = length == 0;
    if (is_long) length = static_cast<std::uint64_t>(chunk[start + 2] | (chunk[start + 3] << 8));
    // The rest of the chunk must still find kExpandRoom after the run.
    if (length == 0 || static_cast<std::uint64_t>(o - at.out) + length + kExpandRoom > at.owed) {
      runs_before = (std::uint64_t{1} << start) - 1;
      go_on = false;
      break;
    }
    Stores::run(o, value, static_cast<std::size_t>(length), at.owed - static_cast<std::uint64_t>(o - at.out));
    o += length;
    if (is_long) {
      // Its length's two bytes may be run bytes, which the parity above
      // took for starts: the next chunk begins after them.
      from += 4;
      runs_before = (std::uint64_t{2} << start) - 1;
      ++at.long_runs;
      after_long = true;
      break;
    }
    from += 2;
  }
  at.short_runs += static_cast<std::uint64_t>(std::popcount(taken & runs_before)) - (after_long ? 1 : 0);
  if (go_on && !after_long) {
    // Literals up to the first start left for the next chunk.
    const std::uint64_t later = all_starts >> kExpandStarts;
    const std::size_t to = later != 0 ? kExpandStarts + static_cast<std::size_t>(std::countr_zero(later)) : kChunk;
    if (to > from) {
      Stores::literals(o, chunk + from, to - from);
      o += to - from;
      from = to;
    }
  }
  at.owed -= static_cast<std::uint64_t>(o - at.out);
  at.out = o;
  at.consumed += from;
  return go_on;
}

// Expands whole chunks while they lie inside the n record bytes and the
// records owe at least kExpandRoom bytes, with masks_of(chunk) giving each
// chunk's ChunkMasks. Inlined into each kernel, so that it is compiled for
// that kernel's instruction set.
template <typename Stores = PlainStores, typename Masks>
ZORVEK_ALWAYS_INLINE inline void expand_chunks(ExpandProgress& progress, std::size_t n, Masks masks_of) noexcept {
  // A private copy: the image is bytes, which may alias anything, and
  // would otherwise force every field back to memory after each store.
  ExpandProgress at = progress;
  const std::size_t first = at.consumed;
  while (at.consumed + kExpandReach <= n && at.owed >= kExpandRoom) {
    const std::uint8_t* const chunk = at.in + at.consumed;
    const ChunkMasks masks = masks_of(chunk);
    if (!expand_chunk<Stores>(chunk, record_starts(masks.zeros | masks.fulls), at)) break;
  }
  at.literals = (at.consumed - first) - 2 * at.short_runs - 4 * at.long_runs;
  progress = at;
}

}  // namespace zorvek::core::kernels
