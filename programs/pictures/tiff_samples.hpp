// SPDX-License-Identifier: MIT
// TIFFs that libtiff's RGBA interface refuses, read through its strip and
// tile interfaces instead: 32-bit integer and 32-bit floating-point (0 to
// 1) grey and RGB, 16- and 32-bit CMYK, contiguous or planar, striped or
// tiled, with or without alpha. Samples become 8-bit levels, rounded, and
// then grey by the rule every picture follows.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictures/pictures.hpp"

namespace zorvek::pictures {

class TiffSamples {
 public:
  // Whether the first page is of a kind read here.
  static bool reads(TIFF* tiff);
  // fail: throws, with libtiff's message when it gave one, else with what.
  TiffSamples(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::uint8_t ground, const ReadOptions& options,
              const std::string& name, std::function<void(const std::string& what)> fail);
  // The next row, top first as stored.
  void read_row(std::uint8_t* levels);

 private:
  void load_band(std::uint32_t y0);
  std::uint8_t sample(const std::uint8_t* row_start, std::uint32_t x, unsigned c) const noexcept;

  TIFF* tiff_;
  std::uint32_t width_, height_;
  std::uint8_t ground_;
  std::function<void(const std::string&)> fail_;
  unsigned bits_ = 0, format_ = SAMPLEFORMAT_UINT, samples_ = 1, channels_ = 1, photometric_ = PHOTOMETRIC_MINISBLACK;
  bool planar_ = false, tiled_ = false, alpha_ = false, associated_ = false;
  std::uint32_t band_ = 1, tile_width_ = 0;
  std::size_t row_bytes_ = 0;  // of one plane
  std::vector<std::uint8_t> rows_;  // the band: each plane's rows, one plane after another
  std::vector<std::uint8_t> tile_;
  std::uint32_t band_start_ = 0, band_rows_ = 0, y_ = 0;
};

}  // namespace zorvek::pictures
