// SPDX-License-Identifier: MIT
// What a work file's image text holds beyond pairs of digits. The conversion
// takes any byte (by its low four bits), so nothing here changes a bitmap;
// it tells whoever converts a file by hand what the text will decode as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorvek::cli {

// Reads a work file in cuts of any size, front to back, in constant memory.
class WorkTextScan {
 public:
  void feed(std::span<const std::uint8_t> bytes) noexcept;

  // A kind of byte: how many there were in the image text, and the first.
  struct Seen {
    std::uint64_t count = 0;
    std::uint64_t first_offset = 0;  // in the file
    std::uint8_t first_byte = 0;
  };

  struct Findings {
    bool has_line_feed = false;        // false: all of it was the header line, the image is empty
    std::uint64_t header_size = 0;     // the header line's bytes, its LF included
    bool header_ends_in_cr = false;    // CR LF ends the header line: the CR stays in it
    std::uint64_t text_size = 0;       // image text characters after the header line
    std::uint64_t pairs() const noexcept { return (text_size + 1) / 2; }  // a lone last character counts
    Seen lowercase;                    // 'a'-'f', which decode by their low four bits
    Seen line_breaks;                  // CR and LF inside the text, a final line break not counted
    Seen stray;                        // any other byte but 0-9 and A-F, a final line break not counted
    // The text ends in a line break (LF or CR LF): it decodes as one more byte.
    bool ends_in_line_break = false;
  };
  // At the end of the file.
  Findings finish() const noexcept;

 private:
  std::uint64_t offset_ = 0;  // of the next byte fed
  bool in_text_ = false;
  std::uint8_t previous_ = 0;  // the byte before the next one fed
  Findings found_;
  std::uint8_t last_[2] = {0, 0};  // the text's last two bytes, the latest second
};

}  // namespace zorvek::cli
