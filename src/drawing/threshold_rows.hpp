// SPDX-License-Identifier: MIT
// The local threshold's passes over a row (threshold.cpp), and the same
// loops for AVX2 (x86/threshold_avx2.cpp), for a caller that has made sure
// the processor has it: each takes the row from its start in whole steps
// of eight columns and returns where it stopped, and the caller's loop does
// the rest, as the codec's kernels hand theirs on.
#pragma once

#include <cstdint>

#include "core/kernels.hpp"  // ZORVEK_X86_KERNELS
#include "drawing/threshold.hpp"

namespace zorvek::drawing::threshold_rows {

inline constexpr auto kPaper = static_cast<float>(1.0 - LocalThreshold::kK);
inline constexpr auto kInk = static_cast<float>(LocalThreshold::kK / LocalThreshold::kR);

// What a row's decisions read: the window's prefix sums across (its sums
// of columns ends[x] - starts[x]), 1 / its columns, and the levels.
struct RowWork {
  const std::uint32_t *ends, *starts, *square_ends, *square_starts;
  const float* inverse_columns;
  float inverse_rows;
  const std::uint8_t* levels;
  std::uint8_t flip;
  std::uint8_t* black;
};

// The prefix sums so far: the next column, and the totals before it.
struct Prefix {
  std::uint32_t x, sum, squares;
};

#if ZORVEK_X86_KERNELS
// The column sums with row in counted and row out dropped.
std::uint32_t replace_row_avx2(const std::uint8_t* in, const std::uint8_t* out, std::uint32_t* sums,
                               std::uint32_t* squares, std::uint32_t width);
// prefix[x + 1] = prefix[x] + column[x], for both sums.
Prefix prefix_sums_avx2(const std::uint32_t* sums, const std::uint32_t* squares, std::uint32_t* prefix,
                        std::uint32_t* prefix_squares, std::uint32_t width);
// Each pixel black or white.
std::uint32_t decide_row_avx2(const RowWork& w, std::uint32_t width);
#endif

}  // namespace zorvek::drawing::threshold_rows
