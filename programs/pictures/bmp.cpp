// SPDX-License-Identifier: MIT
// BMP, the Windows and OS/2 bitmap, by a reader of our own (no library in
// Debian reads it a row at a time): 1, 4, 8, 16, 24 and 32 bits a pixel,
// RLE4 and RLE8, bit fields with or without alpha, rows stored bottom-up or
// top-down, every header from OS/2's 12 bytes to Windows' 124.
//
// Rows are handed out top first. A regular file is read in place, each row
// at its offset, whichever way the rows are stored; standard input is read
// front to back when the rows come top first, and its pixel data is held
// (within ReadOptions::max_held_bytes) when they do not. A compressed
// picture is read twice: once through to find where each row's records
// begin (16 bytes a row that its records reach), then a row at a time
// from there.
//
// Damage is refused, never guessed at: data that ends early, a run or a
// delta that leaves the picture. Pixels that an RLE delta or an early end
// of picture skips are seen as transparent, over the background; an index
// past a short palette is black. A 32-bit pixel's fourth byte is alpha
// only where bit fields give an alpha mask; BI_RGB leaves it reserved.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

std::uint32_t le16(const std::uint8_t* p) noexcept { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) noexcept { return le16(p) | (le16(p + 2) << 16); }

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

// One colour of a pixel under a bit-field mask, to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t max = 0;  // the mask's value shifted down; 0 when there is no mask
  explicit Channel(std::uint32_t m = 0) : mask(m), shift(m == 0 ? 0 : static_cast<unsigned>(std::countr_zero(m))), max(m >> shift) {}
  std::uint8_t operator()(std::uint32_t pixel) const noexcept {
    const std::uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(v);
    if (max == 0) return 0;  // no bits for this colour
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
  }
};

