// SPDX-License-Identifier: MIT
// The library's drawing calls on hostile options text and pixels: never a
// crash or a read past the pixels given, a refusal only ever in words, the
// size query the exact size of the file then written, and that file's image
// the image drawn.
//
// Input: a layout byte (mod 9), width and height (1 to 64 each), a stride
// mode (tight, padded or bottom-up), the bound on what is held (256 bytes
// to 64 KiB), the options text's length, the text, then the pixels (as
// many as the input holds, the rest of the rows 0).
#include <ZorvekBitmapReentrant.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/bitmap_reader.hpp"
#include "drawing/pixels.hpp"
#include "fuzz_support.hpp"
#include "io/bitmap_reading.hpp"
#include "io/pixel_encoding.hpp"

using zorvek::fuzz::ExactBlock;

namespace {

// Outputs past this are only asked for their size: the options may ask for
// a page from a pixel.
constexpr std::uint64_t kMaxImage = std::uint64_t{1} << 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const auto layout = static_cast<zorvek::drawing::Layout>(input.take8() % zorvek::drawing::kLayouts);
  const std::uint32_t width = 1 + input.take8() % 64, height = 1 + input.take8() % 64;
  const unsigned rows = input.take8() % 3;
  const unsigned bound = 1 + input.take8();
  const std::size_t text_size = input.take8();
  std::string text;
  for (std::size_t i = 0; i < text_size && !input.empty(); ++i) text += static_cast<char>(input.take8());
  // The caller's bound, as a later word: what a hostile text asks to hold
  // stays small, and the holds meet it from both sides.
  text += "\nmax-memory=" + std::to_string(bound * 256);
  const zorvek::fuzz::Bytes given = input.rest();

  const std::uint64_t row = zorvek::drawing::row_bytes(layout, width);
  const std::uint64_t pitch = rows == 0 ? row : row + 3;
  // Exactly the rows' bytes, so that a read past them is the sanitizer's.
  ExactBlock pixels(static_cast<std::size_t>(pitch * height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels.data()[i] = i < given.size() ? given[i] : 0;
  zorvek::drawing::Pixels in{pixels.data(), layout, width, height, static_cast<std::ptrdiff_t>(pitch)};
  if (rows == 2) {
    in.top = pixels.data() + pitch * (height - 1);
    in.stride = -in.stride;
  }

  zorvek::io::Drawn asked;
  const std::int32_t query = zorvek::io::draw_pixels(in, text.c_str(), nullptr, 0, asked);
  FUZZ_CHECK(query == ZORVEK_BITMAP_OUTPUT_TOO_SMALL || query == ZORVEK_BITMAP_INVALID_ARGUMENT,
             "the size query answered neither a size nor a refusal");
  FUZZ_CHECK((query == ZORVEK_BITMAP_INVALID_ARGUMENT) == !asked.problem.empty(), "a refusal without words");
  if (query != ZORVEK_BITMAP_OUTPUT_TOO_SMALL || asked.image_size > kMaxImage) return 0;

  ExactBlock image(static_cast<std::size_t>(asked.image_size));
  zorvek::io::Drawn drawn;
  FUZZ_CHECK(zorvek::io::draw_pixels(in, text.c_str(), image.data(), image.size(), drawn) == ZORVEK_BITMAP_OK,
             "the image was refused at the size asked for");

  std::size_t file_size = 0;
  zorvek::io::Drawn encoded;
  const std::uint8_t header[] = {'f', 'u', 'z', 'z'};
  const std::int32_t sized =
      zorvek::io::encode_pixels_buffer(header, in, text.c_str(), nullptr, 0, &file_size, encoded);
  if (sized == ZORVEK_BITMAP_INVALID_ARGUMENT) {
    // Only the image held whole for the file may pass the bound.
    FUZZ_CHECK(encoded.problem.find("max-memory") != std::string::npos, "a file refused where its image was not");
    return 0;
  }
  FUZZ_CHECK(sized == ZORVEK_BITMAP_OUTPUT_TOO_SMALL, "the file's size query failed");
  ExactBlock file(file_size);
  std::size_t written = 0;
  FUZZ_CHECK(zorvek::io::encode_pixels_buffer(header, in, text.c_str(), file.data(), file.size(), &written, encoded) ==
                 ZORVEK_BITMAP_OK,
             "the file was refused at the size asked for");
  FUZZ_CHECK(written == file_size, "the size query was not the size written");

  // The file reads back, in the form written, as the image drawn (a packed
  // body keeps whole bytes only).
  ExactBlock back(image.size() > 0 ? image.size() : 1);
  zorvek::io::BitmapInfo info;
  const auto form = encoded.form == 1 ? zorvek::core::BodyForm::packed : zorvek::core::BodyForm::plain;
  FUZZ_CHECK(zorvek::io::read_bitmap_buffer(file.span(), form, back.data(), image.size(), &info) == ZORVEK_BITMAP_OK,
             "the file written does not read back");
  const std::size_t kept = form == zorvek::core::BodyForm::packed ? static_cast<std::size_t>(drawn.width) * drawn.height / 8
                                                                  : image.size();
  FUZZ_CHECK(std::memcmp(back.data(), image.data(), kept) == 0, "the file's image is not the image drawn");
  return 0;
}
