// SPDX-License-Identifier: MIT
// The image convention on streams: rows of width bits follow one another in
// the image bytes without padding, most significant bit first, 1 black. A
// RowCutter turns those bytes into rows as PBM lays them out (padded to
// whole bytes); a RowPacker does the reverse.
#pragma once

#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

namespace zorvek::cli {

class RowCutter {
 public:
  explicit RowCutter(std::uint32_t width)
      : width_(width), row_bytes_((std::size_t{width} + 7) / 8), pending_(row_bytes_ + 2), row_(row_bytes_) {}

  std::size_t row_bytes() const noexcept { return row_bytes_; }

  // Takes the next image bytes; calls on_row(const std::uint8_t* row) for
  // each row they complete.
  template <class OnRow>
  void feed(std::span<const std::uint8_t> bytes, OnRow&& on_row) {
    for (;;) {
      const std::size_t need = (bit_ + width_ + 7) / 8;
      if (held_ >= need) {
        emit(on_row);  // narrow rows: one byte may complete several
        continue;
      }
      if (bytes.empty()) return;
      const std::size_t take = std::min(need - held_, bytes.size());
      std::memcpy(pending_.data() + held_, bytes.data(), take);
      held_ += take;
      bytes = bytes.subspan(take);
    }
  }

  // At the end of the bytes: the row they started, its missing pixels white.
  // Returns whether there was one.
  template <class OnRow>
  bool flush(OnRow&& on_row) {
    if (held_ == 0) return false;
    std::memset(pending_.data() + held_, 0, pending_.size() - held_);
    held_ = (bit_ + width_ + 7) / 8;
    emit(on_row);
    return true;
  }

 private:
  template <class OnRow>
  void emit(OnRow&& on_row) {
    const std::size_t end_bit = bit_ + width_;
    pending_[(end_bit + 7) / 8] = 0;
    if (bit_ == 0) {
      std::memcpy(row_.data(), pending_.data(), row_bytes_);
    } else {
      for (std::size_t i = 0; i < row_bytes_; ++i)
        row_[i] = static_cast<std::uint8_t>(pending_[i] << bit_ | pending_[i + 1] >> (8 - bit_));
    }
    if (width_ % 8 != 0) row_[row_bytes_ - 1] = static_cast<std::uint8_t>(row_[row_bytes_ - 1] & (0xFF00U >> (width_ % 8)));
    on_row(static_cast<const std::uint8_t*>(row_.data()));
    // The byte where the next row starts stays, unless this row ended on a byte's edge.
    const std::size_t whole = end_bit / 8;
    held_ -= whole;
    if (held_ > 0) pending_[0] = pending_[whole];
    bit_ = end_bit % 8;
  }

  std::uint32_t width_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> pending_;  // the bytes that hold the current row
  std::size_t held_ = 0;
  std::size_t bit_ = 0;  // where the current row starts in pending_[0]
  std::vector<std::uint8_t> row_;
};

// Rows of black pixels (one byte each, 1 black) into image bytes, packed
// without padding between rows; whole bytes go to a sink as they fill.
class RowPacker {
 public:
  // Appends width pixels; calls on_bytes(std::span<const std::uint8_t>) with
  // the bytes completed.
  template <class OnBytes>
  void append(const std::uint8_t* black, std::uint32_t width, OnBytes&& on_bytes) {
    // Room for exactly the bytes this row completes, written through a
    // pointer: a push_back a byte would store the vector's end each time.
    out_.resize((bits_ + std::size_t{width}) / 8);
    std::uint8_t* out = out_.data();
    std::uint32_t x = 0;
    // Finish the byte a previous row left open, then eight pixels at a time.
    for (; x < width && bits_ != 0; ++x) put(black[x], out);
    if (bits_ == 0) {
      for (; x + 8 <= width; x += 8) {
        // Eight 0/1 bytes, first in the top bit: one multiplication puts
        // byte i's bit at bit 63 - i, with no two products overlapping.
        std::uint64_t eight;
        std::memcpy(&eight, black + x, 8);
        if constexpr (std::endian::native == std::endian::little) {
          *out++ = static_cast<std::uint8_t>((eight * 0x8040201008040201ULL) >> 56);
        } else {
          const std::uint8_t* p = black + x;
          *out++ = static_cast<std::uint8_t>(p[0] << 7 | p[1] << 6 | p[2] << 5 | p[3] << 4 | p[4] << 3 | p[5] << 2 |
                                             p[6] << 1 | p[7]);
        }
      }
    }
    for (; x < width; ++x) put(black[x], out);
    if (!out_.empty()) on_bytes(std::span<const std::uint8_t>(out_));
  }

  // Black pixels in the last, partial byte: bits_used() of them are pixels.
  std::uint8_t partial_byte() const noexcept { return static_cast<std::uint8_t>(acc_ << (8 - bits_)); }
  unsigned bits_used() const noexcept { return bits_; }

 private:
  void put(std::uint8_t b, std::uint8_t*& out) {
    acc_ = static_cast<std::uint8_t>(acc_ << 1 | b);
    if (++bits_ == 8) {
      *out++ = acc_;
      acc_ = 0;
      bits_ = 0;
    }
  }
  std::uint8_t acc_ = 0;
  unsigned bits_ = 0;
  std::vector<std::uint8_t> out_;
};

// A row each of whose pixels is repeated scale times (PBM layout both ways);
// out holds (width * scale + 7) / 8 bytes.
void scale_row(const std::uint8_t* row, std::uint32_t width, unsigned scale, std::uint8_t* out) noexcept;

}  // namespace zorvek::cli
