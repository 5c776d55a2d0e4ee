// SPDX-License-Identifier: MIT
// The drawing calls of the reentrant library, loaded as hosts load it: every
// case of the drawing table gives the bytes recorded on Linux (the same
// test runs against both DLLs under Wine), the image equals the file's,
// refusals are in words, the size query is exact, and threads draw as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/drawing_cases.hpp"
#include "support/library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zorvek::testing::Bytes;
using zorvek::testing::DrawingCase;
using zorvek::testing::make_pixels;
using zorvek::testing::PixelBuffer;

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    re_ = std::make_unique<zorvek::testing::LoadedReentrantLibrary>(zorvek::testing::reentrant_library_under_test());
  }

  // The file of a case through the size query, then the call.
  Bytes encoded(const DrawingCase& c, const PixelBuffer& pixels, zorvek_bitmap_drawn* drawn) {
    const char* header = zorvek::testing::case_header();
    std::size_t size = 0;
    const int32_t asked = re_->encode_buffer(header, std::strlen(header), pixels.top, c.pixels->layout,
                                             c.pixels->width, c.pixels->height, pixels.stride, c.options.c_str(),
                                             nullptr, 0, &size, drawn);
    EXPECT_EQ(asked, ZORVEK_BITMAP_OUTPUT_TOO_SMALL) << drawn->problem;
    Bytes file(size);
    std::size_t written = 0;
    EXPECT_EQ(re_->encode_buffer(header, std::strlen(header), pixels.top, c.pixels->layout, c.pixels->width,
                                 c.pixels->height, pixels.stride, c.options.c_str(), file.data(), file.size(),
                                 &written, drawn),
              ZORVEK_BITMAP_OK)
        << drawn->problem;
    EXPECT_EQ(written, size) << "the size query answered another size";
    return file;
  }

  Bytes drawn_image(const DrawingCase& c, const PixelBuffer& pixels, zorvek_bitmap_drawn* drawn) {
    EXPECT_EQ(re_->draw(pixels.top, c.pixels->layout, c.pixels->width, c.pixels->height, pixels.stride,
                        c.options.c_str(), nullptr, 0, drawn),
              ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
    Bytes image(drawn->image_size);
    EXPECT_EQ(re_->draw(pixels.top, c.pixels->layout, c.pixels->width, c.pixels->height, pixels.stride,
                        c.options.c_str(), image.data(), image.size(), drawn),
              ZORVEK_BITMAP_OK)
        << drawn->problem;
    return image;
  }

  zorvek::testing::ScratchDir dir_;
  std::unique_ptr<zorvek::testing::LoadedReentrantLibrary> re_;
};

std::string case_key(const DrawingCase& c) { return std::string(c.pixels->name) + " | " + c.options; }

struct Digests {
  unsigned long long file, image;
};

const std::map<std::string, Digests>& recorded() {
  static const std::map<std::string, Digests> table = {
#include "drawing_digests.inc"
  };
  return table;
}

