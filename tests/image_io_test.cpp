// SPDX-License-Identifier: MIT
// The reentrant library's image bytes in and out, loaded as hosts load it:
// writing an image gives the bytes of converting its hexadecimal text,
// reading gives the image back, the automatic form refuses exactly the
// files that read two ways, and every failure leaves the files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference/reference_conversion.hpp"
#include "support/library_fixture.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using zorvek::testing::LoadedReentrantLibrary;
using zorvek::testing::read_file;
using zorvek::testing::reentrant_library_under_test;
using zorvek::testing::ScratchDir;
using zorvek::testing::write_file;

std::size_t image_size_of(std::uint32_t first, std::uint32_t second) {
  return static_cast<std::size_t>((std::uint64_t{first} * second + 7) / 8);
}

// How a host spells image bytes in a work file: upper-case, low nibble first.
Bytes hex_text(const Bytes& image) {
  Bytes text;
  for (const std::uint8_t b : image) {
    text.push_back(static_cast<std::uint8_t>("0123456789ABCDEF"[b & 0x0F]));
    text.push_back(static_cast<std::uint8_t>("0123456789ABCDEF"[b >> 4]));
  }
  return text;
}

class ImageIo : public ::testing::Test {
 protected:
  void SetUp() override { re_ = std::make_unique<LoadedReentrantLibrary>(reentrant_library_under_test()); }

