// SPDX-License-Identifier: MIT
// Dithering with integer error in 1/256ths of a level, handed on whole: the
// shares of an error add up to it exactly, so no tone drifts over a page.
#include "drawing/dither.hpp"

#include "core/cpu_path.hpp"
#include "drawing/hand_down.hpp"
#include "drawing/wavefront.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorvek::drawing {

namespace {

constexpr std::int32_t kOne = 256;  // a level, in the units errors are kept in
constexpr std::int32_t kMiddle = 128 * kOne;
constexpr std::size_t kMargin = 2;
// The errors a row hands down, read up to four cells past its ends.
constexpr std::size_t kErrorsMargin = 4;

// Each held row's blank margins: a group reads 16 levels at a time, up to
// 3 x 7 before a row's start and past its end.
constexpr std::size_t kHeldBefore = 32, kHeldAfter = 48;
// The error rows of the groups: margins for the cells they read and write
// beyond the rows' ends.
constexpr std::size_t kGroupMargin = 32;
constexpr unsigned kMostSideBySide = 8;

unsigned widest_side_by_side() noexcept {
  for (unsigned rows = kMostSideBySide; rows > 2; rows /= 2)
    if (Ditherer::can_run_side_by_side(rows)) return rows;
  return 2;
}

}  // namespace

const DitherMethod& dither_method(Dither dither) noexcept {
  for (const DitherMethod& method : kDitherMethods)
    if (method.dither == dither) return method;
  return kDitherMethods[0];
}

const DitherMethod* dither_method_named(const char* name) noexcept {
  for (const DitherMethod& method : kDitherMethods)
    if (std::strcmp(method.name, name) == 0) return &method;
  return nullptr;
}

namespace {

// Bayer's matrix of side n (a power of two), each cell's place in the order
// 0 to n x n - 1: the 2 x 2 order repeated inside each cell of the one of
// half the side.
std::vector<unsigned> bayer(unsigned n) {
  if (n == 1) return {0};
  const std::vector<unsigned> half = bayer(n / 2);
  constexpr unsigned kTwo[2][2] = {{0, 2}, {3, 1}};
  std::vector<unsigned> out(std::size_t{n} * n);
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x)
      out[y * n + x] = 4 * half[(y % (n / 2)) * (n / 2) + x % (n / 2)] + kTwo[y / (n / 2)][x / (n / 2)];
  return out;
}

// The halftone's tile of side n (even): two dots, one centred on the
// corners and one on the middle, 45 degrees apart, which is the screen's
// angle. A cell belongs to the nearer centre (ties: to the corners' dot in
// the left half) and takes its place in that dot by its distance from the
// centre (ties a quadrant at a time); the middle dot is the corners' one
// moved by half the tile, cell for cell, so that both grow alike, a cell
// each a level.
std::vector<unsigned> halftone(unsigned n) {
  // In half-pixel units, so that distances between cell centres are whole.
  const auto square = [](int d) { return d * d; };
  const int period = 2 * static_cast<int>(n);
  std::vector<std::pair<std::pair<int, unsigned>, unsigned>> corner_dot;  // (distance, index), index
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      const int px = 2 * static_cast<int>(x) + 1, py = 2 * static_cast<int>(y) + 1;
      const int to_corner = square(std::min(px, period - px)) + square(std::min(py, period - py));
      const int to_middle = square(px - static_cast<int>(n)) + square(py - static_cast<int>(n));
      // Which quadrant of the dot the cell is in: ties in distance go round
      // them in turn, so that the dot grows evenly rather than row by row.
      const bool right = px < period - px, below = py < period - py;
      const unsigned quadrant = right == below ? (right ? 0 : 1) : (right ? 2 : 3);
      if (to_corner < to_middle || (to_corner == to_middle && x < n / 2))
        corner_dot.push_back({{to_corner, quadrant * n * n + y * n + x}, y * n + x});
    }
  std::sort(corner_dot.begin(), corner_dot.end());
  // Within each distance, one cell of each quadrant in turn.
  for (std::size_t from = 0; from < corner_dot.size();) {
    std::size_t to = from;
    while (to < corner_dot.size() && corner_dot[to].first.first == corner_dot[from].first.first) ++to;
    std::vector<std::pair<std::pair<int, unsigned>, unsigned>> turn(corner_dot.begin() + static_cast<std::ptrdiff_t>(from),
                                                                   corner_dot.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<unsigned> seen(4, 0);
    for (auto& cell : turn) {
      const unsigned quadrant = cell.first.second / (n * n);
      cell.first.second = (seen[quadrant]++ * 4 + quadrant) * n * n + cell.second;
    }
    std::sort(turn.begin(), turn.end());
    std::copy(turn.begin(), turn.end(), corner_dot.begin() + static_cast<std::ptrdiff_t>(from));
    from = to;
  }
  std::vector<unsigned> out(std::size_t{n} * n);
  for (unsigned rank = 0; rank < corner_dot.size(); ++rank) {
    const unsigned i = corner_dot[rank].second, x = i % n, y = i / n;
    out[i] = rank;
    out[((y + n / 2) % n) * n + (x + n / 2) % n] = rank;
  }
  return out;
}

}  // namespace

