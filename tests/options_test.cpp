// SPDX-License-Identifier: MIT
// The options text read by the engine on every build: sizes in 64 bits
// (a 32-bit long would wrap 4G to no bound at all), words split at white
// space of any locale, comments, and a value's spelling read exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drawing/drawing_error.hpp"
#include "drawing/options.hpp"

namespace {

zorvek::drawing::DrawingOptions resolved(const std::string& text) {
  zorvek::drawing::OptionWords words;
  words.add_text(text);
  return zorvek::drawing::resolve(words);
}

TEST(OptionsText, SizesAreSixtyFourBits) {
  EXPECT_EQ(resolved("max-memory=4G").max_memory, std::uint64_t{4} << 30);
  EXPECT_EQ(resolved("max-memory=5G").max_memory, std::uint64_t{5} << 30);
  EXPECT_EQ(resolved("max-memory=65536G").max_memory, std::uint64_t{1} << 46);
  EXPECT_EQ(resolved("max-memory=1").max_memory, 1u);
  EXPECT_THROW(resolved("max-memory=99999999999999999999"), zorvek::drawing::DrawingError);
}

TEST(OptionsText, WordsCommentsAndTheLastWord) {
  const auto options = resolved("\v width=10\f# width=99\r\n  gamma=1.8 width=12\tserpentine");
  EXPECT_EQ(options.size.width, 12u);
  EXPECT_EQ(options.tone.gamma, 1.8);  // exactly strtod's 1.8, whatever the locale
  EXPECT_TRUE(options.ink.serpentine);
  // A '#' inside a word is that word's, not a comment.
  EXPECT_THROW(resolved("dither=none#x"), zorvek::drawing::DrawingError);
}

}  // namespace
