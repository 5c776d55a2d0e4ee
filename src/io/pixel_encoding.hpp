// SPDX-License-Identifier: MIT
// Pixels in memory into image bytes and bitmap files, through the drawing
// engine: the adapters of the C interface's drawing calls. Each reads the
// options text, draws, decides the form and writes through the same
// writers as the other calls; the result codes are made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/options.hpp"
#include "drawing/pipeline.hpp"
#include "drawing/pixels.hpp"
#include "io/conversion.hpp"

namespace zorvek::io {

// What a drawing call made, for the public struct.
struct Drawn {
  std::uint32_t width = 0, height = 0;
  std::uint64_t image_size = 0;
  int form = -1;          // ZORVEK_BITMAP_FORM_*: AUTO for draw
  std::string problem;    // after ZORVEK_BITMAP_INVALID_ARGUMENT, in words; else empty
};

// The pixels drawn into image (capacity bytes). Returns ZORVEK_BITMAP_OK,
// _OUTPUT_TOO_SMALL (drawn filled), _INVALID_ARGUMENT (drawn.problem says
// why) or _NO_MEMORY.
std::int32_t draw_pixels(const drawing::Pixels& pixels, const char* options, std::uint8_t* image,
                         std::size_t capacity, Drawn& drawn) noexcept;

// The bitmap file of the pixels drawn, in the options' form (by default
// auto), into memory; *size is the file's exact size, on _OUTPUT_TOO_SMALL too.
std::int32_t encode_pixels_buffer(std::span<const std::uint8_t> header, const drawing::Pixels& pixels,
                                  const char* options, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size,
                                  Drawn& drawn) noexcept;

// The same into the file at bitmap_path, replacing it only when whole.
std::int32_t encode_pixels_file(const char* bitmap_path, std::span<const std::uint8_t> header,
                                const drawing::Pixels& pixels, const char* options, Drawn& drawn,
                                PathRule rule) noexcept;

// A drawing's image held whole, for the writers that decide the form by it
// (the library's encode calls, the tool's --form auto).
struct HeldImage {
  std::vector<std::uint8_t> bytes;  // the image, and the tie byte where its form needs one
  std::uint64_t size = 0;           // the image's bytes alone
  BodyForm form = BodyForm::plain;
};

// Refuses (DrawingError) an image that, with what its drawing holds,
// would be past max_memory; what: how the refusal names the image.
void check_image_held(const drawing::Pipeline& pipeline, std::uint64_t max_memory, std::string_view what);

// Runs the pipeline into a HeldImage written in form: for automatic, the
// form the core's rule gives (auto_form), with its tie byte. Throws what
// the pipeline throws.
HeldImage hold_image(drawing::Pipeline& pipeline, drawing::Form form);

}  // namespace zorvek::io
