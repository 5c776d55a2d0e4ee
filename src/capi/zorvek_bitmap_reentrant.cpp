// SPDX-License-Identifier: MIT
// The reentrant C interface: argument checks and one-line forwards into the
// file layer. No state of its own; nothing here can throw.
#include <ZorvekBitmapReentrant.h>

#include "core/bitmap_writer.hpp"
#include "io/conversion.hpp"

namespace {

using zorvek::core::BodyForm;

bool in_range(int32_t size) { return size >= 0 && size <= 0xFFFF; }
BodyForm form_of(int32_t packed) { return packed != 0 ? BodyForm::packed : BodyForm::plain; }

}  // namespace

extern "C" {

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_file(const char* work_path, const char* bitmap_path,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, int32_t delete_work) {
  if (work_path == nullptr || bitmap_path == nullptr || !in_range(first_size) || !in_range(second_size))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  const zorvek::io::ConversionSettings settings{static_cast<uint16_t>(first_size), static_cast<uint16_t>(second_size),
                                                static_cast<uint8_t>(delete_work != 0 ? 1 : 0)};
  return zorvek::io::convert_work_file(work_path, bitmap_path, settings, form_of(packed));
}

ZORVEK_BITMAP_API size_t ZORVEK_BITMAP_CALL zorvek_bitmap_max_output_size(size_t work_size, int32_t first_size,
                                                                         int32_t second_size, int32_t packed) {
  if (!in_range(first_size) || !in_range(second_size)) return 0;
  const uint64_t bound = zorvek::core::BitmapWriter::max_output_size(
      work_size, static_cast<uint16_t>(first_size), static_cast<uint16_t>(second_size), form_of(packed));
  return bound > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bound);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_buffer(const void* work, size_t work_size,
                                                                         int32_t first_size, int32_t second_size,
                                                                         int32_t packed, void* bitmap,
                                                                         size_t bitmap_capacity, size_t* bitmap_size) {
  if ((work == nullptr && work_size > 0) || (bitmap == nullptr && bitmap_capacity > 0) || bitmap_size == nullptr ||
      !in_range(first_size) || !in_range(second_size))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  return zorvek::io::convert_buffer({static_cast<const uint8_t*>(work), work_size}, static_cast<uint16_t>(first_size),
                                    static_cast<uint16_t>(second_size), form_of(packed),
                                    static_cast<uint8_t*>(bitmap), bitmap_capacity, bitmap_size);
}

}  // extern "C"