// Every case gives the bytes recorded from the Linux build, whose bytes the
// tool's are held to (tests/cli/drawing_clients_test.cpp); a plain file's
// image is the image drawn. ZORVEK_BITMAP_RECORD_DIGESTS=FILE writes the
// table anew, for a change of bytes that is meant.
TEST_F(Drawing, EveryCaseGivesTheRecordedBytes) {
  const char* record = std::getenv("ZORVEK_BITMAP_RECORD_DIGESTS");
  std::string table;
  unsigned compared = 0;
  for (const DrawingCase& c : zorvek::testing::drawing_cases()) {
    SCOPED_TRACE(case_key(c));
    const PixelBuffer pixels = make_pixels(*c.pixels);
    zorvek_bitmap_drawn drawn{};
    const Bytes file = encoded(c, pixels, &drawn);
    zorvek_bitmap_drawn drawn_again{};
    const Bytes image = drawn_image(c, pixels, &drawn_again);
    EXPECT_EQ(drawn_again.first_size, drawn.first_size);
    EXPECT_EQ(drawn_again.second_size, drawn.second_size);
    EXPECT_EQ(drawn_again.form, ZORVEK_BITMAP_FORM_AUTO);
    const size_t pixel_count = static_cast<size_t>(drawn.first_size) * static_cast<size_t>(drawn.second_size);
    EXPECT_EQ(drawn.image_size, (pixel_count + 7) / 8);
    // What the file holds reads back as the image drawn, under the form the
    // file was written in (packed keeps whole bytes only).
    Bytes read(drawn.image_size);
    zorvek_bitmap_info info{};
    ASSERT_EQ(re_->read_buffer(file.data(), file.size(), drawn.form, read.data(), read.size(), &info),
              ZORVEK_BITMAP_OK);
    if (drawn.form == ZORVEK_BITMAP_FORM_PACKED && !image.empty() && pixel_count % 8 != 0) read.back() = image.back();
    EXPECT_TRUE(read == image) << "the file's image is not the image drawn";
    // Drawn once, then its bits written: the same file (the bits draw as
    // they are, and the form is decided by the same image).
    {
      const zorvek::testing::PixelCase bits_case{"drawn", ZORVEK_BITMAP_PIXELS_BITS, drawn.first_size, drawn.second_size,
                                                 zorvek::testing::PixelCase::unpadded_bits};
      const std::string form = c.options.find("form=packed") != std::string::npos ? " form=packed" : "";
      PixelBuffer bits;
      bits.top = image.data();
      zorvek_bitmap_drawn again{};
      EXPECT_EQ(encoded({&bits_case, "dither=none" + form}, bits, &again), file) << "the bits drawn, written";
    }
    const Digests got{zorvek::testing::digest(file.data(), file.size()),
                      zorvek::testing::digest(image.data(), image.size())};
    if (record != nullptr) {
      char line[64];
      std::snprintf(line, sizeof line, "\", {0x%016llXULL, 0x%016llXULL}},\n", got.file, got.image);
      std::string key = case_key(c);
      for (std::size_t at = 0; (at = key.find('\n', at)) != std::string::npos;) key.replace(at, 1, "\\n");
      table += "{\"" + key + line;
      continue;
    }
    const auto found = recorded().find(case_key(c));
    ASSERT_NE(found, recorded().end()) << "no recorded bytes";
    EXPECT_EQ(got.file, found->second.file) << "the file differs from the one recorded on Linux";
    EXPECT_EQ(got.image, found->second.image) << "the image differs from the one recorded on Linux";
    ++compared;
  }
  if (record != nullptr) {
    std::FILE* out = std::fopen(record, "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("// SPDX-License-Identifier: MIT\n// Recorded by drawing_test with ZORVEK_BITMAP_RECORD_DIGESTS; "
               "see tests/drawing_test.cpp.\n", out);
    std::fputs(table.c_str(), out);
    std::fclose(out);
    GTEST_SKIP() << "recorded into " << record;
  }
  EXPECT_EQ(compared, recorded().size()) << "recorded cases that the table no longer has";
}

