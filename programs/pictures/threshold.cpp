// SPDX-License-Identifier: MIT
// Sums in integers, exact whatever the window: a column of up to 255 rows
// of levels fits 32 bits, its squares too; the sums across are 64-bit.
#include "pictures/threshold.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek::pictures {

// One pass moves each level in turn from the upper class to the lower, so both means come from
// running sums. The variance between the classes is left unnormalised, which does not change where
// the maximum lies. With one pixel at 10 and one at 200, t = 10 scores 1 * 1 * 190^2 = 36100,
// later splits only equal it, and the result is 11.
unsigned otsu_threshold(const Histogram& histogram) noexcept {
  double total = 0, sum = 0;
  for (unsigned v = 0; v < 256; ++v) {
    total += static_cast<double>(histogram[v]);
    sum += static_cast<double>(histogram[v]) * v;
  }
  double below = 0, below_sum = 0, best = 0;
  unsigned threshold = 128;
  // Level 255 is left out: with it in the lower class, nothing would remain above.
  for (unsigned t = 0; t < 255; ++t) {
    below += static_cast<double>(histogram[t]);
    below_sum += static_cast<double>(histogram[t]) * t;
    const double above = total - below;
    // An empty class has no mean, and dividing by its count would be a division by zero. A
    // histogram with one level or none skips every split here and keeps the initial 128.
    if (below == 0 || above == 0) continue;
    const double difference = below_sum / below - (sum - below_sum) / above;
    const double between = below * above * difference * difference;
    // The first of equal splits: the darker class as small as it can be.
    if (between > best) {
      best = between;
      threshold = t + 1;
    }
  }
  return threshold;
}

// Setting the low bit makes the side odd, and both clamp limits are odd, so the result stays odd.
// A smaller side of 1600 gives 100, then 101; one of 100 gives 6, then 7, raised to 15.
unsigned LocalThreshold::default_window(std::uint32_t width, std::uint32_t height) noexcept {
  const std::uint32_t side = std::min(width, height) / 16;
  return std::clamp<std::uint32_t>(side | 1U, kLeastDefault, kMost);
}

LocalThreshold::LocalThreshold(std::uint32_t width, unsigned window, bool invert, OnRow on_row)
    : width_(width),
      above_((window - 1) / 2),
      below_(window / 2),
      window_(window),
      invert_(invert),
      on_row_(std::move(on_row)),
      ring_(std::size_t{width} * window),
      sums_(width),
      squares_(width),
      prefix_(std::size_t{width} + 1),
      prefix_squares_(std::size_t{width} + 1),
      black_(width) {}

void LocalThreshold::add(std::uint32_t row, int sign) {
  const std::uint8_t* levels = ring_.data() + std::size_t{row % window_} * width_;
  std::uint32_t* sums = sums_.data();
  std::uint32_t* squares = squares_.data();
  if (sign > 0) {
    for (std::uint32_t x = 0; x < width_; ++x) {
      sums[x] += levels[x];
      squares[x] += std::uint32_t{levels[x]} * levels[x];
    }
  } else {
    for (std::uint32_t x = 0; x < width_; ++x) {
      sums[x] -= levels[x];
      squares[x] -= std::uint32_t{levels[x]} * levels[x];
    }
  }
}

void LocalThreshold::push(const std::uint8_t* levels) {
  // The ring's slot for this row holds one the window has left: dropped first.
  while (low_ + window_ <= pushed_) add(low_++, -1);
  std::memcpy(ring_.data() + std::size_t{pushed_ % window_} * width_, levels, width_);
  add(pushed_++, +1);
  while (emitted_ + below_ < pushed_) emit();
}

// Emits the last below_ rows, whose windows are cut at the bottom edge. A picture of 3 rows with a
// window of 15 comes out entirely here.
void LocalThreshold::finish() {
  while (emitted_ < pushed_) emit();
}

void LocalThreshold::emit() {
  const std::uint32_t y = emitted_++;
  while (low_ + above_ < y) add(low_++, -1);
  const std::uint32_t rows = pushed_ - low_;  // fewer at the top and the bottom
  std::uint64_t s = 0, q = 0;
  for (std::uint32_t x = 0; x < width_; ++x) {
    prefix_[x] = s;
    prefix_squares_[x] = q;
    s += sums_[x];
    q += squares_[x];
  }
  prefix_[width_] = s;
  prefix_squares_[width_] = q;

  // Black when v < m (1 + k (s / R - 1)), without the root: with
  // a = v - m (1 - k), black when a < 0 or a^2 < (m k / R)^2 s^2.
  const std::uint8_t* levels = ring_.data() + std::size_t{y % window_} * width_;
  const std::uint8_t flip = invert_ ? 1 : 0;
  const auto decide = [&](std::uint32_t x, std::uint32_t from, std::uint32_t to, double inverse_count) {
    const double mean = static_cast<double>(prefix_[to] - prefix_[from]) * inverse_count;
    const double variance = static_cast<double>(prefix_squares_[to] - prefix_squares_[from]) * inverse_count - mean * mean;
    const double a = levels[x] - mean * (1.0 - kK);
    const double b = mean * (kK / kR);
    const bool black = a < 0 || a * a < b * b * variance;
    black_[x] = static_cast<std::uint8_t>(black) ^ flip;
  };
  const auto edge = [&](std::uint32_t x) {
    const std::uint32_t from = x > above_ ? x - above_ : 0;
    const std::uint32_t to = std::min<std::uint32_t>(x + below_ + 1, width_);
    decide(x, from, to, 1.0 / (static_cast<double>(to - from) * rows));
  };
  // Inside, every window is whole across: one count for the stretch.
  const std::uint32_t inside_from = std::min(above_, width_);
  const std::uint32_t inside_to = width_ > below_ ? std::max(width_ - below_, inside_from) : inside_from;
  std::uint32_t x = 0;
  for (; x < inside_from; ++x) edge(x);
  const double inverse_count = 1.0 / (static_cast<double>(window_) * rows);
  for (; x < inside_to; ++x) decide(x, x - above_, x + below_ + 1, inverse_count);
  for (; x < width_; ++x) edge(x);
  on_row_(black_.data());
}

}  // namespace zorvek::pictures
