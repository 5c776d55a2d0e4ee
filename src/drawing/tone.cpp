// SPDX-License-Identifier: MIT
// The table is made in floating point, each control on the level the one
// before left, and rounded once at the end: a chain of controls loses no
// more than half a level.
#include "drawing/tone.hpp"
#include "drawing/float_rounding.hpp"
#include "drawing/power.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvek::drawing {

namespace {

constexpr double kMiddle = 127.5;

double clamped(double v) { return std::clamp(v, 0.0, 255.0); }

// low and below to 0, high and above to 255, evenly between.
double stretched(double v, double low, double high) { return clamped((v - low) * 255.0 / (high - low)); }

// sRGB's transfer undone (IEC 61966-2-1): the share of light a stored level stands for.
double linear_light(double v) {
  const double s = v / 255.0;
  return 255.0 * (s <= 0.04045 ? s / 12.92 : power((s + 0.055) / 1.055, 2.4));
}

// Dot gain as the parabola printers' standards draw it: a dot drawn over a
// share a of its cell prints over a + 4g a (1 - a), g the gain at 50%,
// none at 0 and 100%. The coverage to draw for a wanted one is the
// smaller root of that quadratic; past g = 1/4 the curve reaches solid
// before a = 1, and full coverage is kept full.
double pre_compensated(double v, double gain) {
  const double wanted = 1.0 - v / 255.0;
  if (gain <= 0 || wanted <= 0 || wanted >= 1) return v;
  const double b = 1.0 + 4.0 * gain;
  const double drawn = (b - std::sqrt(b * b - 16.0 * gain * wanted)) / (8.0 * gain);
  return clamped(255.0 * (1.0 - drawn));
}

// Through (0, 0), (centre, mid-grey) and (255, 255), straight between.
double centred(double v, double centre) {
  return v < centre ? v * kMiddle / centre : kMiddle + (v - centre) * (255.0 - kMiddle) / (255.0 - centre);
}

}  // namespace

void count_levels(const std::uint8_t* levels, std::uint32_t width, Histogram& histogram) noexcept {
  // Four tables, so that runs of one level do not wait on one counter.
  std::uint32_t parts[4][256] = {};
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    // Eight pixels of one level (blank paper, mostly) count at once.
    std::uint64_t eight;
    std::memcpy(&eight, levels + x, sizeof eight);
    if (eight == levels[x] * 0x0101010101010101ULL) {
      parts[0][levels[x]] += 8;
      continue;
    }
    for (unsigned i = 0; i < 8; ++i) ++parts[i % 4][levels[x + i]];
  }
  for (; x < width; ++x) ++parts[0][levels[x]];
  for (unsigned v = 0; v < 256; ++v) histogram[v] += std::uint64_t{parts[0][v]} + parts[1][v] + parts[2][v] + parts[3][v];
}

Stretch normalize_stretch(const Histogram& histogram) noexcept {
  std::uint64_t total = 0;
  for (const std::uint64_t n : histogram) total += n;
  const std::uint64_t clipped = total / 200;  // 0.5%, rounded down
  Stretch s;
  std::uint64_t below = 0;
  for (s.low = 0; s.low < 255 && below + histogram[s.low] <= clipped; ++s.low) below += histogram[s.low];
  std::uint64_t above = 0;
  for (s.high = 255; s.high > 0 && above + histogram[s.high] <= clipped; --s.high) above += histogram[s.high];
  // A flat picture (or nearly) has nothing to stretch.
  if (s.low >= s.high) return Stretch{};
  return s;
}

ToneTable tone_table(const Tone& tone, const Histogram* histogram) {
  Stretch stretch;
  if (tone.normalize && histogram != nullptr) stretch = normalize_stretch(*histogram);
  ToneTable table{};
  for (unsigned level = 0; level < 256; ++level) {
    double v = level;
    if (tone.normalize) v = stretched(v, stretch.low, stretch.high);
    if (tone.levels) v = stretched(v, tone.levels->black, tone.levels->white);
    v = clamped(v + tone.brightness);
    if (tone.contrast != 0) v = clamped(kMiddle + (v - kMiddle) * (1.0 + tone.contrast / 100.0));
    if (tone.gamma != 1) v = 255.0 * power(v / 255.0, 1.0 / tone.gamma);
    if (tone.linear) v = linear_light(v);
    if (tone.dot_gain != 0) v = pre_compensated(v, tone.dot_gain / 100.0);
    if (tone.centre) v = centred(v, *tone.centre);
    table[level] = static_cast<std::uint8_t>(std::floor(clamped(v) + 0.5));
  }
  return table;
}

bool is_identity(const ToneTable& table) noexcept {
  for (unsigned level = 0; level < 256; ++level)
    if (table[level] != level) return false;
  return true;
}

void apply_tone(const ToneTable& table, const std::uint8_t* levels, std::uint8_t* out, std::uint32_t width) noexcept {
  // Eight levels a load and a store: the lookups are what is left.
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t in = 0, mapped = 0;
    std::memcpy(&in, levels + x, 8);
    for (unsigned i = 0; i < 8; ++i) mapped |= std::uint64_t{table[(in >> (8 * i)) & 0xFF]} << (8 * i);
    std::memcpy(out + x, &mapped, 8);
  }
  for (; x < width; ++x) out[x] = table[levels[x]];
}

std::optional<unsigned> threshold_before(const ToneTable& table, unsigned threshold, bool invert) noexcept {
  const unsigned flip = invert ? 0xFF : 0x00;
  unsigned black = 0;
  bool before[256];
  for (unsigned v = 0; v < 256; ++v) {
    before[v] = (table[v] ^ flip) < threshold;
    black += before[v];
  }
  // The black levels must be the darkest (the lightest, swapped) black ones.
  for (unsigned v = 0; v < 256; ++v)
    if (before[v] != (invert ? v >= 256 - black : v < black)) return std::nullopt;
  return black;
}

Histogram through(const Histogram& histogram, const ToneTable& table) noexcept {
  Histogram out{};
  for (unsigned level = 0; level < 256; ++level) out[table[level]] += histogram[level];
  return out;
}

}  // namespace zorvek::drawing
