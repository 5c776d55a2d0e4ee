// SPDX-License-Identifier: MIT
// The adapters between the core's writer and where bytes live: two files, or
// two buffers, and image bytes in place of the work file's text. Each opens
// what it needs, drives the writer, and produces the result codes in one
// place. No process-wide state: the caller passes the settings, so any
// caller can convert any path, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "core/bitmap_format.hpp"
#include "io/native_path.hpp"

namespace zorvek::io {

using core::BodyForm;

struct ConversionSettings {
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  std::uint8_t delete_work = 0;  // nonzero: remove the work file after success
};

// How a bitmap file reaches its path.
enum class BitmapPlacement {
  // Opened (created or emptied) before the work file is read, and left as
  // far as it got: what the legacy hosts have always seen.
  in_place,
  // Written beside the path and renamed over it once whole: every failure
  // leaves the path as it was, and nothing else behind.
  replacing,
};

// Converts the work file at work_path into the bitmap file at bitmap_path,
// both named by rule. Returns one of the ZORVEK_BITMAP_* result codes of the
// public header.
std::int32_t convert_work_file(const char* work_path, const char* bitmap_path, const ConversionSettings& settings,
                               BodyForm form, BitmapPlacement placement = BitmapPlacement::in_place,
                               PathRule rule = PathRule::ansi) noexcept;

// Converts the work file open at work into the stream bitmap, each from
// where it stands, closing neither: for a caller that puts the bitmap file
// in place itself (a ReplacingFile's stream). Returns ZORVEK_BITMAP_OK,
// _BITMAP_WRITE_FAILED when a write failed (reading stops at once),
// _WORK_READ_FAILED or _NO_MEMORY.
std::int32_t convert_stream(std::FILE* work, std::FILE* bitmap, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form) noexcept;

// Converts a work file held in memory into a bitmap file in memory, writing
// at most capacity bytes at bitmap and setting *size to the bitmap's size
// (the size it needs when that is more than capacity). Returns
// ZORVEK_BITMAP_OK, _OUTPUT_TOO_SMALL or _NO_MEMORY. No I/O.
std::int32_t convert_buffer(std::span<const std::uint8_t> work, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size) noexcept;

// The bitmap of image bytes: header_line (an LF is added when it has none at
// its end), the marker, the sizes, the body. The same bytes as converting the
// header line and the image's hexadecimal text. The image should hold
// core::pixel_byte_count bytes; the arguments are the caller's to check.
struct ImageToWrite {
  std::span<const std::uint8_t> header_line;
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  BodyForm form = BodyForm::plain;
  std::span<const std::uint8_t> image;
};

// Into memory, as convert_buffer.
std::int32_t write_image_buffer(const ImageToWrite& what, std::uint8_t* bitmap, std::size_t capacity,
                                std::size_t* size) noexcept;

// The form "auto" writes for these image bytes (core::choose_auto_form,
// with the packed body's size measured by the packer): for every writer
// of that form, the library's and the tool's. Throws std::bad_alloc.
core::AutoForm auto_form(std::span<const std::uint8_t> image, std::uint16_t first_size, std::uint16_t second_size);

// Into the file at bitmap_path, replacing it whole or not at all. Returns
// ZORVEK_BITMAP_OK, _BITMAP_OPEN_FAILED, _BITMAP_WRITE_FAILED or _NO_MEMORY.
std::int32_t write_image_file(const char* bitmap_path, const ImageToWrite& what,
                              PathRule rule = PathRule::ansi) noexcept;

}  // namespace zorvek::io
