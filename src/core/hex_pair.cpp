// SPDX-License-Identifier: MIT
// Pair decoding over spans: the pair buffer's edges around the kernels.
#include "core/hex_pair.hpp"

#include <array>

#include "core/kernels.hpp"

namespace zorvek::core {

void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out, CpuPath cpu) noexcept {
  // What a wide kernel leaves over, the narrower ones take on, down to the
  // portable one, which leaves nothing.
  std::size_t done = 0;
  for (auto width = static_cast<int>(cpu); done < n; --width) {
    if (const kernels::KernelSet* set = kernels::kernel_set(static_cast<CpuPath>(width)))
      done += set->decode_pairs.run(text + 2 * done, n - done, out + done);
  }
}

void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  decode_pairs(text, n, out, fastest_cpu_path(Kernel::pair_decode));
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
    decode_pairs(p, pairs, out + written, cpu_);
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
