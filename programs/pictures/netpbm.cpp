// SPDX-License-Identifier: MIT
// Netpbm pictures: PBM, PGM and PPM, plain (P1-P3) and raw (P4-P6), and PAM
// (P7, grey or colour with or without alpha), read a row at a time. Only
// the first image of a file is read.
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

bool is_blank(int c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class Scanner {
 public:
  explicit Scanner(BufferedSource& in) noexcept : in_(in) {}

  // Skips whitespace and "#" comments, which may stand between any tokens.
  void skip_blanks() {
    for (;;) {
      const auto front = in_.peek(1);
      if (front.empty()) return;
      if (front[0] == '#') {
        int c = in_.get();
        while (c != -1 && c != '\n' && c != '\r') c = in_.get();
      } else if (is_blank(front[0])) {
        in_.get();
      } else {
        return;
      }
    }
  }

  // A decimal number after blanks; false when none stands there. Saturates
  // far above any valid value, so that huge sizes are still reported as such.
  bool number(std::uint64_t& value) {
    skip_blanks();
    value = 0;
    bool any = false;
    for (auto front = in_.peek(1); !front.empty() && front[0] >= '0' && front[0] <= '9'; front = in_.peek(1)) {
      if (value < (std::uint64_t{1} << 40)) value = value * 10 + static_cast<std::uint64_t>(front[0] - '0');
      in_.get();
      any = true;
    }
    return any;
  }

  // A word of capitals and underscores after blanks (a PAM header's
  // keyword); empty when none stands there.
  std::string word() {
    skip_blanks();
    std::string text;
    for (auto front = in_.peek(1); !front.empty() && ((front[0] >= 'A' && front[0] <= 'Z') || front[0] == '_');
         front = in_.peek(1)) {
      if (text.size() < 32) text += static_cast<char>(front[0]);
      in_.get();
    }
    return text;
  }

  // The rest of the line, taken and dropped (a PAM tuple type).
  void skip_line() {
    for (int c = in_.get(); c != -1 && c != '\n'; c = in_.get()) {
    }
  }

  // One character after blanks (a P1 pixel); -1 at the end.
  int character() {
    skip_blanks();
    return in_.get();
  }

  // The single whitespace byte that ends a raw header.
  bool single_blank() { return is_blank(in_.get()); }

  // Exactly n raw bytes; false when the file ends first.
  bool raw(std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      const std::size_t got = in_.read(data, n);
      if (got == 0) return false;
      data += got;
      n -= got;
    }
    return true;
  }

 private:
  BufferedSource& in_;
};

// Grey level of a sample of maxval m, rounded to the nearest of 0-255.
std::uint8_t level_of(std::uint64_t sample, std::uint64_t maxval) noexcept {
  return static_cast<std::uint8_t>((sample * 255 + maxval / 2) / maxval);
}

