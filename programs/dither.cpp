// SPDX-License-Identifier: MIT
// Dithering with integer error in 1/256ths of a level, handed on whole: the
// shares of an error add up to it exactly, so no tone drifts over a page.
#include "dither.hpp"

#include <algorithm>

namespace zorvek::cli {

namespace {

constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

constexpr std::int32_t kOne = 256;  // a level, in the units errors are kept in
constexpr std::int32_t kMiddle = 128 * kOne;
constexpr std::size_t kMargin = 2;

}  // namespace

Ditherer::Ditherer(std::uint32_t width, const Ink& ink) : width_(width), ink_(ink) {
  if (ink.dither == Dither::floyd_steinberg || ink.dither == Dither::atkinson)
    for (auto& row : error_) row.assign(std::size_t{width} + 2 * kMargin, 0);
}

void Ditherer::row(const std::uint8_t* levels, std::uint8_t* black) {
  const std::uint8_t flip = ink_.invert ? 0xFF : 0x00;
  switch (ink_.dither) {
    case Dither::none:
      for (std::uint32_t x = 0; x < width_; ++x) black[x] = (levels[x] ^ flip) < ink_.threshold;
      break;
    case Dither::ordered: {
      const std::uint8_t* pattern = kBayer[y_ % 8];
      // Thresholds 2 to 254: 0 is always black and 255 always white.
      for (std::uint32_t x = 0; x < width_; ++x) black[x] = (levels[x] ^ flip) < pattern[x % 8] * 4U + 2U;
      break;
    }
    default:
      diffuse(levels, black);
      break;
  }
  ++y_;
}

void Ditherer::diffuse(const std::uint8_t* levels, std::uint8_t* black) {
  const std::uint8_t flip = ink_.invert ? 0xFF : 0x00;
  std::int32_t* now = error_[0].data() + kMargin;
  std::int32_t* next = error_[1].data() + kMargin;
  std::int32_t* after = error_[2].data() + kMargin;
  const auto w = static_cast<std::ptrdiff_t>(width_);
  if (ink_.dither == Dither::floyd_steinberg) {
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      const std::int32_t value = (levels[x] ^ flip) * kOne + now[x];
      const bool is_black = value < kMiddle;
      black[x] = is_black;
      const std::int32_t e = value - (is_black ? 0 : 255 * kOne);
      const std::int32_t right = e * 7 / 16, below_left = e * 3 / 16, below = e * 5 / 16;
      now[x + 1] += right;
      next[x - 1] += below_left;
      next[x] += below;
      next[x + 1] += e - right - below_left - below;
    }
  } else {
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      const std::int32_t value = (levels[x] ^ flip) * kOne + now[x];
      const bool is_black = value < kMiddle;
      black[x] = is_black;
      const std::int32_t share = (value - (is_black ? 0 : 255 * kOne)) / 8;
      now[x + 1] += share;
      now[x + 2] += share;
      next[x - 1] += share;
      next[x] += share;
      next[x + 1] += share;
      after[x] += share;
    }
  }
  // What fell into the margins leaves the picture.
  std::rotate(std::begin(error_), std::begin(error_) + 1, std::end(error_));
  std::fill(error_[2].begin(), error_[2].end(), 0);
}

}  // namespace zorvek::cli
