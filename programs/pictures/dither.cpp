// SPDX-License-Identifier: MIT
// Dithering with integer error in 1/256ths of a level, handed on whole: the
// shares of an error add up to it exactly, so no tone drifts over a page.
#include "pictures/dither.hpp"

#include <algorithm>

namespace zorvek::pictures {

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

Ditherer::Ditherer(std::uint32_t width, const Ink& ink, OnRow on_row)
    : width_(width), ink_(ink), on_row_(std::move(on_row)) {
  for (auto& black : black_) black.resize(width);
  if (ink.dither == Dither::floyd_steinberg) held_.resize(width);
  if (ink.dither == Dither::floyd_steinberg || ink.dither == Dither::atkinson)
    for (auto& row : error_) row.assign(std::size_t{width} + 2 * kMargin, 0);
}

void Ditherer::push(const std::uint8_t* levels) {
  if (ink_.dither != Dither::floyd_steinberg) {
    one_row(levels, black_[0].data());
    on_row_(black_[0].data());
    return;
  }
  if (!holding_) {
    std::copy(levels, levels + width_, held_.begin());
    holding_ = true;
    return;
  }
  floyd_steinberg_pair(held_.data(), levels);
  holding_ = false;
  on_row_(black_[0].data());
  on_row_(black_[1].data());
}

void Ditherer::finish() {
  if (!holding_) return;
  one_row(held_.data(), black_[0].data());
  holding_ = false;
  on_row_(black_[0].data());
}

void Ditherer::one_row(const std::uint8_t* levels, std::uint8_t* black) {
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

namespace {

// One row's Floyd-Steinberg pass, a pixel at a time. The error to the right
// and the two sums for the next row under way are kept in registers; each
// cell of the next row is stored once, when no later pixel adds to it. The
// shares are taken by shifts, and the last share of each error is what the
// others leave, so the error is handed on whole.
struct FloydSteinbergRow {
  const std::uint8_t* levels;
  std::int32_t flip;
  const std::int32_t* now;  // the error this row receives
  std::int32_t* next;       // the error it hands on
  std::uint8_t* black;
  std::int32_t right = 0;                  // to x from x - 1
  std::int32_t below_left = 0, below = 0;  // the next row's x - 1 and x, still taking shares

  void pixel(std::ptrdiff_t x) {
    const std::int32_t value = (levels[x] ^ flip) * kOne + now[x] + right;
    // All ones when black. Arithmetic, not a branch: in a grey area the
    // outcome is as good as random, and a mispredicted branch costs more
    // than the whole pixel.
    const std::int32_t black_mask = (value - kMiddle) >> 31;
    black[x] = static_cast<std::uint8_t>(black_mask & 1);
    const std::int32_t e = value - (~black_mask & (255 * kOne));
    right = (e * 7) >> 4;
    const std::int32_t to_below_left = (e * 3) >> 4, to_below = (e * 5) >> 4;
    next[x - 1] = below_left + to_below_left;
    below_left = below + to_below;
    below = e - right - to_below_left - to_below;
  }
  // After the last pixel, w: the last cell, and a blank one past it.
  void end(std::ptrdiff_t w) {
    next[w - 1] = below_left;
    next[w] = 0;
  }
};

}  // namespace

void Ditherer::diffuse(const std::uint8_t* levels, std::uint8_t* black) {
  const std::int32_t flip = ink_.invert ? 0xFF : 0x00;
  const std::int32_t* now = error_[0].data() + kMargin;
  std::int32_t* next = error_[1].data() + kMargin;
  std::int32_t* after = error_[2].data() + kMargin;
  const auto w = static_cast<std::ptrdiff_t>(width_);
  if (ink_.dither == Dither::floyd_steinberg) {
    FloydSteinbergRow row{levels, flip, now, next, black};
    for (std::ptrdiff_t x = 0; x < w; ++x) row.pixel(x);
    row.end(w);
    // This row's successor receives from it; the row after starts anew.
    std::swap(error_[0], error_[1]);
    return;
  }
  // Atkinson: 1/8 of the error to each of six neighbours.
  std::int32_t right = 0, right2 = 0;  // to x and x + 1 from the pixels before
  std::int32_t below_left = 0, below = 0;
  for (std::ptrdiff_t x = 0; x < w; ++x) {
    const std::int32_t value = (levels[x] ^ flip) * kOne + now[x] + right;
    const std::int32_t black_mask = (value - kMiddle) >> 31;  // as in Floyd-Steinberg
    black[x] = static_cast<std::uint8_t>(black_mask & 1);
    const std::int32_t share = (value - (~black_mask & (255 * kOne))) >> 3;
    right = right2 + share;
    right2 = share;
    next[x - 1] += below_left + share;  // which already holds what the row before gave it
    below_left = below + share;
    below = share;
    after[x] = share;
  }
  next[w - 1] += below_left;
  std::rotate(std::begin(error_), std::begin(error_) + 1, std::end(error_));
  std::fill(error_[2].begin(), error_[2].end(), 0);
}

void Ditherer::floyd_steinberg_pair(const std::uint8_t* first, const std::uint8_t* second) {
  const std::int32_t flip = ink_.invert ? 0xFF : 0x00;
  const auto w = static_cast<std::ptrdiff_t>(width_);
  std::int32_t* e0 = error_[0].data() + kMargin;
  std::int32_t* e1 = error_[1].data() + kMargin;
  std::int32_t* e2 = error_[2].data() + kMargin;
  FloydSteinbergRow a{first, flip, e0, e1, black_[0].data()};
  FloydSteinbergRow b{second, flip, e1, e2, black_[1].data()};
  // The second row runs two pixels behind the first: its pixel x takes
  // error from the first row's x + 1, stored when the first row is at x + 2.
  if (w < 2) {
    for (std::ptrdiff_t x = 0; x < w; ++x) a.pixel(x);
    a.end(w);
    for (std::ptrdiff_t x = 0; x < w; ++x) b.pixel(x);
  } else {
    a.pixel(0);
    a.pixel(1);
    for (std::ptrdiff_t x = 2; x < w; ++x) {
      a.pixel(x);
      b.pixel(x - 2);
    }
    a.end(w);
    b.pixel(w - 2);
    b.pixel(w - 1);
  }
  b.end(w);
  y_ += 2;
  // The row after the pair receives from the second row.
  std::swap(error_[0], error_[2]);
}

}  // namespace zorvek::pictures
