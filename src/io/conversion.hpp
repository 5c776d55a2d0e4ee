// SPDX-License-Identifier: MIT
// The adapters between the core's writer and where bytes live: two files, or
// two buffers. Each opens what it needs, feeds the writer in blocks, and
// produces the result codes in one place. No process-wide state: the caller
// passes the settings, so any caller can convert any path, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bitmap_format.hpp"

namespace zorvek::io {

using core::BodyForm;

struct ConversionSettings {
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  std::uint8_t del_tmp = 0;  // nonzero: remove the work file after success
};

// Converts the work file at work_path into the bitmap file at bitmap_path.
// Returns one of the ZORVEK_BITMAP_* result codes of the public header.
std::int32_t convert_work_file(const char* work_path, const char* bitmap_path,
                               const ConversionSettings& settings, BodyForm form) noexcept;

// Converts a work file held in memory into a bitmap file in memory, writing
// at most capacity bytes at bitmap and setting *size to the bitmap's size
// (the size it needs when that is more than capacity). Returns
// ZORVEK_BITMAP_OK, _OUTPUT_TOO_SMALL or _NO_MEMORY. No I/O.
std::int32_t convert_buffer(std::span<const std::uint8_t> work, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form, std::uint8_t* bitmap, std::size_t capacity, std::size_t* size) noexcept;

}  // namespace zorvek::io
