// SPDX-License-Identifier: MIT
// Packed records and the form's verdict: bounds-checked at every step, for
// untrusted input.
#include "core/bitmap_format.hpp"

#include <algorithm>
#include <cstring>

#include "core/expand_chunks.hpp"
#include "core/kernels.hpp"

namespace zorvek::core {

// Expands packed records, in which a byte other than 0x00 and 0xFF stands for itself and those two
// open a run, and decides from the outcome whether a body is plain or packed. PackedReader is fed
// through read() and closed with finish(); its counters, pending run and held record bytes carry
// over between calls. decide_form() turns its end state into a verdict. On the writing side,
// choose_auto_form() calls plain_body_is_ambiguous(), which runs a reader over the plain image
// itself.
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
}  // namespace

// The common case at full speed: whole chunks of records, by the kernel
// (expand_chunks.hpp). All it leaves (the last bytes of a cut, a record
// split between cuts, the end of the image or of out, a run longer than
// either, a run of length 0) goes through read()'s byte loop, which names
// each error exactly where it is.
void PackedReader::read_chunks(std::span<const std::uint8_t> body, std::uint8_t* out, std::size_t out_size,
                               Step& s) noexcept {
  kernels::ExpandProgress at{body.data(), s.consumed, out + s.produced,
                             std::min<std::uint64_t>(left_, out_size - s.produced)};
  kernels::kernel_set(cpu_)->expand_chunks.run(at, body.size());
  // Measured from the old s.produced, so it has to come before the updates below; the same holds
  // for position_ and the old s.consumed.
  const std::uint64_t produced = static_cast<std::uint64_t>(at.out - (out + s.produced));
  position_ += at.consumed - s.consumed;
  s.consumed = at.consumed;
  s.produced += produced;
  produced_ += produced;
  left_ -= produced;
  stats_.literals += at.literals;
  stats_.short_runs += at.short_runs;
  stats_.long_runs += at.long_runs;
}

PackedReader::Step PackedReader::read(std::span<const std::uint8_t> body, std::uint8_t* out,
                                      std::size_t out_size) noexcept {
  Step s;
  const std::size_t n = body.size();
  while (error_ == ReadError::none) {
    // The kernel may start only on a record boundary, with no run waiting for room and no record
    // half read.
    if (run_left_ == 0 && held_size_ == 0) read_chunks(body, out, out_size, s);
    if (run_left_ > 0) {
      const std::uint64_t room = out_size - s.produced;
      // A run longer than the room is split: 300 bytes with room for 100 give 100 now and leave
      // 200 in run_left_ for later calls.
      const std::uint64_t k = run_left_ < room ? run_left_ : room;
      if (k == 0) break;
      std::memset(out + s.produced, run_value_, static_cast<std::size_t>(k));
      s.produced += k;
      produced_ += k;
      run_left_ -= k;
      continue;
    }
    // Tested after the pending run, because left_ drops by a run's whole length as soon as its
    // record is read, before its bytes are written.
    if (left_ == 0) {
      if (s.consumed < n) error_ = ReadError::trailing_bytes;
      break;
    }
    if (s.consumed == n) break;
    if (held_size_ == 0) {
      // Literals, the common record, in one stretch.
      std::size_t i = s.consumed;
      // The stretch is bounded by the image bytes still due, the room in out and the rest of the
      // cut, so the copy below needs no further checks.
      std::uint64_t k = left_;
      if (out_size - s.produced < k) k = out_size - s.produced;
      if (n - i < k) k = n - i;
      const std::size_t end = i + static_cast<std::size_t>(k);
      while (i < end && body[i] != 0x00 && body[i] != 0xFF) ++i;
      const std::size_t literals = i - s.consumed;
      if (literals > 0) {
        std::memcpy(out + s.produced, body.data() + s.consumed, literals);
        s.consumed += literals;
        s.produced += literals;
        produced_ += literals;
        position_ += literals;
        left_ -= literals;
        stats_.literals += literals;
        continue;
      }
      // With out full, a run record is still read, since it writes nothing until the next turn of
      // the loop; only a literal has to wait.
      if (k == 0 && body[i] != 0x00 && body[i] != 0xFF) break;  // out is full
    }
    // A run record: value, 8-bit length; or value, 0x00, 16-bit length.
    std::size_t held = held_size_;
    // Resumes with the bytes held from an earlier cut, so need starts at 4 if a zero length byte
    // is already among them. FF 05 is complete at two bytes, a run of 5; 00 00 2C 01 takes four, a
    // run of 0x012C = 300.
    for (std::size_t need = held >= 2 && held_[1] == 0x00 ? 4 : 2; held < need && s.consumed < n;) {
      held_[held++] = body[s.consumed++];
      if (held == 2 && held_[1] == 0x00) need = 4;
    }
    held_size_ = held;
    const bool is_long = held >= 2 && held_[1] == 0x00;
    if (held < (is_long ? 4U : 2U)) break;  // the rest comes with the next cut
    const std::uint64_t length = is_long ? little_endian16(&held_[2]) : held_[1];
    if (length == 0) {
      error_ = ReadError::empty_run;
      break;
    }
    if (length > left_) {
      error_ = ReadError::records_overrun;
      break;
    }
    ++(is_long ? stats_.long_runs : stats_.short_runs);
    // Advanced only once the record is accepted, so after an error position_ still points at the
    // record's first byte, even if that byte came in an earlier cut.
    position_ += held_size_;
    held_size_ = 0;
    run_value_ = held_[0];
    run_left_ = length;
    left_ -= length;
  }
  return s;
}

