// SPDX-License-Identifier: MIT
// Sums in integers, exact whatever the window: a column of up to 255 rows
// of levels fits 32 bits, its squares too, and so do a window's.
#include "drawing/threshold.hpp"

#include "core/cpu_path.hpp"

#include "drawing/drawing_error.hpp"
#include "drawing/float_rounding.hpp"
#include "drawing/threshold_rows.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorvek::drawing {

unsigned otsu_threshold(const Histogram& histogram) noexcept {
  double total = 0, sum = 0;
  for (unsigned v = 0; v < 256; ++v) {
    total += static_cast<double>(histogram[v]);
    sum += static_cast<double>(histogram[v]) * v;
  }
  double below = 0, below_sum = 0, best = 0;
  unsigned threshold = 128;
  for (unsigned t = 0; t < 255; ++t) {
    below += static_cast<double>(histogram[t]);
    below_sum += static_cast<double>(histogram[t]) * t;
    const double above = total - below;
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

unsigned LocalThreshold::default_window(std::uint32_t width, std::uint32_t height) noexcept {
  const std::uint32_t side = std::min(width, height) / 16;
  return std::clamp<std::uint32_t>(side | 1U, kLeastDefault, kMost);
}

unsigned LocalThreshold::checked_window(unsigned window, std::uint32_t width, std::uint32_t height,
                                        std::uint64_t max_held_bytes) {
  if (window == 0) window = default_window(width, height);
  const std::uint64_t bound = max_held_bytes != 0 ? max_held_bytes : kDefaultBound;
  const std::uint64_t held = held_bytes(width, window);
  if (held > bound)
    throw DrawingError(DrawingError::Kind::memory,
                       "{threshold=local=" + std::to_string(window) + "} holds " + std::to_string(window) + " rows of " +
                           std::to_string(width) + " pixels (" + size_text(held) + "), more than {max-memory} allows (" +
                           size_text(bound) + "); give a smaller window",
                       held, bound);
  return window;
}

LocalThreshold::LocalThreshold(std::uint32_t width, unsigned window, bool invert, OnRow on_row, bool wide)
    : width_(width),
      above_((window - 1) / 2),
      below_(window / 2),
      window_(window),
      invert_(invert),
      on_row_(std::move(on_row)),
      ring_(std::size_t{width} * window),
      sums_(width),
      squares_(width),
      prefix_(std::size_t{width} + window + 1),
      prefix_squares_(std::size_t{width} + window + 1),
      inverse_columns_(width),
      black_(width),
      wide_(wide && can_run_wide()) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t from = x > above_ ? x - above_ : 0;
    const std::uint32_t to = std::min<std::uint32_t>(x + below_ + 1, width);
    inverse_columns_[x] = 1.0F / static_cast<float>(to - from);
  }
}

void LocalThreshold::add(std::uint32_t row, int sign) {
  const std::uint8_t* levels = ring_.data() + std::size_t{row % window_} * width_;
  std::uint32_t* sums = sums_.data();
  std::uint32_t* squares = squares_.data();
  const std::uint32_t width = width_;
  if (sign > 0) {
    for (std::uint32_t x = 0; x < width; ++x) {
      sums[x] += levels[x];
      squares[x] += std::uint32_t{levels[x]} * levels[x];
    }
  } else {
    for (std::uint32_t x = 0; x < width; ++x) {
      sums[x] -= levels[x];
      squares[x] -= std::uint32_t{levels[x]} * levels[x];
    }
  }
}

namespace {

// The column sums with row in counted and row out dropped (unsigned
// arithmetic: the differences wrap and come back).
void replace_row(const std::uint8_t* in, const std::uint8_t* out, std::uint32_t* sums, std::uint32_t* squares,
                 std::uint32_t from, std::uint32_t width) {
  for (std::uint32_t x = from; x < width; ++x) {
    const std::uint32_t a = in[x], d = out[x];
    sums[x] += a - d;
    squares[x] += a * a - d * d;
  }
}

}  // namespace

void LocalThreshold::push(const std::uint8_t* levels) {
  if (pushed_ >= window_ && low_ + window_ == pushed_) {
    // The window full: the row in takes the place of the row it leaves,
    // in the ring and in the sums, in one pass.
    std::uint8_t* slot = ring_.data() + std::size_t{pushed_ % window_} * width_;
    std::uint32_t from = 0;
#if ZORVEK_X86_KERNELS
    if (wide_) from = threshold_rows::replace_row_avx2(levels, slot, sums_.data(), squares_.data(), width_);
#endif
    replace_row(levels, slot, sums_.data(), squares_.data(), from, width_);
    std::memcpy(slot, levels, width_);
    ++low_;
    ++pushed_;
  } else {
    while (low_ + window_ <= pushed_) add(low_++, -1);
    std::memcpy(ring_.data() + std::size_t{pushed_ % window_} * width_, levels, width_);
    add(pushed_++, +1);
  }
  while (emitted_ + below_ < pushed_) emit();
}

