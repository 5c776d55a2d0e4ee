// SPDX-License-Identifier: MIT
// The reader of bitmap files: what the writer makes reads back, and each
// malformed file is named for what is wrong with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include <string>

#include "core/bitmap_reader.hpp"
#include "reference/reference_conversion.hpp"
#include "support/codec_support.hpp"

namespace {

using zorvek::core::ReadError;
using zorvek::reference::Bytes;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct HeaderFound {
  ReadError error;
  zorvek::core::BitmapHeader header;
};

HeaderFound read_header(const Bytes& file) {
  zorvek::core::SpanSource source(file);
  const auto reader = std::make_unique<zorvek::core::BitmapReader>(source);
  const ReadError error = reader->read_header();
  return {error, reader->header()};
}

// A bitmap file around body whose sizes make count image bytes.
Bytes file_with_body(const Bytes& body, std::uint64_t count) {
  std::uint32_t first = 0, second = 0;
  for (std::uint32_t s = 1; s <= 65535 && first == 0; ++s)
    if (8 * count % s == 0 && 8 * count / s <= 65535) {
      second = s;
      first = static_cast<std::uint32_t>(8 * count / s);
    }
  Bytes file = {'\n', 0xFD, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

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
    const auto header = read_header(file);
    ASSERT_EQ(header.error, ReadError::none) << "header line " << c.header_line.size();
    EXPECT_EQ(header.header.header_size, c.header_line.size());
    EXPECT_EQ(header.header.first_size, c.first);
    EXPECT_EQ(header.header.second_size, c.second);

    const std::uint64_t count = zorvek::core::packed_byte_count(c.first, c.second);
    Bytes image(static_cast<std::size_t>(count));
    const auto body = std::span(file).subspan(static_cast<std::size_t>(header.header.body_offset));
    const auto expansion = zorvek::testing::expand_packed_body(body, count, image.data());
    ASSERT_EQ(expansion.error, ReadError::none) << c.header_line;
    EXPECT_EQ(expansion.consumed, body.size());
    Bytes expected = zorvek::reference::decode_image_text(
        Bytes(work.begin() + static_cast<std::ptrdiff_t>(header.header.header_size), work.end()), c.second);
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
  for (const auto& c : cases) EXPECT_EQ(read_header(c.file).error, c.error);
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
    const auto e = zorvek::testing::expand_packed_body(c.body, c.count, image.data());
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

using zorvek::core::FormVerdict;

// The two examples that used to be drawn wrong without a word, and the
// other ways the two readings can meet.
TEST(BitmapReader, EstablishesTheFormOfABody) {
  struct Case {
    Bytes body;
    std::uint64_t count;
    FormVerdict verdict;
    ReadError packed_error;
    std::uint64_t where;  // ambiguous: first differing byte; damaged: where the records went wrong
  };
  const Case cases[] = {
      // body                                  count  verdict                  packed error              where
      {{0x00, 0x02}, 2, FormVerdict::ambiguous, ReadError::none, 1},      // plain 00 02, packed 00 00
      {{0x21, 0x00, 0x01, 0x43}, 3, FormVerdict::ambiguous, ReadError::none, 2},
      {{0x21, 0x43, 0x65}, 3, FormVerdict::same, ReadError::none, 0},     // literals only
      {{0x21, 0x00, 0x01, 0x43}, 4, FormVerdict::plain, ReadError::records_short, 4},
      {{0x21, 0x43, 0x65, 0x87}, 2, FormVerdict::plain, ReadError::trailing_bytes, 2},  // extra bytes
      {{0x21, 0x00, 0x05}, 6, FormVerdict::packed, ReadError::none, 0},
      {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}, 65536, FormVerdict::packed, ReadError::none, 0},
      {{0x21, 0xFF, 0x00, 0x2C}, 300, FormVerdict::damaged, ReadError::truncated_record, 1},  // last byte lost
      {{0x21, 0x00, 0x00, 0x00, 0x00}, 8, FormVerdict::damaged, ReadError::empty_run, 1},
      {{0x21, 0x00, 0x09}, 6, FormVerdict::damaged, ReadError::records_overrun, 1},
      {{}, 0, FormVerdict::same, ReadError::none, 0},
      {{}, 1, FormVerdict::damaged, ReadError::records_short, 0},
  };
  for (const auto& c : cases) {
    const Bytes file = file_with_body(c.body, c.count);
    zorvek::core::SpanSource source(file);
    const auto reader = std::make_unique<zorvek::core::BitmapReader>(source);
    ASSERT_EQ(reader->read_header(), ReadError::none);
    ASSERT_EQ(reader->count(), c.count);
    const auto r = reader->establish_form();
    SCOPED_TRACE(testing::Message() << "body of " << c.body.size() << " bytes, count " << c.count);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.packed_error, c.packed_error);
    if (c.verdict == FormVerdict::ambiguous) {
      EXPECT_EQ(r.first_difference, c.where);
    }
    if (c.verdict == FormVerdict::damaged) {
      EXPECT_EQ(r.packed_error_at, c.where);
    }
  }
}

// Records split anywhere between cuts, and image bytes handed out a few at
// a time, read as the whole body does.
TEST(BitmapReader, ReadsRecordsInCutsOfAnySize) {
  std::mt19937 random(11);
  Bytes body;
  for (int i = 0; i < 400; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>("\x00\xFF\x12"[random() % 3]);
    body.push_back(v);
    if (v == 0x12) continue;
    if (random() % 4 == 0) {
      body.insert(body.end(), {0x00, static_cast<std::uint8_t>(random() % 200 + 1), 0x01});
    } else {
      body.push_back(static_cast<std::uint8_t>(random() % 255 + 1));
    }
  }
  const std::uint64_t count = zorvek::testing::expand_packed_body(body, ~std::uint64_t{0} >> 1, nullptr).produced;
  Bytes expected(static_cast<std::size_t>(count));
  ASSERT_EQ(zorvek::testing::expand_packed_body(body, count, expected.data()).error, ReadError::none);

  for (std::size_t cut : {1U, 2U, 3U, 5U, 64U}) {
    for (std::size_t room : {1U, 7U, 4096U}) {
      zorvek::core::PackedReader reader(count);
      Bytes image;
      std::vector<std::uint8_t> out(room);
      for (std::size_t at = 0; at < body.size();) {
        const auto piece = std::span(body).subspan(at, std::min(cut, body.size() - at));
        std::size_t used = 0;
        do {
          const auto step = reader.read(piece.subspan(used), out.data(), out.size());
          image.insert(image.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.produced));
          used += step.consumed;
          if (step.consumed == 0 && step.produced == 0) break;
        } while (reader.ok());
        ASSERT_TRUE(reader.ok()) << zorvek::core::describe(reader.error());
        at += piece.size();
      }
      for (;;) {  // a run may still be owed after the last cut
        const auto step = reader.read({}, out.data(), out.size());
        if (step.produced == 0) break;
        image.insert(image.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.produced));
      }
      EXPECT_EQ(reader.finish(), ReadError::none);
      EXPECT_TRUE(image == expected) << "cut " << cut << ", room " << room;
    }
  }
  // Cut short inside a long run record: the end of the body says so.
  const auto cut_short = zorvek::testing::expand_packed_body(Bytes{0x12, 0xFF, 0x00, 0x10}, 1000, nullptr);
  EXPECT_EQ(cut_short.error, ReadError::truncated_record);
  EXPECT_EQ(cut_short.consumed, 1U);
}

}  // namespace

