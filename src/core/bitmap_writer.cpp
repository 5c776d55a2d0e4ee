// SPDX-License-Identifier: MIT
// The bitmap file's writer, stage by stage: the header line is copied up to
// its LF, then the marker and sizes follow, then the body.
#include "core/bitmap_writer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zorvek::core {

BitmapWriter::BitmapWriter(std::uint16_t first_size, std::uint16_t second_size, BodyForm form, KernelPaths kernels,
                           BodyInput input) noexcept
    : first_size_(first_size),
      second_size_(second_size),
      form_(form),
      input_(input),
      // Before the first pair, the pair buffer still holds the last byte of
      // the header: the high byte of second_size.
      decoder_(static_cast<std::uint8_t>(second_size >> 8), kernels.pair_decode),
      packer_(kernels.pack),
      left_(packed_byte_count(first_size, second_size)) {}

std::size_t BitmapWriter::write_marker_and_sizes(std::uint8_t* out) const noexcept {
  out[0] = kImageMarker;
  out[1] = static_cast<std::uint8_t>(first_size_ & 0xFF);
  out[2] = static_cast<std::uint8_t>(first_size_ >> 8);
  out[3] = static_cast<std::uint8_t>(second_size_ & 0xFF);
  out[4] = static_cast<std::uint8_t>(second_size_ >> 8);
  return kMarkerAndSizesLength;
}

// The header line, copied up to and including its LF, then the marker and
// the sizes. The body waits for the next call: its output bound is counted
// per call.
BitmapWriter::Step BitmapWriter::write_bitmap_header(std::span<const std::uint8_t> work, std::uint8_t* out) noexcept {
  const void* lf = std::memchr(work.data(), '\n', work.size());
  const std::size_t line =
      lf == nullptr ? work.size() : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - work.data()) + 1;
  std::memcpy(out, work.data(), line);
  Step step{line, line};
  if (lf == nullptr) return step;
  step.produced += write_marker_and_sizes(out + line);
  stage_ = Stage::body;
  return step;
}

// Packs the first n bytes of decoded_, which never exceed what the count
// still wants (write() takes no more text than that).
std::size_t BitmapWriter::pack(std::size_t n, std::uint8_t* out) noexcept {
  left_ -= n;
  return packer_.pack({decoded_, n}, out);
}

bool BitmapWriter::wants_input() const noexcept {
  return stage_ != Stage::finished && (form_ == BodyForm::plain || stage_ == Stage::header_line || left_ > 0);
}

BitmapWriter::Step BitmapWriter::write(std::span<const std::uint8_t> work, std::uint8_t* out) noexcept {
  Step step;
  if (!wants_input() || work.empty()) return step;
  work = work.first(std::min(work.size(), kMaxWriteInput));

  if (stage_ == Stage::header_line) return write_bitmap_header(work, out);

  if (input_ == BodyInput::image_bytes) {
    // As many bytes as a write of text decodes to, so that the output bound
    // holds; packed, none past the count.
    std::size_t n = std::min(work.size(), PairDecoder::max_decoded_size(kMaxWriteInput) - 1);
    if (form_ == BodyForm::plain) {
      std::memcpy(out, work.data(), n);
      return {n, n};
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    left_ -= n;
    return {n, packer_.pack(work.first(n), out)};
  }

  if (form_ == BodyForm::plain) {
    step.consumed = work.size();
    step.produced = decoder_.decode(work, out);
    return step;
  }

  // Packed: only the text of the image bytes the count still wants, so that
  // pairs past the count are never even looked at.
  const std::uint64_t wanted_text = 2 * left_ - (decoder_.has_pending() ? 1 : 0);
  step.consumed = static_cast<std::size_t>(std::min<std::uint64_t>(work.size(), wanted_text));
  step.produced = pack(decoder_.decode(work.first(step.consumed), decoded_), out);
  return step;
}

std::size_t BitmapWriter::finish(std::uint8_t* out) noexcept {
  std::uint8_t* o = out;
  if (stage_ == Stage::finished) return 0;
  if (stage_ == Stage::header_line) o += write_marker_and_sizes(o);  // no LF: all of it was the header line
  if (form_ == BodyForm::plain) {
    o += decoder_.finish(o);
  } else {
    if (left_ > 0) o += pack(decoder_.finish(decoded_), o);
    // Image bytes that no pair filled are blank paper.
    o += packer_.pack_repeated(0x00, left_, o);
    left_ = 0;
    o += packer_.finish(o);
  }
  stage_ = Stage::finished;
  return static_cast<std::size_t>(o - out);
}

std::uint64_t BitmapWriter::max_output_size(std::uint64_t work_size, std::uint16_t first_size,
                                            std::uint16_t second_size, BodyForm form) noexcept {
  // Header line (h bytes) and marker and sizes, then a body of at most
  // ceil((work_size - h) / 2) decoded bytes: h + 5 + that <= work_size + 6.
  // Packed, each decoded byte costs at most two record bytes, so the text
  // part stays within work_size + 6 too; the blank fill is long runs, four
  // bytes per 65535 blank bytes, plus one record that closes the last run
  // (a short run record grown into a long one) and one for the remainder.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t extra = kMarkerAndSizesLength + 1;
  if (form == BodyForm::packed)
    extra += RunPacker::kMaxFinishSize * (packed_byte_count(first_size, second_size) / kMaxRunRecordLength + 2);
  return work_size > kMax - extra ? kMax : work_size + extra;
}

}  // namespace zorvek::core
