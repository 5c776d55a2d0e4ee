// SPDX-License-Identifier: MIT
// The bitmap file's reader: the header's search, the form's establishment
// and the image's reading, each a pass over the source in blocks.
#include "core/bitmap_reader.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek::core {

std::size_t SpanSource::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept {
  if (offset >= bytes_.size()) return 0;
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, k);
  return k;
}

std::span<const std::uint8_t> SpanSource::view(std::uint64_t offset, std::size_t n) noexcept {
  if (offset >= bytes_.size()) return {};
  return bytes_.subspan(static_cast<std::size_t>(offset),
                        static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset)));
}

namespace {
std::uint16_t little_endian16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
}  // namespace

std::size_t BitmapReader::read_fully(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = source_.read_at(offset + done, out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::span<const std::uint8_t> BitmapReader::fetch(std::uint64_t offset, std::size_t n, std::uint8_t* block) noexcept {
  const auto lent = source_.view(offset, n);
  if (!lent.empty()) return lent;
  return {block, source_.read_at(offset, block, n)};
}

// Whether the bytes from body_offset to the end are exactly the packed
// records of count blank bytes. Stops at the first byte that cannot be one,
// so that trying the candidates of a long header line stays cheap.
bool BitmapReader::blank_body_follows(std::uint64_t body_offset, std::uint64_t count) noexcept {
  enum { value, length, long_low, long_high } expect = value;
  std::uint64_t covered = 0;
  std::uint8_t low = 0;
  for (std::uint64_t at = body_offset;;) {
    const auto cut = fetch(at, kBlock, records_);
    if (cut.empty()) break;
    at += cut.size();
    for (const std::uint8_t b : cut) {
      switch (expect) {
        case value:
          if (b != 0x00) return false;
          expect = length;
          break;
        case length:
          covered += b;
          expect = b == 0 ? long_low : value;
          break;
        case long_low:
          low = b;
          expect = long_high;
          break;
        case long_high:
          if (low == 0 && b == 0) return false;  // a run of no bytes, which no writer makes
          covered += static_cast<std::uint64_t>(low | (b << 8));
          expect = value;
          break;
      }
      if (covered > count) return false;
    }
  }
  return expect == value && covered == count;
}

ReadError BitmapReader::read_header() noexcept {
  const std::uint64_t size = source_.size();
  const auto accept = [&](std::uint64_t marker, const std::uint8_t* sizes) {
    header_.header_size = marker;
    header_.first_size = little_endian16(sizes);
    header_.second_size = little_endian16(sizes + 2);
    header_.body_offset = marker + kMarkerAndSizesLength;
    return ReadError::none;
  };

  bool has_lf = false;
  std::uint64_t lf_at = size;
  for (std::uint64_t at = 0; !has_lf;) {
    const auto cut = fetch(at, kBlock, scan_);
    if (cut.empty()) break;
    if (const void* lf = std::memchr(cut.data(), '\n', cut.size())) {
      has_lf = true;
      lf_at = at + static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - cut.data());
    }
    at += cut.size();
  }
  std::uint8_t after_line[kMarkerAndSizesLength] = {};
  const std::size_t after = has_lf ? read_fully(lf_at + 1, after_line, sizeof after_line) : 0;
  if (after == kMarkerAndSizesLength && after_line[0] == kImageMarker) return accept(lf_at + 1, after_line + 1);

  // No line before a marker: try each 0xFD up to the first LF, in order.
  if (size >= kMarkerAndSizesLength) {
    const std::uint64_t last = std::min(lf_at, size - kMarkerAndSizesLength);
    for (std::uint64_t at = 0; at <= last;) {
      const auto cut = fetch(at, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, last + 1 - at)), scan_);
      if (cut.empty()) break;
      const std::size_t got = cut.size();
      for (std::size_t i = 0; i < got; ++i) {
        if (cut[i] != kImageMarker) continue;
        const std::uint64_t marker = at + i;
        std::uint8_t sizes[4];
        if (read_fully(marker + 1, sizes, sizeof sizes) != sizeof sizes) break;
        const std::uint64_t body = marker + kMarkerAndSizesLength;
        if (body == size || blank_body_follows(body, packed_byte_count(little_endian16(sizes), little_endian16(sizes + 2))))
          return accept(marker, sizes);
      }
      at += got;
    }
  }
  const bool marker_after_line = after > 0 && after_line[0] == kImageMarker;
  return marker_after_line || size < kMarkerAndSizesLength ? ReadError::truncated_header : ReadError::no_marker;
}

