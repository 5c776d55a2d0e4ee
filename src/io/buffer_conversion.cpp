// SPDX-License-Identifier: MIT
// Memory to memory: a work file, or image bytes, into a bitmap file in the
// caller's buffer, never past its capacity. No I/O.
#include <ZorvekBitmapCommon.h>

#include <memory>
#include <new>

#include "core/writer_driver.hpp"
#include "io/bitmap_output.hpp"
#include "io/conversion.hpp"

namespace zorvek::io {

using core::BitmapWriter;

namespace {

// On the heap: a caller's thread may have a small stack.
struct Scratch {
  Scratch(std::uint16_t first_size, std::uint16_t second_size, BodyForm form, core::BodyInput input,
          std::uint8_t* bitmap, std::size_t capacity) noexcept
      : writer(first_size, second_size, form, core::KernelPaths{}, input), sink(bitmap, capacity) {}
  BitmapWriter writer;
  BufferSink sink;
};

std::int32_t result_of(const BufferSink& sink, std::size_t* size) noexcept {
  *size = sink.size();
  return sink.fits() ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_OUTPUT_TOO_SMALL;
}

}  // namespace

std::int32_t convert_buffer(std::span<const std::uint8_t> work, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size) noexcept {
  const std::unique_ptr<Scratch> scratch(
      new (std::nothrow) Scratch(first_size, second_size, form, core::BodyInput::image_text, bitmap, capacity));
  if (!scratch) return ZORVEK_BITMAP_NO_MEMORY;
  core::feed_writer(scratch->writer, work, scratch->sink);
  core::finish_writer(scratch->writer, scratch->sink);
  return result_of(scratch->sink, size);
}

std::int32_t write_image_buffer(const ImageToWrite& what, std::uint8_t* bitmap, std::size_t capacity,
                                std::size_t* size) noexcept {
  const std::unique_ptr<Scratch> scratch(new (std::nothrow) Scratch(
      what.first_size, what.second_size, what.form, core::BodyInput::image_bytes, bitmap, capacity));
  if (!scratch) return ZORVEK_BITMAP_NO_MEMORY;
  core::write_image(scratch->writer, what.header_line, what.image, scratch->sink);
  return result_of(scratch->sink, size);
}

core::AutoForm auto_form(std::span<const std::uint8_t> image, std::uint16_t first_size, std::uint16_t second_size) {
  // The file of an empty header line, measured without a buffer: its line
  // feed and the marker and sizes come off to leave the body.
  const ImageToWrite packed{{}, first_size, second_size, BodyForm::packed, image};
  std::size_t size = 0;
  if (write_image_buffer(packed, nullptr, 0, &size) == ZORVEK_BITMAP_NO_MEMORY) throw std::bad_alloc();
  return core::choose_auto_form(image, first_size, second_size, size - 1 - core::kMarkerAndSizesLength);
}

}  // namespace zorvek::io
