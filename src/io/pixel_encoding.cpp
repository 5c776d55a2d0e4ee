// SPDX-License-Identifier: MIT
// A file's image is drawn whole into memory (within max-memory) before a
// byte is written: the automatic form is decided by the whole image, and a
// buffer's exact size must be known before the caller's buffer is touched.
// The image alone goes straight into the caller's buffer.
#include "io/pixel_encoding.hpp"

#include <ZorvekBitmapCommon.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/bitmap_format.hpp"
#include "core/writer_driver.hpp"
#include "drawing/drawing_error.hpp"
#include "drawing/options.hpp"
#include "drawing/pipeline.hpp"

namespace zorvek::io {

namespace {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // the image, with room for the tie byte
  std::uint64_t size = 0;           // image bytes, the tie byte not counted
  drawing::Form form = drawing::Form::automatic;
};

// The pipeline over the pixels. Throws DrawingError for the options or
// pixels, std::bad_alloc.
struct Drawing {
  Drawing(const drawing::Pixels& pixels, const char* options_text)
      : options(resolved(pixels, options_text)),
        pipeline(options, [&](bool) { return drawing::pixel_rows(pixels, options.background); },
                 drawing::Pipeline::Counting::when_run) {}

  static drawing::DrawingOptions resolved(const drawing::Pixels& pixels, const char* options_text) {
    const std::string problem = drawing::pixels_problem(pixels);
    if (!problem.empty()) throw drawing::DrawingError(drawing::DrawingError::Kind::option, problem);
    drawing::OptionWords words;
    if (options_text != nullptr) words.add_text(options_text);
    return drawing::resolve(words);
  }

  drawing::DrawingOptions options;
  drawing::Pipeline pipeline;
};

// The image drawn whole, for the writing calls. Throws as Drawing.
Image drawn_image(const drawing::Pixels& pixels, const char* options_text) {
  Drawing drawing(pixels, options_text);
  Image image;
  image.width = drawing.pipeline.width();
  image.height = drawing.pipeline.height();
  image.size = drawing.pipeline.image_size();
  image.form = drawing.options.form;
  const std::uint64_t beside = drawing.pipeline.held_bytes();
  drawing::check_held(image.size + beside, drawing.options.max_memory,
                      beside == 0 ? "the image, whole" : "the image, whole, and what its drawing holds");
  image.bytes.reserve(static_cast<std::size_t>(image.size) + 1);
  drawing.pipeline.run(
      [&](std::span<const std::uint8_t> bytes) { image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end()); });
  return image;
}

void fill(Drawn& drawn, const Image& image, int form) {
  drawn.width = image.width;
  drawn.height = image.height;
  drawn.image_size = image.size;
  drawn.form = form;
}

// Runs a drawing call: its refusals and failures as result codes.
template <class Call>
std::int32_t guarded(Drawn& drawn, Call&& call) noexcept {
  try {
    return call();
  } catch (const drawing::DrawingError& error) {
    try {
      drawn.problem = error.words(drawing::kTextSpelling);
    } catch (...) {
    }
    return ZORVEK_BITMAP_INVALID_ARGUMENT;
  } catch (const std::bad_alloc&) {
    return ZORVEK_BITMAP_NO_MEMORY;
  } catch (...) {
    return ZORVEK_BITMAP_NO_MEMORY;
  }
}

// The image with the form decided: what a writing call writes.
ImageToWrite to_write(std::span<const std::uint8_t> header, Image& image, int& form) {
  ImageToWrite what{header, static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height),
                    BodyForm::plain, {image.bytes.data(), static_cast<std::size_t>(image.size)}};
  if (image.form == drawing::Form::automatic) {
    const core::AutoForm chosen = auto_form(what.image, what.first_size, what.second_size);
    what.form = chosen.form;
    if (chosen.tie_byte) {
      image.bytes.push_back(0x00);
      what.image = {image.bytes.data(), image.bytes.size()};
    }
  } else {
    what.form = image.form == drawing::Form::packed ? BodyForm::packed : BodyForm::plain;
  }
  form = what.form == BodyForm::packed ? 1 : 0;
  return what;
}

}  // namespace

std::int32_t draw_pixels(const drawing::Pixels& pixels, const char* options, std::uint8_t* image,
                         std::size_t capacity, Drawn& drawn) noexcept {
  return guarded(drawn, [&] {
    // The size is known from the plan: a size query draws nothing, and the
    // rows go straight into the caller's image.
    Drawing drawing(pixels, options);
    drawn.width = drawing.pipeline.width();
    drawn.height = drawing.pipeline.height();
    drawn.image_size = drawing.pipeline.image_size();
    drawn.form = -1;
    if (image == nullptr || capacity < drawn.image_size) return ZORVEK_BITMAP_OUTPUT_TOO_SMALL;
    std::uint8_t* at = image;
    drawing.pipeline.run([&](std::span<const std::uint8_t> bytes) {
      std::memcpy(at, bytes.data(), bytes.size());
      at += bytes.size();
    });
    return ZORVEK_BITMAP_OK;
  });
}

namespace {

// The writing calls: the pixels drawn whole and the form decided, then
// write(what) puts the file where it goes.
template <class Write>
std::int32_t encode_pixels(std::span<const std::uint8_t> header, const drawing::Pixels& pixels, const char* options,
                           Drawn& drawn, Write&& write) noexcept {
  return guarded(drawn, [&] {
    if (!core::is_header_line(header))
      throw drawing::DrawingError(drawing::DrawingError::Kind::option, "the header holds a line feed before its end");
    Image image = drawn_image(pixels, options);
    int form = 0;
    const ImageToWrite what = to_write(header, image, form);
    fill(drawn, image, form);
    return write(what);
  });
}

}  // namespace

std::int32_t encode_pixels_buffer(std::span<const std::uint8_t> header, const drawing::Pixels& pixels,
                                  const char* options, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size,
                                  Drawn& drawn) noexcept {
  return encode_pixels(header, pixels, options, drawn,
                       [&](const ImageToWrite& what) { return write_image_buffer(what, bitmap, capacity, size); });
}

std::int32_t encode_pixels_file(const char* bitmap_path, std::span<const std::uint8_t> header,
                                const drawing::Pixels& pixels, const char* options, Drawn& drawn,
                                PathRule rule) noexcept {
  return encode_pixels(header, pixels, options, drawn,
                       [&](const ImageToWrite& what) { return write_image_file(bitmap_path, what, rule); });
}

}  // namespace zorvek::io
