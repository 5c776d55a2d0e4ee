// SPDX-License-Identifier: MIT
// The image convention, written: rows of width bits follow one another in
// the image bytes without padding, most significant bit first, 1 black.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zorvek::drawing {

// Rows of black pixels (one byte each, 1 black) into image bytes, packed
// without padding between rows; whole bytes go to a sink as they fill.
class RowPacker {
 public:
  // Appends width pixels; calls on_bytes(std::span<const std::uint8_t>) with
  // the bytes completed.
  template <class OnBytes>
  void append(const std::uint8_t* black, std::uint32_t width, OnBytes&& on_bytes) {
    // Room for exactly the bytes this row completes, written through a
    // pointer: a push_back a byte would store the vector's end each time.
    out_.resize((bits_ + std::size_t{width}) / 8);
    std::uint8_t* out = out_.data();
    std::uint32_t x = 0;
    // Finish the byte a previous row left open, then eight pixels at a time.
    for (; x < width && bits_ != 0; ++x) put(black[x], out);
    if (bits_ == 0) {
      for (; x + 8 <= width; x += 8) {
        // Eight 0/1 bytes, first in the top bit: one multiplication puts
        // byte i's bit at bit 63 - i, with no two products overlapping.
        std::uint64_t eight;
        std::memcpy(&eight, black + x, 8);
        if constexpr (std::endian::native == std::endian::little) {
          *out++ = static_cast<std::uint8_t>((eight * 0x8040201008040201ULL) >> 56);
        } else {
          const std::uint8_t* p = black + x;
          *out++ = static_cast<std::uint8_t>(p[0] << 7 | p[1] << 6 | p[2] << 5 | p[3] << 4 | p[4] << 3 | p[5] << 2 |
                                             p[6] << 1 | p[7]);
        }
      }
    }
    for (; x < width; ++x) put(black[x], out);
    if (!out_.empty()) on_bytes(std::span<const std::uint8_t>(out_));
  }

  // Black pixels in the last, partial byte: bits_used() of them are pixels.
  std::uint8_t partial_byte() const noexcept { return static_cast<std::uint8_t>(acc_ << (8 - bits_)); }
  unsigned bits_used() const noexcept { return bits_; }

 private:
  void put(std::uint8_t b, std::uint8_t*& out) {
    acc_ = static_cast<std::uint8_t>(acc_ << 1 | b);
    if (++bits_ == 8) {
      *out++ = acc_;
      acc_ = 0;
      bits_ = 0;
    }
  }
  std::uint8_t acc_ = 0;
  unsigned bits_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace zorvek::drawing
