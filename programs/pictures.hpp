// SPDX-License-Identifier: MIT
// Pictures in and out, a row at a time: PNG through libpng, netpbm (PBM,
// PGM, PPM) by hand. Reading gives grey levels by one rule, whatever the
// colour type; writing takes 1-bit rows. Neither holds a whole picture,
// except an interlaced PNG, whose passes each touch every row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bit_image.hpp"
#include "dither.hpp"
#include "files.hpp"

namespace zorvek::cli {

// Grey level of an 8-bit colour, by the sRGB luminance weights (in 1/32768ths).
constexpr std::uint8_t grey_level(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((6968U * r + 23434U * g + 2366U * b + 16384U) >> 15);
}

// A level seen over white through alpha (255 opaque).
constexpr std::uint8_t over_white(std::uint8_t level, std::uint8_t alpha) noexcept {
  return static_cast<std::uint8_t>((level * alpha + 255U * (255U - alpha) + 127U) / 255U);
}

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) noexcept : data_(data) {}
  std::size_t read(std::uint8_t* data, std::size_t n) override;

 private:
  std::span<const std::uint8_t> data_;
};

// A source read through a buffer, for formats that look ahead a byte at a
// time, and for telling formats apart by their first bytes.
class BufferedSource : public ByteSource {
 public:
  explicit BufferedSource(ByteSource& source) : source_(source), buffer_(std::size_t{1} << 16) {}
  // Up to n bytes at the front (fewer only at the end), not taken.
  std::span<const std::uint8_t> peek(std::size_t n);
  // The next byte, or -1 at the end.
  int get() {
    if (at_ == end_ && !refill()) return -1;
    return buffer_[at_++];
  }
  std::size_t read(std::uint8_t* data, std::size_t n) override;

 private:
  bool refill();
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// A picture read top to bottom.
class PictureReader {
 public:
  virtual ~PictureReader() = default;
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  // Whether the reader holds the whole picture (an interlaced PNG).
  virtual bool holds_whole_picture() const noexcept { return false; }
  // The next row as width() grey levels: 0 black to 255 white; colours by
  // their luminance, transparent parts seen over white. Throws Failure when
  // the file is not a valid picture.
  virtual void read_row(std::uint8_t* levels) = 0;

 protected:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Opens a PNG or netpbm picture, telling them apart by their first bytes.
// name is how messages call the file. Throws Failure for anything that is
// not such a picture, or one too large for a bitmap.
std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name);

// A whole picture through ink, in memory: for small pictures and checks.
BitImage read_picture(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink);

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

// The parts, one per format.
std::unique_ptr<PictureReader> open_png(std::unique_ptr<BufferedSource> source, const std::string& name);
std::unique_ptr<PictureReader> open_netpbm(std::unique_ptr<BufferedSource> source, const std::string& name);
std::unique_ptr<PictureWriter> open_png_writer(std::uint32_t width, std::uint32_t height, std::FILE* out,
                                               const std::string& name);
std::unique_ptr<PictureWriter> open_pbm_writer(std::uint32_t width, std::uint32_t height, std::FILE* out);

// Throws the one message for a picture whose size a bitmap cannot hold.
void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name);

}  // namespace zorvek::cli