void LocalThreshold::finish() {
  while (emitted_ < pushed_) emit();
}

namespace {

using threshold_rows::kInk;
using threshold_rows::kPaper;
using threshold_rows::RowWork;

// Black when v < m (1 + k (s / R - 1)), without the root: with
// a = v - m (1 - k), black when a < 0 or a^2 < (m k / R)^2 s^2. A sum of
// levels (below 2^24) is exact as a float; one of squares, below 2^32, is
// converted by halves, as processors convert signed integers.
inline std::uint8_t decide(const RowWork& w, std::uint32_t x) {
  const float inverse_count = w.inverse_columns[x] * w.inverse_rows;
  const auto sum = static_cast<std::int32_t>(w.ends[x] - w.starts[x]);
  const std::uint32_t squares = w.square_ends[x] - w.square_starts[x];
  const float square_sum = static_cast<float>(static_cast<std::int32_t>(squares >> 1)) * 2.0F +
                           static_cast<float>(static_cast<std::int32_t>(squares & 1));
  const float mean = static_cast<float>(sum) * inverse_count;
  const float variance = square_sum * inverse_count - mean * mean;
  const float a = static_cast<float>(w.levels[x]) - mean * kPaper;
  const float b = mean * kInk;
  const bool black = (a < 0.0F) | (a * a < b * b * variance);
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(black) ^ w.flip);
}

void decide_row(const RowWork& w, std::uint32_t from, std::uint32_t width) {
  for (std::uint32_t x = from; x < width; ++x) w.black[x] = decide(w, x);
}

// prefix[x + 1] = prefix[x] + column[x], for both sums; returns the totals.
std::pair<std::uint32_t, std::uint32_t> prefix_sums(const std::uint32_t* sums, const std::uint32_t* squares,
                                                    std::uint32_t* prefix, std::uint32_t* prefix_squares,
                                                    std::uint32_t from, std::uint32_t width, std::uint32_t s,
                                                    std::uint32_t q) {
  for (std::uint32_t x = from; x < width; ++x) {
    s += sums[x];
    q += squares[x];
    prefix[x + 1] = s;
    prefix_squares[x + 1] = q;
  }
  return {s, q};
}

}  // namespace

bool LocalThreshold::can_run_wide() noexcept {
#if ZORVEK_X86_KERNELS
  const core::CpuFeatures avx2 = core::cpu_feature::sse2 | core::cpu_feature::avx2;
  return (core::cpu_features() & avx2) == avx2;
#else
  return false;
#endif
}

void LocalThreshold::emit() {
  const std::uint32_t y = emitted_++;
  while (low_ + above_ < y) add(low_++, -1);
  const std::uint32_t rows = pushed_ - low_;  // fewer at the top and the bottom
  const std::uint32_t width = width_;

  // Across, as prefix sums: entry above_ + 1 + x sums columns before x;
  // the margins repeat 0 and the whole row's sum.
  std::uint32_t* prefix = prefix_.data() + above_ + 1;
  std::uint32_t* prefix_squares = prefix_squares_.data() + above_ + 1;
  const auto above = static_cast<std::ptrdiff_t>(above_), below = static_cast<std::ptrdiff_t>(below_);
  for (std::ptrdiff_t i = -above - 1; i <= 0; ++i) prefix[i] = prefix_squares[i] = 0;
  threshold_rows::Prefix wide{0, 0, 0};
#if ZORVEK_X86_KERNELS
  if (wide_) wide = threshold_rows::prefix_sums_avx2(sums_.data(), squares_.data(), prefix, prefix_squares, width);
#endif
  const std::pair<std::uint32_t, std::uint32_t> totals =
      prefix_sums(sums_.data(), squares_.data(), prefix, prefix_squares, wide.x, width, wide.sum, wide.squares);
  for (std::ptrdiff_t i = 1; i <= below; ++i) {
    prefix[static_cast<std::ptrdiff_t>(width) + i] = totals.first;
    prefix_squares[static_cast<std::ptrdiff_t>(width) + i] = totals.second;
  }

  const RowWork work{prefix + below + 1,
                     prefix - above,
                     prefix_squares + below + 1,
                     prefix_squares - above,
                     inverse_columns_.data(),
                     1.0F / static_cast<float>(rows),
                     ring_.data() + std::size_t{y % window_} * width,
                     static_cast<std::uint8_t>(invert_ ? 1 : 0),
                     black_.data()};
  std::uint32_t decided = 0;
#if ZORVEK_X86_KERNELS
  if (wide_) decided = threshold_rows::decide_row_avx2(work, width);
#endif
  decide_row(work, decided, width);
  on_row_(black_.data());
}

}  // namespace zorvek::drawing
