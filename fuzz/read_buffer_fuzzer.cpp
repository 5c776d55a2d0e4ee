// SPDX-License-Identifier: MIT
// The library's reading of a bitmap held in memory, on hostile bytes, in
// every form and with capacities around the image's size: never a byte
// past the capacity, and the result and image that the plain model of the
// two forms gives; the size query refuses a body too short for its image
// (and so never one that the model reads).
//
// Input: a mode byte (form: its value mod 3, minus 1; capacity: bits 2-3
// choose the image's size, one less, or more), then the file itself.
#include <ZorvekBitmapCommon.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/bitmap_reader.hpp"
#include "fuzz_support.hpp"
#include "io/bitmap_reading.hpp"
#include "reference/reference_conversion.hpp"

using zorvek::core::BodyForm;
using zorvek::fuzz::Bytes;
using zorvek::fuzz::ExactBlock;

namespace {

// Images larger than this are only asked for their size.
constexpr std::uint64_t kMaxImage = std::uint64_t{1} << 18;
constexpr std::size_t kGuard = 16;

struct Expected {
  std::int32_t result;
  Bytes image;
};

// The model's answer for a file whose header the reader found.
Expected model(const Bytes& file, const zorvek::core::BitmapHeader& h, std::optional<BodyForm> form) {
  const Bytes body(file.begin() + static_cast<std::ptrdiff_t>(h.body_offset), file.end());
  const auto count = static_cast<std::size_t>(zorvek::core::packed_byte_count(h.first_size, h.second_size));
  const auto size = static_cast<std::size_t>(zorvek::core::pixel_byte_count(h.first_size, h.second_size));
  const bool plain_fits = body.size() >= count;
  const auto packed = zorvek::reference::unpack(body, count);
  Bytes plain_image(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), size)));
  plain_image.resize(size, 0);
  Bytes packed_image = packed.value_or(Bytes());
  packed_image.resize(size, 0);
  if (form == BodyForm::plain) return {plain_fits ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_DAMAGED, plain_image};
  if (form == BodyForm::packed) return {packed ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_DAMAGED, packed_image};
  if (plain_fits && packed) {
    if (!std::equal(packed->begin(), packed->end(), body.begin())) return {ZORVEK_BITMAP_AMBIGUOUS, {}};
    return {ZORVEK_BITMAP_OK, plain_image};
  }
  if (plain_fits) return {ZORVEK_BITMAP_OK, plain_image};
  if (packed) return {ZORVEK_BITMAP_OK, packed_image};
  return {ZORVEK_BITMAP_DAMAGED, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const std::uint8_t mode = input.take8();
  const int form_code = mode % 3 - 1;
  const std::optional<BodyForm> form =
      form_code < 0 ? std::nullopt : std::optional<BodyForm>(form_code == 0 ? BodyForm::plain : BodyForm::packed);
  const Bytes bytes = input.rest();
  const ExactBlock file(bytes.data(), bytes.size());

  zorvek::core::SpanSource source(file.span());
  const auto reader = std::make_unique<zorvek::core::BitmapReader>(source);
  const bool has_header = reader->read_header() == zorvek::core::ReadError::none;

  zorvek::io::BitmapInfo info;
  const std::int32_t asked = zorvek::io::read_bitmap_buffer(file.span(), form, nullptr, 0, &info);
  FUZZ_CHECK(info.has_header == has_header, "the library and the reader disagree on the header");
  if (!has_header) {
    FUZZ_CHECK(asked == ZORVEK_BITMAP_NOT_A_BITMAP, "no header, yet not refused as no bitmap");
    return 0;
  }
  const auto& h = reader->header();
  FUZZ_CHECK(info.header_size == h.header_size && info.first_size == h.first_size &&
                 info.second_size == h.second_size && info.image_size == reader->image_size(),
             "info differs from the header");
  // The size query refuses a body too short for the image in the form
  // asked, and nothing else.
  const std::uint64_t body_size = bytes.size() - h.body_offset;
  const std::uint64_t count = zorvek::core::packed_byte_count(h.first_size, h.second_size);
  const bool plain_can = body_size >= count, packed_can = body_size >= zorvek::core::shortest_packed_body(count);
  const bool can = !form ? plain_can || packed_can : *form == BodyForm::plain ? plain_can : packed_can;
  if (!can) FUZZ_CHECK(asked == ZORVEK_BITMAP_DAMAGED, "a body too short for its image was not refused at once");
  if (info.image_size > kMaxImage) return 0;
  const auto image_size = static_cast<std::size_t>(info.image_size);
  const Expected expected = model(bytes, h, form);
  FUZZ_CHECK(asked == (image_size == 0 || !can ? expected.result : ZORVEK_BITMAP_OUTPUT_TOO_SMALL),
             "the size query answers otherwise");

  const std::size_t capacity = (mode >> 2) % 3 == 0   ? image_size
                               : (mode >> 2) % 3 == 1 ? (image_size > 0 ? image_size - 1 : 0)
                                                      : image_size + 5;
  ExactBlock image(capacity + kGuard);
  std::fill_n(image.data(), capacity + kGuard, std::uint8_t{0xA5});
  const std::int32_t result = zorvek::io::read_bitmap_buffer(file.span(), form, image.data(), capacity, &info);
  for (std::size_t i = capacity; i < capacity + kGuard; ++i) FUZZ_CHECK(image.data()[i] == 0xA5, "written past the capacity");
  if (capacity < image_size && can) {
    FUZZ_CHECK(result == ZORVEK_BITMAP_OUTPUT_TOO_SMALL, "a short capacity was not refused");
    return 0;
  }
  FUZZ_CHECK(result == expected.result, "another result than the model's");
  if (result != ZORVEK_BITMAP_OK) return 0;
  FUZZ_CHECK(std::equal(expected.image.begin(), expected.image.end(), image.data()), "another image than the model's");
  FUZZ_CHECK(info.form.has_value() && (!form || *info.form == *form), "info names no form, or another than asked");
  return 0;
}
