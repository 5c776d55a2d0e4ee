// SPDX-License-Identifier: MIT
// The bitmap file as data: its forms, its byte counts, its header, and the
// pieces of reading it (the packed records' expansion, the form's verdict)
// that core/bitmap_reader.hpp puts together. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/cpu_path.hpp"

namespace zorvek::core {

enum class BodyForm { plain, packed };

inline constexpr std::uint8_t kImageMarker = 0xFD;
inline constexpr std::size_t kMarkerAndSizesLength = 5;

// Image bytes a packed body covers: (first_size * second_size) / 8, at most
// 536,854,528; computed in 64 bits so that the product cannot overflow.
constexpr std::uint64_t packed_byte_count(std::uint16_t first_size, std::uint16_t second_size) noexcept {
  return static_cast<std::uint64_t>(first_size) * second_size / 8;
}

// Image bytes that hold every pixel, rows unpadded: (first_size *
// second_size + 7) / 8. A plain body stores them all; a packed body stores
// packed_byte_count, so the last pixels of a count not a multiple of 8 read
// back as 0, as they do from the hexadecimal text, which drops their pair.
constexpr std::uint64_t pixel_byte_count(std::uint16_t first_size, std::uint16_t second_size) noexcept {
  return (static_cast<std::uint64_t>(first_size) * second_size + 7) / 8;
}

// The shortest packed body that expands to count image bytes: 4 bytes for
// each whole 65535 (a long run record), then for the rest 1 byte (a
// literal) for 1, 2 (a short run record) up to 255, 3 (255 and a literal)
// for 256, 4 (a long record) above. A shorter body cannot be packed,
// whatever it holds; one this long may still claim nearly 16,384 image
// bytes for each of its bytes.
constexpr std::uint64_t shortest_packed_body(std::uint64_t count) noexcept {
  const std::uint64_t rest = count % 65535;
  return 4 * (count / 65535) + (rest <= 1 ? rest : rest <= 255 ? 2 : rest == 256 ? 3 : 4);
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
  std::uint64_t header_size = 0;  // the header line's bytes, its LF included when it has one
  std::uint16_t first_size = 0;
  std::uint16_t second_size = 0;
  std::uint64_t body_offset = 0;  // where the body starts: header_size + 5
};

struct PackedStats {
  std::uint64_t literals = 0;
  std::uint64_t short_runs = 0;  // value, length 1-255
  std::uint64_t long_runs = 0;   // value, 0x00, 16-bit length
};

// Packed records read in cuts of any size, image bytes handed out in cuts of
// any size: for readers that hold neither the body nor the image. A record
// split between two cuts is kept (at most three bytes) until the next one.
class PackedReader {
 public:
  // cpu: the path of the expansion kernel, which must be available.
  explicit PackedReader(std::uint64_t count, CpuPath cpu = fastest_cpu_path(Kernel::expand)) noexcept
      : left_(count), cpu_(cpu) {}

  struct Step {
    std::size_t consumed = 0;   // body bytes taken from the front of the cut
    std::uint64_t produced = 0; // image bytes written to out
  };

  // Reads records from body and writes their image bytes to out, which has
  // room for out_size of them (consecutive runs of one value, how runs over
  // 65535 bytes are written, simply add up). Stops when the
  // body cut is used up, out is full, the count is reached or an error is
  // found (error() then says which): call again with the rest of the cut
  // and a fresh out while consumed < body.size() and ok().
  Step read(std::span<const std::uint8_t> body, std::uint8_t* out, std::size_t out_size) noexcept;

  // At the end of the body: the verdict on the whole of it.
  ReadError finish() noexcept;

  bool ok() const noexcept { return error_ == ReadError::none; }
  ReadError error() const noexcept { return error_; }
  // Body bytes of whole records read so far; after an error, where the
  // record that went wrong starts.
  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t produced() const noexcept { return produced_; }
  const PackedStats& stats() const noexcept { return stats_; }

 private:
  void read_chunks(std::span<const std::uint8_t> body, std::uint8_t* out, std::size_t out_size, Step& s) noexcept;

  std::uint64_t left_;         // image bytes still to come from records
  CpuPath cpu_;
  std::uint64_t run_left_ = 0; // of the current run, not yet handed out
  std::uint8_t run_value_ = 0;
  std::uint8_t held_[4] = {};
  std::size_t held_size_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t produced_ = 0;
  ReadError error_ = ReadError::none;
  PackedStats stats_;
};

// The file does not record its form, so a reader establishes it:
//   packed fits: the records expand to exactly count bytes and end with the body;
//   plain fits:  the body holds at least count bytes (more are allowed);
// one fits: that one; both fit and mean the same image bytes: either;
// both fit and differ: ambiguous; neither fits: damaged.
enum class FormVerdict { plain, packed, same, ambiguous, damaged };

struct FormReading {
  FormVerdict verdict = FormVerdict::damaged;
  std::uint64_t count = 0;      // image bytes: first_size * second_size / 8
  std::uint64_t body_size = 0;
  // How the packed reading went: its error (none when it fits), where in
  // the body the record that went wrong starts, and its records.
  ReadError packed_error = ReadError::none;
  std::uint64_t packed_error_at = 0;
  PackedStats stats;
  // Ambiguous: the first image byte where the two readings differ.
  std::uint64_t first_difference = 0;

  bool plain_fits() const noexcept { return body_size >= count; }
  bool packed_fits() const noexcept { return packed_error == ReadError::none; }
  // The form to read the image in; only for plain, packed and same.
  BodyForm form() const noexcept { return verdict == FormVerdict::packed ? BodyForm::packed : BodyForm::plain; }
};

// The verdict from what a reader found: the packed reading's end (position
// and error from finish()), and, when both fit, where the two images first
// differ (count when they never do). For readers that stream the body twice.
FormReading decide_form(std::uint64_t count, std::uint64_t body_size, const PackedReader& packed,
                        ReadError packed_error, std::uint64_t first_difference) noexcept;

// Whether a plain body of these image bytes (pixel_byte_count of them)
// would also read as packed, to other image bytes: a file that the
// automatic form cannot establish, unless one byte follows the image (the
// plain reading skips it; the packed one, which must end with the body,
// then no longer fits).
bool plain_body_is_ambiguous(std::span<const std::uint8_t> image, std::uint16_t first_size,
                             std::uint16_t second_size) noexcept;

// The form that a writer asked for "auto" gives: the file that reads back
// under the automatic form and keeps every pixel. Packed where its body
// (packed_body_size bytes) is shorter than the packed count, so that it
// cannot read as plain, and no black pixel lies past the count, which a
// packed body drops; else plain, with the tie byte where the plain body
// alone is ambiguous.
struct AutoForm {
  BodyForm form = BodyForm::plain;
  bool tie_byte = false;  // one 0x00 after the image
};
AutoForm choose_auto_form(std::span<const std::uint8_t> image, std::uint16_t first_size, std::uint16_t second_size,
                          std::uint64_t packed_body_size) noexcept;

}  // namespace zorvek::core
