// SPDX-License-Identifier: MIT
// Reading bitmap files: bounds-checked at every step, for untrusted input.
#include "core/bitmap_format.hpp"

#include <cstring>

namespace zorvek::core {

const char* describe(ReadError error) noexcept {
  switch (error) {
    case ReadError::none: return "no error";
    case ReadError::truncated_header: return "truncated: the file ends before the 0xFD marker and the two sizes";
    case ReadError::no_marker: return "no 0xFD marker after the header line";
    case ReadError::truncated_record: return "a packed record is cut short by the end of the file";
    case ReadError::empty_run: return "a packed run record has length 0";
    case ReadError::records_overrun: return "the packed records expand beyond the image's byte count";
    case ReadError::records_short: return "the packed records end before the image's byte count";
    case ReadError::trailing_bytes: return "bytes follow the last packed record";
  }
  return "unknown error";
}

namespace {
std::uint16_t little_endian16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Whether body is exactly the packed records of count blank bytes. Stops at
// the first byte that is not a 0x00 run, so scanning candidates stays linear.
bool is_blank_packed_body(std::span<const std::uint8_t> body, std::uint64_t count) noexcept {
  std::uint64_t covered = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != 0x00 || i + 2 > body.size()) return false;
    std::uint64_t length = body[i + 1];
    i += 2;
    if (length == 0) {
      if (i + 2 > body.size()) return false;
      length = little_endian16(&body[i]);
      i += 2;
      if (length == 0) return false;
    }
    covered += length;
    if (covered > count) return false;
  }
  return covered == count;
}

}  // namespace

HeaderResult read_bitmap_header(std::span<const std::uint8_t> file) noexcept {
  HeaderResult result;
  const auto accept = [&](std::size_t marker) {
    result.header.header_line = file.first(marker);
    result.header.first_size = little_endian16(&file[marker + 1]);
    result.header.second_size = little_endian16(&file[marker + 3]);
    result.header.body_offset = marker + kMarkerAndSizesLength;
    return result;
  };
  // An empty span may hold a null pointer, which memchr must never be given.
  const auto* lf = file.empty() ? nullptr : static_cast<const std::uint8_t*>(std::memchr(file.data(), '\n', file.size()));
  const std::size_t lf_at = lf != nullptr ? static_cast<std::size_t>(lf - file.data()) : file.size();
  if (lf != nullptr && lf_at + kMarkerAndSizesLength < file.size() && file[lf_at + 1] == kImageMarker)
    return accept(lf_at + 1);

  // A work file without LF was copied whole as the header line, and left no
  // image text: the body is empty (plain) or all blank (packed). The marker
  // is then the first 0xFD before any LF after which such a body follows.
  for (std::size_t marker = 0; marker <= lf_at && marker + kMarkerAndSizesLength <= file.size(); ++marker) {
    if (file[marker] != kImageMarker) continue;
    const auto body = file.subspan(marker + kMarkerAndSizesLength);
    const std::uint64_t count = packed_byte_count(little_endian16(&file[marker + 1]), little_endian16(&file[marker + 3]));
    if (body.empty() || is_blank_packed_body(body, count))
      return accept(marker);
  }
  const bool marker_after_line = lf != nullptr && lf_at + 1 < file.size() && file[lf_at + 1] == kImageMarker;
  result.error = marker_after_line || file.size() < kMarkerAndSizesLength ? ReadError::truncated_header
                                                                           : ReadError::no_marker;
  return result;
}

Expansion expand_packed_body(std::span<const std::uint8_t> body, std::uint64_t count, std::uint8_t* out) noexcept {
  Expansion e;
  const std::size_t n = body.size();
  std::size_t& i = e.consumed;
  while (e.produced < count) {
    if (i >= n) {
      e.error = ReadError::records_short;
      return e;
    }
    const std::uint8_t v = body[i];
    if (v != 0x00 && v != 0xFF) {
      if (out != nullptr) out[e.produced] = v;
      ++e.produced;
      ++e.stats.literals;
      ++i;
      continue;
    }
    std::uint64_t length = 0;
    if (i + 2 > n) {
      e.error = ReadError::truncated_record;
      return e;
    }
    if (body[i + 1] != 0x00) {
      length = body[i + 1];
      ++e.stats.short_runs;
      i += 2;
    } else {
      if (i + 4 > n) {
        e.error = ReadError::truncated_record;
        return e;
      }
      length = little_endian16(&body[i + 2]);
      if (length == 0) {
        e.error = ReadError::empty_run;
        return e;
      }
      ++e.stats.long_runs;
      i += 4;
    }
    if (length > count - e.produced) {
      e.error = ReadError::records_overrun;
      return e;
    }
    if (out != nullptr) std::memset(out + e.produced, v, static_cast<std::size_t>(length));
    e.produced += length;
  }
  if (i < n) e.error = ReadError::trailing_bytes;
  return e;
}

BodyForm detect_body_form(std::span<const std::uint8_t> body, std::uint64_t count) noexcept {
  return expand_packed_body(body, count, nullptr).error == ReadError::none ? BodyForm::packed : BodyForm::plain;
}

}  // namespace zorvek::core
