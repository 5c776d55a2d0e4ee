// SPDX-License-Identifier: MIT
// The reader of bitmap files: what the writer makes reads back, and each
// malformed file is named for what is wrong with it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/bitmap_format.hpp"
#include "reference/reference_conversion.hpp"

namespace {

using zorvek::core::ReadError;
using zorvek::reference::Bytes;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(BitmapReader, ReadsBackWhatTheConversionWrites) {
  std::mt19937 random(5);
  struct Case {
    std::string header_line;
    std::uint16_t first, second;
  };
  for (const Case& c : {Case{"HDR\n", 64, 3}, Case{"", 8, 1}, Case{"no line feed", 0x0A0A, 0x0A0A},
                        Case{"\n", 65535, 9}, Case{"\xFD\n", 0x0AFD, 0x0A0A}}) {
    Bytes work = bytes_of(c.header_line);
    if (c.header_line.find('\n') != std::string::npos)
      for (int i = 0; i < 500; ++i) work.push_back(static_cast<std::uint8_t>("00FF0123456789ABCDEF"[random() % 20]));
    const Bytes file = zorvek::reference::bitmap_file(work, c.first, c.second, true);
    const auto header = zorvek::core::read_bitmap_header(file);
    ASSERT_EQ(header.error, ReadError::none) << "header line " << c.header_line.size();
    EXPECT_EQ(Bytes(header.header.header_line.begin(), header.header.header_line.end()), bytes_of(c.header_line));
    EXPECT_EQ(header.header.first_size, c.first);
    EXPECT_EQ(header.header.second_size, c.second);

    const std::uint64_t count = zorvek::core::packed_byte_count(c.first, c.second);
    Bytes image(static_cast<std::size_t>(count));
    const auto body = std::span(file).subspan(header.header.body_offset);
    const auto expansion = zorvek::core::expand_packed_body(body, count, image.data());
    ASSERT_EQ(expansion.error, ReadError::none) << c.header_line;
    EXPECT_EQ(expansion.consumed, body.size());
    Bytes expected = zorvek::reference::decode_image_text(
        Bytes(work.begin() + static_cast<std::ptrdiff_t>(header.header.header_line.size()), work.end()), c.second);
    expected.resize(static_cast<std::size_t>(count), 0x00);
    EXPECT_TRUE(image == expected) << c.header_line;
  }
}

TEST(BitmapReader, NamesWhatIsWrongWithAHeader) {
  struct Case {
    Bytes file;
    ReadError error;
  };
  const Case cases[] = {
      // file                                          error
      {{}, ReadError::truncated_header},
      {{0xFD, 1, 0, 2}, ReadError::truncated_header},
      {bytes_of("HDR\n\xFD\x01\x00"), ReadError::truncated_header},
      {bytes_of("HDR\nX\x01\x00\x02\x00"), ReadError::no_marker},
      {bytes_of("no marker at all"), ReadError::no_marker},
  };
  for (const auto& c : cases) EXPECT_EQ(zorvek::core::read_bitmap_header(c.file).error, c.error);
}

TEST(BitmapReader, ExpandsRecordsAndNamesWhatIsWrong) {
  struct Case {
    Bytes body;
    std::uint64_t count;
    ReadError error;
    std::uint64_t literals, short_runs, long_runs;
  };
  const Case cases[] = {
      // body                                           count   error                       lit short long
      {{0x21, 0x00, 0x01, 0x43}, 3, ReadError::none, 2, 1, 0},
      {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}, 65536, ReadError::none, 0, 1, 1},  // a run cut into two records
      {{0xFF, 0x00, 0x2C, 0x01}, 300, ReadError::none, 0, 0, 1},
      {{}, 0, ReadError::none, 0, 0, 0},
      {{0x00}, 4, ReadError::truncated_record, 0, 0, 0},
      {{0xFF, 0x00, 0x2C}, 300, ReadError::truncated_record, 0, 0, 0},
      {{0x00, 0x00, 0x00, 0x00}, 4, ReadError::empty_run, 0, 0, 0},
      {{0x00, 0x05}, 4, ReadError::records_overrun, 0, 0, 0},
      {{0x12, 0x34}, 3, ReadError::records_short, 2, 0, 0},
      {{0x12, 0x34}, 1, ReadError::trailing_bytes, 1, 0, 0},
  };
  for (const auto& c : cases) {
    Bytes image(static_cast<std::size_t>(c.count));
    const auto e = zorvek::core::expand_packed_body(c.body, c.count, image.data());
    EXPECT_EQ(e.error, c.error) << zorvek::core::describe(c.error);
    if (c.error == ReadError::none) {
      EXPECT_EQ(e.produced, c.count);
      EXPECT_EQ(e.stats.literals, c.literals);
      EXPECT_EQ(e.stats.short_runs, c.short_runs);
      EXPECT_EQ(e.stats.long_runs, c.long_runs);
    }
  }
}

}  // namespace

namespace {

TEST(BitmapReader, DetectsTheFormOfABody) {
  using zorvek::core::BodyForm;
  struct Case {
    Bytes body;
    std::uint64_t count;
    BodyForm form;
  };
  const Case cases[] = {
      // body                                  count  form
      {{0x21, 0x00, 0x01, 0x43}, 3, BodyForm::packed},
      {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}, 65536, BodyForm::packed},  // runs of one value add up
      {{0x21, 0x00, 0x01, 0x43}, 4, BodyForm::plain},  // records end before count
      {{0x21, 0x00, 0x01, 0x43}, 2, BodyForm::plain},  // bytes left after count
      {{0x21, 0x00}, 2, BodyForm::plain},              // a run record cut short
      {{0x00, 0x00, 0x00, 0x00}, 4, BodyForm::plain},  // a run of length 0
      {{}, 0, BodyForm::packed},
  };
  for (const auto& c : cases) EXPECT_EQ(zorvek::core::detect_body_form(c.body, c.count), c.form) << c.body.size();
}

}  // namespace
