// SPDX-License-Identifier: MIT
// Work file in memory to bitmap file in memory. The writer writes straight
// into the caller's buffer while it has room for a whole step; the last
// steps go through a block of our own, so that not one byte lands past the
// capacity, and a bitmap that does not fit is still measured to the end.
#include <ZorvekBitmapCommon.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/bitmap_writer.hpp"
#include "io/conversion.hpp"

namespace zorvek::io {

using core::BitmapWriter;

namespace {

struct Scratch {
  Scratch(std::uint16_t first_size, std::uint16_t second_size, BodyForm form) noexcept
      : writer(first_size, second_size, form) {}
  BitmapWriter writer;
  std::uint8_t tail[BitmapWriter::kMaxWriteOutput];
};

}  // namespace

std::int32_t convert_buffer(std::span<const std::uint8_t> work, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size) noexcept {
  // On the heap: a caller's thread may have a small stack.
  const std::unique_ptr<Scratch> scratch(new (std::nothrow) Scratch(first_size, second_size, form));
  if (!scratch) return ZORVEK_BITMAP_NO_MEMORY;
  BitmapWriter& writer = scratch->writer;
  std::size_t produced = 0;
  // Where the next step writes: the caller's buffer while a whole step fits.
  const auto destination = [&]() -> std::uint8_t* {
    return capacity - std::min(produced, capacity) >= BitmapWriter::kMaxWriteOutput ? bitmap + produced
                                                                                     : scratch->tail;
  };
  const auto take = [&](std::uint8_t* out, std::size_t n) {
    if (out == scratch->tail && produced < capacity)
      std::memcpy(bitmap + produced, scratch->tail, std::min(n, capacity - produced));
    produced += n;
  };
  while (!work.empty() && writer.wants_input()) {
    std::uint8_t* out = destination();
    const auto step = writer.write(work, out);
    take(out, step.produced);
    work = work.subspan(step.consumed);
  }
  std::uint8_t* out = destination();
  take(out, writer.finish(out));
  *size = produced;
  return produced <= capacity ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_OUTPUT_TOO_SMALL;
}

}  // namespace zorvek::io
