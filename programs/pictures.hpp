// SPDX-License-Identifier: MIT
// Pictures in and out: PNG through libpng, netpbm (PBM, PGM, PPM) by hand.
// Reading turns any grey or colour into ink by one rule; writing makes 1-bit
// pictures of a BitImage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "bit_image.hpp"

namespace zorvek::cli {

// When a pixel is black: its grey level (0 black to 255 white; colours by
// their luminance; transparent parts over white) is below threshold, the
// other way round with invert. 0 makes everything white, 256 black.
struct Ink {
  unsigned threshold = 128;
  bool invert = false;
  bool black(std::uint8_t level) const noexcept { return (level < threshold) != invert; }
};

// Grey level of an 8-bit colour, by the sRGB luminance weights (in 1/32768ths).
constexpr std::uint8_t grey_level(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((6968U * r + 23434U * g + 2366U * b + 16384U) >> 15);
}

// A level seen over white through alpha (255 opaque).
constexpr std::uint8_t over_white(std::uint8_t level, std::uint8_t alpha) noexcept {
  return static_cast<std::uint8_t>((level * alpha + 255U * (255U - alpha) + 127U) / 255U);
}

// Decodes a PNG or netpbm image held in file, telling them apart by their
// first bytes. name is how messages call the file. Throws Failure for
// anything that is not such an image, or one too large for a bitmap.
BitImage read_picture(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink);

enum class PictureFormat { png, pbm };

// Writes a 1-bit picture of image, each pixel scale × scale. Throws Failure
// naming name if the encoder fails; write errors of out are the caller's.
void write_picture(const BitImage& image, PictureFormat format, unsigned scale, std::FILE* out,
                   const std::string& name);

// The parts, one per format.
BitImage read_png(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink);
void write_png(const BitImage& image, unsigned scale, std::FILE* out, const std::string& name);
BitImage read_netpbm(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink);
void write_pbm(const BitImage& image, unsigned scale, std::FILE* out);

// Throws the one message for a picture whose size a bitmap cannot hold.
void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name);

}  // namespace zorvek::cli
