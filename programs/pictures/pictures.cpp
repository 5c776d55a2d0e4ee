// SPDX-License-Identifier: MIT
// Telling picture formats apart, the size rule they share, and the buffered
// reading both build on.
#include "pictures/pictures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "pictures/formats.hpp"

namespace zorvek::pictures {

// Buffers a ByteSource so that a format can be recognised by its first bytes without consuming
// them, then hands the same buffer to the reader chosen. Unread bytes lie between at_ and end_:
// peek gathers them at the front of the buffer and leaves them there, while read and read_rest
// move at_ past what they deliver. Opening a picture runs from the peek through the table of
// formats to a reader or a PictureError. The size and memory checks throw the same error.
std::size_t ByteSource::read_at(std::uint64_t, std::uint8_t*, std::size_t) { return 0; }

// Overwrites the whole buffer, so it may run only once at_ has reached end_. At the end of the
// source both become 0, which still reads as empty.
bool BufferedSource::refill() {
  at_ = 0;
  end_ = source_.read(buffer_.data(), buffer_.size());
  return end_ > 0;
}

// Gives fewer than n bytes only when the source ends first. The span points into the buffer, so it
// holds only until the next peek or read.
std::span<const std::uint8_t> BufferedSource::peek(std::size_t n) {
  if (end_ - at_ < n) {
    // With 3 bytes left and 8 wanted, the 3 move to the front and reading goes on behind them; the
    // ranges may overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    while (end_ < n) {
      const std::size_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
      if (got == 0) break;
      end_ += got;
    }
  }
  return std::span<const std::uint8_t>(buffer_).subspan(at_, std::min(n, end_ - at_));
}

// Appends to out; true when the source ended within most bytes, false when more remain.
bool BufferedSource::read_rest(std::vector<std::uint8_t>& out, std::uint64_t most) {
  const std::size_t start = out.size();
  // Bytes already in out do not count: with 5 there before, most 100 and 30 taken, 70 remain.
  const auto room = [&] { return most - (out.size() - start); };
  const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - at_, most));
  out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
             buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + buffered));
  at_ += buffered;
  // Grown as the bytes come, never to what the caller merely allows.
  while (room() > 0) {
    const std::size_t at = out.size();
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(room(), std::size_t{1} << 16));
    out.resize(at + step);
    const std::size_t got = read(out.data() + at, step);
    out.resize(at + got);
    if (got == 0) return true;
  }
  // The allowance is used up exactly; only a look ahead tells a source that ends here from a
  // longer one.
  return peek(1).empty();
}

std::size_t BufferedSource::read(std::uint8_t* data, std::size_t n) {
  // Going straight to the source keeps the byte order only because nothing is left in the buffer.
  if (at_ == end_) {
    // Large reads skip the buffer.
    if (n >= buffer_.size()) return source_.read(data, n);
    if (!refill()) return 0;
  }
  // May deliver less than asked even before the end, so callers needing an exact count must loop
  // until 0.
  n = std::min(n, end_ - at_);
  std::memcpy(data, buffer_.data() + at_, n);
  at_ += n;
  return n;
}

void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width > kMaxDimension || height > kMaxDimension)
    throw PictureError(name + ": the image is " + size + " pixels; a bitmap holds at most 65535 in each dimension");
  if (width == 0 || height == 0) throw PictureError(name + ": the image is " + size + " pixels: it has no pixels");
}

void check_readable(std::uint64_t width, std::uint64_t height, const std::string& name) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) throw PictureError(name + ": the image is " + size + " pixels: it has no pixels");
  if (width > kMaxReadDimension || height > kMaxReadDimension)
    throw PictureError(name + ": the image is " + size + " pixels; zorvek-bitmap reads at most " +
                       std::to_string(kMaxReadDimension) + " in each dimension");
}

void check_held(std::uint64_t bytes, std::uint64_t limit, const std::string& name, const std::string& what) {
  if (limit != 0 && bytes > limit)
    throw PictureError(name + ": reading it would hold " + size_text(bytes) + " (" + what +
                       "), more than --max-memory allows (" + size_text(limit) + ")");
}

std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name, const ReadOptions& options) {
  auto buffered = std::make_unique<BufferedSource>(source);
  const auto front = buffered->peek(4096);
  if (front.empty()) throw PictureError(name + ": the file is empty: no picture");
  for (const FormatRow& format : picture_formats()) {
    // The first matching row wins, so the table's order decides between overlapping signatures.
    if (!format.signature(front)) continue;
    if (format.open != nullptr) return format.open(std::move(buffered), name, options);
    const std::string format_name(format.choice.name);
    if (!format.missing.empty())
      throw PictureError(name + ": " + format_name + " pictures are read through " + std::string(format.missing) +
                         ", which this zorvek-bitmap was built without");
    throw PictureError(name + ": unsupported picture format: " + format_name + " (zorvek-bitmap reads " +
                       formats_read() + ")");
  }
  throw PictureError(name + ": not a picture format zorvek-bitmap knows (it reads " + formats_read() + ")");
}

std::unique_ptr<PictureWriter> open_picture_writer(PictureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::FILE* out, const std::string& name) {
  if (format == PictureFormat::png) return open_png_writer(width, height, out, name);
  return open_pbm_writer(width, height, out);
}

}  // namespace zorvek::pictures
