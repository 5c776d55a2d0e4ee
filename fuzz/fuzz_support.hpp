// SPDX-License-Identifier: MIT
// What every fuzz target shares: a check that stops the run with a message,
// a reader that takes fields off the front of the input, and exact-size heap
// copies so that the sanitizer sees a read or write one byte past a block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "support/blocks.hpp"

// Aborts (a finding for libFuzzer, a failure for the replay) when cond is false.
#define FUZZ_CHECK(cond, what)                                                          \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, what); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace zorvek::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Takes fields off the front of the input; past its end every field is 0, so
// any input, however short, is a valid case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::uint8_t take8() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t take16() noexcept {
    const std::uint8_t low = take8();
    return static_cast<std::uint16_t>(low | (take8() << 8));
  }
  std::uint32_t take24() noexcept {
    const std::uint16_t low = take16();
    return static_cast<std::uint32_t>(low | (take8() << 16));
  }
  bool empty() const noexcept { return at_ >= size_; }
  Bytes rest() noexcept {
    const std::size_t from = at_ < size_ ? at_ : size_;
    at_ = size_;
    return Bytes(data_ + from, data_ + size_);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A heap block of exactly n bytes (vector's capacity may be larger, and an
// overrun into spare capacity goes unseen).
class ExactBlock {
 public:
  explicit ExactBlock(std::size_t n) : bytes_(n > 0 ? new std::uint8_t[n] : nullptr), size_(n) {}
  ExactBlock(const std::uint8_t* from, std::size_t n) : ExactBlock(n) {
    for (std::size_t i = 0; i < n; ++i) bytes_[i] = from[i];
  }
  std::uint8_t* data() noexcept { return bytes_.get(); }
  const std::uint8_t* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::span<const std::uint8_t> span() const noexcept { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

using zorvek::testing::block_ends;

// Block edges chosen by the input: up to seven cuts, taken before the data
// they cut (whose size is not known yet); block_ends turns them into edges.
inline std::vector<std::uint32_t> take_cuts(FuzzInput& input) {
  std::vector<std::uint32_t> cuts(input.take8() % 8);
  for (auto& cut : cuts) cut = input.take24();
  return cuts;
}

}  // namespace zorvek::fuzz