  Bytes write(const Bytes& header, std::uint16_t first, std::uint16_t second, std::int32_t packed, const Bytes& image) {
    std::size_t size = 0;
    EXPECT_EQ(re_->write_buffer(header.data(), header.size(), first, second, packed, image.data(), image.size(),
                                nullptr, 0, &size),
              image.empty() && header.empty() && size == 0 ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
    Bytes bitmap(size);
    EXPECT_EQ(re_->write_buffer(header.data(), header.size(), first, second, packed, image.data(), image.size(),
                                bitmap.data(), bitmap.size(), &size),
              ZORVEK_BITMAP_OK);
    return bitmap;
  }

  Bytes convert(const Bytes& work, std::uint16_t first, std::uint16_t second, std::int32_t packed) {
    Bytes bitmap(re_->max_output_size(work.size(), first, second, packed));
    std::size_t size = 0;
    EXPECT_EQ(re_->convert_buffer(work.data(), work.size(), first, second, packed, bitmap.data(), bitmap.size(), &size),
              ZORVEK_BITMAP_OK);
    bitmap.resize(size);
    return bitmap;
  }

  // Reads bitmap in form; the image, or the result code when it fails.
  std::int32_t read(const Bytes& bitmap, std::int32_t form, Bytes* image, zorvek_bitmap_info* info) {
    *info = {};
    const std::int32_t asked = re_->read_buffer(bitmap.data(), bitmap.size(), form, nullptr, 0, info);
    if (asked != ZORVEK_BITMAP_OUTPUT_TOO_SMALL && asked != ZORVEK_BITMAP_OK) return asked;
    image->assign(info->image_size, 0xA5);
    return re_->read_buffer(bitmap.data(), bitmap.size(), form, image->data(), image->size(), info);
  }

  ScratchDir dir_;
  std::unique_ptr<LoadedReentrantLibrary> re_;
};

// What the automatic form must say of a packed file, judged here from the
// plain model: ambiguous exactly when both readings fit and differ.
bool reads_two_ways(const Bytes& bitmap, std::size_t body_offset, std::size_t count) {
  const Bytes body(bitmap.begin() + static_cast<std::ptrdiff_t>(body_offset), bitmap.end());
  const auto packed = zorvek::reference::unpack(body, count);
  return packed && body.size() >= count && !std::equal(packed->begin(), packed->end(), body.begin());
}

TEST_F(ImageIo, WritesWhatTheHexTextConvertsToAndReadsItBack) {
  std::mt19937 random(19);
  const auto random_image = [&](std::size_t n, int blank_percent) {
    Bytes image(n);
    for (auto& b : image) {
      const auto roll = static_cast<int>(random() % 100);
      b = roll < blank_percent ? 0x00 : roll < blank_percent + 10 ? 0xFF : static_cast<std::uint8_t>(random());
    }
    return image;
  };
  const struct {
    const char* name;
    std::uint16_t first, second;
    int blank_percent;
    const char* header;
  } cases[] = {
      // name                          first  second  blank%  header
      {"no pixels", 0, 7, 0, "HDR"},
      {"one byte", 8, 1, 0, "HDR\n"},
      {"15 pixels: a partial byte", 5, 3, 50, ""},
      {"page not a multiple of 8", 1001, 37, 70, "PAGE 1"},
      {"random bytes", 640, 40, 0, "random"},
      {"runs over 65535", 65535, 24, 100, "blank\n"},
  };
  for (const auto& c : cases) {
    const Bytes header = bytes_of(c.header);
    Bytes line = header;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    const std::size_t size = image_size_of(c.first, c.second);
    const std::size_t count = static_cast<std::size_t>(std::uint64_t{c.first} * c.second / 8);
    for (int round = 0; round < 3; ++round) {
      const Bytes image = random_image(size, round == 0 ? c.blank_percent : round == 1 ? 100 : 0);
      Bytes work = line;
      const Bytes text = hex_text(image);
      work.insert(work.end(), text.begin(), text.end());
      for (const std::int32_t packed : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round) + (packed ? ", packed" : ", plain"));
        const Bytes bitmap = write(header, c.first, c.second, packed, image);
        ASSERT_TRUE(bitmap == convert(work, c.first, c.second, packed)) << "not the bytes of the hex text";
        ASSERT_EQ(re_->write_file("out.zbm", header.data(), header.size(), c.first, c.second, packed, image.data(),
                                  image.size()),
                  ZORVEK_BITMAP_OK);
        EXPECT_TRUE(read_file("out.zbm") == bitmap) << "the file differs from the buffer";

        // Read in the form written: the image, packed with its partial byte 0.
        Bytes expected = image;
        if (packed) std::fill(expected.begin() + static_cast<std::ptrdiff_t>(count), expected.end(), 0);
        Bytes back;
        zorvek_bitmap_info info{};
        ASSERT_EQ(read(bitmap, packed, &back, &info), ZORVEK_BITMAP_OK);
        EXPECT_TRUE(back == expected);
        EXPECT_EQ(info.header_size, line.size());
        EXPECT_EQ(info.first_size, c.first);
        EXPECT_EQ(info.second_size, c.second);
        EXPECT_EQ(info.form, packed);
        EXPECT_EQ(info.image_size, size);
        Bytes from_file(size, 0xA5);
        zorvek_bitmap_info file_info{};
        EXPECT_EQ(re_->read_file("out.zbm", packed, from_file.data(), from_file.size(), &file_info), ZORVEK_BITMAP_OK);
        EXPECT_TRUE(from_file == expected) << "read_file";

        // The automatic form: refused exactly when the two readings differ.
        const bool two_ways = reads_two_ways(bitmap, line.size() + 5, count);
        const std::int32_t automatic = read(bitmap, ZORVEK_BITMAP_FORM_AUTO, &back, &info);
        if (two_ways) {
          EXPECT_EQ(automatic, ZORVEK_BITMAP_AMBIGUOUS);
          EXPECT_EQ(info.form, ZORVEK_BITMAP_FORM_AUTO);
          EXPECT_EQ(info.image_size, size) << "info is filled on failures too";
          continue;
        }
        ASSERT_EQ(automatic, ZORVEK_BITMAP_OK);
        EXPECT_EQ(re_->read_file("out.zbm", ZORVEK_BITMAP_FORM_AUTO, from_file.data(), from_file.size(), &file_info),
                  ZORVEK_BITMAP_OK);
        EXPECT_TRUE(from_file == back) << "read_file agrees with read_buffer";
        // Read plain when both fit alike, which keeps a stored partial byte.
        if (info.form == ZORVEK_BITMAP_FORM_PLAIN) {
          EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(count), expected.begin()));
        } else {
          EXPECT_TRUE(back == expected);
        }
      }
    }
  }
}

