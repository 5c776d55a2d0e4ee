// SPDX-License-Identifier: MIT
// A host's pixels become the levels the picture readers make of the same
// pixels, by the same two rules (grey_level, over), whatever the layout and
// whichever path (eight or four pixels at once, or one) takes them: every
// colour and every level under every alpha over both grounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drawing/pixels.hpp"

namespace {

using zorvek::drawing::Background;
using zorvek::drawing::Layout;

std::vector<std::uint8_t> levels_of(const std::vector<std::uint8_t>& bytes, Layout layout, std::uint32_t width,
                                    std::uint32_t height, Background background) {
  const auto row = static_cast<std::ptrdiff_t>(zorvek::drawing::row_bytes(layout, width));
  auto rows = zorvek::drawing::pixel_rows({bytes.data(), layout, width, height, row}, background);
  std::vector<std::uint8_t> out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) rows->read_row(out.data() + std::size_t{y} * width);
  return out;
}

// Every colour (2^24, a row each red), in each order of bytes with or
// without an ignored fourth byte.
TEST(Pixels, EveryColourIsTheReadersGrey) {
  const struct {
    Layout layout;
    unsigned size, r, g, b;
  } layouts[] = {{Layout::rgb, 3, 0, 1, 2}, {Layout::bgr, 3, 2, 1, 0}, {Layout::rgbx, 4, 0, 1, 2},
                 {Layout::bgrx, 4, 2, 1, 0}, {Layout::rgba, 4, 0, 1, 2}, {Layout::bgra, 4, 2, 1, 0}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.size * 10 + l.r);
    std::vector<std::uint8_t> bytes((std::size_t{1} << 24) * l.size);
    for (std::uint32_t c = 0; c < (1U << 24); ++c) {
      std::uint8_t* p = bytes.data() + std::size_t{c} * l.size;
      p[l.r] = static_cast<std::uint8_t>(c >> 16);
      p[l.g] = static_cast<std::uint8_t>(c >> 8);
      p[l.b] = static_cast<std::uint8_t>(c);
      if (l.size == 4) p[3] = 255;  // opaque, or ignored
    }
    const auto levels = levels_of(bytes, l.layout, 65536, 256, Background::white);
    std::size_t wrong = 0;
    for (std::uint32_t c = 0; c < (1U << 24); ++c)
      wrong += levels[c] != zorvek::drawing::grey_level(static_cast<std::uint8_t>(c >> 16),
                                                        static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c));
    EXPECT_EQ(wrong, 0u);
  }
}

// Every level under every alpha, over white and over black; 257 pixels a
// row, so that rows end off the paths' steps.
TEST(Pixels, EveryAlphaIsTheReadersOver) {
  for (const Background background : {Background::white, Background::black}) {
    const std::uint8_t ground = zorvek::drawing::ground_level(background);
    std::vector<std::uint8_t> rgba, grey_alpha;
    std::vector<std::uint8_t> expected;
    for (unsigned level = 0; level < 256; ++level)
      for (unsigned alpha = 0; alpha < 257; ++alpha) {
        const auto l = static_cast<std::uint8_t>(level), a = static_cast<std::uint8_t>(alpha % 256);
        rgba.insert(rgba.end(), {l, l, l, a});
        grey_alpha.insert(grey_alpha.end(), {l, a});
        expected.push_back(zorvek::drawing::over(l, a, ground));
      }
    EXPECT_EQ(levels_of(rgba, Layout::rgba, 257, 256, background), expected);
    EXPECT_EQ(levels_of(grey_alpha, Layout::grey_alpha, 257, 256, background), expected);
  }
}

}  // namespace