namespace {

using zorvek::testing::read_header_candidate_by_candidate;

// A file held in memory that lends no view and hands out at most a few
// bytes per read, as a file source may.
class StingySource final : public zorvek::core::ByteSource {
 public:
  StingySource(const Bytes& bytes, std::size_t most) : bytes_(bytes), most_(most) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t k = std::min({n, most_, bytes_.size() - static_cast<std::size_t>(offset)});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), k, out);
    return k;
  }

 private:
  const Bytes& bytes_;
  std::size_t most_;
};

void expect_found_as_candidate_by_candidate(const Bytes& file) {
  const auto tried = read_header_candidate_by_candidate(file);
  const auto whole = read_header(file);
  StingySource stingy(file, 3);
  const auto reader = std::make_unique<zorvek::core::BitmapReader>(stingy);
  const ReadError stingy_error = reader->read_header();
  for (const auto& [error, header] : {std::pair{whole.error, whole.header}, std::pair{stingy_error, reader->header()}}) {
    ASSERT_EQ(error, tried.error) << testing::PrintToString(file);
    if (error == ReadError::none) {
      ASSERT_EQ(header.header_size, tried.header.header_size) << testing::PrintToString(file);
      ASSERT_EQ(header.first_size, tried.header.first_size);
      ASSERT_EQ(header.second_size, tried.header.second_size);
      ASSERT_EQ(header.body_offset, tried.header.body_offset);
    }
  }
}

