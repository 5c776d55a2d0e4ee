// SPDX-License-Identifier: MIT
// The reentrant C interface: argument checks and forwards into the file
// layer, with the reader's findings put into the public struct. No state of
// its own; nothing here can throw.
#include <ZorvekBitmapReentrant.h>

#include <cstdio>
#include <optional>
#include <string>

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

// The callers narrow these sizes to uint16_t once this has passed, and the check is what keeps
// that lossless: 65535 is accepted, while 65536 would turn into 0 and -1 into 65535.
bool in_range(int32_t size) { return size >= 0 && size <= 0xFFFF; }
// Any number but 0 means packed, negative ones included, so a C caller may pass any truth value.
BodyForm form_of(int32_t packed) { return packed != 0 ? BodyForm::packed : BodyForm::plain; }
// AUTO has to be taken out before form_of, which knows only two answers and would turn it into one
// of them. An empty result leaves the choice of form to the reader.
std::optional<BodyForm> read_form_of(int32_t form) {
  if (form == ZORVEK_BITMAP_FORM_AUTO) return std::nullopt;
  return form_of(form);
}
// Tests a range, so it relies on AUTO being the lowest form constant and PACKED the highest, with
// no gaps between. It has to run before read_form_of, which would take a stray 7 for packed.
bool is_read_form(int32_t form) { return form >= ZORVEK_BITMAP_FORM_AUTO && form <= ZORVEK_BITMAP_FORM_PACKED; }

// What a reader found, in the public struct; left alone when no header was.
int32_t report(int32_t result, const zorvek::io::BitmapInfo& found, int32_t form, zorvek_bitmap_info* info) {
  // The header decides here, not the result: a call that fails after the header was read still
  // fills the struct, and the failure code is returned beside it.
  if (found.has_header) {
    info->header_size = static_cast<size_t>(found.header_size);
    info->first_size = found.first_size;
    info->second_size = found.second_size;
    // A form the reader settled becomes 1 for packed or 0 for plain. Where it settled none, the
    // caller gets back the form it asked for, which may be AUTO.
    info->form = found.form ? static_cast<int32_t>(*found.form == BodyForm::packed) : form;
    info->image_size = static_cast<size_t>(found.image_size);
  }
  return result;
}

// The arguments of both image writers; null when one is refused.
std::optional<zorvek::io::ImageToWrite> image_to_write(const void* header, size_t header_size, int32_t first_size,
                                                       int32_t second_size, int32_t packed, const void* image,
                                                       size_t image_size) {
  // A null pointer is accepted only with a size of 0, as an empty range. The sizes are checked
  // here because the casts below would wrap them silently.
  if ((header == nullptr && header_size > 0) || (image == nullptr && image_size > 0) || !in_range(first_size) ||
      !in_range(second_size))
    return std::nullopt;
  // Built from the caller's own pointers, with no copy of the header or the image made here, so
  // the caller's memory has to stay in place until the write is done.
  zorvek::io::ImageToWrite what{{static_cast<const uint8_t*>(header), header_size},
                                static_cast<uint16_t>(first_size),
                                static_cast<uint16_t>(second_size),
                                form_of(packed),
                                {static_cast<const uint8_t*>(image), image_size}};
  // The image must have exactly the bytes its two sizes call for; one too many is refused just
  // like one too few. This test comes after the struct is made because it uses the narrowed sizes.
  if (image_size != zorvek::core::pixel_byte_count(what.first_size, what.second_size) ||
      !zorvek::core::is_header_line(what.header_line))
    return std::nullopt;
  return what;
}

// The problem's words into the public struct's fixed room, whole, or cut
// where a UTF-8 character starts and ended with "...".
void put_problem(const std::string& words, zorvek_bitmap_drawn* drawn) {
  // One byte of the array is kept back for the terminating NUL, so room is also the index of the
  // last element.
  constexpr size_t room = sizeof drawn->problem - 1;
  size_t n = words.size();
  const char* ellipsis = "";
  if (n > room) {
    // Three bytes are given up for the dots, then the cut moves back while the first dropped byte
    // is a UTF-8 continuation byte. If a two-byte character C3 A9 has its A9 at room - 3, the cut
    // steps back to the C3 and the whole character goes, not half of it.
    n = room - 3;
    while (n > 0 && (static_cast<unsigned char>(words[n]) & 0xC0U) == 0x80U) --n;
    ellipsis = "...";
  }
  for (size_t i = 0; i < n; ++i) drawn->problem[i] = words[i];
  // Goes on from the n the words ended at. A cut text has n at most room - 3, so the dots end by
  // room and the NUL below still fits; an uncut text has no dots and skips this loop.
  for (size_t i = 0; ellipsis[i] != '\0'; ++i) drawn->problem[n++] = ellipsis[i];
  drawn->problem[n] = '\0';
}

