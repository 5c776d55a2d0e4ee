// SPDX-License-Identifier: MIT
// Bit addressing for rows that do not start on a byte.
#include "support/bit_image.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek::testing {

BitImage::BitImage(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height), bits_(static_cast<std::size_t>((pixel_count() + 7) / 8), 0x00) {}

BitImage::BitImage(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> body)
    : BitImage(width, height) {
  const std::size_t n = std::min(bits_.size(), body.size());
  if (n > 0) std::memcpy(bits_.data(), body.data(), n);
  if (pixel_count() % 8 != 0 && n == bits_.size())  // keep the promise of 0 bits after the last pixel
    bits_.back() = static_cast<std::uint8_t>(bits_.back() & (0xFF00U >> (pixel_count() % 8)));
}

}  // namespace zorvek::testing
