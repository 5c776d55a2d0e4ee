// SPDX-License-Identifier: MIT
// The bitmap file as data: its forms, its byte count, and a reader that
// checks and expands a bitmap file held in memory. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorvek::core {

enum class BodyForm { plain, packed };

inline constexpr std::uint8_t kImageMarker = 0xFD;
inline constexpr std::size_t kMarkerAndSizesLength = 5;

// Image bytes a packed body covers: (first_size * second_size) / 8, at most
// 536,854,528; computed in 64 bits so that the product cannot overflow.
constexpr std::uint64_t packed_byte_count(std::uint16_t first_size, std::uint16_t second_size) noexcept {
  return static_cast<std::uint64_t>(first_size) * second_size / 8;
}

enum class ReadError {
  none,
  truncated_header,  // the file ends before the marker and both sizes
  no_marker,         // the byte after the header line is not 0xFD
  truncated_record,  // a packed record is cut short by the end of the file
  empty_run,         // a run record of length 0, which no writer produces
  records_overrun,   // the records expand beyond the byte count
  records_short,     // the records end before the byte count is reached
  trailing_bytes,    // bytes follow the record that completes the byte count
};

// A human-readable phrase for an error, for messages.
const char* describe(ReadError error) noexcept;

struct BitmapHeader {
  std::span<const std::uint8_t> header_line;  // including its LF, if it has one
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  std::size_t body_offset = 0;  // where the body starts in the file
};

struct HeaderResult {
  ReadError error = ReadError::none;
  BitmapHeader header;
};

// Finds the header of a whole bitmap file. The header line ends at the first
// LF when 0xFD follows it; a work file without LF was copied whole, and its
// body is then empty or blank, which tells where its marker is.
HeaderResult read_bitmap_header(std::span<const std::uint8_t> file) noexcept;

struct PackedStats {
  std::uint64_t literals = 0;
  std::uint64_t short_runs = 0;  // value, length 1-255
  std::uint64_t long_runs = 0;   // value, 0x00, 16-bit length
};

struct Expansion {
  ReadError error = ReadError::none;
  std::size_t consumed = 0;   // body bytes read as records
  std::uint64_t produced = 0; // image bytes they expand to
  PackedStats stats;
};

// Expands packed records in order until count image bytes are produced.
// out, when not null, receives them and must hold count bytes. Consecutive
// runs of one value (how runs over 65535 bytes are written) simply add up.
Expansion expand_packed_body(std::span<const std::uint8_t> body, std::uint64_t count, std::uint8_t* out) noexcept;

// The form of a body when nobody says which: packed when its records expand
// to exactly count image bytes and end at the end of the body, else plain.
// A plain body passes for packed only by coincidence, and one made only of
// literals (no 0x00, no 0xFF) then means the same image bytes either way.
BodyForm detect_body_form(std::span<const std::uint8_t> body, std::uint64_t count) noexcept;

}  // namespace zorvek::core
