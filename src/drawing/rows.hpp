// SPDX-License-Identifier: MIT
// What the drawing engine takes in: rows of grey levels from a source that
// knows its size, and the rules by which colours and transparency become
// those levels. Picture readers, pixels in a host's memory and the tests
// are all such sources; the engine never knows which.
#pragma once

#include <cstdint>

namespace zorvek::drawing {

// Largest width or height a bitmap header can hold.
inline constexpr std::uint32_t kMaxDimension = 65535;

// Largest width or height of a source: far above what a bitmap holds, so
// that a picture scaled down to fit can be drawn, and low enough that a row
// of it is never a burden.
inline constexpr std::uint32_t kMaxSourceDimension = std::uint32_t{1} << 20;

// Grey level of an 8-bit colour, by the sRGB luminance weights (in 1/32768ths).
constexpr std::uint8_t grey_level(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((6968U * r + 23434U * g + 2366U * b + 16384U) >> 15);
}

// What transparent parts are seen over.
enum class Background { white, black };

constexpr std::uint8_t ground_level(Background background) noexcept {
  return background == Background::white ? 255 : 0;
}

// A level seen over a ground level through alpha (255 opaque).
constexpr std::uint8_t over(std::uint8_t level, std::uint8_t alpha, std::uint8_t ground) noexcept {
  return static_cast<std::uint8_t>((level * alpha + ground * (255U - alpha) + 127U) / 255U);
}

// A level already multiplied by its alpha (TIFF's associated alpha), over a ground.
constexpr std::uint8_t premultiplied_over(std::uint8_t level, std::uint8_t alpha, std::uint8_t ground) noexcept {
  const unsigned v = level + (ground * (255U - alpha) + 127U) / 255U;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Grey of a CMYK sample, where 255 is no ink in each of c, m, y, k (the
// inverted form Adobe's programs write; plain CMYK is inverted first):
// each of red, green and blue is what its ink and black leave of white,
// R = c * k / 255, and grey follows from them by the luminance rule.
constexpr std::uint8_t grey_of_inverted_cmyk(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) noexcept {
  return grey_level(static_cast<std::uint8_t>((c * k + 127U) / 255U), static_cast<std::uint8_t>((m * k + 127U) / 255U),
                    static_cast<std::uint8_t>((y * k + 127U) / 255U));
}

// Rows of grey levels, top to bottom: 0 black to 255 white, transparency
// already seen over the background.
class RowSource {
 public:
  virtual ~RowSource() = default;
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  // How the stored rows are to be turned for showing, as EXIF numbers it
  // (1 as stored, 2 mirrored, 3 turned half round, 4 flipped, 5 to 8 with
  // rows and columns swapped).
  unsigned orientation() const noexcept { return orientation_; }
  // Before the first row: the caller needs no more than width x height
  // pixels. A source that can decode at a smaller scale (JPEG) does so, but
  // never below that size; width() and height() then tell the new size.
  virtual void reduce_to(std::uint32_t width, std::uint32_t height) {
    (void)width;
    (void)height;
  }
  // The next row as width() levels, into levels.
  virtual void read_row(std::uint8_t* levels) = 0;
  // The next row, where it already lies (a source that holds it need not
  // copy it): valid until the next call. By default read into scratch,
  // which has room for width() levels.
  virtual const std::uint8_t* next_row(std::uint8_t* scratch) {
    read_row(scratch);
    return scratch;
  }

 protected:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned orientation_ = 1;
};

}  // namespace zorvek::drawing
