// SPDX-License-Identifier: MIT
// One loop a layout, built from the same two rules (grey_level, over), so
// that a pixel comes out as the picture readers make the same pixel.
#include "drawing/pixels.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvek::drawing {

namespace {

// The eight levels a byte of bits draws: 1 black (0), 0 white (255).
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitLevels = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) table[b][i] = (b >> (7 - i) & 1U) != 0 ? 0 : 255;
  return table;
}();

#if defined(__SSE2__)
// grey_level of four pixels of four bytes at once, the same integers: each
// byte widened to 16 bits, and pmaddwd multiplies it by its channel's
// weight and adds the pairs (red and green, blue and the fourth byte's 0).
// Returns the pixels done, a multiple of four.
template <unsigned R, unsigned G, unsigned B>
std::uint32_t grey_of_quads(const std::uint8_t* in, std::uint32_t width, std::uint8_t* out) noexcept {
  std::int16_t w[4] = {0, 0, 0, 0};
  w[R] = 6968;
  w[G] = 23434;
  w[B] = 2366;
  const __m128i weights = _mm_setr_epi16(w[0], w[1], w[2], w[3], w[0], w[1], w[2], w[3]);
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(16384);
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i quad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{4} * x));
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(quad, zero), weights);   // pixels 0 and 1, two parts each
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(quad, zero), weights);  // pixels 2 and 3
    low = _mm_shuffle_epi32(_mm_add_epi32(low, _mm_srli_epi64(low, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    high = _mm_shuffle_epi32(_mm_add_epi32(high, _mm_srli_epi64(high, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i sums = _mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi64(low, high), half), 15);
    const __m128i words = _mm_packs_epi32(sums, sums);
    const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(out + x, &bytes, 4);
  }
  return x;
}

// over() of eight levels at once, with the alpha of four-byte pixels: in
// 16 bits, level * alpha + ground * (255 - alpha) + 127 is at most 65152,
// and (t + 1 + (t >> 8)) >> 8 is t / 255 for every t up to there.
std::uint32_t over_of_quads(const std::uint8_t* in, std::uint32_t width, std::uint8_t ground,
                            std::uint8_t* levels) noexcept {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), one = _mm_set1_epi16(1),
                rounding = _mm_set1_epi16(127), ground_16 = _mm_set1_epi16(ground);
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{4} * x));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{4} * x + 16));
    // The fourth byte of each pixel, down to its lane's low byte.
    const __m128i alpha = _mm_packs_epi32(_mm_srli_epi32(first, 24), _mm_srli_epi32(second, 24));
    const __m128i level = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + x)), zero);
    const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(level, alpha),
                                                  _mm_mullo_epi16(ground_16, _mm_sub_epi16(full, alpha))),
                                    rounding);
    const __m128i quotient = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + x), _mm_packus_epi16(quotient, quotient));
  }
  return x;
}
#endif

template <unsigned Size, unsigned R, unsigned G, unsigned B, bool Alpha>
void colour_row(const std::uint8_t* in, std::uint32_t width, std::uint8_t ground, std::uint8_t* out) noexcept {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  if constexpr (Size == 4) x = grey_of_quads<R, G, B>(in, width, out);
#endif
  for (; x < width; ++x) {
    const std::uint8_t* pixel = in + std::size_t{Size} * x;
    out[x] = grey_level(pixel[R], pixel[G], pixel[B]);
  }
  if constexpr (Alpha) {
    x = 0;
#if defined(__SSE2__)
    if constexpr (Size == 4) x = over_of_quads(in, width, ground, out);
#endif
    for (; x < width; ++x) out[x] = over(out[x], in[std::size_t{Size} * x + 3], ground);
  }
}

class PixelRows final : public RowSource {
 public:
  PixelRows(const Pixels& pixels, Background background) : pixels_(pixels), ground_(ground_level(background)) {
    width_ = static_cast<std::uint32_t>(pixels.width);
    height_ = static_cast<std::uint32_t>(pixels.height);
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
      out[x] = (static_cast<unsigned>(base[bit / 8]) >> (7U - static_cast<unsigned>(bit % 8)) & 1U) != 0 ? 0 : 255;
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
  const std::uint64_t row = row_bytes(pixels.layout, static_cast<std::uint32_t>(pixels.width));
  // The stride's size, negated in unsigned arithmetic: the most negative
  // stride has no positive one.
  const std::uint64_t stride = pixels.stride < 0 ? 0 - static_cast<std::uint64_t>(pixels.stride)
                                                 : static_cast<std::uint64_t>(pixels.stride);
  if (pixels.stride == 0 && pixels.layout != Layout::bits)
    return "the stride is 0: give the bytes from a row to the next (0 means unpadded for bits alone)";
  if (pixels.stride != 0 && stride < row)
    return "the stride " + std::to_string(pixels.stride) + " is shorter than a row (" + std::to_string(row) +
           " bytes)";
  // The last row's end from the top row, in reach of an address.
  constexpr auto kReach = static_cast<std::uint64_t>(PTRDIFF_MAX);
  const auto rows_after = static_cast<std::uint64_t>(pixels.height - 1);
  if (stride != 0 && rows_after > (kReach - row) / stride)
    return "the stride " + std::to_string(pixels.stride) + " over " + std::to_string(pixels.height) +
           " rows reaches past any buffer";
  return {};
}

std::unique_ptr<RowSource> pixel_rows(const Pixels& pixels, Background background) {
  return std::make_unique<PixelRows>(pixels, background);
}

}  // namespace zorvek::drawing