Thresholds ordered_thresholds(Dither dither, unsigned halftone_cell) {
  Thresholds t;
  // Each cell's place in the order in which cells go black as grey darkens.
  std::vector<unsigned> order;
  switch (dither) {
    case Dither::halftone:
      t.side = std::clamp(halftone_cell & ~1U, 2U, 64U);
      order = halftone(t.side);
      t.levels = t.side * t.side / 2;
      break;
    case Dither::blue_noise:
      t.side = 64;
      order.assign(std::begin(kBlueNoise64), std::end(kBlueNoise64));
      t.levels = 64 * 64;
      break;
    default: {
      t.side = dither_method(dither).side;
      t.levels = t.side * t.side;
      // Bayer's last cell goes black first, as the 8 x 8 pattern always has.
      order = bayer(t.side);
      for (unsigned& place : order) place = t.levels - 1 - place;
      break;
    }
  }
  // Grey g blackens the cells before round(levels (255 - g) / 255) in the
  // order: cell k's threshold is the first level at which fewer than k + 1
  // are black. Never 0 (black stays black) nor above 255 (white stays white).
  const auto black_at = [&](unsigned g) { return (2 * t.levels * (255 - g) + 255) / 510; };
  std::vector<std::uint8_t> by_place(t.levels);
  for (unsigned g = 0, k = t.levels; g < 256; ++g)
    for (; k > black_at(g); --k) by_place[k - 1] = static_cast<std::uint8_t>(g);
  t.cells.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) t.cells[i] = by_place[order[i]];
  return t;
}

bool Ditherer::can_run_side_by_side(unsigned rows) noexcept {
  const core::CpuFeatures sse2 = core::cpu_feature::sse2, avx2 = sse2 | core::cpu_feature::avx2;
  switch (rows) {
    case 2: return true;
#if ZORVEK_X86_KERNELS
    case 4: return (core::cpu_features() & sse2) == sse2;
    case 8: return (core::cpu_features() & avx2) == avx2;
#endif
    default: return false;
  }
}

