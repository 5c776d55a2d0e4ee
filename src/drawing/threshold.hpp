// SPDX-License-Identifier: MIT
// Thresholds that find themselves: one for the whole picture from its
// histogram (Otsu's), and one for each pixel from the levels around it
// (Sauvola's), for scanned pages whose light is uneven.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drawing/rows.hpp"
#include "drawing/tone.hpp"

namespace zorvek::drawing {

// Otsu's threshold: the level t that best splits the histogram in two
// classes, levels up to t and above it, by the largest variance between
// them. Returned as the threshold of Ink (levels below it are black):
// t + 1. A histogram that no level splits (one level, or none) gives 128.
unsigned otsu_threshold(const Histogram& histogram) noexcept;

// Sauvola's threshold, for each pixel from the mean m and the standard
// deviation s of the levels in the window around it: black when the level
// is below m (1 + k (s / R - 1)), with k = 0.34 and R = 128 (half of 8-bit
// levels' range). Paper (s small) is white unless far below the mean around
// it; ink beside paper (s large) is black up to nearly that mean. The
// window's sums are kept per column, a row added and a row dropped as the
// window moves down, and slid across a row, a column in and one out: a
// constant time a pixel, whatever the window; the memory is the window's
// rows. The sums are exact integers; the mean, the variance and the
// comparison are in single precision, a row at a time, so that a processor
// takes several pixels at once: a level within a few hundredths of its
// threshold may fall either side of it.
class LocalThreshold {
 public:
  using OnRow = std::function<void(const std::uint8_t* black)>;
  static constexpr double kK = 0.34;
  static constexpr double kR = 128;
  static constexpr unsigned kLeast = 3, kMost = 255;
  static constexpr unsigned kLeastDefault = 15;

  // The window when none is given: a sixteenth of the smaller side, odd,
  // between 15 and 255.
  static unsigned default_window(std::uint32_t width, std::uint32_t height) noexcept;
  // What a window holds, in bytes, beside its sums: its rows.
  static std::uint64_t held_bytes(std::uint32_t width, unsigned window) noexcept {
    return std::uint64_t{width} * window;
  }
  // The bound on a window's rows when none is set: far
  // above any window's, 255 rows of 65535 pixels.
  static constexpr std::uint64_t kDefaultBound = std::uint64_t{1} << 30;
  // The window for a picture of width x height (0: the default), within
  // max_held_bytes (0: kDefaultBound); throws DrawingError for one whose
  // rows exceed it.
  static unsigned checked_window(unsigned window, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t max_held_bytes);

  // window: kLeast to kMost pixels a side, centred on each pixel (an even
  // one reaches a pixel further down and right). on_row receives each
  // finished row, in order, window / 2 rows after it was pushed: width
  // bytes, 1 black. invert swaps black and white in what comes out.
  // wide: eight pixels at once where the processor can (AVX2); the same
  // pixels either way, and tests compare them.
  LocalThreshold(std::uint32_t width, unsigned window, bool invert, OnRow on_row, bool wide = true);
  static bool can_run_wide() noexcept;

  void push(const std::uint8_t* levels);
  // After the last row: the rows still waiting for the rows below them.
  void finish();

 private:
  void add(std::uint32_t row, int sign);
  void emit();

  std::uint32_t width_;
  unsigned above_, below_;  // rows (and columns) of the window before and after the pixel's
  unsigned window_;
  bool invert_;
  OnRow on_row_;
  std::vector<std::uint8_t> ring_;  // the window's rows, row y at y % window
  // Per column, over rows [low_, pushed_).
  std::vector<std::uint32_t> sums_, squares_;
  // Their prefix sums across (in unsigned arithmetic, whose wrapping the
  // window's difference undoes), with margins that repeat the ends, so that
  // every pixel's window is the difference of two entries.
  std::vector<std::uint32_t> prefix_, prefix_squares_;
  std::vector<float> inverse_columns_;  // 1 / how many columns each pixel's window spans
  std::vector<std::uint8_t> black_;
  bool wide_;
  std::uint32_t pushed_ = 0, low_ = 0, emitted_ = 0;
};

}  // namespace zorvek::drawing