// What a drawing call made, in the public struct.
int32_t report_drawn(int32_t result, const zorvek::io::Drawn& found, zorvek_bitmap_drawn* drawn) {
  // Unlike report, this copies every field whatever the result, so after a failed call the struct
  // shows what the drawing layer left in found, its words for the problem included.
  drawn->first_size = static_cast<int32_t>(found.width);
  drawn->second_size = static_cast<int32_t>(found.height);
  drawn->image_size = static_cast<size_t>(found.image_size);
  drawn->form = found.form;
  put_problem(found.problem, drawn);
  return result;
}

// The values go by position and must follow the member order of the public struct. The empty
// braces zero the whole problem array, which makes it an empty string. Since refuse writes only
// the problem, these are the sizes and form a refused call reports.
void clear(zorvek_bitmap_drawn* drawn) { *drawn = zorvek_bitmap_drawn{0, 0, 0, ZORVEK_BITMAP_FORM_AUTO, {}}; }

// An argument refused before anything is drawn, in words.
int32_t refuse(zorvek_bitmap_drawn* drawn, const char* what, long long value = 0) {
  // The parameter what is a printf format with at most one %lld, which is why value is a long
  // long; a format without one ignores the argument. Pass only fixed text here, never a caller's
  // string. The buffer is as large as the public array, so put_problem has nothing left to cut.
  char words[sizeof drawn->problem];
  std::snprintf(words, sizeof words, what, value);
  put_problem(words, drawn);
  return ZORVEK_BITMAP_INVALID_ARGUMENT;
}

// The arguments the drawing calls share, checked: the layout, and a NULL
// output or header that comes with a size. 0 when they are fine.
int32_t refused_arguments(int32_t layout, const void* out, size_t capacity, const char* out_name, const void* header,
                          size_t header_size, zorvek_bitmap_drawn* drawn) {
  // This must pass before pixels_of casts the number to a Layout. The range in the message is
  // written out by hand and has to follow kLayouts when a layout is added.
  if (layout < 0 || layout >= zorvek::drawing::kLayouts)
    return refuse(drawn, "the layout %lld is not one of ZORVEK_BITMAP_PIXELS_*, 0 to 8", layout);
  // Despite its name, out_name is the whole message, with a %lld for the capacity. A NULL output
  // with a capacity of 0 passes.
  if (out == nullptr && capacity > 0) return refuse(drawn, out_name, static_cast<long long>(capacity));
  if (header == nullptr && header_size > 0)
    return refuse(drawn, "the header is NULL with a size of %lld", static_cast<long long>(header_size));
  // Callers use the returned value as a condition, so the code for a refusal must never be 0.
  return 0;
}

// Call this only after refused_arguments has accepted the layout. The pointer, the dimensions and
// the signed stride are passed on as given, for the drawing layer to judge.
zorvek::drawing::Pixels pixels_of(const void* pixels, int32_t layout, int32_t width, int32_t height, ptrdiff_t stride) {
  return {static_cast<const uint8_t*>(pixels), static_cast<zorvek::drawing::Layout>(layout), width, height, stride};
}

}  // namespace

extern "C" {

// Takes its settings as arguments, so calls share nothing through this layer, and refuses sizes
// outside 16 bits instead of truncating them.
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_file(const char* work_path, const char* bitmap_path,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, int32_t delete_work) {
  if (work_path == nullptr || bitmap_path == nullptr || !in_range(first_size) || !in_range(second_size))
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  // The flag is reduced to 0 or 1 before it is narrowed: 256 cast straight to uint8_t would become
  // 0 and the work file would be kept.
  const zorvek::io::ConversionSettings settings{static_cast<uint16_t>(first_size), static_cast<uint16_t>(second_size),
                                                static_cast<uint8_t>(delete_work != 0 ? 1 : 0)};
  return zorvek::io::convert_work_file(work_path, bitmap_path, settings, form_of(packed),
                                       zorvek::io::BitmapPlacement::replacing, kPathRule);
}

// The return value has no room for an error code, so 0 stands for sizes out of range.
ZORVEK_BITMAP_API size_t ZORVEK_BITMAP_CALL zorvek_bitmap_max_output_size(size_t work_size, int32_t first_size,
                                                                         int32_t second_size, int32_t packed) {
  if (!in_range(first_size) || !in_range(second_size)) return 0;
  const uint64_t bound = zorvek::core::BitmapWriter::max_output_size(
      work_size, static_cast<uint16_t>(first_size), static_cast<uint16_t>(second_size), form_of(packed));
  // Where size_t has 32 bits the bound can exceed it. A wrapped value would look like a small
  // buffer that is enough, while SIZE_MAX is one no caller can allocate.
  return bound > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bound);
}

// A NULL bitmap is accepted when its capacity is 0, but bitmap_size is required. A refused call
// returns before anything is written through either pointer.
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
  // The reader fills a local, and report moves it to the caller's struct only if a header was
  // found. Otherwise info keeps what it held before the call, as it does when an argument is
  // refused.
  zorvek::io::BitmapInfo found;
  const int32_t result = zorvek::io::read_bitmap_buffer({static_cast<const uint8_t*>(bitmap), bitmap_size},
                                                        read_form_of(form), static_cast<uint8_t*>(image),
                                                        image_capacity, &found);
  return report(result, found, form, info);
}

