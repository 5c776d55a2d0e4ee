// SPDX-License-Identifier: MIT
// A whole 1-bit image in memory, for the tests' checks; the
// commands themselves stream rows (bit_rows.hpp). The image convention:
// first_size is the width in pixels, second_size the height; pixels are
// bits, most significant bit first, 1 is black (as in PBM); rows follow one
// another without padding, so the image is the first width × height bits of
// the body.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorvek::testing {


class BitImage {
 public:
  // An all-white image.
  BitImage(std::uint16_t width, std::uint16_t height);
  // The image the first bits of body hold; pixels past its end are white.
  BitImage(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> body);

  std::uint16_t width() const noexcept { return width_; }
  std::uint16_t height() const noexcept { return height_; }
  std::uint64_t pixel_count() const noexcept { return std::uint64_t{width_} * height_; }

  bool black(std::uint32_t x, std::uint32_t y) const noexcept {
    const std::uint64_t i = std::uint64_t{y} * width_ + x;
    return (bits_[i / 8] & (0x80U >> (i % 8))) != 0;
  }
  void set_black(std::uint32_t x, std::uint32_t y) noexcept {
    const std::uint64_t i = std::uint64_t{y} * width_ + x;
    bits_[i / 8] = static_cast<std::uint8_t>(bits_[i / 8] | (0x80U >> (i % 8)));
  }

  // The image as body bytes: width × height bits rounded up to whole bytes,
  // the bits after the last pixel 0.
  std::span<const std::uint8_t> bytes() const noexcept { return bits_; }

 private:
  std::uint16_t width_;
  std::uint16_t height_;
  std::vector<std::uint8_t> bits_;
};

}  // namespace zorvek::testing
