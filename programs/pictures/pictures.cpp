// SPDX-License-Identifier: MIT
// Telling picture formats apart, the size rule they share, and the buffered
// reading both build on.
#include "pictures/pictures.hpp"

#include <algorithm>
#include <cstring>

#include "pictures/formats.hpp"

namespace zorvek::pictures {

std::size_t ByteSource::read_at(std::uint64_t, std::uint8_t*, std::size_t) { return 0; }

bool BufferedSource::refill() {
  at_ = 0;
  end_ = source_.read(buffer_.data(), buffer_.size());
  return end_ > 0;
}

std::span<const std::uint8_t> BufferedSource::peek(std::size_t n) {
  if (end_ - at_ < n) {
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

void BufferedSource::read_rest(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
  at_ = end_ = 0;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + (std::size_t{1} << 16));
    const std::size_t got = source_.read(out.data() + start, std::size_t{1} << 16);
    out.resize(start + got);
    if (got == 0) return;
  }
}

std::size_t BufferedSource::read(std::uint8_t* data, std::size_t n) {
  if (at_ == end_) {
    // Large reads skip the buffer.
    if (n >= buffer_.size()) return source_.read(data, n);
    if (!refill()) return 0;
  }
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

std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto buffered = std::make_unique<BufferedSource>(source);
  const auto front = buffered->peek(sizeof kPngSignature);
  if (front.size() == sizeof kPngSignature && std::memcmp(front.data(), kPngSignature, sizeof kPngSignature) == 0)
    return open_png(std::move(buffered), name);
  if (front.size() >= 2 && front[0] == 'P' && front[1] >= '1' && front[1] <= '6')
    return open_netpbm(std::move(buffered), name);
  throw PictureError(name + ": not an image: neither PNG nor netpbm (PBM, PGM, PPM)");
}

std::unique_ptr<PictureWriter> open_picture_writer(PictureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::FILE* out, const std::string& name) {
  if (format == PictureFormat::png) return open_png_writer(width, height, out, name);
  return open_pbm_writer(width, height, out);
}

}  // namespace zorvek::pictures