// Without a line before it, the marker is the first 0xFD (before the first
// LF) after which an empty body or the blank packed records of its sizes'
// count follow; the search is one pass from the end, held to trying each
// candidate in turn.
TEST(BitmapReader, FindsAMarkerWithoutALineAsTryingEachCandidateDoes) {
  struct Case {
    Bytes file;
    std::uint64_t header_size;  // or ~0 when there is no header
  };
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const Case cases[] = {
      // file                                                                  header line
      {{'A', 'B', 0xFD, 0x10, 0, 8, 0, 0x00, 0x10}, 2},                       // count 16, one record
      {{0xFD, 8, 0, 8, 0, 0xFD, 0x10, 0, 8, 0, 0x00, 0x10}, 5},                // the first candidate fails
      {{0xFD, 0x0A, 0, 8, 0, 0x00, 0x0A}, 0},                                  // the first LF among the sizes
      {{0xFD, 0, 1, 8, 0, 0x00, 0x00, 0x00, 0x01}, 0},                         // a long record, 256
      {{0xFD, 0, 1, 8, 0, 0x00, 0x00, 0x00, 0x00}, kNone},                     // a long record of 0
      {{0xFD, 8, 0, 8, 0, 0x00, 0x09}, kNone},                                 // covers more than the count
      {{0xFD, 8, 0, 8, 0, 0x00, 0x08, 0x00}, kNone},                           // a record cut short
      {bytes_of("xyz\xFD\x01\x02\x03\x04"), 3},                                // an empty body, any sizes
      {{0xFD, 0x10, 0, 8, 0, 0x00, 0x08, 0xFD, 0x08, 0x00, 0x08, 0x00}, 7},    // the body's 0xFD is a candidate
      {{0xFD, 0x10, 0, 8, 0, 0x00, 0xFD}, kNone},                              // a length 0xFD, no candidate
  };
  for (const auto& c : cases) {
    const auto found = read_header(c.file);
    EXPECT_EQ(found.error == ReadError::none ? found.header.header_size : kNone, c.header_size)
        << testing::PrintToString(c.file);
    expect_found_as_candidate_by_candidate(c.file);
  }

  // Files built to have candidates that nearly pass: a prefix of marker,
  // line and record bytes, a candidate with its blank records, now and then
  // a byte changed or more bytes after.
  std::mt19937 random(30);
  const std::uint8_t alphabet[] = {0x00, 0x00, 0xFD, 0xFD, 0x0A, 0x01, 0x08, 0x10, 0xFF};
  const std::uint16_t sizes[] = {0, 1, 8, 16, 0x0A, 0xFD, 0x100, 0x0A0A};
  for (int i = 0; i < 20000; ++i) {
    Bytes file;
    for (auto n = random() % 12; n > 0; --n) file.push_back(alphabet[random() % std::size(alphabet)]);
    const std::uint16_t first = sizes[random() % std::size(sizes)], second = sizes[random() % std::size(sizes)];
    file.insert(file.end(), {0xFD, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                             static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)});
    for (std::uint64_t left = zorvek::core::packed_byte_count(first, second); left > 0;) {
      const std::uint64_t run = std::min<std::uint64_t>(left, random() % 2 == 0 ? random() % 255 + 1 : random() % 700 + 1);
      if (run <= 255 && random() % 3 != 0) {
        file.insert(file.end(), {0x00, static_cast<std::uint8_t>(run)});
      } else {
        file.insert(file.end(), {0x00, 0x00, static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(run >> 8)});
      }
      left -= run;
    }
    if (random() % 3 == 0) file[random() % file.size()] = alphabet[random() % std::size(alphabet)];
    if (random() % 4 == 0)
      for (auto n = random() % 8; n > 0; --n) file.push_back(alphabet[random() % std::size(alphabet)]);
    expect_found_as_candidate_by_candidate(file);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
