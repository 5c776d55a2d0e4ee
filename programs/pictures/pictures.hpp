// SPDX-License-Identifier: MIT
// The picture library: pictures in and out, a row at a time. Reading gives
// grey levels by one rule, whatever the format and colour type; writing
// takes 1-bit rows. Nothing here knows the bitmap format or the files of the
// tool: bytes come from a ByteSource, failures are PictureError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/byte_source.hpp"
#include "pictures/choices.hpp"
#include "pictures/picture_error.hpp"

namespace zorvek::pictures {

// Largest width or height a bitmap header can hold.
inline constexpr std::uint32_t kMaxDimension = 65535;

// Grey level of an 8-bit colour, by the sRGB luminance weights (in 1/32768ths).
constexpr std::uint8_t grey_level(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((6968U * r + 23434U * g + 2366U * b + 16384U) >> 15);
}

// What transparent parts are seen over.
enum class Background { white, black };

constexpr std::uint8_t ground_level(Background background) noexcept {
  return background == Background::white ? 255 : 0;
}

// A level seen over a ground level through alpha (255 opaque).
constexpr std::uint8_t over(std::uint8_t level, std::uint8_t alpha, std::uint8_t ground) noexcept {
  return static_cast<std::uint8_t>((level * alpha + ground * (255U - alpha) + 127U) / 255U);
}

// A level already multiplied by its alpha (TIFF's associated alpha), over a ground.
constexpr std::uint8_t premultiplied_over(std::uint8_t level, std::uint8_t alpha, std::uint8_t ground) noexcept {
  const unsigned v = level + (ground * (255U - alpha) + 127U) / 255U;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Grey of a CMYK sample, where 255 is no ink in each of c, m, y, k (the
// inverted form Adobe's programs write; plain CMYK is inverted first):
// each of red, green and blue is what its ink and black leave of white,
// R = c * k / 255, and grey follows from them by the luminance rule.
constexpr std::uint8_t grey_of_inverted_cmyk(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) noexcept {
  return grey_level(static_cast<std::uint8_t>((c * k + 127U) / 255U), static_cast<std::uint8_t>((m * k + 127U) / 255U),
                    static_cast<std::uint8_t>((y * k + 127U) / 255U));
}

struct ReadOptions {
  Background background = Background::white;
  // Honour the orientation a camera recorded (EXIF, TIFF's tag); false
  // reads every picture as stored.
  bool orientation = true;
  // Most bytes a reader may hold for what a file declares: the whole
  // picture or a large part of it (interlaced PNG and GIF, WebP, a TIFF
  // strip or row of tiles and a TIFF read from a stream, a progressive
  // JPEG's coefficients), the chunks and buffers of the format libraries,
  // and the picture held for turning. Beyond it the picture is refused
  // before anything is allocated; 0: no limit but memory.
  std::uint64_t max_held_bytes = 0;
  // The picture is read only to count its levels, and read again to be
  // drawn: a check that the second reading makes anyway may be left out
  // (PNG's zlib checksum, a twelfth of the reading), never one that keeps
  // memory or the reading itself safe.
  bool counting_only = false;
};

// Throws the one message for a picture that would hold more than limit
// bytes (0: no limit): what is held, how much, and the tool's option that
// admits it.
void check_held(std::uint64_t bytes, std::uint64_t limit, const std::string& name, const std::string& what);
inline void check_held(std::uint64_t bytes, const ReadOptions& options, const std::string& name,
                       const std::string& what = "the picture, whole") {
  check_held(bytes, options.max_held_bytes, name, what);
}

// A size for people: "512 bytes", "1.5 KiB", "256 MiB", "4.1 GiB"
// (rounded up, so that a size just past a limit never reads as the limit).
std::string size_text(std::uint64_t bytes);

// Largest width or height any reader takes: far above what a bitmap holds,
// so that a picture scaled down to fit can be read, and low enough that a
// row of it is never a burden.
inline constexpr std::uint32_t kMaxReadDimension = std::uint32_t{1} << 20;

// A picture read top to bottom, as stored.
class PictureReader {
 public:
  virtual ~PictureReader() = default;
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  // How the stored picture is to be turned for showing, as EXIF numbers it
  // (1 as stored, 2 mirrored, 3 turned half round, 4 flipped, 5 to 8 with
  // rows and columns swapped); 1 when the file says nothing or
  // ReadOptions::orientation is off.
  unsigned orientation() const noexcept { return orientation_; }
  // After the last row: what the file had wrong that cost no pixel (a
  // JPEG's stray bytes between segments, say), once, for a warning; empty
  // when nothing.
  const std::string& warning() const noexcept { return warning_; }
  // Before the first row: the caller needs no more than width x height
  // pixels. A reader that can decode at a smaller scale (JPEG) does so, but
  // never below that size; width() and height() then tell the new size.
  virtual void reduce_to(std::uint32_t width, std::uint32_t height) {
    (void)width;
    (void)height;
  }
  // The next row as width() grey levels: 0 black to 255 white; colours by
  // their luminance, transparent parts seen over the background. Throws
  // PictureError when the file is not a valid picture.
  virtual void read_row(std::uint8_t* levels) = 0;

 protected:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned orientation_ = 1;
  std::string warning_;
};

// Opens a picture of any format read here (the rows of picture_formats()
// with a reader), telling them apart by their first bytes. name is how
// messages call the file. Throws PictureError for a damaged picture, one
// without pixels or beyond kMaxReadDimension, and a format not read here
// (named when known).
std::unique_ptr<PictureReader> open_picture(ByteSource& source, const std::string& name,
                                            const ReadOptions& options = {});

using OpenReader = std::unique_ptr<PictureReader> (*)(std::unique_ptr<BufferedSource> source, const std::string& name,
                                                      const ReadOptions& options);

// A picture format the tool meets: read here, or known by its first bytes
// and refused by name. The one list of them is picture_formats(); the
// format check, the names in messages and help, and which output names
// are pictures' all come from it.
struct FormatRow {
  Choice choice;                // the name, and what of it is read
  std::string_view extensions;  // lowercase, without dots, a space between
  // Whether the file's first bytes (up to 4096) are this format's.
  bool (*signature)(std::span<const std::uint8_t> front);
  OpenReader open;           // nullptr: not read
  std::string_view held;     // what its reader holds whole beyond a few rows; empty: nothing
  std::string_view missing;  // a format this build would read with a library it was built without
};

std::span<const FormatRow> picture_formats();
// The formats read, as a table of choices (help) and as a sentence
// ("PNG, JPEG, ... and PAM", messages).
std::vector<Choice> formats_read_choices();
std::string formats_read();
// The block of encode's help: each format read, what of it, and what its
// reader holds beyond a few rows.
std::string formats_help();
// Whether an extension (".png" or "png", any case) is one of a format's.
bool is_picture_extension(std::string_view extension);

enum class PictureFormat { png, pbm };

// A 1-bit picture written top to bottom.
class PictureWriter {
 public:
  virtual ~PictureWriter() = default;
  // A row as PBM lays it out: most significant bit first, 1 black, padded
  // with 0 bits to whole bytes.
  virtual void write_row(const std::uint8_t* bits) = 0;
  // After the last row. Write errors of the file are the caller's to check.
  virtual void finish() = 0;
};

// name: how messages call the output, when the encoder fails.
std::unique_ptr<PictureWriter> open_picture_writer(PictureFormat format, std::uint32_t width, std::uint32_t height,
                                                   std::FILE* out, const std::string& name);

// Throws the one message for a picture whose size a bitmap cannot hold.
void check_dimensions(std::uint64_t width, std::uint64_t height, const std::string& name);

// Throws the one message for a picture no reader takes: no pixels, or more
// than kMaxReadDimension on a side.
void check_readable(std::uint64_t width, std::uint64_t height, const std::string& name);

}  // namespace zorvek::pictures
