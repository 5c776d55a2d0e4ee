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

namespace {
// What the bytes from a position to the end cover as the packed records of
// blank bytes, or kDead when they are no such records or cover more than any
// pair of sizes can ask for (which only grows further back, so it is as
// final as a wrong byte).
constexpr std::uint64_t kDead = ~std::uint64_t{0};
constexpr std::uint64_t kMaxCount = packed_byte_count(0xFFFF, 0xFFFF);
constexpr int kNoByte = -1;  // past the end of the file
}  // namespace

// One pass backwards from the end of the file. Whether blank records run
// from a position to the end, and what they cover, follows from the same
// for the positions 2 and 4 bytes later (a record is value and length, or
// value, 0x00 and a 16-bit length), so a window of a few positions carries
// all that any candidate needs, whatever the file holds: time linear in the
// bytes from the first candidate on, memory fixed, each byte read once.
// Once five positions in a row are dead, so is every position before them,
// and the pass stops. Of the candidates that pass, the first in the file
// wins, as if each had been tried in order.
bool BitmapReader::find_unlined_marker(std::uint64_t first, std::uint64_t last, std::uint64_t& marker) noexcept {
  const std::uint64_t size = source_.size();
  int byte_at[5];               // byte_at[k]: the byte at p + k
  std::uint64_t covered_at[6];  // covered_at[k]: what the records from p + k cover
  std::fill(std::begin(byte_at), std::end(byte_at), kNoByte);
  covered_at[0] = 0;  // at the end of the file: an empty stretch covers nothing
  std::fill(std::begin(covered_at) + 1, std::end(covered_at), kDead);
  bool found = false;
  for (std::uint64_t end = size; end > first;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - first));
    const std::uint64_t from = end - n;
    std::span<const std::uint8_t> block = source_.view(from, n);
    if (block.size() != n) {
      if (read_fully(from, scan_, n) != n) return found;  // a failing source; its owner reports it
      block = {scan_, n};
    }
    for (std::size_t i = n; i-- > 0;) {
      const std::uint64_t p = from + i;
      const int b = block[i];
      for (int k = 4; k > 0; --k) byte_at[k] = byte_at[k - 1];
      byte_at[0] = b;
      for (int k = 5; k > 0; --k) covered_at[k] = covered_at[k - 1];
      std::uint64_t covered = kDead;
      if (b == 0x00 && byte_at[1] > 0) {
        if (covered_at[2] != kDead) covered = covered_at[2] + static_cast<std::uint64_t>(byte_at[1]);
      } else if (b == 0x00 && byte_at[1] == 0x00 && byte_at[3] != kNoByte) {
        const auto length = static_cast<std::uint64_t>(byte_at[2] | (byte_at[3] << 8));
        if (length != 0 && covered_at[4] != kDead) covered = covered_at[4] + length;
      }
      covered_at[0] = covered > kMaxCount ? kDead : covered;
      if (b == kImageMarker && p <= last) {
        const std::uint64_t count = packed_byte_count(static_cast<std::uint16_t>(byte_at[1] | (byte_at[2] << 8)),
                                                      static_cast<std::uint16_t>(byte_at[3] | (byte_at[4] << 8)));
        if (p + kMarkerAndSizesLength == size || covered_at[5] == count) {
          marker = p;
          found = true;
        }
      }
      if (p + 4 < size &&
          std::all_of(std::begin(covered_at), std::begin(covered_at) + 5, [](std::uint64_t c) { return c == kDead; }))
        return found;
    }
    end = from;
  }
  return found;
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

  // The first LF, and the first 0xFD before it: where the candidates for a
  // marker without a line before it begin.
  bool has_lf = false;
  std::uint64_t lf_at = size;
  std::uint64_t first_marker = size;
  for (std::uint64_t at = 0; !has_lf;) {
    const auto cut = fetch(at, kBlock, scan_);
    if (cut.empty()) break;
    std::size_t line = cut.size();
    if (const void* lf = std::memchr(cut.data(), '\n', cut.size())) {
      has_lf = true;
      line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - cut.data());
      lf_at = at + line;
    }
    if (first_marker == size)
      if (const void* fd = std::memchr(cut.data(), kImageMarker, line))
        first_marker = at + static_cast<std::size_t>(static_cast<const std::uint8_t*>(fd) - cut.data());
    at += cut.size();
  }
  std::uint8_t after_line[kMarkerAndSizesLength] = {};
  const std::size_t after = has_lf ? read_fully(lf_at + 1, after_line, sizeof after_line) : 0;
  if (after == kMarkerAndSizesLength && after_line[0] == kImageMarker) return accept(lf_at + 1, after_line + 1);

  // No line before a marker: the first 0xFD before the first LF after which
  // the body is empty or the blank packed records of its sizes' count.
  if (size >= kMarkerAndSizesLength) {
    const std::uint64_t last = std::min(lf_at, size - kMarkerAndSizesLength);
    std::uint64_t marker = 0;
    std::uint8_t sizes[4];
    if (first_marker <= last && find_unlined_marker(first_marker, last, marker) &&
        read_fully(marker + 1, sizes, sizeof sizes) == sizeof sizes)
      return accept(marker, sizes);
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
