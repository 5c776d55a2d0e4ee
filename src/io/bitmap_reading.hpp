// SPDX-License-Identifier: MIT
// Bitmap files read back into image bytes: from memory, or from a file in
// blocks. The core's reader does the reading; here are the sources and the
// result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/bitmap_format.hpp"
#include "io/native_path.hpp"

namespace zorvek::io {

struct BitmapInfo {
  bool has_header = false;  // the rest is set only when a header was found
  std::uint64_t header_size = 0;
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  std::optional<core::BodyForm> form;  // the form the body was read in
  std::uint64_t image_size = 0;        // core::pixel_byte_count
};

// Reads the image of the bitmap file bitmap into image (room for capacity
// bytes): in form, or, without one, in the form the body establishes.
// Returns ZORVEK_BITMAP_OK, _OUTPUT_TOO_SMALL, _NOT_A_BITMAP, _DAMAGED,
// _AMBIGUOUS or _NO_MEMORY, and fills info as far as it got.
std::int32_t read_bitmap_buffer(std::span<const std::uint8_t> bitmap, std::optional<core::BodyForm> form,
                                std::uint8_t* image, std::size_t capacity, BitmapInfo* info) noexcept;

// The same from the file at path (named by rule), which must be a regular
// file (else _BITMAP_OPEN_FAILED); _READ_FAILED when reading it fails.
std::int32_t read_bitmap_file(const char* path, std::optional<core::BodyForm> form, std::uint8_t* image,
                              std::size_t capacity, BitmapInfo* info, PathRule rule = PathRule::ansi) noexcept;

}  // namespace zorvek::io
