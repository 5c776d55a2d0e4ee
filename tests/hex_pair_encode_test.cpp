// SPDX-License-Identifier: MIT
// Writing work-file text: what a writer produces decodes back to its bytes.
#include <gtest/gtest.h>

#include "core/hex_pair.hpp"

namespace {

TEST(PairEncoding, EveryByteDecodesBackFromUpperCaseDigits) {
  for (unsigned b = 0; b < 256; ++b) {
    const auto pair = zorvek::core::encode_hex_pair(static_cast<std::uint8_t>(b));
    for (std::uint8_t c : {pair.first, pair.second})
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << b;
    ASSERT_EQ(zorvek::core::decode_hex_pair(pair.first, pair.second), b);
  }
  const auto f1 = zorvek::core::encode_hex_pair(0xF1);
  EXPECT_EQ(f1.first, '1');  // the low nibble comes first
  EXPECT_EQ(f1.second, 'F');
}

}  // namespace
