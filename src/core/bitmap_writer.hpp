// SPDX-License-Identifier: MIT
// The bitmap file's writer: work-file bytes in, bitmap-file bytes out, in
// cuts of any size. It owns every byte of the format on the writing side:
// the header line's copy, the marker and the sizes, the plain body, and the
// packed body's count rule (exactly first_size * second_size / 8 bytes,
// unfilled bytes blank, pairs past the count never looked at). Its body
// input is the work file's image text, or, for callers that hold the image
// already, the image bytes themselves: the same bitmap without the detour
// through hexadecimal. No I/O, no allocation: whoever drives it brings the
// blocks (core/writer_driver.hpp is the loop that does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bitmap_format.hpp"
#include "core/cpu_path.hpp"
#include "core/hex_pair.hpp"
#include "core/run_packer.hpp"

namespace zorvek::core {

// What follows the header line in the writer's input.
enum class BodyInput {
  image_text,   // pairs of hexadecimal characters, as in the work file
  image_bytes,  // the image bytes, one for one
};

class BitmapWriter {
 public:
  // kernels: the decoder's and the packer's paths, each available for its kernel.
  BitmapWriter(std::uint16_t first_size, std::uint16_t second_size, BodyForm form, KernelPaths kernels = {},
               BodyInput input = BodyInput::image_text) noexcept;

  // Work-file bytes that one write() call takes at most; it takes fewer only
  // when the packed count is reached. Callers feed blocks of any size and
  // loop while bytes are left and wants_input() holds.
  static constexpr std::size_t kMaxWriteInput = std::size_t{64} << 10;
  // Bitmap bytes that one write() or finish() call writes at most: out must
  // have room for this many.
  static constexpr std::size_t kMaxWriteOutput =
      kMaxWriteInput + kMarkerAndSizesLength + RunPacker::max_packed_size(PairDecoder::max_decoded_size(kMaxWriteInput));

  static_assert(kMaxWriteOutput >= kMarkerAndSizesLength + RunPacker::max_packed_size(1) +
                                       RunPacker::max_repeated_size(packed_byte_count(65535, 65535)) +
                                       RunPacker::kMaxFinishSize,
                "finish() writes all that is owed in one call");

  struct Step {
    std::size_t consumed = 0;  // work-file bytes taken
    std::size_t produced = 0;  // bitmap bytes written to out
  };

  // Takes up to kMaxWriteInput bytes from the front of work and writes the
  // bitmap bytes they make to out (room for kMaxWriteOutput).
  Step write(std::span<const std::uint8_t> work, std::uint8_t* out) noexcept;

  // False once the packed body has its count of image bytes: the rest of
  // the work file is not needed (and write() takes none of it).
  bool wants_input() const noexcept;

  // At the end of the work file: writes what is still owed (the marker and
  // sizes when the file had no LF, a lone last character, the packed body's
  // blank fill and last run) to out (room for kMaxWriteOutput; a blank fill
  // is long runs, which fit there even at the largest sizes). After it,
  // finished() holds and the bitmap file is complete.
  std::size_t finish(std::uint8_t* out) noexcept;
  bool finished() const noexcept { return stage_ == Stage::finished; }

  // The size of the whole bitmap file for a work file of work_size bytes is
  // at most this, for every content (saturates instead of overflowing).
  static std::uint64_t max_output_size(std::uint64_t work_size, std::uint16_t first_size, std::uint16_t second_size,
                                       BodyForm form) noexcept;

 private:
  enum class Stage { header_line, body, finished };

  Step write_bitmap_header(std::span<const std::uint8_t> work, std::uint8_t* out) noexcept;
  std::size_t write_marker_and_sizes(std::uint8_t* out) const noexcept;
  std::size_t pack(std::size_t decoded, std::uint8_t* out) noexcept;

  std::uint16_t first_size_;
  std::uint16_t second_size_;
  BodyForm form_;
  BodyInput input_;
  Stage stage_ = Stage::header_line;
  PairDecoder decoder_;
  RunPacker packer_;
  std::uint64_t left_;  // packed form: image bytes the body still has to cover
  // Packed form: one write's image bytes, packed from here while they are
  // still in the first level of cache.
  std::uint8_t decoded_[PairDecoder::max_decoded_size(kMaxWriteInput)];
};

}  // namespace zorvek::core
