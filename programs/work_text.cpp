// SPDX-License-Identifier: MIT
// The scan counts by a table of byte kinds and keeps the first of each kind
// and the text's last two bytes: constant state for a text of any length.
#include "work_text.hpp"

#include <array>

#include "core/hex_pair.hpp"

namespace zorvek::cli {
namespace {

enum Kind : std::uint8_t { digit, lowercase, line_break, stray };

constexpr std::array<std::uint8_t, 256> kKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<std::uint8_t>(c);
    kinds[b] = core::is_hex_digit(b) ? digit : (b >= 'a' && b <= 'f') ? lowercase : (b == '\r' || b == '\n') ? line_break : stray;
  }
  return kinds;
}();

void note(WorkTextScan::Seen& seen, std::uint64_t offset, std::uint8_t byte) noexcept {
  if (seen.count++ == 0) {
    seen.first_offset = offset;
    seen.first_byte = byte;
  }
}

}  // namespace

void WorkTextScan::feed(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  if (!in_text_) {
    // The header line ends at the first LF; without one, there is no text.
    while (i < bytes.size() && bytes[i] != '\n') ++i;
    if (i == bytes.size()) {
      if (!bytes.empty()) previous_ = bytes.back();
      offset_ += bytes.size();
      return;
    }
    found_.header_ends_in_cr = (i > 0 ? bytes[i - 1] : previous_) == '\r' && offset_ + i > 0;
    ++i;
    in_text_ = true;
    found_.has_line_feed = true;
    found_.header_size = offset_ + i;
  }
  for (std::size_t j = i; j < bytes.size(); ++j) {
    const std::uint8_t kind = kKinds[bytes[j]];
    if (kind == digit) continue;
    note(kind == lowercase ? found_.lowercase : kind == line_break ? found_.line_breaks : found_.stray, offset_ + j,
         bytes[j]);
  }
  const std::size_t n = bytes.size() - i;
  if (n >= 2) {
    last_[0] = bytes[bytes.size() - 2];
    last_[1] = bytes[bytes.size() - 1];
  } else if (n == 1) {
    last_[0] = last_[1];
    last_[1] = bytes.back();
  }
  if (!bytes.empty()) previous_ = bytes.back();
  offset_ += bytes.size();
}

WorkTextScan::Findings WorkTextScan::finish() const noexcept {
  Findings f = found_;
  if (!f.has_line_feed) {
    f.header_size = offset_;
    return f;
  }
  f.text_size = offset_ - f.header_size;
  std::uint64_t final_break = 0;
  if (f.text_size > 0 && last_[1] == '\n') final_break = f.text_size >= 2 && last_[0] == '\r' ? 2 : 1;
  f.ends_in_line_break = final_break > 0;
  // The final line break is told apart; only breaks before it are inside.
  f.line_breaks.count -= final_break;
  if (f.line_breaks.count == 0) f.line_breaks = {};
  return f;
}

}  // namespace zorvek::cli
