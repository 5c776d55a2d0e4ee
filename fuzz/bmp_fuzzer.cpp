// SPDX-License-Identifier: MIT
// The BMP reader, the tool's own, on hostile bytes in memory: every header,
// depth, compression and row order, read to the last row both in place and
// from a stream (where rows stored bottom first are held). A damaged file is
// a PictureError, never a crash, a hang, a read past what was given or a
// row written past its width.
//
// Input: a mode byte (bit 0: the source can be read at offsets, as a file
// can; bit 1: black background), then the file, whose first two bytes are
// made "BM" so that every input reaches the BMP reader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.hpp"
#include "picture_source.hpp"
#include "pictures/pictures.hpp"

using zorvek::fuzz::FuzzSource;
using zorvek::fuzz::kMaxPixels;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const std::uint8_t mode = input.take8();
  // An exact-size copy: a read one byte past the file is the sanitizer's to see.
  const std::size_t length = size > 3 ? size - 1 : 2;
  const auto copy = std::make_unique<std::uint8_t[]>(length);  // zeroed
  if (size > 3) std::memcpy(copy.get(), data + 1, length);
  copy[0] = 'B';
  copy[1] = 'M';
  FuzzSource source(std::span<const std::uint8_t>(copy.get(), length), (mode & 1) != 0);
  zorvek::pictures::ReadOptions options;
  options.background = (mode & 2) != 0 ? zorvek::pictures::Background::black : zorvek::pictures::Background::white;
  options.max_held_bytes = std::uint64_t{64} << 20;
  try {
    const auto picture = zorvek::pictures::open_picture(source, "fuzz", options);
    FUZZ_CHECK(picture->width() >= 1 && picture->height() >= 1, "a picture without pixels was opened");
    if (std::uint64_t{picture->width()} * picture->height() > kMaxPixels) return 0;
    std::vector<std::uint8_t> levels(std::size_t{picture->width()} + 1, 0xA5);
    for (std::uint32_t y = 0; y < picture->height(); ++y) {
      picture->read_row(levels.data());
      FUZZ_CHECK(levels[picture->width()] == 0xA5, "a row written past its width");
    }
  } catch (const zorvek::pictures::PictureError&) {
    // The one way a damaged picture may end.
  }
  return 0;
}
