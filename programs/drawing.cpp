// SPDX-License-Identifier: MIT
// Image bytes cut into rows, scaled, and handed to the picture's writer.
#include "drawing.hpp"

namespace zorvek::cli {

// The scaled_ buffer holds one widened row in whole bytes: a width of 10 at scale 3 is 30 bits, so
// (30 + 7) / 8 gives 4 bytes.
Drawing::Drawing(pictures::PictureFormat format, std::uint32_t width, std::uint32_t height, unsigned scale,
                 std::FILE* out, const std::string& name)
    : width_(width),
      height_(height),
      scale_(scale),
      writer_(pictures::open_picture_writer(format, width * scale, height * scale, out, name)),
      cutter_(width),
      scaled_((std::size_t{width} * scale + 7) / 8) {}

void Drawing::on_row(const std::uint8_t* row) {
  if (rows_ == height_) return;  // the padding bits after the last row
  ++rows_;
  const std::uint8_t* out = row;
  if (scale_ > 1) {
    scale_row(row, width_, scale_, scaled_.data());
    out = scaled_.data();
  }
  // The row is widened once and then repeated scale_ times, which is how the picture grows
  // downwards.
  for (unsigned i = 0; i < scale_; ++i) writer_->write_row(out);
}

void Drawing::feed(std::span<const std::uint8_t> bytes) {
  if (rows_ < height_) cutter_.feed(bytes, [this](const std::uint8_t* row) { on_row(row); });
}

void Drawing::finish() {
  if (rows_ < height_) cutter_.flush([this](const std::uint8_t* row) { on_row(row); });
  // Zero bits are white, so one zeroed row serves for all missing ones. on_row counts each in
  // rows_, which ends the loop.
  const std::vector<std::uint8_t> white(cutter_.row_bytes(), 0);
  while (rows_ < height_) on_row(white.data());
  writer_->finish();
}

}  // namespace zorvek::cli
