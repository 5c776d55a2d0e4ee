// SPDX-License-Identifier: MIT
// Feeding a stream in blocks, for the tests and the fuzzers alike: block
// edges are where streaming code goes wrong, so both choose them freely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorvek::testing {

// The ends of the blocks that cuts (any numbers, taken modulo size + 1) make
// of size bytes, in order; the last is size itself. Empty blocks are kept:
// they are edges too.
inline std::vector<std::size_t> block_ends(const std::vector<std::uint32_t>& cuts, std::size_t size) {
  std::vector<std::size_t> ends;
  for (std::uint32_t cut : cuts) ends.push_back(cut % (size + 1));
  std::sort(ends.begin(), ends.end());
  ends.push_back(size);
  return ends;
}

// Calls feed(block) for each block of data that ends make, in order.
template <typename Feed>
void feed_in_blocks(std::span<const std::uint8_t> data, const std::vector<std::size_t>& ends, Feed&& feed) {
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    feed(data.subspan(from, end - from));
    from = end;
  }
}

}  // namespace zorvek::testing
