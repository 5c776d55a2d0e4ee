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

#include "drawing/choices.hpp"
#include "drawing/drawing_error.hpp"
#include "drawing/rows.hpp"
#include "pictures/byte_source.hpp"
#include "pictures/picture_error.hpp"

namespace zorvek::pictures {

// The engine's colour rules, by which every reader makes its grey levels.
using drawing::Background;
using drawing::Choice;
using drawing::grey_level;
using drawing::grey_of_inverted_cmyk;
using drawing::ground_level;
using drawing::kMaxDimension;
using drawing::over;
using drawing::premultiplied_over;
using drawing::size_text;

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

// Largest width or height any reader takes: the engine's.
inline constexpr std::uint32_t kMaxReadDimension = drawing::kMaxSourceDimension;

// A picture read top to bottom, as stored: the engine's source of rows,
// with what the file had wrong that cost no pixel. orientation() is 1 when
// the file says nothing or ReadOptions::orientation is off; read_row throws
// PictureError when the file is not a valid picture.
class PictureReader : public drawing::RowSource {
 public:
  // After the last row: what the file had wrong that cost no pixel (a
  // JPEG's stray bytes between segments, say), once, for a warning; empty
  // when nothing.
  const std::string& warning() const noexcept { return warning_; }

 protected:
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
  drawing::Choice choice;                // the name, and what of it is read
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
std::vector<drawing::Choice> formats_read_choices();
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