template <class OnBytes>
ReadError BitmapReader::expand(PackedReader& reader, std::uint8_t* image, OnBytes&& on_bytes) {
  const std::uint64_t count = this->count();
  for (std::uint64_t at = 0; reader.ok();) {
    std::span<const std::uint8_t> cut = fetch(header_.body_offset + at, kBlock, records_);
    const std::size_t got = cut.size();
    for (;;) {
      std::uint8_t* const out = image != nullptr ? image + reader.produced() : expanded_;
      const std::size_t room = image != nullptr ? static_cast<std::size_t>(count - reader.produced()) : kBlock;
      const auto step = reader.read(cut, out, room);
      if (step.produced > 0)
        on_bytes(out, static_cast<std::size_t>(step.produced), reader.produced() - step.produced);
      cut = cut.subspan(step.consumed);
      if (!reader.ok() || (step.consumed == 0 && step.produced == 0)) break;
    }
    at += got;
    if (got == 0) break;
  }
  const ReadError error = reader.finish();
  packed_error_at_ = reader.position();
  return error;
}

FormReading BitmapReader::establish_form(std::uint8_t* image) noexcept {
  const std::uint64_t count = this->count();
  const std::uint64_t body_size = this->body_size();
  const bool compare = body_size >= count;
  std::uint64_t first_difference = count;
  PackedReader reader(count);
  const ReadError error = expand(reader, image, [&](const std::uint8_t* bytes, std::size_t n, std::uint64_t from) {
    for (std::size_t done = 0; compare && first_difference == count && done < n;) {
      const auto plain = fetch(header_.body_offset + from + done, std::min(kBlock, n - done), plain_);
      if (plain.empty()) break;  // a failing source; its owner reports it
      const auto mismatch = std::mismatch(plain.begin(), plain.end(), bytes + done).first;
      if (mismatch != plain.end()) first_difference = from + done + static_cast<std::size_t>(mismatch - plain.begin());
      done += plain.size();
    }
  });
  return decide_form(count, body_size, reader, error, first_difference);
}

ReadError BitmapReader::read_image(BodyForm form, ImageSink& sink) {
  if (form == BodyForm::plain) {
    const std::uint64_t end = std::min(body_size(), image_size());
    for (std::uint64_t at = 0; at < end;) {
      const auto cut = fetch(header_.body_offset + at, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at)), plain_);
      if (cut.empty()) break;
      sink.take(cut);
      at += cut.size();
    }
    return ReadError::none;
  }
  PackedReader reader(count());
  return expand(reader, nullptr, [&](const std::uint8_t* bytes, std::size_t n, std::uint64_t) { sink.take({bytes, n}); });
}

ReadError BitmapReader::read_packed_image(std::uint8_t* image) noexcept {
  PackedReader reader(count());
  return expand(reader, image, [](const std::uint8_t*, std::size_t, std::uint64_t) {});
}

std::uint64_t BitmapReader::read_plain_image(std::uint8_t* image) noexcept {
  const auto size = static_cast<std::size_t>(image_size());
  if (size == 0) return 0;  // image may then be null
  const std::size_t held = read_fully(header_.body_offset, image, static_cast<std::size_t>(std::min<std::uint64_t>(body_size(), size)));
  std::memset(image + held, 0, size - held);
  return held;
}

}  // namespace zorvek::core