Ditherer::Ditherer(std::uint32_t width, const Ink& ink, OnRow on_row, unsigned side_by_side)
    : width_(width), ink_(ink), on_row_(std::move(on_row)),
      side_by_side_(side_by_side != 0 ? side_by_side : widest_side_by_side()) {
  if (!can_run_side_by_side(side_by_side_)) side_by_side_ = 2;
  ink_.strength = std::min(ink_.strength, 100U);
  black_[0].resize(width);
  const DitherMethod& method = dither_method(ink.dither);
  // Rows side by side, 4 or 8 (2 runs them one by one).
  wavefront_ = method.kind == MethodKind::error_diffusion && !ink.serpentine && side_by_side_ >= 4;
  if (wavefront_) {
    for (unsigned i = 1; i < side_by_side_; ++i) black_[i].resize(width);
    held_.assign(side_by_side_ * (kHeldBefore + width + kHeldAfter), 0);
    error_[0].assign(kGroupMargin + width + kGroupMargin, 0);
    error_[1].assign(kGroupMargin + width + kGroupMargin, 0);
  } else if (method.kind == MethodKind::error_diffusion) {
    for (auto& row : error_) row.assign(std::size_t{width} + 2 * kMargin, 0);
    row_errors_.assign(std::size_t{width} + 2 * kErrorsMargin, 0);
  } else if (method.kind == MethodKind::ordered) {
    thresholds_ = ordered_thresholds(ink.dither, ink.halftone_cell);
    // Each of the tile's rows laid over the width, so that the comparison
    // runs 16 pixels to a register as the threshold's does.
    const unsigned side = thresholds_.side;
    threshold_rows_.resize(std::size_t{side} * width);
    for (unsigned y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        threshold_rows_[std::size_t{y} * width + x] = thresholds_.cells[std::size_t{y} * side + x % side];
  }
}

std::uint8_t* Ditherer::held_row(unsigned i) noexcept {
  return held_.data() + i * (kHeldBefore + width_ + kHeldAfter) + kHeldBefore;
}

void Ditherer::push(const std::uint8_t* levels) {
  if (!wavefront_) {
    one_row(levels, black_[0].data());
    on_row_(black_[0].data());
    return;
  }
  std::copy(levels, levels + width_, held_row(holding_));
  if (++holding_ < side_by_side_) return;
  wavefront_group(side_by_side_);
}

void Ditherer::finish() {
  if (holding_ == 0) return;
  // The rows that would complete the group are left as they are: no row
  // takes error from those below it, and theirs are never handed on.
  wavefront_group(holding_);
}

void Ditherer::one_row(const std::uint8_t* levels, std::uint8_t* black) {
  const std::uint8_t flip = ink_.invert ? 0xFF : 0x00;
  // In locals: a store through black could change the members, as far as
  // the compiler knows, which would keep it from taking 16 pixels at once.
  const std::uint32_t width = width_;
  switch (ink_.dither) {
    case Dither::none: {
      // Compared as bytes, 16 to a register: the thresholds past a byte's
      // range (0 and 256 and above) paint the row whole.
      if (ink_.threshold == 0 || ink_.threshold > 255) {
        std::fill(black, black + width, ink_.threshold == 0 ? 0 : 1);
        break;
      }
      const auto threshold = static_cast<std::uint8_t>(ink_.threshold);
      for (std::uint32_t x = 0; x < width; ++x) black[x] = static_cast<std::uint8_t>(levels[x] ^ flip) < threshold;
      break;
    }
    default:
      if (!thresholds_.cells.empty()) {
        const std::uint8_t* row = threshold_rows_.data() + std::size_t{y_ % thresholds_.side} * width;
        for (std::uint32_t x = 0; x < width; ++x) black[x] = static_cast<std::uint8_t>(levels[x] ^ flip) < row[x];
        break;
      }
      diffuse(levels, black);
      break;
  }
  ++y_;
}

namespace {

// One row of any kernel, x running forward or back (the kernel mirrored),
// in two passes. Along the scan, a pixel at a time, only what the next
// pixel waits for: its value, black or white, its error, and the shares to
// the two pixels after it on the row. Then the shares to the two rows
// below, many cells at once: each of those cells is a sum over the errors
// of the five pixels above it, and no sum waits on another.
//
// errors: in, each pixel's level in 1/256ths with the error the rows above
// gave it; out, the error it hands on (after --strength), which the second
// pass reads, four blank cells each side included.
//
// The next pixel waits for this one's share to it, which is taken from the
// pixel's value while black or white is decided, white's part taken off by
// a mask after: the chain from pixel to pixel is a multiply (a shift or an
// add or two for the small weights), a mask and an add, not a wait for the
// error first. For a divisor of a power of two up to 256, white's part of
// the share is exact ((value m - 255 m) >> k is (value m) >> k less
// (255 m) >> k, as 255 levels are a multiple of 256 units), so the shift
// need not wait for the decision at all.
template <const Kernel& K, bool kBackward, bool kScaled>
void along_row(std::int32_t* errors, std::int32_t strength, std::uint8_t* black, std::ptrdiff_t w) {
  constexpr int k = wavefront::shift<K>();
  constexpr std::ptrdiff_t kStep = kBackward ? -1 : 1;
  // The factors of the shares to the pixel after this one and the one
  // after that (none: 0).
  constexpr auto along = [](int dx) {
    for (unsigned j = 0; j < K.count; ++j)
      if (K.shares[j].dy == 0 && K.shares[j].dx == dx) return static_cast<int>(j);
    return -1;
  };
  constexpr int j1 = along(1), j2 = along(2);
  static_assert(j1 != K.remainder && j2 != K.remainder, "what the next pixel waits for is a share of its own");
  constexpr auto factor_of = [](int j) {
    std::int32_t m = 0;
    [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
      ((m = static_cast<int>(J) == j ? wavefront::factor<K, J>() : m), ...);
    }(std::make_integer_sequence<unsigned, K.count>{});
    return m;
  };
  constexpr std::int32_t m1 = factor_of(j1), m2 = factor_of(j2);
  constexpr std::int32_t kWhite = 255 * kOne;
  constexpr bool kExact = wavefront::kPowerOfTwo<K> && k <= 8;
  const std::ptrdiff_t first = kBackward ? w - 1 : 0;
  std::int32_t value = errors[first];  // this pixel's, with what the row gave it
  std::int32_t right2 = 0;             // to the pixel after next, from this one
  for (std::ptrdiff_t x = first; x != first + kStep * w; x += kStep) {
    // All ones when white: arithmetic, not a branch (a grey area's outcomes
    // are as good as random, and a mispredicted branch costs more than the
    // whole pixel).
    const std::int32_t white_mask = (kMiddle - 1 - value) >> 31;
    black[x] = static_cast<std::uint8_t>(white_mask + 1);
    std::int32_t e = value - (white_mask & kWhite);
    // Blank past the row's end, where the last pixel's next one would be.
    const std::int32_t pending = errors[x + kStep] + right2;
    if constexpr (kScaled) {
      wavefront::scale<std::int32_t, 1>(e, strength);
      value = pending + ((e * m1) >> k);
    } else if constexpr (kExact) {
      value = (pending + ((value * m1) >> k)) - (white_mask & ((kWhite * m1) >> k));
    } else {
      value = pending + ((value * m1 - (white_mask & (kWhite * m1))) >> k);
    }
    right2 = (e * m2) >> k;
    errors[x] = e;
  }
}

}  // namespace

void Ditherer::diffuse(const std::uint8_t* levels, std::uint8_t* black) {
  const bool scaled = ink_.strength != 100;
  const std::int32_t flip = ink_.invert ? 0xFF : 0x00;
  const auto w = static_cast<std::ptrdiff_t>(width_);
  std::int32_t* const rows[3] = {error_[0].data() + kMargin, error_[1].data() + kMargin, error_[2].data() + kMargin};
  std::int32_t* const errors = row_errors_.data() + kErrorsMargin;
  for (std::ptrdiff_t x = 0; x < w; ++x) errors[x] = (levels[x] ^ flip) * kOne + rows[0][x];
  const bool backward = ink_.serpentine && y_ % 2 == 1;
  const auto strength = static_cast<std::int32_t>(ink_.strength);
  with_kernel(ink_.dither, [&]<const Kernel& K>() {
    if (backward)
      (scaled ? along_row<K, true, true> : along_row<K, true, false>)(errors, strength, black, w);
    else
      (scaled ? along_row<K, false, true> : along_row<K, false, false>)(errors, strength, black, w);
  });
#if ZORVEK_X86_KERNELS
  // 8 is only ever taken where the processor has AVX2 (can_run_side_by_side).
  if (side_by_side_ < 8 || !hand_down::avx2(ink_.dither, backward, errors, rows[1], rows[2], w))
#endif
    hand_down::run_method(ink_.dither, backward, errors, rows[1], rows[2], w);
  // The row just read becomes the one after next, which is stored whole.
  std::rotate(std::begin(error_), std::begin(error_) + 1, std::end(error_));
}

void Ditherer::wavefront_group(unsigned count) {
  const auto w = static_cast<std::ptrdiff_t>(width_);
  columns_.resize(static_cast<std::size_t>(wavefront::kStretch) * side_by_side_);
  column_black_.resize(static_cast<std::size_t>(w + 2 + wavefront::kSkew * static_cast<std::ptrdiff_t>(side_by_side_)));
  wavefront::Group group{{},
                         w,
                         ink_.invert,
                         static_cast<std::int32_t>(ink_.strength),
                         error_[0].data() + kGroupMargin,
                         error_[1].data() + kGroupMargin,
                         columns_.data(),
                         column_black_.data()};
  for (unsigned i = 0; i < side_by_side_; ++i) group.rows[i] = held_row(i);
#if ZORVEK_X86_KERNELS
  // Only ever 4 or 8 where the processor has the lanes (can_run_side_by_side).
  if (side_by_side_ == 8)
    wavefront::run_avx2(ink_.dither, group);
  else
    wavefront::run_sse2(ink_.dither, group);
#endif
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* lanes_black = column_black_.data() + wavefront::kSkew * i;
    std::uint8_t* out = black_[i].data();
    const auto lane = static_cast<std::uint8_t>(1U << i);
    for (std::ptrdiff_t x = 0; x < w; ++x) out[x] = (lanes_black[x] & lane) != 0;
  }
  y_ += count;
  holding_ = 0;
  for (unsigned i = 0; i < count; ++i) on_row_(black_[i].data());
}

}  // namespace zorvek::drawing
