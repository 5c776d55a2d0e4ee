// SPDX-License-Identifier: MIT
// The one table of picture formats: each known by its first bytes, read by
// its reader or refused by name. A format read here is one row and one
// reader; a format people meet that is not read is one row without one, so
// that the user is told what to convert from.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

using namespace std::string_view_literals;
using Front = std::span<const std::uint8_t>;

bool at(Front bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// An ISO base media file (HEIF, AVIF, JPEG 2000's JP2): its ftyp box's
// major brand, or one of the compatible brands it lists.
bool has_brand(Front bytes, std::initializer_list<std::string_view> brands) {
  if (!at(bytes, 4, "ftyp"sv) || bytes.size() < 12) return false;
  const std::size_t box = std::min<std::size_t>(
      bytes.size(), (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3]);
  for (const auto brand : brands) {
    if (at(bytes, 8, brand)) return true;
    for (std::size_t i = 16; i + 4 <= box; i += 4)
      if (at(bytes, i, brand)) return true;
  }
  return false;
}

bool is_avif(Front b) { return has_brand(b, {"avif"sv, "avis"sv}); }
// HEIF holding HEVC, and a HEIF whose brands name no codec (mif1 alone),
// which libheif reads or names what it lacks.
bool is_heic(Front b) {
  return !is_avif(b) && has_brand(b, {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv});
}

bool is_svg(Front front) {
  // Text: an XML declaration, comments or a doctype may come first.
  std::size_t i = at(front, 0, "\xEF\xBB\xBF"sv) ? 3 : 0;
  while (i < front.size() && (front[i] == ' ' || front[i] == '\t' || front[i] == '\r' || front[i] == '\n')) ++i;
  if (at(front, i, "<svg"sv)) return true;
  if (!at(front, i, "<?xml"sv) && !at(front, i, "<!"sv)) return false;
  const std::string_view text(reinterpret_cast<const char*>(front.data()), front.size());
  return text.find("<svg") != std::string_view::npos;
}

bool is_netpbm(Front b, char plain, char raw) { return b.size() >= 2 && b[0] == 'P' && (b[1] == plain || b[1] == raw); }

#ifdef ZORVEK_PICTURES_HEIF
constexpr OpenReader kHeif = open_heif;
constexpr std::string_view kHeifMissing = "";
#else
constexpr OpenReader kHeif = nullptr;
constexpr std::string_view kHeifMissing = "libheif (Debian: libheif-dev)";
#endif

// In the order they are tried, which matters only where one format's
// signature could be taken for another's: the ISO brands, and SVG's text last.
const std::array kFormats{
    FormatRow{{"PNG", "any colour type and bit depth"}, "png",
              [](Front b) { return at(b, 0, "\x89PNG\r\n\x1A\n"sv); }, open_png, "an interlaced one, while its passes are read", ""},
    FormatRow{{"JPEG", "grey, colour or CMYK"}, "jpg jpeg",
              [](Front b) { return at(b, 0, "\xFF\xD8\xFF"sv); }, open_jpeg, "a progressive one, as coefficients", ""},
    FormatRow{{"TIFF", "the first page; 1 to 16 bits, 32-bit and float, 16-bit CMYK"}, "tif tiff",
              [](Front b) {
                return at(b, 0, "II*\0"sv) || at(b, 0, "MM\0*"sv) || at(b, 0, "II+\0"sv) || at(b, 0, "MM\0+"sv);
              },
              open_tiff, "a strip or a row of tiles (the file, from standard input)", ""},
    FormatRow{{"WebP", "lossy or lossless, with alpha"}, "webp",
              [](Front b) { return at(b, 0, "RIFF"sv) && at(b, 8, "WEBP"sv); }, open_webp, "the picture", ""},
    FormatRow{{"GIF", "the first frame, with its transparent colour"}, "gif",
              [](Front b) { return at(b, 0, "GIF87a"sv) || at(b, 0, "GIF89a"sv); }, open_gif,
              "an interlaced one, while its passes are read", ""},
    FormatRow{{"BMP", "1 to 32 bits, RLE, bit fields, OS/2 and Windows headers"}, "bmp dib",
              [](Front b) { return at(b, 0, "BM"sv); }, open_bmp,
              "the pixel data of one stored bottom-up or compressed, from standard input", ""},
    FormatRow{{"HEIC", "the primary image, turned as the file says"}, "heic heif", is_heic, kHeif,
              "the picture, as libheif decodes it", kHeifMissing},
    FormatRow{{"AVIF", "the primary image, turned as the file says"}, "avif", is_avif, kHeif,
              "the picture, as libheif decodes it", kHeifMissing},
    FormatRow{{"PBM", "plain or raw"}, "pbm", [](Front b) { return is_netpbm(b, '1', '4'); }, open_netpbm, "", ""},
    FormatRow{{"PGM", "plain or raw, up to 16 bits"}, "pgm", [](Front b) { return is_netpbm(b, '2', '5'); }, open_netpbm,
              "", ""},
    FormatRow{{"PPM", "plain or raw, up to 16 bits"}, "ppm pnm", [](Front b) { return is_netpbm(b, '3', '6'); },
              open_netpbm, "", ""},
    FormatRow{{"PAM", "grey or colour, with or without alpha"}, "pam", [](Front b) { return at(b, 0, "P7"sv); },
              open_netpbm, "", ""},
    // Known, not read.
    FormatRow{{"PSD", ""}, "psd", [](Front b) { return at(b, 0, "8BPS"sv); }, nullptr, "", ""},
    FormatRow{{"PDF", ""}, "pdf", [](Front b) { return at(b, 0, "%PDF"sv); }, nullptr, "", ""},
    FormatRow{{"JPEG 2000", ""}, "jp2 j2k jpx",
              [](Front b) {
                return at(b, 0, "\xFF\x4F\xFF\x51"sv) || at(b, 0, "\0\0\0\x0CjP  \r\n\x87\n"sv) ||
                       has_brand(b, {"jp2 "sv, "jpx "sv, "jpm "sv});
              },
              nullptr, "", ""},
    FormatRow{{"JPEG XL", ""}, "jxl",
              [](Front b) { return at(b, 0, "\xFF\x0A"sv) || at(b, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv); }, nullptr, "", ""},
    FormatRow{{"QOI", ""}, "qoi", [](Front b) { return at(b, 0, "qoif"sv); }, nullptr, "", ""},
    FormatRow{{"OpenEXR", ""}, "exr", [](Front b) { return at(b, 0, "\x76\x2F\x31\x01"sv); }, nullptr, "", ""},
    // An icon directory: reserved 0, type 1, then a count of at least one.
    FormatRow{{"ICO", ""}, "ico",
              [](Front b) { return at(b, 0, "\0\0\1\0"sv) && b.size() >= 6 && (b[4] | b[5]) != 0; }, nullptr, "", ""},
    FormatRow{{"SVG", ""}, "svg", is_svg, nullptr, "", ""},
};

bool is_read(const FormatRow& row) { return row.open != nullptr || !row.missing.empty(); }

}  // namespace

std::span<const FormatRow> picture_formats() { return kFormats; }

std::vector<Choice> formats_read_choices() {
  std::vector<Choice> choices;
  for (const FormatRow& row : kFormats)
    if (row.open != nullptr) choices.push_back(row.choice);
  return choices;
}

std::string formats_read() { return spelled_choices(formats_read_choices(), "and"); }

std::string formats_help() {
  std::vector<std::string> lines;
  for (const FormatRow& row : kFormats)
    if (row.open != nullptr)
      lines.push_back(std::string(row.choice.summary) + (row.held.empty() ? "" : "; holds " + std::string(row.held)));
  std::vector<Choice> choices;
  std::size_t i = 0;
  for (const FormatRow& row : kFormats)
    if (row.open != nullptr) choices.push_back({row.choice.name, lines[i++]});
  return described_choices(choices, "Formats read (and what each holds beyond a few rows)");
}

bool is_picture_extension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return false;
  std::string lower(extension);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FormatRow& row : kFormats) {
    if (!is_read(row)) continue;
    std::string_view list = row.extensions;
    while (!list.empty()) {
      const auto space = list.find(' ');
      if (list.substr(0, space) == lower) return true;
      list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
  }
  return false;
}

}  // namespace zorvek::pictures
