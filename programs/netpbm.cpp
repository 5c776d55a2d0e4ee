// SPDX-License-Identifier: MIT
// Netpbm pictures: PBM, PGM and PPM, plain (P1-P3) and raw (P4-P6). Only the
// first image of a file is read.
#include <string>
#include <vector>

#include "failure.hpp"
#include "pictures.hpp"

namespace zorvek::cli {
namespace {

// Turns a Netpbm file held in memory into a one-bit image, and writes such an image back out as
// raw PBM. Reader takes the header through Scanner, then fills one reused row of grey levels at a
// time, and the Ink decides which of them become black. Plain pixels keep coming from Scanner's
// position, while raw ones come from the span left after the header, so the header must be read
// first. Malformed input ends in a Failure that names the picture.
class Scanner {
 public:
  explicit Scanner(std::span<const std::uint8_t> file) noexcept : file_(file) {}

  // Skips whitespace and "#" comments, which may stand between any tokens.
  void skip_blanks() noexcept {
    while (pos_ < file_.size()) {
      const std::uint8_t c = file_[pos_];
      if (c == '#') {
        while (pos_ < file_.size() && file_[pos_] != '\n' && file_[pos_] != '\r') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // A decimal number after blanks; false when none stands there. Saturates
  // far above any valid value, so that huge sizes are still reported as such.
  bool number(std::uint64_t& value) noexcept {
    // Blanks are skipped even when no digit follows, so a false result can still leave the
    // position moved and the value 0.
    skip_blanks();
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < file_.size() && file_[pos_] >= '0' && file_[pos_] <= '9') {
      // Once the value reaches 2^40 further digits are consumed but not added, so it stays below
      // about 1.1e13 and cannot wrap round to a small, valid-looking number.
      if (value < (std::uint64_t{1} << 40)) value = value * 10 + (file_[pos_] - '0');
      ++pos_;
    }
    return pos_ > start;
  }

  // One character after blanks (a P1 pixel); false at the end.
  bool character(std::uint8_t& c) noexcept {
    skip_blanks();
    if (pos_ >= file_.size()) return false;
    c = file_[pos_++];
    return true;
  }

  // The single whitespace byte that ends a raw header.
  bool single_blank() noexcept {
    if (pos_ >= file_.size()) return false;
    const std::uint8_t c = file_[pos_++];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  std::span<const std::uint8_t> rest() const noexcept { return file_.subspan(pos_); }

 private:
  std::span<const std::uint8_t> file_;
  // The file must hold at least two bytes, or rest() would start beyond its end.
  std::size_t pos_ = 2;  // after the magic number
};

struct Header {
  char kind = '1';  // the digit of the magic number
  std::uint64_t width = 0, height = 0, maxval = 1;
  unsigned channels = 1;
};

// Grey level of a sample of maxval m, rounded to the nearest of 0-255.
std::uint8_t level_of(std::uint64_t sample, std::uint64_t maxval) noexcept {
  // Adding half the divisor rounds to nearest: sample 1 of maxval 2 gives (255 + 1) / 2 = 128. The
  // sample must not exceed maxval, nor maxval be 0; Reader checks both beforehand.
  return static_cast<std::uint8_t>((sample * 255 + maxval / 2) / maxval);
}

class Reader {
 public:
  Reader(std::span<const std::uint8_t> file, const std::string& name) : scan_(file), name_(name) {
    header_.kind = static_cast<char>(file[1]);
  }

  BitImage read(const Ink& ink) {
    read_header();
    // The casts keep 16 bits while the loops use the full sizes, so both dimensions must fit by
    // now.
    BitImage image(static_cast<std::uint16_t>(header_.width), static_cast<std::uint16_t>(header_.height));
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(header_.width));
    for (std::uint32_t y = 0; y < header_.height; ++y) {
      read_row(y, levels);
      for (std::uint32_t x = 0; x < header_.width; ++x)
        if (ink.black(levels[x])) image.set_black(x, y);
    }
    return image;
  }

 private:
  std::string kind_name() const { return std::string("P") + header_.kind; }

  [[noreturn]] void fail(const std::string& what) const {
    throw Failure(name_ + ": not a valid " + kind_name() + " image: " + what);
  }

  void read_header() {
    const bool bitmap = header_.kind == '1' || header_.kind == '4';
    header_.channels = header_.kind == '3' || header_.kind == '6' ? 3 : 1;
    if (!scan_.number(header_.width) || !scan_.number(header_.height)) fail("its header lacks the width or height");
    // Bitmaps have no maximum value in their header; the default of 1 stays and passes the range
    // check below.
    if (!bitmap && !scan_.number(header_.maxval)) fail("its header lacks the maximum value");
    if (header_.maxval == 0 || header_.maxval > 65535) fail("the maximum value must be 1 to 65535");
    check_dimensions(header_.width, header_.height, name_);
    // Exactly one byte is taken here, because skipping blanks would also swallow leading pixel
    // bytes that happen to equal a space or '#'.
    if (header_.kind >= '4' && !scan_.single_blank()) fail("no whitespace ends its header");
    raw_ = scan_.rest();
  }

  [[noreturn]] void ends_early(std::uint32_t y) const {
    fail("the data ends in row " + std::to_string(y + 1) + " of " + std::to_string(header_.height));
  }

  std::uint64_t plain_sample(std::uint32_t y) {
    std::uint64_t v = 0;
    if (!scan_.number(v)) ends_early(y);
    if (v > header_.maxval) fail("a value is above the maximum value, in row " + std::to_string(y + 1));
    return v;
  }

  std::uint64_t raw_sample(std::uint32_t y) {
    // A maximum of 255 still fits one byte; from 256 on a sample takes two, high byte first, so
    // 0x01 0x2C is 300.
    const std::size_t size = header_.maxval < 256 ? 1 : 2;
    if (raw_.size() < size) ends_early(y);
    const std::uint64_t v = size == 1 ? raw_[0] : (std::uint64_t{raw_[0]} << 8 | raw_[1]);
    raw_ = raw_.subspan(size);
    if (v > header_.maxval) fail("a value is above the maximum value, in row " + std::to_string(y + 1));
    return v;
  }

  void read_row(std::uint32_t y, std::vector<std::uint8_t>& levels) {
    const auto width = static_cast<std::size_t>(header_.width);
    switch (header_.kind) {
      case '1':
        for (std::size_t x = 0; x < width; ++x) {
          std::uint8_t c = 0;
          // Pixels are read as single characters because P1 digits may touch: "0110" is four
          // pixels, not one number.
          if (!scan_.character(c)) ends_early(y);
          if (c != '0' && c != '1') fail("a pixel is neither 0 nor 1, in row " + std::to_string(y + 1));
          levels[x] = c == '1' ? 0 : 255;
        }
        return;
      case '4': {
        // Rows are padded to whole bytes: width 10 takes 2 bytes, pixel 9 is mask 0x40 of the
        // second, and the last 6 bits are ignored. A set bit is black, hence level 0.
        const std::size_t row_bytes = (width + 7) / 8;
        if (raw_.size() < row_bytes) ends_early(y);
        for (std::size_t x = 0; x < width; ++x) levels[x] = (raw_[x / 8] & (0x80U >> (x % 8))) != 0 ? 0 : 255;
        raw_ = raw_.subspan(row_bytes);
        return;
      }
      default:
        break;
    }
    const bool plain = header_.kind <= '3';
    for (std::size_t x = 0; x < width; ++x) {
      // Each channel is scaled to 0-255 before mixing, so grey_level gets the same range whatever
      // the maximum value.
      std::uint8_t sample[3] = {};
      for (unsigned c = 0; c < header_.channels; ++c)
        sample[c] = level_of(plain ? plain_sample(y) : raw_sample(y), header_.maxval);
      levels[x] = header_.channels == 1 ? sample[0] : grey_level(sample[0], sample[1], sample[2]);
    }
  }

  Scanner scan_;
  // Held by reference, so the name must outlive the Reader.
  const std::string& name_;
  Header header_;
  std::span<const std::uint8_t> raw_;
};

}  // namespace

BitImage read_netpbm(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink) {
  return Reader(file, name).read(ink);
}

void write_pbm(const BitImage& image, unsigned scale, std::FILE* out) {
  std::fprintf(out, "P4\n%u %u\n", image.width() * scale, image.height() * scale);
  std::vector<std::uint8_t> row(image.scaled_row_size(scale));
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    image.scaled_row(y, scale, row.data());
    // scaled_row widens the row, and repeating it scale times stretches the height: a 10 by 5
    // image at scale 3 becomes 30 by 15, as the header says.
    for (unsigned i = 0; i < scale; ++i) std::fwrite(row.data(), 1, row.size(), out);
  }
}

}  // namespace zorvek::cli