class NetpbmReader : public PictureReader {
 public:
  NetpbmReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), scan_(*source_), name_(name), ground_(ground_level(options.background)) {
    source_->get();
    kind_ = static_cast<char>(source_->get());
    read_header();
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_++;
    switch (kind_) {
      case '1':
        for (std::uint32_t x = 0; x < width_; ++x) {
          const int c = scan_.character();
          if (c == -1) ends_early(y);
          if (c != '0' && c != '1') fail("a pixel is neither 0 nor 1, in row " + std::to_string(y + 1));
          levels[x] = c == '1' ? 0 : 255;
        }
        return;
      case '4':
        if (!scan_.raw(raw_.data(), raw_.size())) ends_early(y);
        for (std::uint32_t x = 0; x < width_; ++x) levels[x] = (raw_[x / 8] & (0x80U >> (x % 8))) != 0 ? 0 : 255;
        return;
      default:
        break;
    }
    const bool plain = kind_ <= '3';
    if (!plain && !scan_.raw(raw_.data(), raw_.size())) ends_early(y);
    const std::size_t sample_size = maxval_ < 256 ? 1 : 2;
    const std::uint8_t* p = raw_.data();
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint8_t sample[4] = {};
      for (unsigned c = 0; c < channels_; ++c) {
        std::uint64_t v = 0;
        if (plain) {
          if (!scan_.number(v)) ends_early(y);
        } else {
          v = sample_size == 1 ? p[0] : (std::uint64_t{p[0]} << 8 | p[1]);
          p += sample_size;
        }
        if (v > maxval_) fail("a value is above the maximum value, in row " + std::to_string(y + 1));
        sample[c] = level_of(v, maxval_);
      }
      switch (channels_) {
        case 1: levels[x] = sample[0]; break;
        case 2: levels[x] = over(sample[0], sample[1], ground_); break;
        case 3: levels[x] = grey_level(sample[0], sample[1], sample[2]); break;
        default: levels[x] = over(grey_level(sample[0], sample[1], sample[2]), sample[3], ground_); break;
      }
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw PictureError(name_ + ": not a valid P" + std::string(1, kind_) + " image: " + what);
  }

  [[noreturn]] void ends_early(std::uint32_t y) const {
    fail("the data ends in row " + std::to_string(y + 1) + " of " + std::to_string(height_));
  }

  // WIDTH, HEIGHT, DEPTH and MAXVAL, each once, in any order; TUPLTYPE is
  // only a name (DEPTH says what the samples are); ENDHDR ends the header.
  void read_pam_header() {
    std::uint64_t width = 0, height = 0, depth = 0;
    bool have_width = false, have_height = false, have_depth = false, have_maxval = false;
    for (;;) {
      const std::string keyword = scan_.word();
      if (keyword == "ENDHDR") break;
      if (keyword == "TUPLTYPE") {
        scan_.skip_line();
        continue;
      }
      std::uint64_t* value = keyword == "WIDTH" ? &width : keyword == "HEIGHT" ? &height : keyword == "DEPTH" ? &depth
                             : keyword == "MAXVAL" ? &maxval_ : nullptr;
      bool* seen = keyword == "WIDTH" ? &have_width : keyword == "HEIGHT" ? &have_height
                   : keyword == "DEPTH" ? &have_depth : &have_maxval;
      if (value == nullptr) fail(keyword.empty() ? "its header ends without ENDHDR" : "its header holds " + keyword + ", which PAM does not know");
      if (*seen) fail("its header gives " + keyword + " twice");
      if (!scan_.number(*value)) fail("its header lacks the value of " + keyword);
      *seen = true;
    }
    if (!have_width || !have_height) fail("its header lacks the width or height");
    if (!have_depth || depth < 1 || depth > 4) fail("the depth must be 1 to 4 (grey, grey and alpha, RGB, RGB and alpha)");
    if (!have_maxval) fail("its header lacks the maximum value");
    if (maxval_ == 0 || maxval_ > 65535) fail("the maximum value must be 1 to 65535");
    check_readable(width, height, name_);
    width_ = static_cast<std::uint32_t>(width);
    height_ = static_cast<std::uint32_t>(height);
    channels_ = static_cast<unsigned>(depth);
    if (!scan_.single_blank()) fail("no line break ends its header");
    raw_.resize(std::size_t{width_} * channels_ * (maxval_ < 256 ? 1 : 2));
  }

  void read_header() {
    if (kind_ == '7') {
      read_pam_header();
      return;
    }
    const bool bitmap = kind_ == '1' || kind_ == '4';
    channels_ = kind_ == '3' || kind_ == '6' ? 3 : 1;
    std::uint64_t width = 0, height = 0;
    if (!scan_.number(width) || !scan_.number(height)) fail("its header lacks the width or height");
    if (!bitmap && !scan_.number(maxval_)) fail("its header lacks the maximum value");
    if (maxval_ == 0 || maxval_ > 65535) fail("the maximum value must be 1 to 65535");
    check_readable(width, height, name_);
    width_ = static_cast<std::uint32_t>(width);
    height_ = static_cast<std::uint32_t>(height);
    if (kind_ >= '4' && !scan_.single_blank()) fail("no whitespace ends its header");
    const std::size_t sample_size = maxval_ < 256 ? 1 : 2;
    if (kind_ == '4') raw_.resize((width_ + 7) / 8);
    if (kind_ == '5' || kind_ == '6') raw_.resize(std::size_t{width_} * channels_ * sample_size);
  }

  std::unique_ptr<BufferedSource> source_;
  Scanner scan_;
  std::string name_;
  std::uint8_t ground_;
  char kind_ = '1';
  std::uint64_t maxval_ = 1;
  unsigned channels_ = 1;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> raw_;  // one raw row
};

class PbmWriter : public PictureWriter {
 public:
  PbmWriter(std::uint32_t width, std::uint32_t height, std::FILE* out) : out_(out), row_bytes_((std::size_t{width} + 7) / 8) {
    std::fprintf(out, "P4\n%u %u\n", width, height);
  }
  void write_row(const std::uint8_t* bits) override { std::fwrite(bits, 1, row_bytes_, out_); }
  void finish() override {}

 private:
  std::FILE* out_;
  std::size_t row_bytes_;
};

}  // namespace

std::unique_ptr<PictureReader> open_netpbm(std::unique_ptr<BufferedSource> source, const std::string& name,
                                           const ReadOptions& options) {
  return std::make_unique<NetpbmReader>(std::move(source), name, options);
}

std::unique_ptr<PictureWriter> open_pbm_writer(std::uint32_t width, std::uint32_t height, std::FILE* out) {
  return std::make_unique<PbmWriter>(width, height, out);
}

}  // namespace zorvek::pictures
