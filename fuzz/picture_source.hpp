// SPDX-License-Identifier: MIT
// What the picture fuzzers share: the fuzzer's bytes as a picture's source,
// and the size past which a picture is only opened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_support.hpp"
#include "pictures/byte_source.hpp"

namespace zorvek::fuzz {

// Bytes read front to back, and at offsets when random_access is set.
class FuzzSource : public zorvek::pictures::ByteSource {
 public:
  FuzzSource(std::span<const std::uint8_t> data, bool random_access) : data_(data), random_access_(random_access) {}
  std::size_t read(std::uint8_t* out, std::size_t n) override {
    n = std::min(n, data_.size() - at_);
    if (n > 0) std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::uint64_t random_access_size() const override { return random_access_ ? data_.size() : 0; }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    FUZZ_CHECK(random_access_, "read_at on a source that cannot");
    if (offset >= data_.size()) return 0;
    n = std::min<std::size_t>(n, data_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, data_.data() + offset, n);
    return n;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  bool random_access_;
};

// Pictures whose rows would take long to read from a small file are only opened.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;

}  // namespace zorvek::fuzz
