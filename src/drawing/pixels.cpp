// SPDX-License-Identifier: MIT
// One loop a layout, built from the same two rules (grey_level, over), so
// that a pixel comes out as the picture readers make the same pixel.
#include "drawing/pixels.hpp"

#include <array>
#include <cstring>

namespace zorvek::drawing {

namespace {

// The eight levels a byte of bits draws: 1 black (0), 0 white (255).
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitLevels = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) table[b][i] = (b >> (7 - i) & 1U) != 0 ? 0 : 255;
  return table;
}();

template <unsigned Size, unsigned R, unsigned G, unsigned B, bool Alpha>
void colour_row(const std::uint8_t* in, std::uint32_t width, std::uint8_t ground, std::uint8_t* out) noexcept {
  for (std::uint32_t x = 0; x < width; ++x, in += Size) {
    const std::uint8_t grey = grey_level(in[R], in[G], in[B]);
    out[x] = Alpha ? over(grey, in[3], ground) : grey;
  }
}

class PixelRows final : public RowSource {
 public:
  PixelRows(const Pixels& pixels, Background background) : pixels_(pixels), ground_(ground_level(background)) {
    width_ = pixels.width;
    height_ = pixels.height;
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint8_t* row = next_row(levels);
    if (row != levels) std::memcpy(levels, row, width_);
  }

  const std::uint8_t* next_row(std::uint8_t* scratch) override {
    const std::uint64_t y = y_++;
    if (pixels_.layout == Layout::bits && pixels_.stride == 0) {
      // Unpadded, as in a bitmap file: row y starts at bit y * width.
      bits(pixels_.top, y * width_, scratch);
      return scratch;
    }
    const std::uint8_t* in = pixels_.top + static_cast<std::ptrdiff_t>(y) * pixels_.stride;
    const std::uint32_t w = width_;
    switch (pixels_.layout) {
      case Layout::grey: return in;  // already levels: read where they lie
      case Layout::grey_alpha:
        for (std::uint32_t x = 0; x < w; ++x) scratch[x] = over(in[2 * x], in[2 * x + 1], ground_);
        break;
      case Layout::rgb: colour_row<3, 0, 1, 2, false>(in, w, ground_, scratch); break;
      case Layout::rgba: colour_row<4, 0, 1, 2, true>(in, w, ground_, scratch); break;
      case Layout::rgbx: colour_row<4, 0, 1, 2, false>(in, w, ground_, scratch); break;
      case Layout::bgr: colour_row<3, 2, 1, 0, false>(in, w, ground_, scratch); break;
      case Layout::bgra: colour_row<4, 2, 1, 0, true>(in, w, ground_, scratch); break;
      case Layout::bgrx: colour_row<4, 2, 1, 0, false>(in, w, ground_, scratch); break;
      case Layout::bits: bits(in, 0, scratch); break;
    }
    return scratch;
  }

 private:
  // A row of bits from bit first of base: 1 black.
  void bits(const std::uint8_t* base, std::uint64_t first, std::uint8_t* out) const noexcept {
    // Eight pixels a byte of the source, from the table of what each byte
    // draws; a row that starts inside a byte takes its bytes across two.
    const std::uint8_t* in = base + first / 8;
    const unsigned shift = static_cast<unsigned>(first % 8);
    std::uint32_t x = 0;
    for (; x + 8 <= width_; x += 8, ++in) {
      const unsigned byte = shift == 0 ? in[0] : (static_cast<unsigned>(in[0]) << shift | static_cast<unsigned>(in[1]) >> (8 - shift)) & 0xFFU;
      std::memcpy(out + x, kBitLevels[byte].data(), 8);
    }
    for (std::uint64_t bit = first + x; x < width_; ++x, ++bit)
      out[x] = (base[bit / 8] >> (7 - bit % 8) & 1U) != 0 ? 0 : 255;
  }

  Pixels pixels_;
  std::uint8_t ground_;
  std::uint64_t y_ = 0;
};

}  // namespace

unsigned pixel_bytes(Layout layout) noexcept {
  switch (layout) {
    case Layout::grey: return 1;
    case Layout::grey_alpha: return 2;
    case Layout::rgb:
    case Layout::bgr: return 3;
    case Layout::rgba:
    case Layout::rgbx:
    case Layout::bgra:
    case Layout::bgrx: return 4;
    case Layout::bits: return 0;
  }
  return 1;
}

std::uint64_t row_bytes(Layout layout, std::uint32_t width) noexcept {
  return layout == Layout::bits ? (std::uint64_t{width} + 7) / 8 : std::uint64_t{width} * pixel_bytes(layout);
}

std::string pixels_problem(const Pixels& pixels) {
  const std::string most = std::to_string(kMaxSourceDimension);
  if (pixels.width < 1 || pixels.width > kMaxSourceDimension)
    return "the width " + std::to_string(pixels.width) + " is not within 1 to " + most;
  if (pixels.height < 1 || pixels.height > kMaxSourceDimension)
    return "the height " + std::to_string(pixels.height) + " is not within 1 to " + most;
  if (pixels.top == nullptr) return "the pixels are NULL";
  const std::uint64_t row = row_bytes(pixels.layout, pixels.width);
  const std::uint64_t stride = pixels.stride < 0 ? static_cast<std::uint64_t>(-pixels.stride)
                                                 : static_cast<std::uint64_t>(pixels.stride);
  if (pixels.stride == 0 && pixels.layout != Layout::bits)
    return "the stride is 0: give the bytes from a row to the next (0 means unpadded for bits alone)";
  if (pixels.stride != 0 && stride < row)
    return "the stride " + std::to_string(pixels.stride) + " is shorter than a row (" + std::to_string(row) +
           " bytes)";
  return {};
}

std::unique_ptr<RowSource> pixel_rows(const Pixels& pixels, Background background) {
  return std::make_unique<PixelRows>(pixels, background);
}

}  // namespace zorvek::drawing
