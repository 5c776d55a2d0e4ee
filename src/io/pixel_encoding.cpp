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
  } catch (...) {
    return ZORVEK_BITMAP_NO_MEMORY;  // std::bad_alloc, the one other failure
  }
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
    Drawing drawing(pixels, options);
    check_image_held(drawing.pipeline, drawing.options.max_memory, "the image, whole");
    const HeldImage image = hold_image(drawing.pipeline, drawing.options.form);
    drawn.width = drawing.pipeline.width();
    drawn.height = drawing.pipeline.height();
    drawn.image_size = image.size;
    drawn.form = image.form == BodyForm::packed ? 1 : 0;
    const ImageToWrite what{header, static_cast<std::uint16_t>(drawn.width), static_cast<std::uint16_t>(drawn.height),
                            image.form, image.bytes};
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

void check_image_held(const drawing::Pipeline& pipeline, std::uint64_t max_memory, std::string_view what) {
  const std::uint64_t beside = pipeline.held_bytes();
  drawing::check_held(pipeline.image_size() + beside, max_memory,
                      beside == 0 ? std::string(what) : std::string(what) + ", and what its drawing holds");
}

HeldImage hold_image(drawing::Pipeline& pipeline, drawing::Form form) {
  HeldImage image;
  image.size = pipeline.image_size();
  image.bytes.reserve(static_cast<std::size_t>(image.size) + 1);
  pipeline.run([&](std::span<const std::uint8_t> bytes) { image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end()); });
  if (form == drawing::Form::automatic) {
    const core::AutoForm chosen = auto_form(image.bytes, static_cast<std::uint16_t>(pipeline.width()),
                                            static_cast<std::uint16_t>(pipeline.height()));
    image.form = chosen.form;
    if (chosen.tie_byte) image.bytes.push_back(0x00);
  } else {
    image.form = form == drawing::Form::packed ? BodyForm::packed : BodyForm::plain;
  }
  return image;
}

}  // namespace zorvek::io