ReadError PackedReader::finish() noexcept {
  if (error_ != ReadError::none) return error_;
  // Checked before left_, which is also above 0 while a record is held; the other order would
  // report a cut record as records_short.
  if (held_size_ > 0) return error_ = ReadError::truncated_record;
  if (left_ > 0) return error_ = ReadError::records_short;
  return ReadError::none;
}

FormReading decide_form(std::uint64_t count, std::uint64_t body_size, const PackedReader& packed,
                        ReadError packed_error, std::uint64_t first_difference) noexcept {
  FormReading r;
  r.count = count;
  r.body_size = body_size;
  r.packed_error = packed_error;
  r.packed_error_at = packed.position();
  r.stats = packed.stats();
  r.first_difference = first_difference;
  // Both tests read count, body_size and packed_error from r, so those are filled in first.
  if (r.plain_fits() && r.packed_fits())
    r.verdict = first_difference >= count ? FormVerdict::same : FormVerdict::ambiguous;
  else if (r.plain_fits())
    r.verdict = FormVerdict::plain;
  else if (r.packed_fits())
    r.verdict = FormVerdict::packed;
  else
    r.verdict = FormVerdict::damaged;
  return r;
}

bool plain_body_is_ambiguous(std::span<const std::uint8_t> image, std::uint16_t first_size,
                             std::uint16_t second_size) noexcept {
  const std::uint64_t count = packed_byte_count(first_size, second_size);
  PackedReader packed(count);
  std::uint8_t out[4096];
  std::size_t produced = 0;  // never past the image: the count is at most its size
  bool differs = false;
  std::span<const std::uint8_t> body = image;
  while (!body.empty() && packed.ok()) {
    const PackedReader::Step step = packed.read(body, out, sizeof out);
    const auto made = static_cast<std::size_t>(step.produced);  // at most sizeof out
    differs = differs || std::memcmp(out, image.data() + produced, made) != 0;
    produced += made;
    body = body.subspan(step.consumed);
    if (step.consumed == 0 && step.produced == 0) break;
  }
  // An image without 0x00 or 0xFF is all literals and expands to itself, so it gives false here.
  return packed.finish() == ReadError::none && differs;
}

AutoForm choose_auto_form(std::span<const std::uint8_t> image, std::uint16_t first_size, std::uint16_t second_size,
                          std::uint64_t packed_body_size) noexcept {
  const std::uint64_t count = packed_byte_count(first_size, second_size);
  // The image has at most one byte past the count. Sizes 3 and 3 make 9 pixels: count is 1, the
  // image 2 bytes, and a nonzero second byte rules out packed.
  const bool drops_black = image.size() > count && image[static_cast<std::size_t>(count)] != 0;
  // Strictly shorter, because a body of exactly count bytes would already fit as plain.
  if (packed_body_size < count && !drops_black) return {BodyForm::packed, false};
  return {BodyForm::plain, plain_body_is_ambiguous(image, first_size, second_size)};
}

}  // namespace zorvek::core
