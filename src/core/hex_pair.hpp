// SPDX-License-Identifier: MIT
// Pair decoding: two characters of the work file's image text become one
// byte, low nibble first, through a pair buffer that outlives block edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/cpu_path.hpp"

namespace zorvek::core {

// Only '0'-'9' and 'A'-'F' are digits; every other byte (lower-case letters,
// line breaks included) counts with its low four bits, as hosts have always
// been served. Digits also reduce to their low bits plus 9 for 'A'-'F'.
constexpr bool is_hex_digit(std::uint8_t c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

constexpr std::uint8_t nibble_value(std::uint8_t c) noexcept {
  const bool upper_hex = c >= 'A' && c <= 'F';
  return static_cast<std::uint8_t>((c & 0x0F) + (upper_hex ? 9 : 0));
}

// The first character is the low nibble: "1F" is 0xF1.
constexpr std::uint8_t decode_hex_pair(std::uint8_t first, std::uint8_t second) noexcept {
  return static_cast<std::uint8_t>(nibble_value(first) | (nibble_value(second) << 4));
}

// The inverse, for whoever writes work files: the two upper-case digits of a
// byte, low nibble first, which decode_hex_pair turns back into that byte.
struct HexPair {
  std::uint8_t first;
  std::uint8_t second;
};
constexpr HexPair encode_hex_pair(std::uint8_t byte) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {static_cast<std::uint8_t>(kDigits[byte & 0x0F]), static_cast<std::uint8_t>(kDigits[byte >> 4])};
}

// The image text of bytes, as a host writes it into the work file: the
// encode_hex_pair of each byte in turn; text must hold 2 * bytes.size().
void encode_image_text(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept;

// Decodes image text fed in blocks of any size. It models the conversion's
// two-byte pair buffer: a lone last character takes its high nibble from the
// byte left in the buffer's second position, which is the previous pair's
// second character, or, before any pair, the high byte of second_size that
// the header writer left there.
class PairDecoder {
 public:
  // cpu: the kernel's path for the bulk of the pairs; it must be available.
  explicit PairDecoder(std::uint8_t second_size_high_byte,
                       CpuPath cpu = fastest_cpu_path(Kernel::pair_decode)) noexcept
      : cpu_(cpu), held_high_nibble_(nibble_value(second_size_high_byte)) {}

  // Bytes that decode() may write for `text_size` more characters.
  static constexpr std::size_t max_decoded_size(std::size_t text_size) noexcept {
    return text_size / 2 + 1;
  }

  // Decodes every complete pair of (held character + text) into out, which
  // must hold max_decoded_size(text.size()) bytes; keeps an odd character for
  // the next block. Returns the number of bytes written.
  std::size_t decode(std::span<const std::uint8_t> text, std::uint8_t* out) noexcept;

  // End of the image text: a held lone character becomes one byte. Returns
  // the number of bytes written to out (0 or 1).
  std::size_t finish(std::uint8_t* out) noexcept;

  // Whether a first character waits for its pair.
  bool has_pending() const noexcept { return has_pending_; }

 private:
  CpuPath cpu_;
  std::uint8_t held_high_nibble_;  // nibble of the buffer's second position
  std::uint8_t pending_ = 0;       // a first character waiting for its pair
  bool has_pending_ = false;
};

// Decodes n pairs from text (2n characters) into out, with no state, on the
// fastest available path.
void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept;

// The same on the given path, which must be available for the decoder:
// every path is exposed so that the tests can hold each one to
// decode_hex_pair.
void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out, CpuPath cpu) noexcept;

}  // namespace zorvek::core
