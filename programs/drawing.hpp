// SPDX-License-Identifier: MIT
// A bitmap's image drawn as a picture, as render draws it: the one drawing
// of both render and encode's preview, so that the two give the same pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bit_rows.hpp"
#include "pictures/pictures.hpp"

namespace zorvek::cli {

class Drawing {
 public:
  // width x height pixels, each drawn scale x scale, into out; name: how
  // messages call it. Throws PictureError when the encoder cannot start.
  Drawing(pictures::PictureFormat format, std::uint32_t width, std::uint32_t height, unsigned scale, std::FILE* out,
          const std::string& name);

  // Takes the next image bytes (rows without padding); bytes past the last
  // row are not drawn.
  void feed(std::span<const std::uint8_t> bytes);
  // After the image bytes: the row they started and every row they did not
  // reach drawn with their missing pixels white, and the picture ended.
  void finish();

 private:
  void on_row(const std::uint8_t* row);

  std::uint32_t width_;
  std::uint32_t height_;
  unsigned scale_;
  std::unique_ptr<pictures::PictureWriter> writer_;
  RowCutter cutter_;
  std::vector<std::uint8_t> scaled_;
  std::uint32_t rows_ = 0;
};

}  // namespace zorvek::cli
