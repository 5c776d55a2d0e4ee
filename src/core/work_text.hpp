// SPDX-License-Identifier: MIT
// What a work file's image text holds beyond pairs of digits. The conversion
// takes any byte (by its low four bits), so nothing here changes a bitmap;
// it tells whoever converts a file by hand what the text will decode as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorvek::core {

// Reads a work file in cuts of any size, front to back.
class WorkTextScan {
 public:
  void feed(std::span<const std::uint8_t> bytes) noexcept;

  struct Findings {
    bool has_text = false;        // a header line ended by LF, then image text
    bool has_stray_byte = false;  // a byte other than 0-9, A-F in the text, before any final line break
    std::uint64_t stray_offset = 0;  // its offset in the file
    std::uint8_t stray_byte = 0;
    // The text ends in a line break (LF or CR LF): it decodes as one more byte.
    bool ends_in_line_break = false;
  };
  // At the end of the file.
  Findings finish() const noexcept;

 private:
  std::uint64_t offset_ = 0;  // of the next byte fed
  bool in_text_ = false;
  std::uint64_t text_start_ = 0;
  bool has_stray_ = false;
  std::uint64_t stray_offset_ = 0;
  std::uint8_t stray_byte_ = 0;
  std::uint8_t last_[2] = {0, 0};  // the text's last two bytes, the latest second
};

}  // namespace zorvek::core
