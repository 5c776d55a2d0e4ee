// SPDX-License-Identifier: MIT
// The picture library: pictures in and out, a row at a time. Reading gives
// grey levels by one rule, whatever the format and colour type; writing
// takes 1-bit rows. Nothing here knows the bitmap format or the files of the
// tool: bytes come from a ByteSource, failures are PictureError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/byte_source.hpp"
#include "pictures/picture_error.hpp"

namespace zorvek::pictures {

// Largest width or height a bitmap header can hold.
inline constexpr std::uint32_t kMaxDimension = 65535;

// Grey level of an 8-bit colour, by the sRGB luminance weights (in 1/32768ths).
constexpr std::uint8_t grey_level(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((6968U * r + 23434U * g + 2366U * b + 16384U) >> 15);
}

// A level seen over white through alpha (255 opaque).
constexpr std::uint8_t over_white(std::uint8_t level, std::uint8_t alpha) noexcept {
  return static_cast<std::uint8_t>((level * alpha + 255U * (255U - alpha) + 127U) / 255U);
}

// A picture read top to bottom.
class PictureReader {
 public:
  virtual ~PictureReader() = default;
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  // The next row as width() grey levels: 0 black to 255 white; colours by
  // their luminance, transparent parts seen over white. Throws PictureError
  // when the file is not a valid picture.
  virtual void read_row(std::uint8_t* levels) = 0;

 protected:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Opens a PNG or netpbm picture, telling them apart by their first bytes.
// name is how messages call the file. Throws PictureError for anything that
// is not such a picture, or one too large for a bitmap.
std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name);

enum class PictureFormat { png, pbm };

// A 1-bit picture written top to bottom.
class PictureWriter {
 public:
  virtual ~PictureWriter() = default;
  // A row as PBM lays it out: most significant bit first, 1 black, padded
  // with 0 bits to whole bytes.
  virtual void write_row(const std::uint8_t* bits) = 0;
  // After the last row. Write errors of the file are the caller's to check.
  virtual void finish() = 0;
};

// name: how messages call the output, when the encoder fails.
std::unique_ptr<PictureWriter> open_picture_writer(PictureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::FILE* out, const std::string& name);

// Throws the one message for a picture whose size a bitmap cannot hold.
void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name);

}  // namespace zorvek::pictures
