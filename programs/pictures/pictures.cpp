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

bool BufferedSource::read_rest(std::vector<std::uint8_t>& out, std::uint64_t most) {
  const std::size_t start = out.size();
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
  return peek(1).empty();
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

void check_readable(std::uint64_t width, std::uint64_t height, const std::string& name) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) throw PictureError(name + ": the image is " + size + " pixels: it has no pixels");
  if (width > kMaxReadDimension || height > kMaxReadDimension)
    throw PictureError(name + ": the image is " + size + " pixels; zorvek-bitmap reads at most " +
                       std::to_string(kMaxReadDimension) + " in each dimension");
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  unsigned unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  // Tenths, rounded up.
  const std::uint64_t whole = bytes / scale, rest = bytes % scale;
  std::uint64_t tenths = whole * 10 + (rest * 10 + scale - 1) / scale;
  char text[48];
  if (tenths % 10 != 0)
    std::snprintf(text, sizeof text, "%llu.%u %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned>(tenths % 10), kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(tenths / 10), kUnits[unit]);
  return text;
}

void check_held(std::uint64_t bytes, std::uint64_t limit, const std::string& name, const std::string& what) {
  if (limit != 0 && bytes > limit)
    throw PictureError(name + ": reading it would hold " + size_text(bytes) + " (" + what +
                       "), more than --max-memory allows (" + size_text(limit) + ")");
}

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Formats not read here that people meet, by their first bytes: named, so
// that the user knows what to convert from.
const char* unsupported_format(std::span<const std::uint8_t> front) {
  using namespace std::string_view_literals;
  if (starts_with(front, 0, "BM"sv)) return "BMP";
  if (starts_with(front, 0, "8BPS"sv)) return "PSD";
  if (starts_with(front, 0, "%PDF"sv)) return "PDF";
  if (starts_with(front, 0, "\xFF\x4F\xFF\x51"sv) || starts_with(front, 0, "\0\0\0\x0CjP  \r\n\x87\n"sv))
    return "JPEG 2000";
  if (starts_with(front, 0, "\xFF\x0A"sv) || starts_with(front, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv)) return "JPEG XL";
  if (starts_with(front, 0, "qoif"sv)) return "QOI";
  if (starts_with(front, 0, "\x76\x2F\x31\x01"sv)) return "OpenEXR";
  if (starts_with(front, 4, "ftyp"sv)) {
    for (const auto brand : {"avif"sv, "avis"sv})
      if (starts_with(front, 8, brand)) return "AVIF";
    for (const auto brand : {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv})
      if (starts_with(front, 8, brand)) return "HEIC";
    for (const auto brand : {"jp2 "sv, "jpx "sv, "jpm "sv})
      if (starts_with(front, 8, brand)) return "JPEG 2000";
  }
  // SVG is text: an XML declaration, comments or a doctype may come first.
  std::size_t at = starts_with(front, 0, "\xEF\xBB\xBF"sv) ? 3 : 0;
  while (at < front.size() && (front[at] == ' ' || front[at] == '\t' || front[at] == '\r' || front[at] == '\n')) ++at;
  if (starts_with(front, at, "<svg"sv)) return "SVG";
  if (starts_with(front, at, "<?xml"sv) || starts_with(front, at, "<!"sv)) {
    const std::string_view text(reinterpret_cast<const char*>(front.data()), front.size());
    if (text.find("<svg") != std::string_view::npos) return "SVG";
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name, const ReadOptions& options) {
  using namespace std::string_view_literals;
  auto buffered = std::make_unique<BufferedSource>(source);
  const auto front = buffered->peek(4096);
  if (starts_with(front, 0, "\x89PNG\r\n\x1A\n"sv)) return open_png(std::move(buffered), name, options);
  if (starts_with(front, 0, "\xFF\xD8\xFF"sv)) return open_jpeg(std::move(buffered), name, options);
  if (starts_with(front, 0, "II*\0"sv) || starts_with(front, 0, "MM\0*"sv) || starts_with(front, 0, "II+\0"sv) ||
      starts_with(front, 0, "MM\0+"sv))
    return open_tiff(std::move(buffered), name, options);
  if (starts_with(front, 0, "RIFF"sv) && starts_with(front, 8, "WEBP"sv))
    return open_webp(std::move(buffered), name, options);
  if (starts_with(front, 0, "GIF87a"sv) || starts_with(front, 0, "GIF89a"sv))
    return open_gif(std::move(buffered), name, options);
  if (front.size() >= 2 && front[0] == 'P' && front[1] >= '1' && front[1] <= '7')
    return open_netpbm(std::move(buffered), name, options);
  if (front.empty()) throw PictureError(name + ": the file is empty: no picture");
  if (const char* format = unsupported_format(front))
    throw PictureError(name + ": unsupported picture format: " + format + " (zorvek-bitmap reads " + kFormatsRead + ")");
  throw PictureError(name + ": not a picture format zorvek-bitmap knows (it reads " + kFormatsRead + ")");
}

std::unique_ptr<PictureWriter> open_picture_writer(PictureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::FILE* out, const std::string& name) {
  if (format == PictureFormat::png) return open_png_writer(width, height, out, name);
  return open_pbm_writer(width, height, out);
}

}  // namespace zorvek::pictures
