// SPDX-License-Identifier: MIT
// The reentrant C interface: argument checks and forwards into the file
// layer, with the reader's findings put into the public struct. No state of
// its own; nothing here can throw.
#include <ZorvekBitmapReentrant.h>

#include <optional>

#include "core/bitmap_writer.hpp"
#include "core/writer_driver.hpp"
#include "io/bitmap_reading.hpp"
#include "io/conversion.hpp"
#include "io/pixel_encoding.hpp"
#include "drawing/options.hpp"
#include "io/result_text.hpp"

namespace {

using zorvek::core::BodyForm;

// Paths in UTF-8 where they are valid UTF-8 (on Windows; elsewhere bytes are
// bytes), in the ANSI code page otherwise, as 1.1 took them all.
constexpr zorvek::io::PathRule kPathRule = zorvek::io::PathRule::utf8;

bool in_range(int32_t size) { return size >= 0 && size <= 0xFFFF; }
BodyForm form_of(int32_t packed) { return packed != 0 ? BodyForm::packed : BodyForm::plain; }
std::optional<BodyForm> read_form_of(int32_t form) {
  if (form == ZORVEK_BITMAP_FORM_AUTO) return std::nullopt;
  return form_of(form);
}
bool is_read_form(int32_t form) { return form >= ZORVEK_BITMAP_FORM_AUTO && form <= ZORVEK_BITMAP_FORM_PACKED; }

// What a reader found, in the public struct; left alone when no header was.
int32_t report(int32_t result, const zorvek::io::BitmapInfo& found, int32_t form, zorvek_bitmap_info* info) {
  if (found.has_header) {
    info->header_size = static_cast<size_t>(found.header_size);
    info->first_size = found.first_size;
    info->second_size = found.second_size;
    info->form = found.form ? static_cast<int32_t>(*found.form == BodyForm::packed) : form;
    info->image_size = static_cast<size_t>(found.image_size);
  }
  return result;
}

// The arguments of both image writers; null when one is refused.
std::optional<zorvek::io::ImageToWrite> image_to_write(const void* header, size_t header_size, int32_t first_size,
                                                       int32_t second_size, int32_t packed, const void* image,
                                                       size_t image_size) {
  if ((header == nullptr && header_size > 0) || (image == nullptr && image_size > 0) || !in_range(first_size) ||
      !in_range(second_size))
    return std::nullopt;
  zorvek::io::ImageToWrite what{{static_cast<const uint8_t*>(header), header_size},
                                static_cast<uint16_t>(first_size),
                                static_cast<uint16_t>(second_size),
                                form_of(packed),
                                {static_cast<const uint8_t*>(image), image_size}};
  if (image_size != zorvek::core::pixel_byte_count(what.first_size, what.second_size) ||
      !zorvek::core::is_header_line(what.header_line))
    return std::nullopt;
  return what;
}

// The pixels of a drawing call; false when the layout is not one.
bool pixels_of(const void* pixels, int32_t layout, int32_t width, int32_t height, ptrdiff_t stride,
               zorvek::drawing::Pixels* out) {
  if (layout < 0 || layout >= zorvek::drawing::kLayouts) return false;
  *out = {static_cast<const uint8_t*>(pixels), static_cast<zorvek::drawing::Layout>(layout),
          width < 0 ? 0U : static_cast<uint32_t>(width), height < 0 ? 0U : static_cast<uint32_t>(height), stride};
  return true;
}

// What a drawing call made, in the public struct.
int32_t report_drawn(int32_t result, const zorvek::io::Drawn& found, zorvek_bitmap_drawn* drawn) {
  drawn->first_size = static_cast<int32_t>(found.width);
  drawn->second_size = static_cast<int32_t>(found.height);
  drawn->image_size = static_cast<size_t>(found.image_size);
  drawn->form = found.form;
  const size_t n = found.problem.size() < sizeof drawn->problem - 1 ? found.problem.size() : sizeof drawn->problem - 1;
  for (size_t i = 0; i < n; ++i) drawn->problem[i] = found.problem[i];
  drawn->problem[n] = '\0';
  return result;
}

void clear(zorvek_bitmap_drawn* drawn) { *drawn = zorvek_bitmap_drawn{0, 0, 0, ZORVEK_BITMAP_FORM_AUTO, {}}; }

}  // namespace

