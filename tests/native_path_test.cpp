// SPDX-License-Identifier: MIT
// Which paths the reentrant interface takes as UTF-8 on Windows: valid UTF-8
// only, so that a 1.1 host's name in the ANSI code page keeps its meaning.
#include <gtest/gtest.h>

#include "io/native_path.hpp"

namespace {

TEST(NativePath, TakesOnlyValidUtf8AsUtf8) {
  const struct {
    const char* name;
    const char* text;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "dir\\page 1.zbm", true},
      {"two-byte é", "caf\xC3\xA9.zbm", true},
      {"three-byte 日本", "\xE6\x97\xA5\xE6\x9C\xAC.zbm", true},
      {"four-byte, the last code point", "\xF4\x8F\xBF\xBF", true},
      {"1252 é alone", "caf\xE9.zbm", false},
      {"1252 é at the end", "caf\xE9", false},
      {"1252 letters in a row", "\xE9t\xE9", false},
      {"a lead byte cut by the end", "x\xC3", false},
      {"a continuation byte first", "\xA9x", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 and above", "\xF5\x80\x80\x80", false},
      // The one kind of ANSI name that changes meaning: 1252 text that
      // spells UTF-8, a lead letter (Ã) before a symbol (©).
      {"1252 \"Ã©\", which is UTF-8 é", "\xC3\xA9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(zorvek::io::is_utf8(c.text), c.utf8) << c.name;
}

}  // namespace
