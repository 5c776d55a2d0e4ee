// SPDX-License-Identifier: MIT
// From grey levels to black and white, a row at a time: a threshold, or
// dithering, which spreads each pixel's error over its neighbours (or
// compares with a repeating pattern) so that grey areas keep their tone.
// The error-diffusing methods carry at most two rows of error forward.
// The methods are listed once, in kDitherMethods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>  // size
#include <utility>   // index_sequence
#include <vector>

namespace zorvek::drawing {

enum class Dither {
  floyd_steinberg,
  atkinson,
  jarvis,
  stucki,
  burkes,
  sierra,
  sierra_2,
  sierra_lite,
  ordered,  // Bayer 8 x 8
  bayer2,
  bayer4,
  bayer16,
  halftone,
  blue_noise,
  none,
};

enum class MethodKind {
  error_diffusion,  // each pixel's error handed on to neighbours not yet drawn
  ordered,          // a tile of thresholds repeated over the picture, no error carried
  threshold,        // one level for every pixel
};

// A neighbour's part of the error: dx pixels along the scan (to the left
// when a row runs right to left) and dy rows down, weight / divisor of it.
struct Share {
  int dx, dy, weight;
};

// An error-diffusion kernel. Every share but one is the error times its
// weight over the divisor, rounded down (towards minus infinity); the share
// at remainder takes what they leave, so the shares add up to the error.
// A kernel whose weights add up to less than the divisor has no remainder
// (-1): the rest of the error is dropped.
struct Kernel {
  int divisor;
  unsigned count;
  int remainder;
  Share shares[12];
};

inline constexpr Kernel kFloydSteinbergKernel{16, 4, 3, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
inline constexpr Kernel kAtkinsonKernel{8, 6, -1, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}};
inline constexpr Kernel kJarvisKernel{48, 12, 4,
                                      {{1, 0, 7}, {2, 0, 5},
                                       {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                       {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}};
inline constexpr Kernel kStuckiKernel{42, 12, 4,
                                      {{1, 0, 8}, {2, 0, 4},
                                       {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                       {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};
inline constexpr Kernel kBurkesKernel{32, 7, 4,
                                      {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
inline constexpr Kernel kSierraKernel{32, 10, 4,
                                      {{1, 0, 5}, {2, 0, 3},
                                       {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                                       {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}};
inline constexpr Kernel kSierra2Kernel{16, 7, 4,
                                       {{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}}};
inline constexpr Kernel kSierraLiteKernel{4, 3, 2, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}};

// One method of turning grey into ink: the one list of them, from which the
// tool's choices, help and documents are made (a test holds the manual page,
// the completion and docs/tool.md to it). kernel: an error-diffusion
// method's; side: an ordered method's tile, 0 when --cell sets it.
struct DitherMethod {
  const char* name;
  Dither dither;
  MethodKind kind;
  const Kernel* kernel;
  unsigned side;
  const char* description;
};

inline constexpr DitherMethod kDitherMethods[] = {
    {"floyd-steinberg", Dither::floyd_steinberg, MethodKind::error_diffusion, &kFloydSteinbergKernel, 0,
     "the error to 4 neighbours, 7 3 5 1 /16 (the default)"},
    {"atkinson", Dither::atkinson, MethodKind::error_diffusion, &kAtkinsonKernel, 0,
     "1/8 of the error to each of 6 neighbours, a quarter dropped: more contrast"},
    {"jarvis", Dither::jarvis, MethodKind::error_diffusion, &kJarvisKernel, 0,
     "Jarvis, Judice and Ninke: 12 neighbours over 3 rows, /48"},
    {"stucki", Dither::stucki, MethodKind::error_diffusion, &kStuckiKernel, 0, "12 neighbours over 3 rows, /42"},
    {"burkes", Dither::burkes, MethodKind::error_diffusion, &kBurkesKernel, 0, "7 neighbours over 2 rows, /32"},
    {"sierra", Dither::sierra, MethodKind::error_diffusion, &kSierraKernel, 0, "10 neighbours over 3 rows, /32"},
    {"sierra-2", Dither::sierra_2, MethodKind::error_diffusion, &kSierra2Kernel, 0,
     "Sierra's two-row kernel: 7 neighbours, /16"},
    {"sierra-lite", Dither::sierra_lite, MethodKind::error_diffusion, &kSierraLiteKernel, 0,
     "3 neighbours, 2 1 1 /4: nearly as cheap as a threshold"},
    {"ordered", Dither::ordered, MethodKind::ordered, nullptr, 8, "Bayer 8x8 thresholds, 64 levels"},
    {"bayer2", Dither::bayer2, MethodKind::ordered, nullptr, 2, "Bayer 2x2 thresholds, 4 levels"},
    {"bayer4", Dither::bayer4, MethodKind::ordered, nullptr, 4, "Bayer 4x4 thresholds, 16 levels"},
    {"bayer16", Dither::bayer16, MethodKind::ordered, nullptr, 16, "Bayer 16x16 thresholds, 256 levels"},
    {"halftone", Dither::halftone, MethodKind::ordered, nullptr, 0,
     "a 45-degree clustered-dot screen: two dots in a --cell N tile, N x N / 2 levels"},
    {"blue-noise", Dither::blue_noise, MethodKind::ordered, nullptr, 64,
     "a 64x64 void-and-cluster mask, 4096 levels, no visible pattern"},
    {"none", Dither::none, MethodKind::threshold, nullptr, 0, "the threshold alone (--threshold)"},
};

// The row of a method, and of a method's name (nullptr for none such).
const DitherMethod& dither_method(Dither dither) noexcept;
const DitherMethod* dither_method_named(const char* name) noexcept;

// Runs f.template operator()<K>() with an error-diffusion method's kernel K
// as a constant, so that a loop is built for each kernel; false, having run
// nothing, for the other methods. Taken from the table, row by row: a new
// kernel is one row there.
template <std::size_t I, class F>
bool with_kernel_of_row(Dither dither, F& f) {
  // By the kind, not by comparing the pointer with null: under the
  // sanitizers, an address is not a constant to compare.
  if constexpr (kDitherMethods[I].kind == MethodKind::error_diffusion) {
    if (dither == kDitherMethods[I].dither) {
      f.template operator()<*kDitherMethods[I].kernel>();
      return true;
    }
  }
  return false;
}

template <class F, std::size_t... I>
bool with_kernel_of_rows(Dither dither, F& f, std::index_sequence<I...>) {
  return (with_kernel_of_row<I>(dither, f) || ...);
}

template <class F>
bool with_kernel(Dither dither, F&& f) {
  return with_kernel_of_rows(dither, f, std::make_index_sequence<std::size(kDitherMethods)>{});
}

// How grey becomes ink. threshold applies to Dither::none: levels below it
// are black (0 makes everything white, 256 black). invert swaps black and
// white before anything else. Error diffusion: serpentine runs every other
// row right to left (the first left to right) with the kernel mirrored;
// strength, 0 to 100, is the percentage of each error handed on (rounded
// down). halftone_cell: the halftone tile's side, even, 4 to 64.
struct Ink {
  unsigned threshold = 128;
  bool invert = false;
  Dither dither = Dither::floyd_steinberg;
  bool serpentine = false;
  unsigned strength = 100;
  unsigned halftone_cell = 6;
};

// The thresholds of an ordered method, a tile side x side: a pixel whose
// level is below its cell's threshold is black. A flat grey g blackens
// round(levels x (255 - g) / 255) cells in each set of levels cells, halves
// rounded up. Levels: side x side, but half that for the halftone, whose
// cells go black two at a time, one in each dot.
struct Thresholds {
  unsigned side = 0;
  unsigned levels = 0;
  std::vector<std::uint8_t> cells;  // row by row
};
Thresholds ordered_thresholds(Dither dither, unsigned halftone_cell);

// The blue-noise mask, made by void-and-cluster on a side x side torus in
// integer arithmetic (ties go to the lowest index, so every platform makes
// the same one): each cell's rank, 0 the first to go black. The tool uses
// the 64 x 64 one that this made, kept as a table (blue_noise_64.inc).
std::vector<std::uint16_t> make_blue_noise(unsigned side);
extern const std::uint16_t kBlueNoise64[64 * 64];

// Rows of grey levels in, rows of black pixels out. Pure black (0) and pure
// white (255) leave no error, so a black-and-white picture comes out under
// every method as it does with the threshold.
class Ditherer {
 public:
  using OnRow = std::function<void(const std::uint8_t* black)>;

  // on_row receives each finished row, in order: width bytes, each 1 (black)
  // or 0 (white). side_by_side: how many rows error diffusion runs at once
  // (left to right), 0 for the most this processor can; rows run one at a
  // time (serpentine, or all at 2) hand their error down with AVX2 at 8,
  // with the baseline's vectors below. All give the same rows, and tests
  // compare them.
  Ditherer(std::uint32_t width, const Ink& ink, OnRow on_row, unsigned side_by_side = 0);

  // Whether this processor can run error diffusion's rows that many at
  // once: 2 anywhere; 4 with SSE2, 8 with AVX2.
  static bool can_run_side_by_side(unsigned rows) noexcept;

  // Takes the next row of width grey levels (0 black to 255 white). Error
  // diffusion left to right holds rows back and finishes them a group at a
  // time: the rows' chains of error run side by side, which a processor
  // does at once.
  void push(const std::uint8_t* levels);
  // After the last row: finishes the rows held back.
  void finish();

 private:
  void one_row(const std::uint8_t* levels, std::uint8_t* black);
  // Any kernel, a row at a time, in either direction: a pixel at a time
  // along the row, then the shares to the rows below many cells at once.
  void diffuse(const std::uint8_t* levels, std::uint8_t* black);
  // The held rows side by side, of which the first count are the picture's.
  void wavefront_group(unsigned count);
  std::uint8_t* held_row(unsigned i) noexcept;

  std::uint32_t width_;
  Ink ink_;
  OnRow on_row_;
  unsigned side_by_side_;
  bool wavefront_ = false;  // error diffusion's rows side by side
  std::uint32_t y_ = 0;
  // Rows side by side: rows' levels waiting for the rest of their group,
  // each with blank margins that the group's reads may run into.
  std::vector<std::uint8_t> held_;
  unsigned holding_ = 0;
  std::vector<std::uint8_t> black_[8];
  // Error carried to this row and the next two, in 1/256ths of a level,
  // with cells of margin each side (side by side: to the group's first two
  // rows).
  std::vector<std::int32_t> error_[3];
  // The kernels a row at a time: each pixel's error as the row hands it
  // down, with blank margins.
  std::vector<std::int32_t> row_errors_;
  // Rows side by side: the levels of a stretch of the group, and which
  // pixels came out black, column by column.
  std::vector<std::int32_t> columns_;
  std::vector<std::uint8_t> column_black_;
  // Ordered methods: the tile, and each of its rows repeated over the width
  // (at most 64 rows of the width).
  Thresholds thresholds_;
  std::vector<std::uint8_t> threshold_rows_;
};

}  // namespace zorvek::drawing
