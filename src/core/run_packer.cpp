// Run packing, scanning eight bytes per step for the edges of runs.
#include "core/run_packer.hpp"

#include <cstring>

namespace zorvek::core {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero when some byte of word is zero (exact, no false positives).
constexpr std::uint64_t has_zero_byte(std::uint64_t word) noexcept {
  return (word - kOnes) & ~word & kHighs;
}

std::uint8_t* put_run(std::uint8_t* out, std::uint8_t value, std::uint32_t length) noexcept {
  *out++ = value;
  if (length <= 255) {
    *out++ = static_cast<std::uint8_t>(length);
  } else {
    *out++ = 0x00;
    *out++ = static_cast<std::uint8_t>(length & 0xFF);
    *out++ = static_cast<std::uint8_t>(length >> 8);
  }
  return out;
}

}  // namespace

std::size_t literal_length(const std::uint8_t* data, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = load64(data + i);
    if (has_zero_byte(word) | has_zero_byte(~word)) break;
  }
  while (i < n && data[i] != 0x00 && data[i] != 0xFF) ++i;
  return i;
}

std::size_t run_length(const std::uint8_t* data, std::size_t n, std::uint8_t value) noexcept {
  const std::uint64_t pattern = kOnes * value;
  std::size_t i = 0;
  while (i + 8 <= n && load64(data + i) == pattern) i += 8;
  while (i < n && data[i] == value) ++i;
  return i;
}

std::size_t RunPacker::pack(std::span<const std::uint8_t> bytes, std::uint8_t* out) noexcept {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint8_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    if (!run_open_) {
      const std::size_t literals = literal_length(p + i, n - i);
      std::memcpy(o, p + i, literals);
      o += literals;
      i += literals;
      if (i == n) break;
      run_value_ = p[i];
      run_open_ = true;
      run_length_ = 0;
    }
    const std::size_t same = run_length(p + i, n - i, run_value_);
    i += same;
    std::size_t total = run_length_ + same;
    for (; total >= kMaxRunRecordLength; total -= kMaxRunRecordLength)
      o = put_run(o, run_value_, kMaxRunRecordLength);
    run_length_ = static_cast<std::uint32_t>(total);
    if (i < n) {  // the run ends inside this block
      if (run_length_ > 0) o = put_run(o, run_value_, run_length_);
      run_open_ = false;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t RunPacker::finish(std::uint8_t* out) noexcept {
  std::uint8_t* o = out;
  if (run_open_ && run_length_ > 0) o = put_run(o, run_value_, run_length_);
  run_open_ = false;
  run_length_ = 0;
  return static_cast<std::size_t>(o - out);
}

}  // namespace zorvek::core
