// SPDX-License-Identifier: MIT
// ZorvekBitmap.hpp at C++17, where it has no std::span and brings its own
// view: the size pattern inside each call, the exception for every failure
// with the library's code and words, and paths beyond ASCII. Linked at build
// time, as a C++ host would link it.
#include <ZorvekBitmap.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace zb = zorvek::bitmap;
using zorvek::testing::bytes_of;
using zorvek::testing::ScratchDir;

static_assert(__cplusplus < 202002L, "built as C++17, to try the header's own view of bytes");

TEST(CppHeader, WritesAndReadsBackInBothForms) {
  ScratchDir scratch;
  // 16 x 3 pixels: 6 image bytes, runs and literals.
  const std::array<std::uint8_t, 6> image{0x00, 0x00, 0xFF, 0xFF, 0x1F, 0xA0};
  for (const bool packed : {false, true}) {
    const std::vector<std::uint8_t> file = zb::write(image, 16, 3, "page 1", packed);
    // The same bytes as the work file's text through the other call.
    EXPECT_EQ(file, zb::convert(std::string("page 1\n0000FFFFF10A"), 16, 3, packed));
    const zb::Form form = packed ? zb::Form::packed : zb::Form::plain;
    const zb::Bitmap in_memory = zb::read(file, form);
    EXPECT_EQ(in_memory.header, "page 1\n");
    EXPECT_EQ(in_memory.first_size, 16);
    EXPECT_EQ(in_memory.second_size, 3);
    EXPECT_EQ(in_memory.form, packed ? zb::Form::packed : zb::Form::plain);
    EXPECT_EQ(in_memory.image, std::vector<std::uint8_t>(image.begin(), image.end()));

    // Through a file, written from what was read: header, LF and all.
    zb::write_file("out.zbm", in_memory.image, in_memory.first_size, in_memory.second_size, in_memory.header, packed);
    EXPECT_EQ(zorvek::testing::read_file("out.zbm"), file);
    const zb::Bitmap from_file = zb::read_file("out.zbm", form);
    EXPECT_EQ(from_file.header, in_memory.header);
    EXPECT_EQ(from_file.image, in_memory.image);
  }
  // An empty image needs no second call, and a header may be empty.
  const zb::Bitmap empty = zb::read(zb::write(zb::Bytes(), 0, 7));
  EXPECT_EQ(empty.header, "\n");
  EXPECT_TRUE(empty.image.empty());
  EXPECT_EQ(empty.second_size, 7);
}

TEST(CppHeader, ConvertsFilesUnderAnyName) {
  ScratchDir scratch;
  // UTF-8 spelled out: é and 日本.
  const fs::path work = fs::u8path("\xC3\xA9t\xC3\xA9.work");
  const fs::path bitmap = fs::u8path("\xE6\x97\xA5\xE6\x9C\xAC.zbm");
  zorvek::testing::write_file(work, std::string("\n1F00"));
  zb::convert_file(work, bitmap, 16, 1, false, true);
  EXPECT_FALSE(fs::exists(work)) << "delete_work removed it";
  EXPECT_EQ(zorvek::testing::read_file(bitmap), bytes_of(std::string("\n\xFD\x10\x00\x01\x00\xF1\x00", 8)));
  EXPECT_EQ(zb::read_file(bitmap).image, (std::vector<std::uint8_t>{0xF1, 0x00}));
}

// Every failure is a zb::Error, a std::runtime_error, with the library's
// code and its words, after the path concerned when there is one.
TEST(CppHeader, FailuresThrowTheCodeAndItsWords) {
  ScratchDir scratch;
  fs::create_directory("dir.zbm");
  const std::vector<std::uint8_t> image(2, 0);
  const struct {
    const char* name;
    std::function<void()> call;
    std::int32_t code;
    std::string what;
  } cases[] = {
      {"size out of range", [&] { zb::write(image, 70000, 1); }, ZORVEK_BITMAP_INVALID_ARGUMENT,
       "an argument is out of range or missing"},
      {"image of the wrong size", [&] { zb::write(image, 8, 1); }, ZORVEK_BITMAP_INVALID_ARGUMENT,
       "an argument is out of range or missing"},
      {"no header", [] { zb::read(bytes_of("text")); }, ZORVEK_BITMAP_NOT_A_BITMAP,
       "not a bitmap file: no header with the marker and both sizes"},
      {"body too short for plain", [] { zb::read(bytes_of(std::string("\n\xFD\x10\x00\x01\x00\x07", 7)), zb::Form::plain); },
       ZORVEK_BITMAP_DAMAGED, "the body is damaged: it fits neither form, or not the form asked for"},
      {"both forms, two images", [] {
         zb::read(zb::write(std::array<std::uint8_t, 6>{0x00, 0x00, 0xFF, 0xFF, 0x1F, 0xA0}, 16, 3, {}, true));
       },
       ZORVEK_BITMAP_AMBIGUOUS, "the body reads both as plain and as packed, with different images; ask for one form"},
      {"missing file", [] { zb::read_file("missing.zbm"); }, ZORVEK_BITMAP_BITMAP_OPEN_FAILED,
       "missing.zbm: the bitmap file cannot be opened"},
      {"directory as bitmap", [&] { zb::write_file("dir.zbm", image, 16, 1); }, ZORVEK_BITMAP_BITMAP_OPEN_FAILED,
       "dir.zbm: the bitmap file cannot be opened"},
      {"missing work file", [] { zb::convert_file("missing.work", "out.zbm", 8, 1); },
       ZORVEK_BITMAP_WORK_OPEN_FAILED, "missing.work: the work file cannot be opened"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const zb::Error& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.what(), c.what) << c.name;
      EXPECT_STREQ(error.text(), zorvek_bitmap_result_text(c.code)) << c.name;
      const std::runtime_error& base = error;
      EXPECT_STREQ(base.what(), error.what());
    }
  }
  EXPECT_FALSE(fs::exists("out.zbm"));
}

}  // namespace
