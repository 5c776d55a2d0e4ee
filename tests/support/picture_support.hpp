// SPDX-License-Identifier: MIT
// Pictures in memory for the tests: a source over bytes, and a whole
// picture read through ink into a BitImage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "drawing/dither.hpp"
#include "pictures/pictures.hpp"
#include "support/bit_image.hpp"

namespace zorvek::testing {

class MemorySource : public pictures::ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) noexcept : data_(data) {}
  std::size_t read(std::uint8_t* data, std::size_t n) override {
    n = std::min(n, data_.size());
    if (n > 0) std::memcpy(data, data_.data(), n);
    data_ = data_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> data_;
};

// The picture a file holds, through ink, as the tool would encode it
// without scaling.
inline BitImage read_picture(std::span<const std::uint8_t> file, const std::string& name, const drawing::Ink& ink) {
  MemorySource source(file);
  const auto reader = pictures::open_picture(source, name);
  pictures::check_dimensions(reader->width(), reader->height(), name);
  BitImage image(static_cast<std::uint16_t>(reader->width()), static_cast<std::uint16_t>(reader->height()));
  std::uint32_t y = 0;
  drawing::Ditherer ditherer(reader->width(), ink, [&](const std::uint8_t* black) {
    for (std::uint32_t x = 0; x < image.width(); ++x)
      if (black[x] != 0) image.set_black(x, y);
    ++y;
  });
  std::vector<std::uint8_t> levels(reader->width());
  for (std::uint32_t row = 0; row < reader->height(); ++row) {
    reader->read_row(levels.data());
    ditherer.push(levels.data());
  }
  ditherer.finish();
  return image;
}

}  // namespace zorvek::testing