class BmpReader : public PictureReader {
 public:
  BmpReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), name_(name), options_(options), ground_(ground_level(options.background)) {
    read_header();
    stride_ = (std::uint64_t{width_} * bits_ + 31) / 32 * 4;
    row_.resize(static_cast<std::size_t>(stride_));
    const bool rle = compression_ == kRle8 || compression_ == kRle4;
    file_size_ = source_->random_access_size();
    if (file_size_ > 0) {
      in_place_ = true;
    } else {
      skip_to(data_offset_);
      if (rle) {
        hold_data(options.max_held_bytes != 0 ? options.max_held_bytes : UINT64_MAX, false);
      } else if (!top_down_) {
        check_held(stride_ * height_, options, name_);
        hold_data(stride_ * height_, true);
      }
    }
    if (rle) find_rows();
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_++;
    const std::uint32_t stored = top_down_ ? y : height_ - 1 - y;
    if (compression_ == kRle8 || compression_ == kRle4) return rle_row(stored, y, levels);
    const std::uint64_t offset = in_place_ ? data_offset_ + stored * stride_ : stored * stride_;
    if (fetch(offset, row_.data(), row_.size()) < row_.size()) damaged("the data ends in row " + std::to_string(y + 1));
    const std::uint8_t* p = row_.data();
    switch (bits_) {
      case 1:
      case 4:
      case 8: {
        const unsigned per_byte = 8 / bits_, mask = (1U << bits_) - 1;
        for (std::uint32_t x = 0; x < width_; ++x) {
          const unsigned shift = 8 - bits_ * (x % per_byte + 1);
          levels[x] = palette_[(static_cast<unsigned>(p[x / per_byte]) >> shift) & mask];
        }
        break;
      }
      case 24:
        for (std::uint32_t x = 0; x < width_; ++x, p += 3) levels[x] = grey_level(p[2], p[1], p[0]);
        break;
      default: {
        const unsigned bytes = bits_ / 8;
        for (std::uint32_t x = 0; x < width_; ++x, p += bytes) {
          const std::uint32_t pixel = bytes == 2 ? le16(p) : le32(p);
          const std::uint8_t level = grey_level(red_(pixel), green_(pixel), blue_(pixel));
          levels[x] = alpha_.mask != 0 ? over(level, alpha_(pixel), ground_) : level;
        }
      }
    }
  }

 private:
  [[noreturn]] void damaged(const std::string& what) const { throw PictureError(name_ + ": not a valid BMP image: " + what); }
  [[noreturn]] void not_read(const std::string& what) const {
    throw PictureError(name_ + ": unsupported BMP image: " + what);
  }

  void read_header() {
    // The file header, the info header, bit fields and the palette all lie
    // within the first 14 + 124 + 16 + 256 * 4 bytes.
    const auto front = source_->peek(4096);
    if (front.size() < 18) damaged("the file ends in its header");
    const std::uint8_t* f = front.data();
    data_offset_ = le32(f + 10);
    const std::uint32_t header = le32(f + 14);
    const bool core = header == 12;                                                  // OS/2 1.x
    const bool os2 = !core && header != 40 && header != 52 && header != 56 && header >= 16 && header <= 64;  // OS/2 2.x
    if (!core && header < 40 && !os2) damaged("a header of " + std::to_string(header) + " bytes");
    if (header > 124 && header != 64) not_read("a header of " + std::to_string(header) + " bytes");
    if (front.size() < 14 + std::size_t{header}) damaged("the file ends in its header");
    const std::uint8_t* h = f + 14;
    std::int64_t height = 0;
    if (core) {
      width_ = le16(h + 4);
      height = le16(h + 6);
      bits_ = le16(h + 10);
    } else {
      width_ = le32(h + 4);
      height = static_cast<std::int32_t>(le32(h + 8));
      bits_ = le16(h + 14);
      compression_ = header >= 20 ? le32(h + 16) : kRgb;
    }
    const std::uint32_t colours_used = !core && header >= 36 ? le32(h + 32) : 0;
    if (static_cast<std::int32_t>(width_) < 0) damaged("its width is negative");
    top_down_ = height < 0;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    check_readable(width_, rows, name_);
    height_ = static_cast<std::uint32_t>(rows);

    if (os2 && (compression_ == 3 || compression_ == 4))
      not_read(compression_ == 3 ? "OS/2 Huffman coding" : "OS/2 24-bit RLE");
    if (compression_ == kJpeg || compression_ == kPng)
      not_read(std::string("it holds a ") + (compression_ == kJpeg ? "JPEG" : "PNG") + " picture");
    if (compression_ > kAlphaBitFields) damaged("compression " + std::to_string(compression_));
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
      not_read(std::to_string(bits_) + " bits a pixel");
    const bool fields = compression_ == kBitFields || compression_ == kAlphaBitFields;
    if ((compression_ == kRle8 && bits_ != 8) || (compression_ == kRle4 && bits_ != 4) ||
        (fields && bits_ != 16 && bits_ != 32))
      damaged("compression " + std::to_string(compression_) + " with " + std::to_string(bits_) + " bits a pixel");

    // Bit fields: in the header from its 52-byte version on, after the
    // 40-byte one otherwise; at the same place either way.
    std::size_t palette_at = 14 + std::size_t{header};
    if (fields) {
      std::size_t masks = 0;
      if (header == 40) masks = compression_ == kAlphaBitFields ? 16 : 12;
      if (front.size() < 14 + 40 + 16) damaged("the file ends in its bit fields");
      red_ = Channel(le32(f + 54));
      green_ = Channel(le32(f + 58));
      blue_ = Channel(le32(f + 62));
      if (header >= 56 || masks == 16) alpha_ = Channel(le32(f + 66));
      palette_at += masks;
      if (bits_ == 16)
        for (Channel* c : {&red_, &green_, &blue_, &alpha_}) *c = Channel(c->mask & 0xFFFF);
    } else if (bits_ == 16) {
      red_ = Channel(0x7C00), green_ = Channel(0x03E0), blue_ = Channel(0x001F);
    } else if (bits_ == 32) {
      red_ = Channel(0xFF0000), green_ = Channel(0xFF00), blue_ = Channel(0xFF);
    }
    if (data_offset_ < palette_at) damaged("its pixel data starts inside its header");

    palette_.fill(0);  // an index past a short palette: black
    if (bits_ <= 8) {
      const std::size_t entry = core ? 3 : 4;
      std::size_t count = std::size_t{1} << bits_;
      if (colours_used != 0) count = std::min<std::size_t>(count, colours_used);
      count = std::min<std::size_t>(count, (data_offset_ - palette_at) / entry);
      count = std::min<std::size_t>(count, (front.size() - std::min(front.size(), palette_at)) / entry);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* c = f + palette_at + i * entry;
        palette_[i] = grey_level(c[2], c[1], c[0]);
      }
    }
  }

  // Standard input: the bytes before the pixel data are passed over.
  void skip_to(std::uint64_t offset) {
    std::uint8_t scratch[4096];
    while (at_ < offset) {
      const std::size_t got = source_->read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, offset - at_)));
      if (got == 0) damaged("the file ends before its pixel data");
      at_ += got;
    }
  }

  // Standard input: the pixel data held, up to limit bytes; exact: the
  // data must reach the limit (rows stored), else it may end anywhere below
  // it (compressed rows). In blocks of 1 MiB, so that what is held is what
  // came, with no vector's doubling on top.
  static constexpr unsigned kBlockBits = 20;
  void hold_data(std::uint64_t limit, bool exact) {
    holding_ = true;
    const std::size_t block = std::size_t{1} << kBlockBits;
    for (;;) {
      if (exact && held_size_ >= limit) break;
      const std::size_t at = static_cast<std::size_t>(held_size_ & (block - 1));
      if (at == 0) held_.emplace_back(block);
      const auto want = static_cast<std::size_t>(exact ? std::min<std::uint64_t>(block - at, limit - held_size_) : block - at);
      const std::size_t got = source_->read(held_.back().data() + at, want);
      held_size_ += got;
      if (got == 0) break;
      if (!exact && held_size_ > limit) check_held(held_size_, options_, name_);
    }
    // A block begun when the data had ended holds nothing; the last is cut to what it holds.
    while (!held_.empty() && held_size_ <= std::uint64_t{held_.size() - 1} << kBlockBits) held_.pop_back();
    if (!held_.empty()) {
      held_.back().resize(static_cast<std::size_t>(held_size_ - (std::uint64_t{held_.size() - 1} << kBlockBits)));
      held_.back().shrink_to_fit();
    }
  }

  // Up to n bytes of the pixel data from offset: counted from the file's
  // start in place, from the data's start when held; front to back only
  // otherwise.
  std::size_t fetch(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (in_place_) return offset >= file_size_ ? 0 : source_->read_at(offset, out, n);
    if (holding_) {
      if (offset >= held_size_) return 0;
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, held_size_ - offset));
      for (std::size_t done = 0; done < n;) {
        const std::uint64_t at = offset + done;
        const auto& block = held_[static_cast<std::size_t>(at >> kBlockBits)];
        const auto within = static_cast<std::size_t>(at & ((std::uint64_t{1} << kBlockBits) - 1));
        const std::size_t part = std::min(n - done, block.size() - within);
        std::memcpy(out + done, block.data() + within, part);
        done += part;
      }
      return n;
    }
    std::size_t got = 0;
    while (got < n) {
      const std::size_t more = source_->read(out + got, n - got);
      if (more == 0) break;
      got += more;
    }
    return got;
  }

  // --- RLE -----------------------------------------------------------------

  // The compressed data read through a buffer, from any offset of it. Rows
  // are decoded top first, which is backwards through a bottom-up file:
  // a seek just before the buffer fills the stretch before it.
  class Records {
   public:
    explicit Records(BmpReader& bmp) : bmp_(bmp), buffer_(std::size_t{1} << 16) {}
    void seek(std::uint64_t offset) {
      if (offset >= start_ && offset < start_ + end_) {
        at_ = static_cast<std::size_t>(offset - start_);
        return;
      }
      std::uint64_t from = offset;
      if (end_ > 0 && offset < start_ && start_ - offset <= buffer_.size())
        from = start_ > buffer_.size() ? start_ - buffer_.size() : 0;
      fill(from);
      at_ = static_cast<std::size_t>(offset - from);
    }
    std::uint64_t tell() const noexcept { return start_ + at_; }
    int get() {
      if (at_ >= end_) {
        fill(start_ + at_);
        at_ = 0;
        if (end_ == 0) return -1;
      }
      return buffer_[at_++];
    }
    // Two bytes, or the end of the data called damage.
    std::pair<unsigned, unsigned> pair(std::uint32_t row) {
      const int a = get(), b = get();
      if (a < 0 || b < 0) bmp_.damaged("the data ends in row " + std::to_string(row));
      return {static_cast<unsigned>(a), static_cast<unsigned>(b)};
    }

   private:
    void fill(std::uint64_t from) {
      start_ = from;
      end_ = bmp_.fetch(bmp_.in_place_ ? bmp_.data_offset_ + from : from, buffer_.data(), buffer_.size());
    }
    BmpReader& bmp_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;  // of buffer_[0], in the data
    std::size_t at_ = 0, end_ = 0;
  };

  struct RowStart {
    std::uint64_t offset = 0;  // of its first record, in the data
    std::uint32_t x = 0;       // where a delta left it
    bool blank = true;         // no record draws in it
  };

  std::uint32_t shown_row(std::uint32_t stored) const noexcept { return top_down_ ? stored + 1 : height_ - stored; }

  // Absolute mode: n pixels' bytes, padded to a 16-bit word.
  std::uint32_t absolute_bytes(std::uint32_t n) const noexcept {
    const std::uint32_t bytes = compression_ == kRle8 ? n : (n + 1) / 2;
    return bytes + (bytes & 1);
  }

  // Row r's start; rows past those kept are blank.
  void start_row(std::uint32_t r, std::uint64_t offset, std::uint32_t x) {
    // Kept as far as records reach (a delta passes at most 255 rows), not
    // as far as the header says.
    if (starts_.size() <= r) starts_.resize(std::size_t{r} + 1);
    starts_[r] = {offset, x, false};
  }

  // The first pass: every record checked, each row's start kept.
  void find_rows() {
    Records records(*this);
    std::uint32_t r = 0, x = 0;
    start_row(0, 0, 0);
    for (;;) {
      const int a = records.get();
      if (a < 0) {
        // Encoders often end on the last row's end of line, without an end of picture.
        if (r >= height_) return;
        damaged("the data ends in row " + std::to_string(shown_row(r)));
      }
      const int b = records.get();
      if (b < 0) damaged("the data ends in row " + std::to_string(shown_row(r)));
      if (a > 0) {
        if (x + static_cast<unsigned>(a) > width_) damaged("a run passes the end of row " + std::to_string(shown_row(r)));
        x += static_cast<unsigned>(a);
        continue;
      }
      if (b == 0) {  // end of line
        if (++r == height_) return;
        x = 0;
        start_row(r, records.tell(), 0);
      } else if (b == 1) {  // end of picture
        return;
      } else if (b == 2) {  // delta
        const auto [dx, dy] = records.pair(shown_row(r));
        if (x + dx > width_ || r + dy >= height_) damaged("a delta moves out of the picture from row " + std::to_string(shown_row(r)));
        x += dx;
        if (dy > 0) {
          r += dy;
          start_row(r, records.tell(), x);
        }
      } else {  // absolute: b pixels follow
        if (x + static_cast<unsigned>(b) > width_) damaged("a run passes the end of row " + std::to_string(shown_row(r)));
        x += static_cast<unsigned>(b);
        for (std::uint32_t i = absolute_bytes(static_cast<unsigned>(b)); i > 0; --i)
          if (records.get() < 0) damaged("the data ends in row " + std::to_string(shown_row(r)));
      }
    }
  }

  void rle_row(std::uint32_t stored, std::uint32_t y, std::uint8_t* levels) {
    std::fill(levels, levels + width_, ground_);
    if (stored >= starts_.size() || starts_[stored].blank) return;
    const RowStart start = starts_[stored];
    if (!records_) records_.emplace(*this);
    records_->seek(start.offset);
    std::uint32_t x = start.x;
    const bool four = compression_ == kRle4;
    // The first pass checked every record; these checks hold a file that
    // changed since against the row.
    const auto put = [&](unsigned index) {
      if (x >= width_) damaged("a run passes the end of row " + std::to_string(y + 1));
      levels[x++] = palette_[index];
    };
    for (;;) {
      const auto [a, b] = records_->pair(y + 1);
      if (a > 0) {
        for (unsigned i = 0; i < a; ++i) put(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
      } else if (b == 0 || b == 1) {
        return;
      } else if (b == 2) {
        const auto [dx, dy] = records_->pair(y + 1);
        if (dy > 0) return;
        x += dx;
      } else {
        const std::uint32_t bytes = absolute_bytes(b);
        unsigned pixel = 0;
        for (std::uint32_t i = 0; i < bytes; ++i) {
          const int v = records_->get();
          if (v < 0) damaged("the data ends in row " + std::to_string(y + 1));
          for (unsigned k = 0; k < (four ? 2U : 1U) && pixel < b; ++k, ++pixel)
            put(four ? (k == 0 ? static_cast<unsigned>(v) >> 4 : static_cast<unsigned>(v) & 15) : static_cast<unsigned>(v));
        }
      }
    }
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  ReadOptions options_;
  std::uint8_t ground_;
  std::uint32_t bits_ = 0, compression_ = kRgb;
  std::uint64_t data_offset_ = 0, stride_ = 0, file_size_ = 0, at_ = 0;
  bool top_down_ = false, in_place_ = false;
  Channel red_, green_, blue_, alpha_;
  std::array<std::uint8_t, 256> palette_{};  // grey levels
  std::vector<std::vector<std::uint8_t>> held_;  // blocks of the pixel data, from standard input
  std::uint64_t held_size_ = 0;
  bool holding_ = false;
  std::vector<std::uint8_t> row_;
  std::vector<RowStart> starts_;
  std::optional<Records> records_;
  std::uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> open_bmp(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options) {
  return std::make_unique<BmpReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