// Follows the same steps as zorvek_bitmap_read_buffer, with the path read by kPathRule in place of
// a pointer and size.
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
  // An empty what covers every refusal of the shared checks, so it has to be tested before it is
  // dereferenced below.
  if (!what || (bitmap == nullptr && bitmap_capacity > 0) || bitmap_size == nullptr)
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  return zorvek::io::write_image_buffer(*what, static_cast<uint8_t*>(bitmap), bitmap_capacity, bitmap_size);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_write_file(const char* bitmap_path, const void* header,
                                                                     size_t header_size, int32_t first_size,
                                                                     int32_t second_size, int32_t packed,
                                                                     const void* image, size_t image_size) {
  const auto what = image_to_write(header, header_size, first_size, second_size, packed, image, image_size);
  // No file is touched until the header, sizes and image have all been accepted, so a refused call
  // leaves an existing bitmap as it was.
  if (!what || bitmap_path == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  return zorvek::io::write_image_file(bitmap_path, *what, kPathRule);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_draw(const void* pixels, int32_t layout, int32_t width,
                                                               int32_t height, ptrdiff_t stride, const char* options,
                                                               void* image, size_t image_capacity,
                                                               zorvek_bitmap_drawn* drawn) {
  // This comes first because every later refusal puts its words into drawn. Without a struct, the
  // code alone has to tell the caller.
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  // There is no header in this call, so an empty one of size 0 is passed to satisfy that check. A
  // NULL image with a capacity of 100 returns here with the problem "the image is NULL with a
  // capacity of 100", both sizes 0 and the form AUTO.
  if (const int32_t refused = refused_arguments(layout, image, image_capacity, "the image is NULL with a capacity of %lld",
                                                "", 0, drawn))
    return refused;
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::draw_pixels(pixels_of(pixels, layout, width, height, stride), options,
                                                 static_cast<uint8_t*>(image), image_capacity, found);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_buffer(
    const void* header, size_t header_size, const void* pixels, int32_t layout, int32_t width, int32_t height,
    ptrdiff_t stride, const char* options, void* bitmap, size_t bitmap_capacity, size_t* bitmap_size,
    zorvek_bitmap_drawn* drawn) {
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  if (const int32_t refused = refused_arguments(layout, bitmap, bitmap_capacity,
                                                "the bitmap is NULL with a capacity of %lld", header, header_size, drawn))
    return refused;
  // Tested after the shared arguments, so when several are wrong the caller reads about the
  // layout, the bitmap or the header first.
  if (bitmap_size == nullptr) return refuse(drawn, "bitmap_size is NULL");
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::encode_pixels_buffer(
      {static_cast<const uint8_t*>(header), header_size}, pixels_of(pixels, layout, width, height, stride), options,
      static_cast<uint8_t*>(bitmap), bitmap_capacity, bitmap_size, found);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_file(const char* bitmap_path, const void* header,
                                                                      size_t header_size, const void* pixels,
                                                                      int32_t layout, int32_t width, int32_t height,
                                                                      ptrdiff_t stride, const char* options,
                                                                      zorvek_bitmap_drawn* drawn) {
  if (drawn == nullptr) return ZORVEK_BITMAP_INVALID_ARGUMENT;
  clear(drawn);
  // The output is a file, so a non-null dummy with a capacity of 0 stands in for the buffer and
  // its message can never be used.
  if (const int32_t refused = refused_arguments(layout, "", 0, "", header, header_size, drawn)) return refused;
  if (bitmap_path == nullptr) return refuse(drawn, "bitmap_path is NULL");
  zorvek::io::Drawn found;
  const int32_t result = zorvek::io::encode_pixels_file(bitmap_path, {static_cast<const uint8_t*>(header), header_size},
                                                        pixels_of(pixels, layout, width, height, stride), options,
                                                        found, kPathRule);
  return report_drawn(result, found, drawn);
}

ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_drawing_options(void) {
  // An exception must not cross into a C caller, so a failure becomes an empty string and the
  // result is never NULL.
  try {
    // The pointer leads into the string that options_table_text returns, so that string has to
    // live on after this call; a temporary would leave the caller with a dangling pointer.
    return zorvek::drawing::options_table_text().c_str();
  } catch (...) {
    return "";  // no memory for the table's first making
  }
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_version(void) {
  // Two decimal digits each for minor and patch: 1.2.3 gives 10203. Both must stay below 100 for
  // versions to compare in order, since 1.100.0 would give 20000, the same as 2.0.0.
  return ZORVEK_BITMAP_VERSION_MAJOR * 10000 + ZORVEK_BITMAP_VERSION_MINOR * 100 + ZORVEK_BITMAP_VERSION_PATCH;
}

ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_result_text(int32_t code) {
  // The pointer is handed on without a copy, so the text behind it has to outlive the call.
  return zorvek::io::result_text(code);
}

}  // extern "C"
