// SPDX-License-Identifier: MIT
// The portable kernels, for any processor: pairs through a table of every
// two characters, runs found in 64-bit words. The others are held to them.
#include <array>
#include <cstring>

#include "core/hex_pair.hpp"
#include "core/kernels.hpp"
#include "core/expand_chunks.hpp"
#include "core/pack_chunks.hpp"

namespace zorvek::core::kernels {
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

std::size_t decode_pairs_portable(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = kPairTable[static_cast<std::size_t>(text[2 * i] | (text[2 * i + 1] << 8))];
  return n;
}

constexpr std::uint64_t kLows7 = 0x7F7F7F7F7F7F7F7FULL;

std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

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

std::size_t pack_chunks_portable(PackProgress& at, std::size_t n) noexcept { return pack_chunks(at, n, PortableMasks{}); }

void expand_chunks_portable(ExpandProgress& at, std::size_t n) noexcept { expand_chunks(at, n, PortableMasks{}); }

}  // namespace

const KernelSet kPortableKernels = {
    .decode_pairs = {.needs = 0, .run = decode_pairs_portable},
    .pack_chunks = {.needs = 0, .run = pack_chunks_portable},
    .expand_chunks = {.needs = 0, .run = expand_chunks_portable},
};

}  // namespace zorvek::core::kernels
