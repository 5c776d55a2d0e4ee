// SPDX-License-Identifier: MIT
// The scan of work-file text: what it finds does not depend on how the file
// is cut, and each kind of byte is told apart from a final line break.
#include <gtest/gtest.h>

#include <string>

#include "work_text.hpp"

namespace {

using zorvek::cli::WorkTextScan;

WorkTextScan::Findings scan(const std::string& text, std::size_t cut) {
  WorkTextScan s;
  for (std::size_t at = 0; at < text.size(); at += cut) {
    const std::string piece = text.substr(at, cut);
    s.feed({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  }
  return s.finish();
}

TEST(WorkTextScan, FindsTheSameInCutsOfAnySize) {
  struct Case {
    const char* name;
    std::string text;
    bool has_line_feed, header_ends_in_cr, ends_in_line_break;
    std::uint64_t header_size, text_size, lowercase, lowercase_at, breaks, breaks_at, stray, stray_at;
  };
  const Case cases[] = {
      // name              text                           LF    CR    end   hdr text lc at  br at  st at
      {"clean", "h\n00FF", true, false, false, 2, 4, 0, 0, 0, 0, 0, 0},
      {"no line feed", "no line feed", false, false, false, 12, 0, 0, 0, 0, 0, 0, 0},
      {"lowercase", "x\n123af", true, false, false, 2, 5, 2, 5, 0, 0, 0, 0},
      {"CR LF everywhere", "crlf\r\n00FF\r\nAB\r\n", true, true, true, 6, 10, 0, 0, 2, 10, 0, 0},
      {"final LF only", "h\n00FF\n", true, false, true, 2, 5, 0, 0, 0, 0, 0, 0},
      {"stray and space", "h\n0G 1", true, false, false, 2, 4, 0, 0, 0, 0, 2, 3},
      {"header is CR LF", "\r\n12", true, true, false, 2, 2, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t cut : {1U, 2U, 3U, 1000U}) {
      SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(cut));
      const auto f = scan(c.text, cut);
      EXPECT_EQ(f.has_line_feed, c.has_line_feed);
      EXPECT_EQ(f.header_ends_in_cr, c.header_ends_in_cr);
      EXPECT_EQ(f.ends_in_line_break, c.ends_in_line_break);
      EXPECT_EQ(f.header_size, c.header_size);
      EXPECT_EQ(f.text_size, c.text_size);
      EXPECT_EQ(f.lowercase.count, c.lowercase);
      EXPECT_EQ(f.line_breaks.count, c.breaks);
      EXPECT_EQ(f.stray.count, c.stray);
      EXPECT_EQ(f.lowercase.first_offset, c.lowercase_at);
      EXPECT_EQ(f.line_breaks.first_offset, c.breaks_at);
      EXPECT_EQ(f.stray.first_offset, c.stray_at);
    }
  }
}

}  // namespace
