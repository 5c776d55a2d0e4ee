// SPDX-License-Identifier: MIT
// Pixels in a host's memory as the engine's rows: the layouts a host has
// (a toolkit's RGBA, a Windows DIB's BGRX, a bitmap's own bits), each row
// turned to grey by the readers' rule, grey first, then alpha over the
// background. Rows are read where they lie, never copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drawing/rows.hpp"

namespace zorvek::drawing {

// In the order of the C interface's numbers.
enum class Layout { grey, grey_alpha, rgb, rgba, rgbx, bgr, bgra, bgrx, bits };
inline constexpr int kLayouts = 9;

struct Pixels {
  const std::uint8_t* top = nullptr;  // the top row
  Layout layout = Layout::grey;
  // As the host gave them: pixels_problem refuses any outside 1..kMaxSourceDimension.
  std::int64_t width = 0, height = 0;
  // Bytes from a row to the one below it: negative for a bottom-up buffer.
  // For bits alone, 0 means rows unpadded, as in a bitmap file.
  std::ptrdiff_t stride = 0;
};

// Bytes a pixel takes (bits: 0).
unsigned pixel_bytes(Layout layout) noexcept;
// Bytes of a row's pixels: width times pixel_bytes, (width + 7) / 8 for bits.
std::uint64_t row_bytes(Layout layout, std::uint32_t width) noexcept;

// What is wrong with the pixels' description, in words; empty when nothing:
// a side outside 1..kMaxSourceDimension, no pixels, a stride shorter than a
// row, or rows that would end past what an address can reach.
std::string pixels_problem(const Pixels& pixels);

// The rows of pixels (which must have no problem) as grey levels over
// background. The pixels must outlive the source.
std::unique_ptr<RowSource> pixel_rows(const Pixels& pixels, Background background);

}  // namespace zorvek::drawing
