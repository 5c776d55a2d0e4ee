// SPDX-License-Identifier: MIT
// The bitmap file's reader: the one place that reads the format back. It
// finds the header, establishes the body's form and hands out the image,
// pulling bytes from a ByteSource in blocks of its own, so that neither the
// file nor its header line is ever held whole. No I/O: whoever owns the bytes
// (the file layer, a caller's buffer, a fuzzer's cuts) implements the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bitmap_format.hpp"

namespace zorvek::core {

// Random access to the bytes of one bitmap file.
class ByteSource {
 public:
  // The file's length in bytes.
  virtual std::uint64_t size() const noexcept = 0;
  // Copies up to n bytes from offset to out and returns how many: at least
  // one while offset is inside the file, 0 at its end. A source that fails
  // returns 0 as if the file ended there, and keeps the failure to report.
  virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept = 0;
  // Bytes the source holds in memory, lent without a copy: up to n of them
  // from offset (fewer only at the end). A source that must copy lends none.
  virtual std::span<const std::uint8_t> view(std::uint64_t, std::size_t) noexcept { return {}; }

 protected:
  ~ByteSource() = default;
};

// A file held in memory.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept override;
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t n) noexcept override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Where the image bytes of a streamed reading go, in order, in cuts.
class ImageSink {
 public:
  virtual void take(std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~ImageSink() = default;
};

class BitmapReader {
 public:
  // Bytes of each of the reader's blocks; it holds four.
  static constexpr std::size_t kBlock = std::size_t{1} << 18;

  // source must outlive the reader. The reader is large (four blocks): put
  // it on the heap.
  explicit BitmapReader(ByteSource& source) noexcept : source_(source) {}

  // Finds the header line, the marker and the sizes. The header line ends at
  // the first LF when 0xFD and both sizes follow it. A work file without LF
  // was copied whole, and its body is then empty or blank packed records,
  // which tells where its marker is: the first 0xFD, up to the first LF,
  // after which such a body follows. Returns none, truncated_header or
  // no_marker; call it first, and the rest only when it found a header.
  ReadError read_header() noexcept;
  const BitmapHeader& header() const noexcept { return header_; }

  std::uint64_t body_size() const noexcept { return source_.size() - header_.body_offset; }
  // Image bytes that a packed body covers: first_size * second_size / 8.
  std::uint64_t count() const noexcept { return packed_byte_count(header_.first_size, header_.second_size); }
  // Image bytes that hold every pixel, rows unpadded: a plain body's image.
  std::uint64_t image_size() const noexcept { return pixel_byte_count(header_.first_size, header_.second_size); }

  // Reads the body once as packed records, and where the plain reading fits
  // too, compares the two images as they come. When image is not null, the
  // packed reading's bytes land there (room for count()), so that a caller
  // whose verdict is packed has its image in one pass.
  FormReading establish_form(std::uint8_t* image = nullptr) noexcept;

  // Reads the image in form, in order, into sink: the plain body's bytes up
  // to image_size() (fewer when the body is shorter), or the packed body's
  // count() bytes. Returns the packed reading's error (sink has then had the
  // bytes before it); the plain reading has none.
  // Whatever sink throws passes through.
  ReadError read_image(BodyForm form, ImageSink& sink);

  // The plain reading into image (room for image_size()): the body's bytes,
  // and 0 for those it does not hold. Returns how many the body held.
  std::uint64_t read_plain_image(std::uint8_t* image) noexcept;

  // The packed reading into image (room for count()). Returns its error.
  ReadError read_packed_image(std::uint8_t* image) noexcept;

  // Where the packed records went wrong after read_image, in body bytes.
  std::uint64_t packed_error_at() const noexcept { return packed_error_at_; }

 private:
  std::size_t read_fully(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept;
  // Up to n bytes from offset: lent by the source, or read into block.
  std::span<const std::uint8_t> fetch(std::uint64_t offset, std::size_t n, std::uint8_t* block) noexcept;
  // The first 0xFD from first to last after which the body is empty or
  // blank packed records of its sizes' count; false when none is.
  bool find_unlined_marker(std::uint64_t first, std::uint64_t last, std::uint64_t& marker) noexcept;
  template <class OnBytes>
  ReadError expand(PackedReader& reader, std::uint8_t* image, OnBytes&& on_bytes);

  ByteSource& source_;
  BitmapHeader header_;
  std::uint64_t packed_error_at_ = 0;
  std::uint8_t records_[kBlock];  // body bytes read as records
  std::uint8_t expanded_[kBlock]; // their image bytes, when no image is given
  std::uint8_t plain_[kBlock];    // the plain reading, compared with them
  std::uint8_t scan_[kBlock];     // the header's search
};

}  // namespace zorvek::core