extern "C" {

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_file(const char* work_path, const char* bitmap_path,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, int32_t delete_work) {
  if (work_path == nullptr || bitmap_path == nullptr || !in_range(first_size) || !in_range(second_size))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  const zorvek::io::ConversionSettings settings{static_cast<uint16_t>(first_size), static_cast<uint16_t>(second_size),
                                                static_cast<uint8_t>(delete_work != 0 ? 1 : 0)};
  return zorvek::io::convert_work_file(work_path, bitmap_path, settings, form_of(packed),
                                       zorvek::io::BitmapPlacement::replacing, kPathRule);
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

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_read_buffer(const void* bitmap, size_t bitmap_size,
                                                                      int32_t form, void* image,
                                                                      size_t image_capacity, zorvek_bitmap_info* info) {
  if (info == nullptr || (bitmap == nullptr && bitmap_size > 0) || (image == nullptr && image_capacity > 0) ||
      !is_read_form(form))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  zorvek::io::BitmapInfo found;
  const int32_t result = zorvek::io::read_bitmap_buffer({static_cast<const uint8_t*>(bitmap), bitmap_size},
                                                        read_form_of(form), static_cast<uint8_t*>(image),
                                                        image_capacity, &found);
  return report(result, found, form, info);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_read_file(const char* bitmap_path, int32_t form, void* image,
                                                                    size_t image_capacity, zorvek_bitmap_info* info) {
  if (info == nullptr || bitmap_path == nullptr || (image == nullptr && image_capacity > 0) || !is_read_form(form))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  zorvek::io::BitmapInfo found;
  const int32_t result = zorvek::io::read_bitmap_file(bitmap_path, read_form_of(form), static_cast<uint8_t*>(image),
                                                      image_capacity, &found, kPathRule);
  return report(result, found, form, info);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_write_buffer(const void* header, size_t header_size,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, const void* image,
                                                                       size_t image_size, void* bitmap,
                                                                       size_t bitmap_capacity, size_t* bitmap_size) {
  const auto what = image_to_write(header, header_size, first_size, second_size, packed, image, image_size);
  if (!what || (bitmap == nullptr && bitmap_capacity > 0) || bitmap_size == nullptr)
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  return zorvek::io::write_image_buffer(*what, static_cast<uint8_t*>(bitmap), bitmap_capacity, bitmap_size);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_write_file(const char* bitmap_path, const void* header,
                                                                     size_t header_size, int32_t first_size,
                                                                     int32_t second_size, int32_t packed,
                                                                     const void* image, size_t image_size) {
  const auto what = image_to_write(header, header_size, first_size, second_size, packed, image, image_size);
  if (!what || bitmap_path == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  return zorvek::io::write_image_file(bitmap_path, *what, kPathRule);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_draw(const void* pixels, int32_t layout, int32_t width,
                                                               int32_t height, ptrdiff_t stride, const char* options,
                                                               void* image, size_t image_capacity,
                                                               zorvek_bitmap_drawn* drawn) {
  zorvek::drawing::Pixels in;
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  if (!pixels_of(pixels, layout, width, height, stride, &in) || (image == nullptr && image_capacity > 0))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::draw_pixels(in, options, static_cast<uint8_t*>(image), image_capacity, found);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_buffer(
    const void* header, size_t header_size, const void* pixels, int32_t layout, int32_t width, int32_t height,
    ptrdiff_t stride, const char* options, void* bitmap, size_t bitmap_capacity, size_t* bitmap_size,
    zorvek_bitmap_drawn* drawn) {
  zorvek::drawing::Pixels in;
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  if (!pixels_of(pixels, layout, width, height, stride, &in) || (bitmap == nullptr && bitmap_capacity > 0) ||
      bitmap_size == nullptr || (header == nullptr && header_size > 0))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::encode_pixels_buffer({static_cast<const uint8_t*>(header), header_size}, in,
                                                          options, static_cast<uint8_t*>(bitmap), bitmap_capacity,
                                                          bitmap_size, found);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_file(const char* bitmap_path, const void* header,
                                                                      size_t header_size, const void* pixels,
                                                                      int32_t layout, int32_t width, int32_t height,
                                                                      ptrdiff_t stride, const char* options,
                                                                      zorvek_bitmap_drawn* drawn) {
  zorvek::drawing::Pixels in;
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  if (bitmap_path == nullptr || !pixels_of(pixels, layout, width, height, stride, &in) ||
      (header == nullptr && header_size > 0))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::encode_pixels_file(bitmap_path, {static_cast<const uint8_t*>(header), header_size},
                                                        in, options, found, kPathRule);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_drawing_options(void) {
  try {
    return zorvek::drawing::options_table_text().c_str();
  } catch (...) {
    return "";  // no memory for the table's first making
  }
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_version(void) {
  return ZORVEK_BITMAP_VERSION_MAJOR * 10000 + ZORVEK_BITMAP_VERSION_MINOR * 100 + ZORVEK_BITMAP_VERSION_PATCH;
}

ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_result_text(int32_t code) {
  return zorvek::io::result_text(code);
}

}  // extern "C"
