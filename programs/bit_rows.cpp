// SPDX-License-Identifier: MIT
// Pixels repeated across a row, for pictures drawn larger than the bitmap.
#include "bit_rows.hpp"

namespace zorvek::cli {

void scale_row(const std::uint8_t* row, std::uint32_t width, unsigned scale, std::uint8_t* out) noexcept {
  std::memset(out, 0, (std::size_t{width} * scale + 7) / 8);
  std::size_t column = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    if ((row[x / 8] & (0x80U >> (x % 8))) == 0) {
      column += scale;
      continue;
    }
    for (unsigned i = 0; i < scale; ++i, ++column)
      out[column / 8] = static_cast<std::uint8_t>(out[column / 8] | (0x80U >> (column % 8)));
  }
}

}  // namespace zorvek::cli
