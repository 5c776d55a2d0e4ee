// Pair decoding over spans: the bulk path and the pair buffer's edges.
#include "core/hex_pair.hpp"

#include <array>

namespace zorvek::core {
namespace {

// One lookup per pair: index is the two characters as they lie in memory,
// assembled explicitly so that the table does not depend on byte order.
constexpr std::array<std::uint8_t, 65536> make_pair_table() {
  std::array<std::uint8_t, 65536> table{};
  for (unsigned first = 0; first < 256; ++first)
    for (unsigned second = 0; second < 256; ++second)
      table[first | (second << 8)] = decode_hex_pair(static_cast<std::uint8_t>(first),
                                                     static_cast<std::uint8_t>(second));
  return table;
}

constexpr std::array<std::uint8_t, 65536> kPairTable = make_pair_table();

}  // namespace

void decode_pairs(const std::uint8_t* text, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = kPairTable[text[2 * i] | (text[2 * i + 1] << 8)];
}

std::size_t PairDecoder::decode(std::span<const std::uint8_t> text, std::uint8_t* out) noexcept {
  if (text.empty()) return 0;
  std::size_t written = 0;
  const std::uint8_t* p = text.data();
  std::size_t left = text.size();
  if (has_pending_) {
    out[written++] = decode_hex_pair(pending_, p[0]);
    held_high_nibble_ = nibble_value(p[0]);
    has_pending_ = false;
    ++p;
    --left;
  }
  const std::size_t pairs = left / 2;
  if (pairs > 0) {
    decode_pairs(p, pairs, out + written);
    written += pairs;
    held_high_nibble_ = nibble_value(p[2 * pairs - 1]);
  }
  if (left % 2 != 0) {
    pending_ = p[left - 1];
    has_pending_ = true;
  }
  return written;
}

std::size_t PairDecoder::finish(std::uint8_t* out) noexcept {
  if (!has_pending_) return 0;
  has_pending_ = false;
  out[0] = static_cast<std::uint8_t>(nibble_value(pending_) | (held_high_nibble_ << 4));
  return 1;
}

}  // namespace zorvek::core
