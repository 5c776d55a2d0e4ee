// SPDX-License-Identifier: MIT
// Every picture reader (the PNG glue, netpbm, JPEG, TIFF, WebP, GIF, BMP, HEIF) on
// hostile bytes in memory, read to the end and through the scaling: a
// damaged picture is a PictureError, never a crash, a hang or a read past
// what was given.
//
// Input: a mode byte (bit 0: the source can be read at offsets, as a file
// can; bit 1: black background; bit 2: no orientation; bits 3-7: scale to
// that many pixels wide, 0 none), then the picture file itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "picture_source.hpp"
#include "pictures/pictures.hpp"
#include "drawing/shape.hpp"

using zorvek::fuzz::FuzzSource;
using zorvek::fuzz::kMaxPixels;
using zorvek::pictures::PictureError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const std::uint8_t mode = input.take8();
  // An exact-size copy: a read one byte past the file is the sanitizer's to see.
  const std::size_t skip = std::min<std::size_t>(size, 1);
  const auto copy = std::make_unique<std::uint8_t[]>(size - skip + 1);
  if (size > skip) std::memcpy(copy.get(), data + skip, size - skip);
  FuzzSource source(std::span<const std::uint8_t>(copy.get(), size - skip), (mode & 1) != 0);
  zorvek::pictures::ReadOptions options;
  options.background = (mode & 2) != 0 ? zorvek::pictures::Background::black : zorvek::pictures::Background::white;
  options.orientation = (mode & 4) == 0;
  // The bound that scripts/test-reliability.sh holds libFuzzer's memory
  // limits to: an allocation past it is a reader that escaped the bound.
  options.max_held_bytes = std::uint64_t{64} << 20;
  try {
    auto picture = zorvek::pictures::open_picture(source, "fuzz", options);
    FUZZ_CHECK(picture->width() >= 1 && picture->height() >= 1, "a picture without pixels was opened");
    FUZZ_CHECK(picture->orientation() >= 1 && picture->orientation() <= 8, "an orientation out of range");
    if (std::uint64_t{picture->width()} * picture->height() > kMaxPixels) return 0;
    zorvek::drawing::SizeRequest request;
    if ((mode >> 3) != 0) request.width = mode >> 3;
    const auto plan = zorvek::drawing::plan_picture(picture->width(), picture->height(), picture->orientation(),
                                                     request, options.background, options.max_held_bytes);
    picture->reduce_to(plan.stored_width(), plan.stored_height());
    const auto rows = zorvek::drawing::shape_picture(std::move(picture), plan);
    std::vector<std::uint8_t> levels(plan.width + 1, 0xA5);
    for (std::uint32_t y = 0; y < plan.height; ++y) {
      rows->read_row(levels.data());
      FUZZ_CHECK(levels[plan.width] == 0xA5, "a row written past its width");
    }
  } catch (const PictureError&) {
    // The one way a damaged picture may end.
  } catch (const zorvek::drawing::DrawingError&) {
    // A size a bitmap cannot hold, or a turn past the bound: refused by the engine.
  }
  return 0;
}
