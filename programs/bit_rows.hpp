// SPDX-License-Identifier: MIT
// The image convention on streams: rows of width bits follow one another in
// the image bytes without padding, most significant bit first, 1 black. A
// RowCutter turns those bytes into rows as PBM lays them out (padded to
// whole bytes); the engine's RowPacker (drawing/row_packer.hpp) does the
// reverse.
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

// A row each of whose pixels is repeated scale times (PBM layout both ways);
// out holds (width * scale + 7) / 8 bytes.
void scale_row(const std::uint8_t* row, std::uint32_t width, unsigned scale, std::uint8_t* out) noexcept;

}  // namespace zorvek::cli