// Each reading failure, the size query, and what info says each time.
TEST_F(ImageIo, ReadingFailuresAndTheSizeQuery) {
  const Bytes plain_page = write(bytes_of("P"), 16, 2, 0, {0x21, 0x43, 0x00, 0x65});
  const Bytes ambiguous = write(bytes_of("A"), 16, 1, 1, {0x00, 0x00});  // packed 00 02 reads plain as 00 02
  const struct {
    const char* name;
    Bytes bitmap;
    std::int32_t form;
    std::int32_t expected;
    std::int32_t info_form;  // -2: info untouched, no header found
  } cases[] = {
      // name                         bitmap                       form                         expected                       info form
      {"empty", {}, ZORVEK_BITMAP_FORM_AUTO, ZORVEK_BITMAP_NOT_A_BITMAP, -2},
      {"header line only", bytes_of("HDR\n"), ZORVEK_BITMAP_FORM_AUTO, ZORVEK_BITMAP_NOT_A_BITMAP, -2},
      {"no marker", Bytes{'H', '\n', 'X', 0x10, 0x00, 0x02, 0x00}, ZORVEK_BITMAP_FORM_PLAIN, ZORVEK_BITMAP_NOT_A_BITMAP, -2},
      {"plain body read packed", plain_page, ZORVEK_BITMAP_FORM_PACKED, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_FORM_PACKED},
      {"plain body read plain", plain_page, ZORVEK_BITMAP_FORM_PLAIN, ZORVEK_BITMAP_OK, ZORVEK_BITMAP_FORM_PLAIN},
      {"ambiguous", ambiguous, ZORVEK_BITMAP_FORM_AUTO, ZORVEK_BITMAP_AMBIGUOUS, ZORVEK_BITMAP_FORM_AUTO},
      {"ambiguous read packed", ambiguous, ZORVEK_BITMAP_FORM_PACKED, ZORVEK_BITMAP_OK, ZORVEK_BITMAP_FORM_PACKED},
      {"body too short for plain", Bytes{'\n', 0xFD, 0x20, 0x00, 0x01, 0x00, 0x21}, ZORVEK_BITMAP_FORM_PLAIN,
       ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_FORM_PLAIN},
      {"neither form", Bytes{'\n', 0xFD, 0x20, 0x00, 0x01, 0x00, 0x21, 0x00}, ZORVEK_BITMAP_FORM_AUTO, ZORVEK_BITMAP_DAMAGED,
       ZORVEK_BITMAP_FORM_AUTO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image(64, 0xA5);
    zorvek_bitmap_info info{};
    info.form = -2;
    EXPECT_EQ(re_->read_buffer(c.bitmap.data(), c.bitmap.size(), c.form, image.data(), image.size(), &info), c.expected);
    EXPECT_EQ(info.form, c.info_form);
  }

  // A null image with capacity 0 asks for the size; one byte short is -400.
  zorvek_bitmap_info info{};
  EXPECT_EQ(re_->read_buffer(plain_page.data(), plain_page.size(), ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  EXPECT_EQ(info.image_size, 4u);
  EXPECT_EQ(info.header_size, 2u) << "the LF that the writer added counts";
  Bytes image(3);
  EXPECT_EQ(re_->read_buffer(plain_page.data(), plain_page.size(), ZORVEK_BITMAP_FORM_AUTO, image.data(), image.size(),
                             &info),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);

  // A plain body longer than the image, and one a partial byte short.
  const Bytes longer = {'\n', 0xFD, 0x0C, 0x00, 0x01, 0x00, 0x21, 0x43, 0x65};  // 12 pixels: 2 bytes, 1 stored
  Bytes back;
  ASSERT_EQ(read(longer, ZORVEK_BITMAP_FORM_PLAIN, &back, &info), ZORVEK_BITMAP_OK);
  EXPECT_EQ(back, (Bytes{0x21, 0x43}));
  const Bytes short_of_partial = {'\n', 0xFD, 0x0C, 0x00, 0x01, 0x00, 0x21};
  ASSERT_EQ(read(short_of_partial, ZORVEK_BITMAP_FORM_PLAIN, &back, &info), ZORVEK_BITMAP_OK);
  EXPECT_EQ(back, (Bytes{0x21, 0x00}));
}

// The size query answers only for a body that could hold the image in the
// form asked: plain needs first * second / 8 bytes, packed at least the
// shortest records that expand to that count (4 bytes per 65535, then 1, 2,
// 3 or 4 for the rest). Otherwise -601 at once, with
// info filled, from the buffer and from the file alike.
TEST_F(ImageIo, TheSizeQueryIsBoundedByTheBody) {
  constexpr std::int32_t kAuto = ZORVEK_BITMAP_FORM_AUTO, kPlain = ZORVEK_BITMAP_FORM_PLAIN,
                         kPacked = ZORVEK_BITMAP_FORM_PACKED;
  Bytes seven_bytes = {'\n', 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};  // would ask for 512 MiB
  Bytes three_by_three = {'\n', 0xFD, 3, 0, 3, 0, 0x5A};            // plain: 1 byte of a 2-byte image
  Bytes blank_16 = {'\n', 0xFD, 16, 0, 16, 0, 0x00, 0x20};          // packed: the 32 blank bytes
  Bytes one_long_run = {'\n', 0xFD, 0xFF, 0xFF, 8, 0, 0x00, 0x00, 0xFF, 0xFF};  // 65535 bytes in 4
  Bytes run_and_literal = {'\n', 0xFD, 16, 0, 128, 0, 0x00, 0xFF, 0x5A};  // 256 bytes in 3
  Bytes two_for_256 = {'\n', 0xFD, 16, 0, 128, 0, 0x00, 0xFF};
  const struct {
    const char* name;
    const Bytes& bitmap;
    std::int32_t form;
    std::int32_t asked;   // the size query's answer
    std::int32_t read;    // and the reading's, with the room it asked for
    std::size_t image_size;
  } cases[] = {
      // name                   bitmap           form     query                           read                    image
      {"seven bytes", seven_bytes, kAuto, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_DAMAGED, 536854529},
      {"seven bytes, plain", seven_bytes, kPlain, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_DAMAGED, 536854529},
      {"seven bytes, packed", seven_bytes, kPacked, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_DAMAGED, 536854529},
      {"3x3, 1 plain byte", three_by_three, kAuto, ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_OK, 2},
      {"3x3, as packed", three_by_three, kPacked, ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_OK, 2},  // a literal
      {"blank 16x16", blank_16, kAuto, ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_OK, 32},
      {"blank 16x16, as plain", blank_16, kPlain, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_DAMAGED, 32},
      {"one long run", one_long_run, kPacked, ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_OK, 65535},
      {"256 in 3 bytes", run_and_literal, kPacked, ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_OK, 256},
      {"256 in 2 bytes", two_for_256, kAuto, ZORVEK_BITMAP_DAMAGED, ZORVEK_BITMAP_DAMAGED, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("query.zbm", c.bitmap);
    for (const bool from_file : {false, true}) {
      const auto read = [&](void* image, std::size_t capacity, zorvek_bitmap_info* info) {
        return from_file ? re_->read_file("query.zbm", c.form, image, capacity, info)
                         : re_->read_buffer(c.bitmap.data(), c.bitmap.size(), c.form, image, capacity, info);
      };
      zorvek_bitmap_info info{};
      info.form = -2;
      ASSERT_EQ(read(nullptr, 0, &info), c.asked) << (from_file ? "read_file" : "read_buffer");
      EXPECT_EQ(info.header_size, 1u);
      EXPECT_EQ(info.image_size, c.image_size);
      EXPECT_EQ(info.form, c.form) << "the form asked, as for any body not read";
      if (c.asked != ZORVEK_BITMAP_OUTPUT_TOO_SMALL) continue;
      Bytes image(info.image_size, 0xA5);
      EXPECT_EQ(read(image.data(), image.size(), &info), c.read);
    }
  }
  // What the readings give back.
  Bytes image(2);
  zorvek_bitmap_info info{};
  ASSERT_EQ(re_->read_buffer(three_by_three.data(), three_by_three.size(), kAuto, image.data(), 2, &info),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(image, (Bytes{0x5A, 0x00}));
  EXPECT_EQ(info.form, kPlain);
  image.assign(32, 0xA5);
  ASSERT_EQ(re_->read_buffer(blank_16.data(), blank_16.size(), kAuto, image.data(), 32, &info), ZORVEK_BITMAP_OK);
  EXPECT_EQ(image, Bytes(32, 0x00));
  EXPECT_EQ(info.form, kPacked);
}

// Inputs on which the header's search, trying each 0xFD before the first LF
// as a marker, once took minutes: 0xFD throughout (each try a fresh read of
// the file), and the pair 00 FD repeated (each try reading blank records to
// the end). Only the verdict is checked here; the time is a bench figure.
TEST_F(ImageIo, HeaderSearchOnInputsOnceQuadratic) {
  const Bytes all_markers(std::size_t{10} << 20, 0xFD);
  Bytes pairs;
  for (std::size_t i = 0; i < (std::size_t{1} << 19); ++i) pairs.insert(pairs.end(), {0x00, 0xFD});
  write_file("markers.zbm", all_markers);
  write_file("pairs.zbm", pairs);
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "read_file" : "read_buffer");
    zorvek_bitmap_info info{};
    // The last 0xFD that leaves room for the sizes has an empty body after
    // it; it is the first candidate that passes, and its image is damaged.
    const std::int32_t markers = from_file ? re_->read_file("markers.zbm", ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info)
                                           : re_->read_buffer(all_markers.data(), all_markers.size(),
                                                              ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info);
    EXPECT_EQ(markers, ZORVEK_BITMAP_DAMAGED);
    EXPECT_EQ(info.header_size, all_markers.size() - 5);
    EXPECT_EQ(info.first_size, 0xFDFD);
    // After every 0xFD, blank records of 253 bytes each run to the end,
    // short of its sizes' count (0xFD00 squared / 8, 4 MB of records): only
    // the last, with an empty body, passes.
    const std::int32_t pair_result = from_file ? re_->read_file("pairs.zbm", ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info)
                                               : re_->read_buffer(pairs.data(), pairs.size(), ZORVEK_BITMAP_FORM_AUTO,
                                                                  nullptr, 0, &info);
    EXPECT_EQ(pair_result, ZORVEK_BITMAP_DAMAGED);
    EXPECT_EQ(info.header_size, pairs.size() - 5);
    EXPECT_EQ(info.first_size, 0xFD00);
  }
}

// Refused before anything is read or written.
TEST_F(ImageIo, InvalidArgumentsTouchNothing) {
  const Bytes bitmap = write({}, 8, 1, 0, {0x12});
  const Bytes image = {0x12};
  Bytes out(16, 0xA5);
  std::size_t size = 7;
  zorvek_bitmap_info info{};
  const auto read_buffer = [&](const void* b, std::size_t n, std::int32_t form, void* i, std::size_t cap,
                               zorvek_bitmap_info* inf) { return re_->read_buffer(b, n, form, i, cap, inf); };
  const auto write_buffer = [&](const void* header, std::size_t header_size, std::int32_t first, std::int32_t second,
                                const void* img, std::size_t img_size, std::size_t* out_size) {
    return re_->write_buffer(header, header_size, first, second, 0, img, img_size, out.data(), out.size(), out_size);
  };
  const struct {
    const char* name;
    std::int32_t result;
  } cases[] = {
      {"read: NULL info", read_buffer(bitmap.data(), bitmap.size(), 0, out.data(), out.size(), nullptr)},
      {"read: NULL bitmap with a size", read_buffer(nullptr, 6, 0, out.data(), out.size(), &info)},
      {"read: NULL image with a capacity", read_buffer(bitmap.data(), bitmap.size(), 0, nullptr, 4, &info)},
      {"read: form 2", read_buffer(bitmap.data(), bitmap.size(), 2, out.data(), out.size(), &info)},
      {"read: form -2", read_buffer(bitmap.data(), bitmap.size(), -2, out.data(), out.size(), &info)},
      {"read_file: NULL path", re_->read_file(nullptr, 0, out.data(), out.size(), &info)},
      {"write: image one byte long", write_buffer("H", 1, 8, 2, image.data(), 1, &size)},
      {"write: image one byte short", write_buffer("H", 1, 8, 1, image.data(), 0, &size)},
      {"write: LF inside the header", write_buffer("H\nI", 3, 8, 1, image.data(), 1, &size)},
      {"write: size 65536", write_buffer("H", 1, 65536, 0, nullptr, 0, &size)},
      {"write: size -1", write_buffer("H", 1, 8, -1, image.data(), 1, &size)},
      {"write: NULL header with a size", write_buffer(nullptr, 1, 8, 1, image.data(), 1, &size)},
      {"write: NULL image with a size", write_buffer("H", 1, 8, 1, nullptr, 1, &size)},
      {"write: NULL bitmap_size", write_buffer("H", 1, 8, 1, image.data(), 1, nullptr)},
      {"write: NULL bitmap with a capacity",
       re_->write_buffer("H", 1, 8, 1, 0, image.data(), 1, nullptr, 4, &size)},
      {"write_file: NULL path", re_->write_file(nullptr, "H", 1, 8, 1, 0, image.data(), 1)},
      {"write_file: image one byte short", re_->write_file("out.zbm", "H", 1, 8, 1, 0, image.data(), 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, ZORVEK_BITMAP_INVALID_ARGUMENT) << c.name;
  EXPECT_EQ(out, Bytes(16, 0xA5));
  EXPECT_EQ(size, 7u);
  EXPECT_TRUE(fs::is_empty(".")) << "no file appears";
  // A header that ends in its LF is taken as it is; none at all gets one.
  EXPECT_EQ(write(bytes_of("H\n"), 8, 1, 0, image), write(bytes_of("H"), 8, 1, 0, image));
  EXPECT_EQ(write({}, 8, 1, 0, image), (Bytes{'\n', 0xFD, 8, 0, 1, 0, 0x12}));
}

TEST_F(ImageIo, VersionIsTheHeaders) {
  EXPECT_EQ(re_->version(), ZORVEK_BITMAP_VERSION_MAJOR * 10000 + ZORVEK_BITMAP_VERSION_MINOR * 100 +
                                ZORVEK_BITMAP_VERSION_PATCH);
}

// Files whose writing fails keep what they held, and nothing is left beside.
TEST_F(ImageIo, FailedWritesLeaveTheOldFile) {
  const Bytes image(image_size_of(4000, 4000), 0x5A);
  const Bytes old = bytes_of("the old bitmap");
  write_file("kept.zbm", old);
  const struct {
    const char* name;
    std::int32_t result;
    std::int32_t expected;
  } cases[] = {
      {"write_file into a missing folder",
       re_->write_file("missing/out.zbm", "H", 1, 4000, 4000, 0, image.data(), image.size()),
       ZORVEK_BITMAP_BITMAP_OPEN_FAILED},
      {"convert_file from a missing work file", re_->convert_file("missing.work", "kept.zbm", 8, 1, 0, 0),
       ZORVEK_BITMAP_WORK_OPEN_FAILED},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  zorvek_bitmap_info info{};
  EXPECT_EQ(re_->read_file("missing.zbm", 0, nullptr, 0, &info), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  fs::create_directory("dir.zbm");
  EXPECT_EQ(re_->read_file("dir.zbm", 0, nullptr, 0, &info), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  EXPECT_EQ(re_->write_file("dir.zbm", "H", 1, 8, 1, 0, image.data(), 1), ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  EXPECT_EQ(read_file("kept.zbm"), old);
  EXPECT_FALSE(fs::exists("missing.zbm"));

#if defined(_WIN32)
  // A target open elsewhere without sharing cannot be replaced: it stays.
  const HANDLE held = CreateFileA("kept.zbm", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(re_->write_file("kept.zbm", "H", 1, 4000, 4000, 0, image.data(), image.size()),
            ZORVEK_BITMAP_BITMAP_WRITE_FAILED);
  CloseHandle(held);
#else
  // A file size limit stops the write part-way, in a child with the limit:
  // the image written, and a work file converted.
  Bytes big_work = bytes_of("\n");
  big_work.resize(300000, '7');
  write_file("big.work", big_work);
  for (const bool convert_work : {false, true}) {
    const pid_t child = fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // the failed write is to be seen, not to kill
      const rlimit limit{100000, 100000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(200);
      _exit(-(convert_work ? re_->convert_file("big.work", "kept.zbm", 16, 1, 0, 0)
                           : re_->write_file("kept.zbm", "H", 1, 4000, 4000, 0, image.data(), image.size())) &
            0xFF);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(-WEXITSTATUS(status), ZORVEK_BITMAP_BITMAP_WRITE_FAILED) << (convert_work ? "convert_file" : "write_file");
  }

  // A file that ends before its stated size (the kernel's own files do):
  // a failed read, not a short bitmap.
  const char* const stated_larger = "/sys/devices/system/cpu/online";
  if (fs::exists(stated_larger) && fs::file_size(stated_larger) > 64) {
    EXPECT_EQ(re_->read_file(stated_larger, ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info), ZORVEK_BITMAP_READ_FAILED);
  }
#endif
  EXPECT_EQ(read_file("kept.zbm"), old) << "byte for byte";
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_TRUE(entry.path().extension() != ".tmp") << entry.path() << " left behind";
}

#if !defined(_WIN32)

// A link's target is replaced and the link stays; an existing file keeps its
// mode; a device is written into, never renamed over.
TEST_F(ImageIo, ReplacesThroughLinksKeepsModesAndWritesDevices) {
  const Bytes image = {0x12};
  fs::create_directory("real");
  write_file("real/target.zbm", "old");
  fs::permissions("real/target.zbm", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/target.zbm", "link.zbm");
  ASSERT_EQ(re_->write_file("link.zbm", "H", 1, 8, 1, 1, image.data(), image.size()), ZORVEK_BITMAP_OK);
  EXPECT_TRUE(fs::is_symlink("link.zbm"));
  EXPECT_EQ(read_file("real/target.zbm"), write(bytes_of("H"), 8, 1, 1, image));
  EXPECT_EQ(fs::status("real/target.zbm").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  write_file("in.work", "\n21");
  ASSERT_EQ(re_->convert_file("in.work", "link.zbm", 8, 1, 0, 0), ZORVEK_BITMAP_OK);
  EXPECT_TRUE(fs::is_symlink("link.zbm"));
  EXPECT_EQ(fs::status("real/target.zbm").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_EQ(re_->write_file("/dev/null", "H", 1, 8, 1, 0, image.data(), image.size()), ZORVEK_BITMAP_OK);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A dangling link is replaced by the file, and nothing is created where
  // it points; a hard-linked target is replaced under its own name only.
  fs::create_symlink("nowhere.zbm", "dangling.zbm");
  ASSERT_EQ(re_->write_file("dangling.zbm", "H", 1, 8, 1, 1, image.data(), image.size()), ZORVEK_BITMAP_OK);
  EXPECT_FALSE(fs::is_symlink("dangling.zbm"));
  EXPECT_FALSE(fs::exists("nowhere.zbm"));
  write_file("linked.zbm", "old");
  fs::create_hard_link("linked.zbm", "other.zbm");
  ASSERT_EQ(re_->convert_file("in.work", "linked.zbm", 8, 1, 0, 0), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file("other.zbm"), bytes_of("old"));
  EXPECT_NE(read_file("linked.zbm"), bytes_of("old"));
}

// A target whose name is as long as the file system allows (255 bytes) is
// replaced: the name beside does not grow with it. (Windows' ANSI paths
// stop at 260 bytes in all.)
TEST_F(ImageIo, LongestNamesAreReplaced) {
  const Bytes image = {0x12};
  const std::string longest = std::string(251, 'n') + ".zbm";
  write_file(longest, "old");
  write_file("in.work", "\n21");
  ASSERT_EQ(re_->write_file(longest.c_str(), "H", 1, 8, 1, 0, image.data(), image.size()), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file(longest), write(bytes_of("H"), 8, 1, 0, image));
  ASSERT_EQ(re_->convert_file("in.work", longest.c_str(), 8, 1, 0, 0), ZORVEK_BITMAP_OK);
  EXPECT_EQ(read_file(longest), convert(bytes_of("\n21"), 8, 1, 0));
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_TRUE(entry.path().extension() != ".tmp") << entry.path() << " left behind";
}

#endif

}  // namespace
