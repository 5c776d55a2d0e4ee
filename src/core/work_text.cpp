// SPDX-License-Identifier: MIT
// The scan keeps only the first stray byte and the last two: constant state
// for a text of any length.
#include "core/work_text.hpp"

#include "core/hex_pair.hpp"

namespace zorvek::core {

void WorkTextScan::feed(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  if (!in_text_) {
    // The header line ends at the first LF; without one, there is no text.
    while (i < bytes.size() && bytes[i] != '\n') ++i;
    if (i == bytes.size()) {
      offset_ += bytes.size();
      return;
    }
    ++i;
    in_text_ = true;
    text_start_ = offset_ + i;
  }
  if (!has_stray_) {
    for (std::size_t j = i; j < bytes.size(); ++j)
      if (!is_hex_digit(bytes[j])) {
        has_stray_ = true;
        stray_offset_ = offset_ + j;
        stray_byte_ = bytes[j];
        break;
      }
  }
  const std::size_t n = bytes.size() - i;
  if (n >= 2) {
    last_[0] = bytes[bytes.size() - 2];
    last_[1] = bytes[bytes.size() - 1];
  } else if (n == 1) {
    last_[0] = last_[1];
    last_[1] = bytes.back();
  }
  offset_ += bytes.size();
}

WorkTextScan::Findings WorkTextScan::finish() const noexcept {
  Findings f;
  f.has_text = in_text_ && offset_ > text_start_;
  if (!f.has_text) return f;
  const std::uint64_t length = offset_ - text_start_;
  std::uint64_t line_break = 0;
  if (last_[1] == '\n') line_break = length >= 2 && last_[0] == '\r' ? 2 : 1;
  f.ends_in_line_break = line_break > 0;
  f.has_stray_byte = has_stray_ && stray_offset_ < offset_ - line_break;
  f.stray_offset = stray_offset_;
  f.stray_byte = stray_byte_;
  return f;
}

}  // namespace zorvek::core