// Every refusal of the options text is the library's words, naming the
// option; nothing is written.
TEST_F(Drawing, RefusesOptionsInWords) {
  const struct {
    const char* options;
    const char* words;
  } cases[] = {
      {"bogus=1", "'bogus' is not a drawing option"},
      {"strength=150", "strength: 150 is out of range: 0 to 100"},
      {"width=0", "width: 0 is out of range: 1 to 65535"},
      {"width=ten", "width: 'ten' is not a number"},
      {"gamma=1e2", "gamma: '1e2' is not a number"},
      {"gamma=0.01", "gamma: 0.01 is out of range: 0.1 to 10"},
      {"dither=sierra-3", "dither: 'sierra-3' is not one of floyd-steinberg, atkinson"},
      {"serpentine=yes", "serpentine is a switch: it takes no value"},
      {"dither", "dither needs a value: METHOD"},
      {"dither=ordered serpentine", "serpentine applies only to error diffusion, not ordered"},
      {"threshold=local dither=atkinson", "threshold=local draws black and white itself: give it no dither"},
      {"threshold=255 dither=atkinson", "threshold: 255 is out of range: 1 to 254 beside dither=atkinson"},
      {"cell=8", "cell applies only with dither=halftone"},
      {"dither=halftone cell=7", "cell: 7 is not even"},
      {"pad width=10", "pad needs both width and height"},
      {"levels=200:100", "levels: BLACK must be below WHITE"},
      {"max-memory=0", "max-memory: 0 is too small"},
      {"form=both", "form: 'both' is not one of plain, packed or auto"},
      {"rotate=90 max-memory=100", "the picture turned, a byte a pixel), more than max-memory allows (100 bytes)"},
      {"threshold=local=25 max-memory=100", "threshold=local=25 holds 25 rows of 40 pixels (1000 bytes)"},
      // Each alone within the bound (1200 and 450 bytes), together past it.
      {"rotate=90 threshold=local=15 max-memory=1500",
       "(the picture turned and the local threshold's window), more than max-memory allows"},
  };
  const Bytes grey(40 * 30, 128);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    zorvek_bitmap_drawn drawn{};
    Bytes image(1000, 0xEE);
    EXPECT_EQ(re_->draw(grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 40, c.options, image.data(), image.size(),
                        &drawn),
              ZORVEK_BITMAP_INVALID_ARGUMENT);
    EXPECT_NE(std::string(drawn.problem).find(c.words), std::string::npos) << drawn.problem;
    EXPECT_EQ(image, Bytes(1000, 0xEE));
    EXPECT_FALSE(fs::exists("out.zbm"));
    EXPECT_EQ(re_->encode_file("out.zbm", "h", 1, grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 40, c.options,
                               &drawn),
              ZORVEK_BITMAP_INVALID_ARGUMENT);
    EXPECT_FALSE(fs::exists("out.zbm"));
  }
  // A file's image is held whole, within max-memory; the image alone goes
  // into the caller's buffer, and is not held.
  zorvek_bitmap_drawn held{};
  EXPECT_EQ(re_->encode_file("out.zbm", "h", 1, grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 40,
                             "width=8000 height=8000 pad max-memory=1M", &held),
            ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_NE(std::string(held.problem).find("(the image, whole), more than max-memory allows (1 MiB)"),
            std::string::npos)
      << held.problem;
  EXPECT_FALSE(fs::exists("out.zbm"));
  EXPECT_EQ(re_->draw(grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 40, "width=8000 height=8000 pad max-memory=1M",
                      nullptr, 0, &held),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  EXPECT_EQ(held.image_size, 8000u * 8000 / 8);
  // Pixels that the sizes and stride do not describe.
  const struct {
    int32_t layout, width, height;
    ptrdiff_t stride;
    const char* words;
  } pixels[] = {
      {ZORVEK_BITMAP_PIXELS_GREY, 0, 30, 40, "the width 0 is not within 1 to 1048576"},
      {ZORVEK_BITMAP_PIXELS_GREY, 40, 1048577, 40, "the height 1048577 is not within 1 to 1048576"},
      {ZORVEK_BITMAP_PIXELS_RGB, 40, 30, 100, "the stride 100 is shorter than a row (120 bytes)"},
      {ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 0, "the stride is 0"},
      {ZORVEK_BITMAP_PIXELS_GREY, 70000, 1, 70000, "a bitmap holds at most 65535 in each dimension; give width or height"},
      {ZORVEK_BITMAP_PIXELS_GREY, -5, 30, 40, "the width -5 is not within 1 to 1048576"},
      {ZORVEK_BITMAP_PIXELS_GREY, 40, 30, PTRDIFF_MIN, "over 30 rows reaches past any buffer"},
      {ZORVEK_BITMAP_PIXELS_GREY, 40, 30, PTRDIFF_MAX / 16, "over 30 rows reaches past any buffer"},
  };
  const Bytes wide(70000, 128);
  for (const auto& p : pixels) {
    zorvek_bitmap_drawn drawn{};
    EXPECT_EQ(re_->draw(wide.data(), p.layout, p.width, p.height, p.stride, "", nullptr, 0, &drawn),
              ZORVEK_BITMAP_INVALID_ARGUMENT);
    EXPECT_NE(std::string(drawn.problem).find(p.words), std::string::npos) << drawn.problem;
  }
  // Arguments refused before anything is drawn, in words too.
  zorvek_bitmap_drawn drawn{};
  EXPECT_EQ(re_->draw(grey.data(), 9, 40, 30, 40, "", nullptr, 0, &drawn), ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_STREQ(drawn.problem, "the layout 9 is not one of ZORVEK_BITMAP_PIXELS_*, 0 to 8");
  EXPECT_EQ(re_->draw(grey.data(), 0, 40, 30, 40, "", nullptr, 10, &drawn), ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_STREQ(drawn.problem, "the image is NULL with a capacity of 10");
  EXPECT_EQ(re_->encode_buffer("h", 1, grey.data(), 0, 40, 30, 40, "", nullptr, 0, nullptr, &drawn),
            ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_STREQ(drawn.problem, "bitmap_size is NULL");
  EXPECT_EQ(re_->encode_file(nullptr, "h", 1, grey.data(), 0, 40, 30, 40, "", &drawn), ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_STREQ(drawn.problem, "bitmap_path is NULL");
  EXPECT_EQ(re_->encode_file("out.zbm", nullptr, 3, grey.data(), 0, 40, 30, 40, "", &drawn),
            ZORVEK_BITMAP_INVALID_ARGUMENT);
  EXPECT_STREQ(drawn.problem, "the header is NULL with a size of 3");
  // Words longer than the struct's room are cut where a character starts,
  // and say so.
  std::string long_name = "dither=";
  for (int i = 0; i < 100; ++i) long_name += "\xC3\xA9";  // é
  EXPECT_EQ(re_->draw(grey.data(), 0, 40, 30, 40, long_name.c_str(), nullptr, 0, &drawn), ZORVEK_BITMAP_INVALID_ARGUMENT);
  const std::string cut = drawn.problem;
  EXPECT_LT(cut.size(), sizeof drawn.problem);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ(cut.substr(0, 9), "dither: '");
  EXPECT_EQ((cut.size() - 3 - 9) % 2, 0u) << "a character cut in two";
  EXPECT_EQ(re_->draw(grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 40, 30, 40, "", nullptr, 0, nullptr),
            ZORVEK_BITMAP_INVALID_ARGUMENT);
}

// The options text: white space of any kind, comments, a later word for a
// name standing over an earlier one, so that a profile and a host's words
// join.
TEST_F(Drawing, LaterWordsStandOverEarlierOnes) {
  const Bytes grey(64 * 48, 100);
  const auto file_of = [&](const char* options) {
    zorvek_bitmap_drawn drawn{};
    Bytes image(64 * 48 / 8);
    EXPECT_EQ(re_->draw(grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 64, 48, 64, options, image.data(), image.size(),
                        &drawn),
              ZORVEK_BITMAP_OK)
        << drawn.problem;
    return image;
  };
  EXPECT_EQ(file_of("dither=jarvis\tinvert\r\n# a profile\n  dither=atkinson # the host's"), file_of("invert dither=atkinson"));
  EXPECT_EQ(file_of(nullptr), file_of(""));
  EXPECT_EQ(file_of(nullptr), file_of("dither=floyd-steinberg form=auto max-memory=256M"));
  EXPECT_NE(file_of(""), file_of("dither=atkinson"));
}

// The size query counts the byte that breaks a tie: 16 x 1 pixels 00 02
// would read as a packed body of one short run (00 02) as well as plain, so
// the automatic form writes plain with one byte more, and the file written
// reads back under the automatic form.
TEST_F(Drawing, TheSizeQueryIsTheFileWritten) {
  const uint8_t bits[2] = {0x00, 0x02};
  zorvek_bitmap_drawn drawn{};
  std::size_t size = 0;
  ASSERT_EQ(re_->encode_buffer("h", 1, bits, ZORVEK_BITMAP_PIXELS_BITS, 16, 1, 0, "dither=none", nullptr, 0, &size,
                               &drawn),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  EXPECT_EQ(drawn.form, ZORVEK_BITMAP_FORM_PLAIN);
  EXPECT_EQ(size, 2u + 5 + 2 + 1);
  Bytes file(size);
  ASSERT_EQ(re_->encode_buffer("h", 1, bits, ZORVEK_BITMAP_PIXELS_BITS, 16, 1, 0, "dither=none", file.data(), size - 1,
                               &size, &drawn),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  ASSERT_EQ(re_->encode_buffer("h", 1, bits, ZORVEK_BITMAP_PIXELS_BITS, 16, 1, 0, "dither=none", file.data(),
                               file.size(), &size, &drawn),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(file, (Bytes{'h', '\n', 0xFD, 16, 0, 1, 0, 0x00, 0x02, 0x00}));
  uint8_t image[2] = {};
  zorvek_bitmap_info info{};
  ASSERT_EQ(re_->read_buffer(file.data(), file.size(), ZORVEK_BITMAP_FORM_AUTO, image, 2, &info), ZORVEK_BITMAP_OK);
  EXPECT_EQ(image[0], 0x00);
  EXPECT_EQ(image[1], 0x02);
  // The same through the file, replaced only when whole.
  ASSERT_EQ(re_->encode_file("tie.zbm", "h", 1, bits, ZORVEK_BITMAP_PIXELS_BITS, 16, 1, 0, "dither=none", &drawn),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(zorvek::testing::read_file("tie.zbm"), file);
  // A packed body would drop the black pixel past its count: plain instead.
  const uint8_t last_black[2] = {0x00, 0x80};
  ASSERT_EQ(re_->encode_buffer("h", 1, last_black, ZORVEK_BITMAP_PIXELS_BITS, 9, 1, 0, "dither=none", nullptr, 0,
                               &size, &drawn),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  EXPECT_EQ(drawn.form, ZORVEK_BITMAP_FORM_PLAIN);
  // A blank page packs.
  const Bytes blank(64 * 64 / 8, 0);
  ASSERT_EQ(re_->encode_buffer("h", 1, blank.data(), ZORVEK_BITMAP_PIXELS_BITS, 64, 64, 0, "", nullptr, 0, &size,
                               &drawn),
            ZORVEK_BITMAP_OUTPUT_TOO_SMALL);
  EXPECT_EQ(drawn.form, ZORVEK_BITMAP_FORM_PACKED);
  EXPECT_EQ(size, 2u + 5 + 4);  // one long run record
}

// Writing a file: into a folder that is not there, or over a directory,
// fails and leaves nothing behind; an existing file is replaced whole.
TEST_F(Drawing, EncodeFileReplacesOnlyWhenWhole) {
  const Bytes grey(20 * 10, 60);
  zorvek_bitmap_drawn drawn{};
  EXPECT_EQ(re_->encode_file("missing/out.zbm", "h", 1, grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 20, 10, 20, "", &drawn),
            ZORVEK_BITMAP_BITMAP_OPEN_FAILED);
  fs::create_directory("folder");
  EXPECT_LT(re_->encode_file("folder", "h", 1, grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 20, 10, 20, "", &drawn), 0);
  EXPECT_TRUE(fs::is_directory("folder"));
  zorvek::testing::write_file("out.zbm", std::string("old"));
  ASSERT_EQ(re_->encode_file("out.zbm", "h", 1, grey.data(), ZORVEK_BITMAP_PIXELS_GREY, 20, 10, 20, "form=plain",
                             &drawn),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(drawn.form, ZORVEK_BITMAP_FORM_PLAIN);
  EXPECT_EQ(zorvek::testing::read_file("out.zbm").size(), 2u + 5 + 25);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(".")) entries += entry.path().filename() != "folder";
  EXPECT_EQ(entries, 1u) << "a file beside was left";
}

// A GDI DIB's fourth byte is 0: BGRX ignores it, where BGRA would take it
// for transparency and draw the background.
TEST_F(Drawing, TheFourthByteOfBgrxIsIgnored) {
  Bytes dib(16 * 8 * 4, 0);  // black pixels, "alpha" 0
  zorvek_bitmap_drawn drawn{};
  Bytes image(16), as_alpha(16);
  ASSERT_EQ(re_->draw(dib.data(), ZORVEK_BITMAP_PIXELS_BGRX, 16, 8, 64, "dither=none", image.data(), 16, &drawn),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(image, Bytes(16, 0xFF));
  ASSERT_EQ(re_->draw(dib.data(), ZORVEK_BITMAP_PIXELS_BGRA, 16, 8, 64, "dither=none", as_alpha.data(), 16, &drawn),
            ZORVEK_BITMAP_OK);
  EXPECT_EQ(as_alpha, Bytes(16, 0x00));
}

// Many threads drawing at once give what one gives alone.
TEST_F(Drawing, ThreadsDrawAsOneDoes) {
  const auto cases = zorvek::testing::drawing_cases();
  std::vector<Bytes> alone(cases.size());
  std::vector<PixelBuffer> pixels;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pixels.push_back(make_pixels(*cases[i].pixels));
    zorvek_bitmap_drawn drawn{};
    alone[i] = encoded(cases[i], pixels[i], &drawn);
  }
  std::vector<std::vector<Bytes>> together(8, std::vector<Bytes>(cases.size()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::size_t i = (k + t * 7) % cases.size();
        const char* header = zorvek::testing::case_header();
        Bytes file(alone[i].size());
        std::size_t size = 0;
        zorvek_bitmap_drawn drawn{};
        if (re_->encode_buffer(header, std::strlen(header), pixels[i].top, cases[i].pixels->layout,
                               cases[i].pixels->width, cases[i].pixels->height, pixels[i].stride,
                               cases[i].options.c_str(), file.data(), file.size(), &size,
                               &drawn) == ZORVEK_BITMAP_OK)
          together[t][i] = file;
      }
    });
  for (auto& thread : threads) thread.join();
  for (unsigned t = 0; t < together.size(); ++t)
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(together[t][i], alone[i]) << case_key(cases[i]);
}

// The table of options as text: a line an option, five fields.
TEST_F(Drawing, TheOptionsTableIsTextOfFiveFields) {
  const std::string table = re_->drawing_options();
  std::vector<std::string> names;
  for (std::size_t at = 0; at < table.size();) {
    const auto end = table.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no LF";
    const std::string line = table.substr(at, end - at);
    at = end + 1;
    std::size_t tabs = 0;
    for (char c : line) tabs += c == '\t';
    EXPECT_EQ(tabs, 4u) << line;
    names.push_back(line.substr(0, line.find('\t')));
    const std::string kind = line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
    EXPECT_TRUE(kind == "switch" || kind == "integer" || kind == "decimal" || kind == "choice" || kind == "text")
        << line;
  }
  for (const char* name : {"width", "height", "pad", "background", "rotate", "flip", "dot-aspect", "normalize",
                           "levels", "brightness", "contrast", "gamma", "linear", "dot-gain", "threshold", "dither",
                           "serpentine", "strength", "cell", "invert", "max-memory", "form"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(re_->drawing_options(), re_->drawing_options()) << "static text, the same each call";
}

}  // namespace
