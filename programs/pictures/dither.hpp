// SPDX-License-Identifier: MIT
// From grey levels to black and white, a row at a time: a threshold, or
// dithering, which spreads each pixel's error over its neighbours (or
// compares with a repeating pattern) so that grey areas keep their tone.
// The error-diffusing methods carry at most two rows of error forward.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zorvek::pictures {

enum class Dither {
  floyd_steinberg,  // the error to 4 neighbours, 7/16 3/16 5/16 1/16
  atkinson,         // 6/8 of the error to 6 neighbours: the rest is dropped, for contrast
  ordered,          // Bayer 8 x 8 thresholds: no error carried, a regular pattern
  none,             // the threshold alone
};

// How grey becomes ink. threshold applies to Dither::none: levels below it
// are black (0 makes everything white, 256 black). invert swaps black and
// white before anything else.
struct Ink {
  unsigned threshold = 128;
  bool invert = false;
  Dither dither = Dither::floyd_steinberg;
};

// Rows of grey levels in, rows of black pixels out. Pure black (0) and pure
// white (255) leave no error, so a black-and-white picture comes out under
// every method as it does with the threshold.
class Ditherer {
 public:
  using OnRow = std::function<void(const std::uint8_t* black)>;

  // on_row receives each finished row, in order: width bytes, each 1 (black)
  // or 0 (white). side_by_side: how many rows Floyd-Steinberg runs at once,
  // 0 for the most this processor can; all give the same rows, and tests
  // compare them.
  Ditherer(std::uint32_t width, const Ink& ink, OnRow on_row, unsigned side_by_side = 0);

  // Whether this processor can run Floyd-Steinberg's rows that many at
  // once: 2 anywhere; 4 with SSE2, 8 with AVX2.
  static bool can_run_side_by_side(unsigned rows) noexcept;

  // Takes the next row of width grey levels (0 black to 255 white). Floyd-
  // Steinberg holds rows back and finishes them a group at a time: the rows'
  // chains of error run side by side, which a processor does at once.
  void push(const std::uint8_t* levels);
  // After the last row: finishes the rows held back.
  void finish();

 private:
  void one_row(const std::uint8_t* levels, std::uint8_t* black);
  void diffuse(const std::uint8_t* levels, std::uint8_t* black);
  // The held rows, of which the first count are the picture's.
  void floyd_steinberg_group(unsigned count);
  void floyd_steinberg_pair(unsigned count);
  std::uint8_t* held_row(unsigned i) noexcept;

  std::uint32_t width_;
  Ink ink_;
  OnRow on_row_;
  unsigned side_by_side_;
  std::uint32_t y_ = 0;
  // Floyd-Steinberg: rows' levels waiting for the rest of their group, each
  // with blank margins that the group's reads may run into.
  std::vector<std::uint8_t> held_;
  unsigned holding_ = 0;
  std::vector<std::uint8_t> black_[8];
  // Error carried to this row and the next two, in 1/256ths of a level,
  // with cells of margin each side.
  std::vector<std::int32_t> error_[3];
  // Floyd-Steinberg's rows side by side: the levels of a stretch of the
  // group, and which pixels came out black, column by column.
  std::vector<std::int32_t> columns_;
  std::vector<std::uint8_t> column_black_;
};

}  // namespace zorvek::pictures
