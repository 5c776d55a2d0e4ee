// SPDX-License-Identifier: MIT
// From the picture as stored to the bitmap's rows: scaled to the size
// asked for, turned as the camera recorded, placed on a ground of the
// background's colour. Each step is a RowSource over the one before.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "drawing/choices.hpp"
#include "drawing/rows.hpp"

namespace zorvek::drawing {

// Turns the user asks for, after the one the camera recorded: clockwise,
// then mirrored.
inline constexpr std::array<Choice, 3> kRotations{{
    {"90", "a quarter turn clockwise"},
    {"180", "a half turn"},
    {"270", "a quarter turn anticlockwise"},
}};
enum class Flip { none, horizontal, vertical };
inline constexpr std::array<Choice, 2> kFlips{{
    {"horizontal", "left and right swapped, as in a mirror"},
    {"vertical", "top and bottom swapped"},
}};

// The size asked for: a width, a height, both (the picture fits inside,
// proportions kept), or neither (the picture's own size), of the picture
// as shown: turned as the camera recorded, then by quarter_turns and flip.
// pad: with both, the output is exactly width x height, the picture
// centred on the ground.
// The device's dots are dot_width wide for dot_height high: the proportions
// kept are those of the printed picture, so across it is scaled by
// dot_height / dot_width relative to down; given neither size, the height
// stays the picture's own.
struct SizeRequest {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool pad = false;
  std::uint32_t dot_width = 1, dot_height = 1;
  unsigned quarter_turns = 0;  // clockwise, 0 to 3
  Flip flip = Flip::none;
};

// The orientation, as EXIF numbers it, of a picture recorded with
// orientation and then turned and flipped as asked.
unsigned turned_orientation(unsigned orientation, unsigned quarter_turns, Flip flip) noexcept;

struct Plan {
  std::uint32_t width = 0, height = 0;               // the output
  std::uint32_t picture_width = 0, picture_height = 0;  // the picture within it, as shown
  unsigned orientation = 1;
  Background background = Background::white;
  // The size the stored picture is scaled to: the shown one, turned back.
  std::uint32_t stored_width() const noexcept { return orientation >= 5 ? picture_height : picture_width; }
  std::uint32_t stored_height() const noexcept { return orientation >= 5 ? picture_width : picture_height; }
};

// The plan for a stored picture of width x height with the orientation
// the camera recorded and the turn asked for; throws DrawingError when the
// output would be outside 1..65535 on a side, or when a turn would hold
// more than max_held_bytes (0: no limit).
Plan plan_picture(std::uint32_t width, std::uint32_t height, unsigned orientation, const SizeRequest& request,
                  Background background, std::uint64_t max_held_bytes = 0);

// The rows of the plan's output from the stored picture's rows. Scaling
// down averages the area each output pixel covers (partial pixels weighted);
// up, it is bilinear; either keeps a few rows. Turning other than a mirror
// holds the scaled picture, one byte a pixel.
std::unique_ptr<RowSource> shape_picture(std::unique_ptr<RowSource> stored, const Plan& plan);

// One axis of the scaling: for each output pixel, the first source pixel
// and the weights of the ones it takes from there. Exposed for the tests.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;  // into weights
  std::vector<float> weights;
  std::uint32_t widest = 0;
};
Taps scaling_taps(std::uint32_t from, std::uint32_t to);

}  // namespace zorvek::drawing
