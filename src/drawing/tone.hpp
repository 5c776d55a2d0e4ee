// SPDX-License-Identifier: MIT
// The tone controls between the scaling and the method: each maps a grey
// level to another, whatever its neighbours, so that all of them together
// are one table of 256 levels, made once a picture and looked up a pixel at
// a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zorvek::drawing {

// How many pixels of the picture (after the scaling) have each level.
using Histogram = std::array<std::uint64_t, 256>;
// A level in, the level the method sees out.
using ToneTable = std::array<std::uint8_t, 256>;

// The controls, applied in the order they are declared.
struct Tone {
  // Stretch the levels so that the darkest and the lightest 0.5% of the
  // pixels go to 0 and 255 (from the histogram).
  bool normalize = false;
  // Levels at or below black go to 0, at or above white to 255, the rest
  // evenly between; black < white.
  struct Levels {
    unsigned black = 0, white = 255;
  };
  std::optional<Levels> levels;
  int brightness = 0;  // added to every level, -255 to 255
  int contrast = 0;    // percent, -100 to 100: the slope about mid-grey is 1 + contrast / 100
  double gamma = 1;    // levels raised to the power 1 / gamma: above 1 lightens the mid-tones
  // The sRGB transfer undone: the method draws linear light, so that the
  // printed share of white is the light's (grey 128 comes out 21.6% white).
  bool linear = false;
  // Percent, 0 to 50: pre-compensates dots that print larger than they are
  // drawn; a 50% dot prints at 50 + dot_gain percent (see tone_table).
  unsigned dot_gain = 0;
  // The level a dithering method centres on (--threshold N beside one),
  // 1 to 255: it maps to mid-grey, black and white stay where they are.
  std::optional<unsigned> centre;
};

// The table for tone. histogram: the picture's levels after the scaling,
// needed only when tone.normalize (ignored otherwise, and may be null then).
ToneTable tone_table(const Tone& tone, const Histogram* histogram = nullptr);

// Whether a table leaves every level as it is (so that the pipeline can skip it).
bool is_identity(const ToneTable& table) noexcept;

// A row of width levels through the table, into out.
void apply_tone(const ToneTable& table, const std::uint8_t* levels, std::uint8_t* out, std::uint32_t width) noexcept;

// The threshold alone after a table draws what a threshold of the levels
// before it draws, when the table runs one way (as every control's does):
// the threshold of Ink (levels below it black, after --invert's swap)
// that does without the table; nothing for a table that does not.
std::optional<unsigned> threshold_before(const ToneTable& table, unsigned threshold, bool invert) noexcept;

// The histogram the method sees: each level's count moved to its level
// through the table.
Histogram through(const Histogram& histogram, const ToneTable& table) noexcept;

// Counts a row of levels into a histogram.
void count_levels(const std::uint8_t* levels, std::uint32_t width, Histogram& histogram) noexcept;

// The darkest and lightest levels that --normalize keeps: the levels where
// 0.5% of the pixels are darker (lighter). Exposed for the tests.
struct Stretch {
  unsigned low = 0, high = 255;
};
Stretch normalize_stretch(const Histogram& histogram) noexcept;

}  // namespace zorvek::drawing
