// SPDX-License-Identifier: MIT
// The file layer: opens the work file and the bitmap file, copies the header,
// streams the body through the codec in large blocks, and produces the
// result codes in one place. No process-wide state: the caller passes the
// settings, so the command-line tool can convert any work file path.
#pragma once

#include <cstdint>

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

}  // namespace zorvek::io
