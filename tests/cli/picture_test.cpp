// SPDX-License-Identifier: MIT
// Pictures: every PNG colour type, bit depth and transparency, and every
// netpbm variant, read by one ink rule; and round trips through the real
// program, checked with decoders of the test's own.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bit_rows.hpp"
#include "drawing/dither.hpp"
#include "drawing/drawing_error.hpp"
#include "drawing/row_packer.hpp"
#include "pictures/pictures.hpp"
#include "drawing/shape.hpp"
#include "drawing/threshold.hpp"
#include "drawing/tone.hpp"
#include "read_ahead.hpp"
#include "support/bit_image.hpp"
#include "support/picture_support.hpp"
#include "support/scratch_dir.hpp"

namespace {

using zorvek::drawing::Ink;
using zorvek::pictures::PictureError;
using zorvek::testing::BitImage;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using Pattern = std::function<bool(std::uint32_t, std::uint32_t)>;

// The grey rule alone, without dithering.
const Ink kThreshold{128, false, zorvek::drawing::Dither::none};

// Irregular enough that a swapped axis, a row padding or a shifted bit shows.
bool pattern(std::uint32_t x, std::uint32_t y) { return ((x * 7 + y * 3) % 5 < 2) != (x == y); }

// --- PNG fixtures, written by libpng's own encoder -------------------------

struct Sample {
  std::uint16_t values[4];  // grey or index; or R, G, B; then alpha last
};

struct PngKind {
  const char* name;
  int colour;
  int depth;
  bool interlaced;
  bool transparency;  // a tRNS chunk
  Sample black, white;
};

void put(std::vector<std::uint8_t>& row, std::size_t index, int depth, std::uint16_t value) {
  if (depth == 16) {
    row[2 * index] = static_cast<std::uint8_t>(value >> 8);
    row[2 * index + 1] = static_cast<std::uint8_t>(value);
  } else if (depth == 8) {
    row[index] = static_cast<std::uint8_t>(value);
  } else {
    const std::size_t bit = index * static_cast<std::size_t>(depth);
    const unsigned shift = 8U - static_cast<unsigned>(depth) - static_cast<unsigned>(bit % 8);
    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (value << shift));
  }
}

extern "C" void append_to_bytes(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
extern "C" void flush_nothing(png_structp) {}

struct FixtureState {
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<png_bytep> pointers;
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
};

bool encode_fixture(png_structp png, png_infop info, const PngKind& kind, std::uint32_t width, std::uint32_t height,
                    FixtureState& state, Bytes& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_to_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    // Filler entries, then the two that are used: dark grey unused, the
    // black and white samples' colours at their indices.
    state.palette.assign(std::size_t{1} << kind.depth, png_color{90, 90, 90});
    state.palette[kind.black.values[0]] = png_color{255, 60, 255};
    state.palette[kind.white.values[0]] = png_color{0, 200, 0};
    if (kind.transparency) {
      state.palette[kind.white.values[0]] = png_color{10, 10, 10};
      state.palette[kind.black.values[0]] = png_color{10, 10, 10};
      state.palette_alpha.assign(state.palette.size(), 255);
      state.palette_alpha[kind.white.values[0]] = 0;
      png_set_tRNS(png, info, state.palette_alpha.data(), static_cast<int>(state.palette_alpha.size()), nullptr);
    }
    png_set_PLTE(png, info, state.palette.data(), static_cast<int>(state.palette.size()));
  } else if (kind.transparency) {
    // The white sample's colour is the transparent one.
    png_color_16 transparent{};
    transparent.gray = kind.white.values[0];
    transparent.red = kind.white.values[0];
    transparent.green = kind.white.values[1];
    transparent.blue = kind.white.values[2];
    png_set_tRNS(png, info, nullptr, 0, &transparent);
  }
  const int channels = png_get_channels(png, info);
  png_write_info(png, info);
  const std::size_t row_bytes = (std::size_t{width} * static_cast<std::size_t>(channels * kind.depth) + 7) / 8;
  state.rows.assign(height, std::vector<std::uint8_t>(row_bytes, 0));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Sample& s = pattern(x, y) ? kind.black : kind.white;
      for (int c = 0; c < channels; ++c)
        put(state.rows[y], std::size_t{x} * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c), kind.depth,
            s.values[c]);
    }
    state.pointers.push_back(state.rows[y].data());
  }
  png_write_image(png, state.pointers.data());
  png_write_end(png, info);
  return true;
}

Bytes png_fixture(const PngKind& kind, std::uint32_t width, std::uint32_t height) {
  FixtureState state;
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = encode_fixture(png, info, kind, width, height, state, out);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("cannot write the fixture");
  return out;
}

constexpr std::uint16_t k16 = 257;  // 8-bit value to 16-bit
using S = Sample;

// The black samples are dark by the ink rule and the white ones light, each
// close to the threshold or misread by a naive rule: magenta is dark by
// luminance but light by the mean of its channels, green the other way; a
// sample that is only transparent must count as white.
const PngKind kPngKinds[] = {
    // name            colour type                depth interlaced tRNS   black             white
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, S{{0}}, S{{1}}},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false, S{{1}}, S{{2}}},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false, S{{7}}, S{{8}}},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, S{{127}}, S{{128}}},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, S{{127 * k16}}, S{{128 * k16}}},
    {"grey8 tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true, S{{100}}, S{{0}}},
    {"grey+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, S{{0, 200}}, S{{0, 100}}},
    {"grey+alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, S{{0, 200 * k16}}, S{{0, 100 * k16}}},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, S{{255, 60, 255}}, S{{0, 200, 0}}},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, S{{255 * k16, 60 * k16, 255 * k16}}, S{{0, 200 * k16, 0}}},
    {"rgb8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true, S{{10, 10, 10}}, S{{255, 60, 255}}},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, S{{255, 60, 255, 255}}, S{{255, 60, 255, 0}}},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, S{{255 * k16, 60 * k16, 255 * k16, 255 * k16}},
     S{{255 * k16, 60 * k16, 255 * k16, 0}}},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, S{{1}}, S{{0}}},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false, S{{3}}, S{{2}}},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false, S{{15}}, S{{14}}},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, S{{201}}, S{{200}}},
    {"palette8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true, S{{7}}, S{{9}}},
    {"interlaced grey1", PNG_COLOR_TYPE_GRAY, 1, true, false, S{{0}}, S{{1}}},
    {"interlaced rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, S{{255, 60, 255, 255}}, S{{255, 60, 255, 0}}},
    // Each pass is turned into grey as it is read: every transformation of
    // libpng's, on rows of each pass's width.
    {"interlaced grey4", PNG_COLOR_TYPE_GRAY, 4, true, false, S{{7}}, S{{8}}},
    {"interlaced grey16", PNG_COLOR_TYPE_GRAY, 16, true, false, S{{127 * k16}}, S{{128 * k16}}},
    {"interlaced grey+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false, S{{0, 200}}, S{{0, 100}}},
    {"interlaced rgb8 tRNS", PNG_COLOR_TYPE_RGB, 8, true, true, S{{10, 10, 10}}, S{{255, 60, 255}}},
    {"interlaced palette2", PNG_COLOR_TYPE_PALETTE, 2, true, false, S{{3}}, S{{2}}},
    {"interlaced palette8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, true, S{{7}}, S{{9}}},
};

void expect_pattern(const BitImage& image, std::uint32_t width, std::uint32_t height, const std::string& what) {
  ASSERT_EQ(image.width(), width) << what;
  ASSERT_EQ(image.height(), height) << what;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(image.black(x, y), pattern(x, y)) << what << " at " << x << "," << y;
}

TEST(PngReading, EveryColourTypeDepthAndTransparencyInksAlike) {
  for (const PngKind& kind : kPngKinds)
    for (const auto& [width, height] :
         {std::pair{13U, 8U}, std::pair{16U, 5U}, std::pair{1U, 1U}, std::pair{3U, 2U}, std::pair{9U, 17U}})
      expect_pattern(zorvek::testing::read_picture(png_fixture(kind, width, height), "fixture", kThreshold), width, height,
                     std::string(kind.name) + " " + std::to_string(width) + "x" + std::to_string(height));
}

std::string failure_of(const Bytes& file) {
  try {
    zorvek::testing::read_picture(file, "f", kThreshold);
  } catch (const PictureError& failure) {
    return failure.what();
  }
  return "no failure";
}

TEST(PngReading, NamesWhatIsWrong) {
  const PngKind grey1 = kPngKinds[0];
  EXPECT_EQ(failure_of(png_fixture(grey1, 65536, 1)),
            "f: the image is 65536 x 1 pixels; a bitmap holds at most 65535 in each dimension");
  EXPECT_EQ(failure_of(png_fixture(grey1, 3, 70000)),
            "f: the image is 3 x 70000 pixels; a bitmap holds at most 65535 in each dimension");
  Bytes cut = png_fixture(kPngKinds[8], 13, 8);
  // erase, not resize: GCC 12 cannot see that a PNG is longer than 20 bytes
  // and warns of resize's growing path (-Wstringop-overflow) with -fsanitize.
  cut.erase(cut.end() - 20, cut.end());
  EXPECT_EQ(failure_of(cut).rfind("f: not a valid PNG image: ", 0), 0U) << failure_of(cut);
  Bytes corrupt = png_fixture(kPngKinds[8], 13, 8);
  corrupt[40] ^= 0x55;  // inside the compressed data: a CRC error
  EXPECT_EQ(failure_of(corrupt).rfind("f: not a valid PNG image: ", 0), 0U) << failure_of(corrupt);
}

// What reading a PNG holds: the interlaced passes within the bound (one
// byte a pixel, whatever the colour type), and chunks that do not change
// the pixels passed over however large.
TEST(PngReading, HoldsItsPassesWithinTheBoundAndPassesOverOtherChunks) {
  const PngKind& rgba = kPngKinds[19];
  ASSERT_STREQ(rgba.name, "interlaced rgba8");
  const Bytes interlaced = png_fixture(rgba, 13, 8);
  for (const auto& [limit, refused] : {std::pair{103U, true}, std::pair{104U, false}}) {
    zorvek::testing::MemorySource source(interlaced);
    zorvek::pictures::ReadOptions options;
    options.max_held_bytes = limit;
    try {
      zorvek::pictures::open_picture(source, "f", options);
      EXPECT_FALSE(refused) << limit;
    } catch (const PictureError& failure) {
      EXPECT_TRUE(refused) << limit;
      EXPECT_STREQ(failure.what(), "f: reading it would hold 104 bytes (the interlaced passes, whole, a byte a pixel), "
                                   "more than --max-memory allows (103 bytes)");
    }
  }
  // A text chunk longer than libpng may hold (9 MiB), before the image
  // data, with a CRC that libpng does not check in a chunk it passes over.
  // Copied into place (GCC 12 misreads a vector's growing insert under
  // -fsanitize as out of bounds).
  const Bytes plain = png_fixture(kPngKinds[3], 13, 8);
  const std::size_t ihdr_end = 8 + 8 + 13 + 4, chunk_size = 12 + (std::size_t{9} << 20);
  Bytes with_text(plain.size() + chunk_size, 'x');
  std::copy(plain.begin(), plain.begin() + ihdr_end, with_text.begin());
  const std::uint8_t head[] = {0, 0x90, 0, 0, 't', 'E', 'X', 't', 'k', 0};
  std::copy(std::begin(head), std::end(head), with_text.begin() + ihdr_end);
  std::fill_n(with_text.begin() + static_cast<std::ptrdiff_t>(ihdr_end + chunk_size - 4), 4, 0);
  std::copy(plain.begin() + ihdr_end, plain.end(), with_text.begin() + static_cast<std::ptrdiff_t>(ihdr_end + chunk_size));
  expect_pattern(zorvek::testing::read_picture(with_text, "f", kThreshold), 13, 8, "a 9 MiB text chunk");
}

// --- JPEG warnings -----------------------------------------------------------

// A grey JPEG of the pattern, by libjpeg's encoder, with a restart marker
// after every MCU.
Bytes jpeg_with_restarts(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.restart_interval = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(width);
  while (cinfo.next_scanline < height) {
    for (std::uint32_t x = 0; x < width; ++x) row[x] = pattern(x, cinfo.next_scanline) ? 0 : 255;
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes file(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return file;
}

// The offset of the first marker code after offset, as FF code.
std::size_t marker_at(const Bytes& file, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t at = from; at + 1 < file.size(); ++at)
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  throw std::runtime_error("no such marker");
}

// Stray bytes before a marker cost no pixel between segments, and are
// kept as the picture's one warning; before a restart marker they are what
// is left of damaged scan data, and refuse the picture.
TEST(JpegReading, StrayBytesWarnBetweenSegmentsAndRefuseInTheScan) {
  const Bytes clean = jpeg_with_restarts(32, 24);
  const BitImage drawn = zorvek::testing::read_picture(clean, "f", kThreshold);
  struct Case {
    std::uint8_t before;  // the marker the bytes go before
    const char* warning;  // or, when refused, nullptr
  };
  for (const Case& c : {Case{0xDB, "Corrupt JPEG data: 300 extraneous bytes before marker 0xdb"},
                        Case{0xDA, "Corrupt JPEG data: 300 extraneous bytes before marker 0xda"},
                        Case{0xD0, nullptr}, Case{0xD3, nullptr}}) {
    const std::size_t at = marker_at(clean, c.before, c.before >= 0xDA ? 2 : marker_at(clean, 0xDA));
    // More than the entropy decoder reads ahead, so that libjpeg sees them.
    Bytes file(clean.size() + 300, 0x01);
    std::copy(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at), file.begin());
    std::copy(clean.begin() + static_cast<std::ptrdiff_t>(at), clean.end(), file.begin() + static_cast<std::ptrdiff_t>(at) + 300);
    zorvek::testing::MemorySource source(file);
    const auto reader = zorvek::pictures::open_picture(source, "f");
    std::vector<std::uint8_t> levels(reader->width());
    try {
      for (std::uint32_t y = 0; y < reader->height(); ++y) reader->read_row(levels.data());
      ASSERT_NE(c.warning, nullptr) << "drawn with bytes before " << int{c.before} << ": " << reader->warning();
      EXPECT_EQ(reader->warning(), c.warning);
      const BitImage image = zorvek::testing::read_picture(file, "f", kThreshold);
      EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().end(), drawn.bytes().begin(), drawn.bytes().end()));
    } catch (const PictureError& failure) {
      EXPECT_EQ(c.warning, nullptr) << failure.what();
      EXPECT_NE(std::string(failure.what()).find("f: not a valid JPEG image: Corrupt JPEG data"), std::string::npos)
          << failure.what();
    }
  }
}

// --- Netpbm ------------------------------------------------------------------

TEST(NetpbmReading, EveryVariantReadsTheSamePicture) {
  // The 3 x 2 picture 101 / 010 in each variant.
  const std::string variants[] = {
      "P1\n3 2\n101\n010\n",
      "P1 3 2 1 0 1 0 1 0",
      "P1\n# comment\n3 # width\n2\n1 0 1\n# between rows\n0 1 0",
      std::string("P4\n3 2\n\xA0\x40", 10),
      std::string("P4\n3 2\n\xA0\x40P4\n1 1\n\x80", 18),  // only the first image counts
      "P2\n3 2\n15\n0 15 0\n15 0 15\n",
      std::string("P5\n3 2\n255\n\x00\xFF\x00\xFF\x00\xFF", 17),
      // 16-bit samples, big-endian; 0x7F7F is level 127: black
      std::string("P5\n3 2\n65535\n\x7F\x7F\xFF\xFF\x00\x00\xFF\xFF\x00\x00\xFF\xFF", 25),
      // Magenta is dark by luminance, green light.
      "P3\n3 2\n255\n255 60 255  0 200 0  255 60 255\n0 200 0  255 60 255  0 200 0\n",
      std::string("P6\n3 2\n255\n\xFF\x3C\xFF\x00\xC8\x00\xFF\x3C\xFF\x00\xC8\x00\xFF\x3C\xFF\x00\xC8\x00", 29),
  };
  for (const std::string& variant : variants) {
    const BitImage image = zorvek::testing::read_picture(bytes_of(variant), "f", kThreshold);
    ASSERT_EQ(image.width(), 3) << variant;
    ASSERT_EQ(image.height(), 2) << variant;
    EXPECT_EQ(Bytes(image.bytes().begin(), image.bytes().end()), Bytes{0xA8}) << variant;  // 101010, then 0 bits
  }
}

TEST(NetpbmReading, NamesWhatIsWrong) {
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {"P1\n3\n", "f: not a valid P1 image: its header lacks the width or height"},
      {"P2\n3 2\n", "f: not a valid P2 image: its header lacks the maximum value"},
      {"P5\n3 2\n0\n", "f: not a valid P5 image: the maximum value must be 1 to 65535"},
      {"P6\n3 2\n65536\n", "f: not a valid P6 image: the maximum value must be 1 to 65535"},
      {"P5\n3 2\n255", "f: not a valid P5 image: no whitespace ends its header"},
      {"P2\n3 2\n15\n0 16 0\n", "f: not a valid P2 image: a value is above the maximum value, in row 1"},
      {"P1\n3 2\n102\n", "f: not a valid P1 image: a pixel is neither 0 nor 1, in row 1"},
      {std::string("P4\n3 2\n\xA0", 8), "f: not a valid P4 image: the data ends in row 2 of 2"},
      {"P3\n1 1\n255\n1 2", "f: not a valid P3 image: the data ends in row 1 of 1"},
      {"P4\n0 5\n", "f: the image is 0 x 5 pixels: it has no pixels"},
      {"P4\n65536 1\n", "f: the image is 65536 x 1 pixels; a bitmap holds at most 65535 in each dimension"},
      {"P4\n99999999999999999999 1\n", "pixels; zorvek-bitmap reads at most 1048576 in each dimension"},
      {"P7\nWIDTH 1\n", "f: not a valid P7 image: its header ends without ENDHDR"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", "f: not a valid P7 image: the depth must be 1 to 4"},
      {"P7\nWIDTH 1\nWIDTH 2\n", "f: not a valid P7 image: its header gives WIDTH twice"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "f: not a valid P7 image: the data ends in row 1 of 1"},
      {"P8\n", "f: not a picture format zorvek-bitmap knows"},
      {"", "f: the file is empty: no picture"},
  };
  for (const Case& c : cases) EXPECT_NE(failure_of(bytes_of(c.file)).find(c.message), std::string::npos) << failure_of(bytes_of(c.file));
}

// --- The image convention ------------------------------------------------------

// Rows of any width cut from image bytes and packed back, fed in cuts of
// every size: a row that does not start on a byte's edge is where a shift
// goes wrong.
TEST(Rows, CutAndPackedBackInCutsOfAnySize) {
  for (std::uint32_t width : {1U, 3U, 8U, 13U, 16U, 21U}) {
    const std::uint32_t height = 9;
    BitImage image(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        if (pattern(x, y)) image.set_black(x, y);
    const auto bytes = image.bytes();
    for (std::size_t cut : {1U, 2U, 5U, 64U}) {
      zorvek::cli::RowCutter cutter(width);
      zorvek::drawing::RowPacker packer;
      Bytes packed;
      std::vector<std::uint8_t> black(width);
      std::uint32_t y = 0;
      const auto on_row = [&](const std::uint8_t* row) {
        if (y == height) return;
        for (std::uint32_t x = 0; x < width; ++x) {
          black[x] = (row[x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(black[x] != 0, pattern(x, y)) << width << " wide, cut " << cut << ", at " << x << "," << y;
        }
        if (width % 8 != 0) {
          EXPECT_EQ(row[width / 8] & (0xFF >> (width % 8)), 0) << "padding bits are 0";
        }
        packer.append(black.data(), width, [&](std::span<const std::uint8_t> b) { packed.insert(packed.end(), b.begin(), b.end()); });
        ++y;
      };
      for (std::size_t at = 0; at < bytes.size(); at += cut)
        cutter.feed(bytes.subspan(at, std::min(cut, bytes.size() - at)), on_row);
      if (y < height) cutter.flush(on_row);
      ASSERT_EQ(y, height);
      if (packer.bits_used() > 0) packed.push_back(packer.partial_byte());
      EXPECT_EQ(packed, Bytes(bytes.begin(), bytes.end())) << width << " wide, cut " << cut;
    }
  }
  // Scaled by 3, the row 101 is 111000111, padded to two bytes.
  Bytes row(2);
  zorvek::cli::scale_row(Bytes{0xA0}.data(), 3, 3, row.data());
  EXPECT_EQ(row, (Bytes{0xE3, 0x80}));
}

// --- Reading ahead -------------------------------------------------------------

// Row y's levels are all y % 251; reading row fail_at throws.
class CountingPicture : public zorvek::pictures::PictureReader {
 public:
  CountingPicture(std::uint32_t width, std::uint32_t height, std::uint32_t fail_at) : fail_at_(fail_at) {
    width_ = width;
    height_ = height;
  }
  void read_row(std::uint8_t* levels) override {
    if (y_ == fail_at_) throw PictureError("row " + std::to_string(y_) + " is damaged");
    std::fill(levels, levels + width_, static_cast<std::uint8_t>(y_ % 251));
    ++y_;
  }

 private:
  std::uint32_t fail_at_, y_ = 0;
};

TEST(ReadAhead, HandsOverEveryRowInOrderThenWhatFailed) {
  // 65535 wide, a batch holds 16 rows; 3 wide, every row fits in one.
  // fail_at == height: nothing fails.
  struct Case {
    std::uint32_t width, height, fail_at;
  };
  for (const Case c : {Case{65535, 70, 70}, Case{65535, 70, 0}, Case{65535, 70, 15}, Case{65535, 70, 16},
                       Case{65535, 70, 17}, Case{65535, 70, 69}, Case{3, 1000, 1000}, Case{3, 1000, 999},
                       Case{1, 1, 1}, Case{1, 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", failing at " +
                 std::to_string(c.fail_at));
    CountingPicture picture(c.width, c.height, c.fail_at);
    zorvek::cli::ReadAhead rows(picture);
    std::uint32_t y = 0;
    try {
      for (; y < c.height; ++y) {
        const std::uint8_t* row = rows.next();
        ASSERT_TRUE(std::all_of(row, row + c.width, [&](std::uint8_t v) { return v == y % 251; })) << "row " << y;
      }
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), "row " + std::to_string(y) + " is damaged");
    }
    EXPECT_EQ(y, std::min(c.height, c.fail_at));
  }
}

TEST(ReadAhead, EndsItsThreadWhenDroppedPartWay) {
  // The reader fills the ring and waits for room; dropping the ReadAhead
  // before the first row, or in the middle, must end it rather than hang.
  for (const std::uint32_t taken : {0U, 1U, 40U}) {
    CountingPicture picture(65535, 1000, 1000);
    zorvek::cli::ReadAhead rows(picture);
    for (std::uint32_t y = 0; y < taken; ++y) rows.next();
  }
  // And past the last row it says so, instead of waiting for a row that never comes.
  CountingPicture picture(5, 2, 2);
  zorvek::cli::ReadAhead rows(picture);
  rows.next();
  rows.next();
  EXPECT_THROW(rows.next(), std::out_of_range);
}

// --- Scaling -------------------------------------------------------------------

// Levels given by a function of the position.
class LevelPicture : public zorvek::pictures::PictureReader {
 public:
  LevelPicture(std::uint32_t width, std::uint32_t height, std::function<std::uint8_t(std::uint32_t, std::uint32_t)> level)
      : level_(std::move(level)) {
    width_ = width;
    height_ = height;
  }
  void read_row(std::uint8_t* levels) override {
    for (std::uint32_t x = 0; x < width_; ++x) levels[x] = level_(x, y_);
    ++y_;
  }

 private:
  std::function<std::uint8_t(std::uint32_t, std::uint32_t)> level_;
  std::uint32_t y_ = 0;
};

std::vector<Bytes> scaled(std::uint32_t width, std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height,
                          std::function<std::uint8_t(std::uint32_t, std::uint32_t)> level) {
  zorvek::drawing::Plan plan;
  plan.width = plan.picture_width = to_width;
  plan.height = plan.picture_height = to_height;
  const auto rows = zorvek::drawing::shape_picture(std::make_unique<LevelPicture>(width, height, std::move(level)), plan);
  std::vector<Bytes> out(to_height, Bytes(to_width));
  for (Bytes& row : out) rows->read_row(row.data());
  return out;
}

// Down, up, by whole and odd factors, and across a mix: every output pixel's
// weights add up to one, so a flat level comes out as itself; a one-pixel
// checkerboard halved averages to the middle grey.
TEST(Scaling, FlatLevelsStayAndFinePatternsAverage) {
  struct Size {
    std::uint32_t width, height, to_width, to_height;
  };
  for (const Size s : {Size{300, 200, 150, 100}, Size{300, 200, 97, 65}, Size{7, 5, 30, 21}, Size{10, 10, 3, 31},
                       Size{1, 1, 5, 4}, Size{6000, 3, 1, 1}}) {
    for (const unsigned level : {0U, 1U, 90U, 128U, 254U, 255U}) {
      for (const Bytes& row : scaled(s.width, s.height, s.to_width, s.to_height, [&](std::uint32_t, std::uint32_t) { return static_cast<std::uint8_t>(level); }))
        ASSERT_TRUE(std::all_of(row.begin(), row.end(), [&](std::uint8_t v) { return v == level; }))
            << s.width << "x" << s.height << " to " << s.to_width << "x" << s.to_height << ", level " << level;
    }
  }
  for (const Bytes& row : scaled(200, 100, 100, 50, [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0); }))
    for (std::uint8_t v : row) ASSERT_EQ(v, 128);
  // Up, bilinear: between two pixels the level runs evenly from one to the other.
  const auto ramp = scaled(2, 1, 8, 1, [](std::uint32_t x, std::uint32_t) { return static_cast<std::uint8_t>(x == 0 ? 0 : 200); });
  EXPECT_EQ(ramp[0], (Bytes{0, 0, 25, 75, 125, 175, 200, 200}));
}

// A turn that needs later rows holds the scaled picture, and is refused
// beyond the limit before anything is read; a mirror alone holds nothing.
TEST(Turning, HoldsTheScaledPictureWithinTheLimit) {
  using zorvek::drawing::Flip;
  zorvek::drawing::SizeRequest request;
  request.width = 100;  // of a 400 x 200 picture: 100 x 50 held, 5000 bytes, unless turned
  std::uint64_t limit = 4999;
  for (const auto& [turns, flip] : {std::pair{1U, Flip::none}, {2U, Flip::none}, {0U, Flip::vertical}}) {
    request.quarter_turns = turns;
    request.flip = flip;
    EXPECT_THROW(zorvek::drawing::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, limit),
                 zorvek::drawing::DrawingError);
  }
  request.quarter_turns = 0;
  request.flip = Flip::horizontal;
  EXPECT_NO_THROW(zorvek::drawing::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, limit));
  // The camera's turn counts with the user's: EXIF 8 (270) and 90 more is as stored.
  request.flip = Flip::none;
  request.quarter_turns = 1;
  EXPECT_EQ(zorvek::drawing::plan_picture(400, 200, 8, request, zorvek::pictures::Background::white, limit).orientation, 1U);
  // Turned, the 100 pixels wide are of a picture 200 x 400: 100 x 200 held.
  limit = 20000;
  EXPECT_EQ(zorvek::drawing::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, limit).height, 200U);
}

// A BMP whose rows come bottom first, from a source that cannot be read at
// offsets, is held as its pixel data: within the limit, or refused.
TEST(BmpReading, FromAStreamHoldsBottomUpRowsWithinTheLimit) {
  // 2 x 2, 24 bits: rows of 8 bytes (6 of pixels, 2 of padding), the
  // bottom row (white, black) first, then the top one (black, white).
  Bytes file = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  file.resize(54, 0);
  for (const Bytes& row : {Bytes{255, 255, 255, 0, 0, 0, 0, 0}, Bytes{0, 0, 0, 255, 255, 255, 0, 0}})
    file.insert(file.end(), row.begin(), row.end());
  for (const std::uint64_t limit : {0U, 16U}) {
    zorvek::testing::MemorySource source(file);
    zorvek::pictures::ReadOptions options;
    options.max_held_bytes = limit;
    const auto picture = zorvek::pictures::open_picture(source, "b", options);
    Bytes row(2);
    picture->read_row(row.data());
    EXPECT_EQ(row, (Bytes{0, 255})) << limit;
    picture->read_row(row.data());
    EXPECT_EQ(row, (Bytes{255, 0})) << limit;
  }
  zorvek::testing::MemorySource source(file);
  zorvek::pictures::ReadOptions options;
  options.max_held_bytes = 15;
  EXPECT_THROW(zorvek::pictures::open_picture(source, "b", options), PictureError);
}

// A small BMP: a 40-byte header (or header bytes of its own size), the
// palette's greys, then the pixel data as given.
Bytes small_bmp(std::int32_t width, std::int32_t height, unsigned bits, unsigned compression, const Bytes& greys,
                const Bytes& data, std::uint32_t header = 40) {
  Bytes f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  const auto put32 = [&](std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(14 + header + 4 * greys.size()));  // where the pixels start
  put32(header);
  put32(static_cast<std::uint32_t>(width));
  put32(static_cast<std::uint32_t>(height));
  f.insert(f.end(), {1, 0, static_cast<std::uint8_t>(bits), 0});
  put32(compression);
  for (int i = 0; i < 3; ++i) put32(0);
  put32(static_cast<std::uint32_t>(greys.size()));
  put32(0);
  f.resize(14 + header, 0);
  for (const std::uint8_t g : greys) f.insert(f.end(), {g, g, g, 0});
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Held from a stream in blocks of 1 MiB: rows that cross from one block
// into the next come out whole.
TEST(BmpReading, RowsAcrossTheHeldBlocks) {
  const std::int32_t width = 700, height = 600;  // rows of 2100 bytes, 1.26 MB in all
  const auto level = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 256); };
  Bytes data;
  for (std::int32_t stored = 0; stored < height; ++stored) {
    const auto y = static_cast<std::uint32_t>(height - 1 - stored);
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) data.insert(data.end(), 3, level(x, y));
  }
  const Bytes file = small_bmp(width, height, 24, 0, {}, data);
  zorvek::testing::MemorySource source(file);
  const auto picture = zorvek::pictures::open_picture(source, "b");
  Bytes row(static_cast<std::size_t>(width));
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(height); ++y) {
    picture->read_row(row.data());
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) ASSERT_EQ(row[x], level(x, y)) << x << ", " << y;
  }
}

// What the BMP reader makes of the cases a format library would leave to
// chance: each file's rows top first, or the start of its error.
TEST(BmpReading, ShortPalettesEarlyEndsAndDamage) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<Bytes> rows;
    const char* error;
  };
  const Case cases[] = {
      {"an index past a short palette is black", small_bmp(4, 1, 8, 0, {90, 200}, {0, 1, 2, 255}), {{90, 200, 0, 0}}, ""},
      {"rows top-down", small_bmp(1, -2, 8, 0, {10, 20}, {0, 0, 0, 0, 1, 0, 0, 0}), {{10}, {20}}, ""},
      {"RLE8 ending on the last row's end of line", small_bmp(2, 2, 8, 1, {10, 20}, {2, 0, 0, 0, 2, 1, 0, 0}),
       {{20, 20}, {10, 10}}, ""},
      {"RLE8 ending early: the rest transparent", small_bmp(2, 2, 8, 1, {10, 20}, {2, 1, 0, 1}), {{255, 255}, {20, 20}},
       ""},
      {"RLE4 runs alternate their two pixels", small_bmp(3, 1, 4, 2, {10, 20, 30}, {3, 0x12, 0, 1}), {{20, 30, 20}}, ""},
      {"RLE8 data that ends in a row", small_bmp(2, 2, 8, 1, {10}, {2, 0, 0, 0}), {}, "b: not a valid BMP image: the data ends in row 1"},
      {"a header of 13 bytes", small_bmp(1, 1, 8, 0, {}, {0, 0, 0, 0}, 13), {}, "b: not a valid BMP image: a header of 13 bytes"},
      {"2 bits a pixel", small_bmp(1, 1, 2, 0, {}, {0, 0, 0, 0}), {}, "b: unsupported BMP image: 2 bits a pixel"},
      {"a JPEG inside", small_bmp(1, 1, 24, 4, {}, {0, 0, 0, 0}), {}, "b: unsupported BMP image: it holds a JPEG picture"},
      {"RLE8 of 24 bits", small_bmp(1, 1, 24, 1, {}, {0, 1}), {}, "b: not a valid BMP image: compression 1 with 24 bits"},
  };
  for (const Case& c : cases) {
    zorvek::testing::MemorySource source(c.file);
    try {
      const auto picture = zorvek::pictures::open_picture(source, "b");
      for (const Bytes& want : c.rows) {
        Bytes row(picture->width());
        picture->read_row(row.data());
        EXPECT_EQ(row, want) << c.what;
      }
      EXPECT_STREQ(c.error, "") << c.what;
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0U) << c.what << ": " << e.what();
      EXPECT_STRNE(c.error, "") << c.what;
    }
  }
}

// --- Dithering -----------------------------------------------------------------

using zorvek::drawing::Dither;

// Dithers rows of levels; returns the rows of black.
std::vector<Bytes> dither(Dither method, bool invert, const std::vector<Bytes>& rows, unsigned side_by_side = 0) {
  std::vector<Bytes> out;
  const auto width = static_cast<std::uint32_t>(rows.at(0).size());
  zorvek::drawing::Ditherer ditherer(
      width, Ink{128, invert, method}, [&](const std::uint8_t* black) { out.emplace_back(black, black + width); },
      side_by_side);
  for (const Bytes& row : rows) ditherer.push(row.data());
  ditherer.finish();
  return out;
}

double black_fraction(Dither method, std::uint8_t level, std::uint32_t size) {
  std::uint64_t count = 0;
  for (const Bytes& row : dither(method, false, std::vector<Bytes>(size, Bytes(size, level))))
    for (std::uint8_t b : row) count += b;
  return static_cast<double>(count) / (double{1} * size * size);
}

// A flat grey keeps its tone: the share of black pixels is the share of
// darkness, within 2 points. Atkinson drops a quarter of the error by
// design, so only the middle grey is held to it.
TEST(Dithering, FlatGreyKeepsItsTone) {
  for (Dither method : {Dither::floyd_steinberg, Dither::ordered}) {
    for (unsigned g = 32; g <= 223; ++g) {
      const double expected = (255.0 - g) / 255.0;
      EXPECT_NEAR(black_fraction(method, static_cast<std::uint8_t>(g), 128), expected, 0.02)
          << "method " << static_cast<int>(method) << ", level " << g;
    }
  }
  EXPECT_NEAR(black_fraction(Dither::atkinson, 128, 128), 127.0 / 255.0, 0.02);
}

// Black and white stay exactly as the threshold draws them: no error is
// left to spread.
TEST(Dithering, BlackAndWhiteComeOutAsWithTheThreshold) {
  const std::uint32_t width = 37;
  std::vector<Bytes> rows(23, Bytes(width));
  for (std::uint32_t y = 0; y < rows.size(); ++y)
    for (std::uint32_t x = 0; x < width; ++x) rows[y][x] = pattern(x, y) ? 0 : 255;
  for (bool invert : {false, true}) {
    const auto expected = dither(Dither::none, invert, rows);
    ASSERT_EQ(expected.size(), rows.size());
    for (Dither method : {Dither::floyd_steinberg, Dither::atkinson, Dither::ordered})
      EXPECT_EQ(dither(method, invert, rows), expected) << "method " << static_cast<int>(method);
  }
}

// Floyd-Steinberg finishes rows in groups, and the rows left at the end as a
// smaller one: a row comes out the same whichever way it was finished, at
// every width.
TEST(Dithering, RowsInGroupsAsOneByOne) {
  for (std::uint32_t width : {1U, 2U, 3U, 50U}) {
    std::vector<Bytes> rows(9, Bytes(width));
    for (std::uint32_t y = 0; y < rows.size(); ++y)
      for (std::uint32_t x = 0; x < width; ++x) rows[y][x] = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
    const auto all = dither(Dither::floyd_steinberg, false, rows);
    for (std::size_t n = 1; n < rows.size(); ++n) {
      const auto part = dither(Dither::floyd_steinberg, false, std::vector<Bytes>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n)));
      EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin())) << width << " wide, " << n << " rows";
    }
  }
}

// Floyd-Steinberg as defined, a pixel at a time: error in 1/256ths of a
// level, 7/16, 3/16 and 5/16 by flooring shifts, the last 1/16 what they
// leave; shares past the row's ends dropped. The ditherer runs rows side by
// side, as many as the processor can; however many, whatever the width and
// the rows left over at the end, each pixel must come out as here.
std::vector<Bytes> floyd_steinberg_by_definition(bool invert, const std::vector<Bytes>& rows) {
  const std::size_t width = rows.at(0).size();
  std::vector<std::int32_t> now(width + 2), next(width + 2);  // cell x at x + 1
  std::vector<Bytes> out;
  for (const Bytes& row : rows) {
    std::fill(next.begin(), next.end(), 0);
    Bytes black(width);
    for (std::size_t x = 0; x < width; ++x) {
      const std::int32_t value = (row[x] ^ (invert ? 0xFF : 0)) * 256 + now[x + 1];
      black[x] = value < 128 * 256;
      const std::int32_t e = value - (black[x] != 0 ? 0 : 255 * 256);
      const std::int32_t right = (e * 7) >> 4, below_left = (e * 3) >> 4, below = (e * 5) >> 4;
      if (x + 1 < width) now[x + 2] += right;
      next[x] += below_left;
      next[x + 1] += below;
      next[x + 2] += e - right - below_left - below;
    }
    next[0] = 0;
    next[width + 1] = 0;
    std::swap(now, next);
    out.push_back(black);
  }
  return out;
}

TEST(Dithering, FloydSteinbergAsDefined) {
  std::uint32_t noise = 12345;
  const auto random_level = [&] {
    noise = noise * 1664525U + 1013904223U;
    return static_cast<std::uint8_t>(noise >> 24);
  };
  for (std::uint32_t width : {1U, 2U, 3U, 4U, 8U, 9U, 10U, 11U, 12U, 15U, 16U, 17U, 21U, 22U, 23U, 31U, 255U, 256U, 257U, 300U, 1000U}) {
    for (std::size_t height : {1U, 2U, 3U, 4U, 5U, 7U, 8U, 9U, 13U, 17U}) {
      std::vector<Bytes> rows(height, Bytes(width));
      for (std::size_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          // Noise, and grey steps: long chains of error, and errors of every size.
          rows[y][x] = y % 3 == 2 ? static_cast<std::uint8_t>(100 + (x / 7) % 60) : random_level();
      for (bool invert : {false, true}) {
        const auto expected = floyd_steinberg_by_definition(invert, rows);
        for (unsigned side_by_side : {2U, 4U, 8U}) {
          if (!zorvek::drawing::Ditherer::can_run_side_by_side(side_by_side)) continue;
          EXPECT_EQ(dither(Dither::floyd_steinberg, invert, rows, side_by_side), expected)
              << width << " x " << height << (invert ? ", inverted" : "") << ", " << side_by_side << " rows at once";
        }
      }
    }
  }
}

// --- Tone -----------------------------------------------------------------------

using zorvek::drawing::Histogram;
using zorvek::drawing::Tone;
using zorvek::drawing::tone_table;

// Each control on its own, at levels where its definition is plain: a table
// of (tone, level in, level out).
TEST(Tone, EachControlMapsLevelsAsDefined) {
  const auto with = [](auto set) {
    Tone t;
    set(t);
    return t;
  };
  struct Case {
    const char* what;
    Tone tone;
    unsigned in, out;
  };
  const Case cases[] = {
      {"levels below black", with([](Tone& t) { t.levels = Tone::Levels{50, 200}; }), 50, 0},
      {"levels between", with([](Tone& t) { t.levels = Tone::Levels{50, 200}; }), 125, 128},  // 127.5 rounded
      {"levels above white", with([](Tone& t) { t.levels = Tone::Levels{50, 200}; }), 200, 255},
      {"brightness up", with([](Tone& t) { t.brightness = 40; }), 100, 140},
      {"brightness clamps", with([](Tone& t) { t.brightness = 40; }), 230, 255},
      {"brightness down", with([](Tone& t) { t.brightness = -40; }), 20, 0},
      {"contrast up", with([](Tone& t) { t.contrast = 50; }), 100, 86},  // 127.5 - 27.5 x 1.5
      {"contrast down", with([](Tone& t) { t.contrast = -50; }), 0, 64},  // 127.5 - 127.5 / 2
      {"contrast -100 is all mid-grey", with([](Tone& t) { t.contrast = -100; }), 255, 128},
      {"gamma 2 lightens", with([](Tone& t) { t.gamma = 2; }), 64, 128},  // sqrt(64/255) x 255 = 127.7
      {"gamma 0.5 darkens", with([](Tone& t) { t.gamma = 0.5; }), 128, 64},
      {"linear: sRGB 128 is 21.6% light", with([](Tone& t) { t.linear = true; }), 128, 55},
      {"linear: the straight part", with([](Tone& t) { t.linear = true; }), 10, 1},
      {"linear keeps white", with([](Tone& t) { t.linear = true; }), 255, 255},
      // 49.8% wanted, gain 20%: a + 0.8 a (1 - a) = 0.498 at a = 0.323.
      {"dot gain at mid-grey", with([](Tone& t) { t.dot_gain = 20; }), 128, 173},
      {"dot gain keeps black", with([](Tone& t) { t.dot_gain = 50; }), 0, 0},
      {"dot gain keeps white", with([](Tone& t) { t.dot_gain = 50; }), 255, 255},
      {"centre goes to mid-grey", with([](Tone& t) { t.centre = 60; }), 60, 128},
      {"centre keeps black", with([](Tone& t) { t.centre = 60; }), 0, 0},
      {"centre keeps white", with([](Tone& t) { t.centre = 200; }), 255, 255},
      {"centre, above it", with([](Tone& t) { t.centre = 60; }), 157, 191},  // 127.5 + 97 x 127.5 / 195
  };
  for (const Case& c : cases) EXPECT_EQ(tone_table(c.tone)[c.in], c.out) << c.what;
  EXPECT_TRUE(zorvek::drawing::is_identity(tone_table(Tone{})));
}

// In the order stated: levels before brightness (the order shows where the
// clamp falls), and every table of one control runs one way, so that a ramp
// keeps its order.
TEST(Tone, ControlsChainInOrderAndKeepRampsInOrder) {
  Tone t;
  t.levels = Tone::Levels{0, 100};
  t.brightness = -100;
  // Levels first: 100 -> 255, then less 100. Brightness first would give 0.
  EXPECT_EQ(tone_table(t)[100], 155);
  for (Tone tone : {Tone{}, [] { Tone x; x.contrast = 80; x.gamma = 2.2; x.linear = true; x.dot_gain = 35; return x; }(),
                    [] { Tone x; x.contrast = -60; x.brightness = 30; x.gamma = 0.4; x.centre = 30; return x; }()}) {
    const auto table = tone_table(tone);
    for (unsigned v = 1; v < 256; ++v) ASSERT_LE(table[v - 1], table[v]) << "level " << v;
  }
}

// A table that runs one way folds into the threshold alone: the threshold
// before it draws each level as the table and the threshold after it do,
// swapped or not; a table that turns back does not fold.
TEST(Tone, TablesFoldIntoTheThresholdAlone) {
  Tone dark;
  dark.gamma = 0.3;
  dark.contrast = 70;
  Tone flat;
  flat.contrast = -100;
  for (const Tone& tone : {dark, flat, [] { Tone t; t.levels = Tone::Levels{90, 91}; return t; }()}) {
    const auto table = tone_table(tone);
    for (const unsigned threshold : {0U, 1U, 64U, 128U, 200U, 255U, 256U}) {
      for (const bool invert : {false, true}) {
        const auto before = zorvek::drawing::threshold_before(table, threshold, invert);
        ASSERT_TRUE(before.has_value());
        for (unsigned v = 0; v < 256; ++v) {
          const bool after = (table[v] ^ (invert ? 0xFF : 0)) < threshold;
          ASSERT_EQ((v ^ (invert ? 0xFF : 0)) < *before, after) << threshold << " at " << v << (invert ? ", inverted" : "");
        }
      }
    }
  }
  zorvek::drawing::ToneTable back{};
  for (unsigned v = 0; v < 256; ++v) back[v] = static_cast<std::uint8_t>(v < 128 ? 2 * v : 2 * (255 - v));
  EXPECT_FALSE(zorvek::drawing::threshold_before(back, 128, false).has_value());
  // Rows through a table, at widths around its eight at a time.
  const auto table = tone_table(dark);
  for (std::uint32_t width : {1U, 7U, 8U, 9U, 17U}) {
    Bytes row(width), out(width);
    for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(x * 37 + 11);
    zorvek::drawing::apply_tone(table, row.data(), out.data(), width);
    for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(out[x], table[row[x]]) << width << " wide, at " << x;
  }
}

// --normalize: the darkest and the lightest 0.5% are clipped; a picture of
// one level is left alone.
TEST(Tone, NormalizeStretchesFromTheHistogram) {
  Histogram h{};
  // 1000 pixels: 4 at 10 (0.4%, clipped), the rest spread over 60..180,
  // 5 at 250 (clipped).
  h[10] = 4;
  for (unsigned v = 60; v <= 180; ++v) h[v] = 8;
  h[250] = 5;
  h[120] += 1000 - 4 - 5 - 121 * 8;
  const auto s = zorvek::drawing::normalize_stretch(h);
  EXPECT_EQ(s.low, 60U);
  EXPECT_EQ(s.high, 180U);
  Tone t;
  t.normalize = true;
  const auto table = tone_table(t, &h);
  EXPECT_EQ(table[10], 0);
  EXPECT_EQ(table[60], 0);
  EXPECT_EQ(table[120], 128);
  EXPECT_EQ(table[180], 255);
  Histogram flat{};
  flat[77] = 500;
  EXPECT_TRUE(zorvek::drawing::is_identity(tone_table(t, &flat)));
}

// Counting a row: eight pixels of one level are counted at once, the rest
// one by one, so runs that start and end anywhere in the groups of eight,
// at widths of every remainder, count as a plain loop counts them.
TEST(Tone, CountingLevelsAsOneByOne) {
  for (std::uint32_t width = 0; width <= 41; ++width)
    for (std::uint32_t start = 0; start < 11 && start <= width; ++start) {
      std::vector<std::uint8_t> row(width);
      for (std::uint32_t x = 0; x < width; ++x)
        row[x] = x >= start && x < start + 19 ? 200 : static_cast<std::uint8_t>(x * 37 % 5);
      Histogram got{}, want{};
      got[9] = want[9] = 3;  // counts are added to what the histogram holds
      zorvek::drawing::count_levels(row.data(), width, got);
      for (const std::uint8_t level : row) ++want[level];
      EXPECT_EQ(got, want) << "width " << width << ", a run from " << start;
    }
}

// Otsu's level splits two clusters between them, whatever their sizes; one
// level alone gives the default.
TEST(Threshold, OtsuSplitsTwoClusters) {
  for (const auto& [dark, light, dark_count] : {std::tuple{30U, 200U, 100U}, std::tuple{90U, 110U, 5000U}, std::tuple{0U, 255U, 1U}}) {
    Histogram h{};
    h[dark] = dark_count;
    h[dark + 1] = dark_count;
    h[light] = 1000;
    h[light - 1] = 1000;
    const unsigned t = zorvek::drawing::otsu_threshold(h);
    EXPECT_GT(t, dark + 1) << dark << " and " << light;
    EXPECT_LE(t, light - 1) << dark << " and " << light;
  }
  Histogram one{};
  one[40] = 99;
  EXPECT_EQ(zorvek::drawing::otsu_threshold(one), 128U);
}

// Sauvola's threshold as defined, pixel by pixel, from the window clipped to
// the picture: the running sums must give the same pixels at every size and
// window, edges included.
std::vector<Bytes> sauvola_by_definition(const std::vector<Bytes>& rows, unsigned window) {
  const std::size_t height = rows.size(), width = rows[0].size();
  const std::size_t above = (window - 1) / 2, below = window / 2;
  std::vector<Bytes> out(rows.size(), Bytes(rows[0].size()));
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      double n = 0, sum = 0, squares = 0;
      for (std::size_t j = y > above ? y - above : 0; j <= std::min(height - 1, y + below); ++j)
        for (std::size_t i = x > above ? x - above : 0; i <= std::min(width - 1, x + below); ++i) {
          const double v = rows[j][i];
          n += 1;
          sum += v;
          squares += v * v;
        }
      const double mean = sum / n;
      const double deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
      const double level = rows[y][x];
      const double threshold = mean * (1 + 0.34 * (deviation / 128 - 1));
      // Away from the boundary only: the code decides in single precision.
      out[y][x] = std::abs(level - threshold) < 0.01 ? 2 : level < threshold;
    }
  return out;
}

TEST(Threshold, LocalAsDefinedAtEverySizeAndWindow) {
  std::uint32_t noise = 777;
  for (const auto& [width, height] : {std::pair{1U, 1U}, std::pair{2U, 9U}, std::pair{17U, 3U}, std::pair{40U, 31U}}) {
    std::vector<Bytes> rows(height, Bytes(width));
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        noise = noise * 1664525U + 1013904223U;
        rows[y][x] = static_cast<std::uint8_t>(((x / 3 + y / 4) % 3 == 0 ? 20 : 180) + (noise >> 27) + x);
      }
    for (unsigned window : {3U, 4U, 7U, 15U, 64U}) {
      const auto expected = sauvola_by_definition(rows, window);
      for (const auto& [invert, wide] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        if (wide && !zorvek::drawing::LocalThreshold::can_run_wide()) continue;
        std::vector<Bytes> got;
        zorvek::drawing::LocalThreshold local(
            width, window, invert, [&](const std::uint8_t* black) { got.emplace_back(black, black + width); }, wide);
        for (const Bytes& row : rows) local.push(row.data());
        local.finish();
        ASSERT_EQ(got.size(), rows.size());
        for (std::uint32_t y = 0; y < height; ++y)
          for (std::uint32_t x = 0; x < width; ++x)
            if (expected[y][x] != 2) {
              ASSERT_EQ(got[y][x], expected[y][x] ^ (invert ? 1 : 0))
                  << width << " x " << height << ", window " << window << (wide ? ", wide" : "") << ", at " << x << "," << y;
            }
      }
    }
  }
  // The window's rows are held: refused past the bound on what readers hold.
  const std::uint64_t bounded = 1000 * 31;
  EXPECT_EQ(zorvek::drawing::LocalThreshold::checked_window(31, 1000, 5000, bounded), 31U);
  EXPECT_EQ(zorvek::drawing::LocalThreshold::checked_window(0, 100, 100, 0), 15U);
  try {
    zorvek::drawing::LocalThreshold::checked_window(0, 1001, 5000, bounded);
    ADD_FAILURE() << "a window past the bound was taken";
  } catch (const zorvek::drawing::DrawingError& e) {
    // One sentence, each client spelling the options its own way.
    EXPECT_EQ(e.words(zorvek::drawing::kFlagSpelling),
              "--threshold local=63 holds 63 rows of 1001 pixels (61.6 KiB), more than --max-memory allows (30.3 KiB); "
              "give a smaller window");
    EXPECT_STREQ(e.what(), "threshold=local=63 holds 63 rows of 1001 pixels (61.6 KiB), more than max-memory allows "
                           "(30.3 KiB); give a smaller window");
  }
  EXPECT_EQ(zorvek::drawing::LocalThreshold::default_window(100, 100), 15U);
  EXPECT_EQ(zorvek::drawing::LocalThreshold::default_window(2480, 3508), 155U);
  EXPECT_EQ(zorvek::drawing::LocalThreshold::default_window(65535, 9000), 255U);
}

// --- Round trips through the real program ------------------------------------

int run_tool(const std::string& arguments) {
  return std::system((std::string("\"") + ZORVEK_BITMAP_TOOL + "\" " + arguments).c_str());
}

// Reads a 1-bit picture the program wrote, with libpng's simplified API.
BitImage decode_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) throw std::runtime_error(image.message);
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) throw std::runtime_error(image.message);
  BitImage out(static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height));
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      if (grey[std::size_t{y} * image.width + x] < 128) out.set_black(x, y);
  return out;
}

// Reads a raw PBM the program wrote: "P4\nW H\n", then rows padded to bytes.
BitImage decode_pbm(const std::string& path) {
  const Bytes file = zorvek::testing::read_file(path);
  unsigned width = 0, height = 0;
  int header = 0;
  if (std::sscanf(reinterpret_cast<const char*>(file.data()), "P4\n%u %u\n%n", &width, &height, &header) != 2)
    throw std::runtime_error("not a raw PBM: " + path);
  BitImage out(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  const std::size_t row_bytes = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if (file.at(static_cast<std::size_t>(header) + y * row_bytes + x / 8) & (0x80U >> (x % 8))) out.set_black(x, y);
  return out;
}

Bytes pbm_fixture(std::uint32_t width, std::uint32_t height) {
  std::string text = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  for (std::uint32_t y = 0; y < height; ++y, text += '\n')
    for (std::uint32_t x = 0; x < width; ++x) text += pattern(x, y) ? '1' : '0';
  return bytes_of(text);
}

TEST(RoundTrip, PngAndPbmThroughEncodeAndRenderInBothForms) {
  zorvek::testing::ScratchDir dir;
  // 13 x 8 and 16 x 5 fill whole bytes, so the packed body keeps every pixel.
  for (const auto& [width, height] : {std::pair{13U, 8U}, std::pair{16U, 5U}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    zorvek::testing::write_file("in" + size + ".png", png_fixture(kPngKinds[11], width, height));
    zorvek::testing::write_file("in" + size + ".pbm", pbm_fixture(width, height));
    for (const char* input : {".png", ".pbm"}) {
      for (const char* form : {"", " --packed"}) {
        const std::string what = size + input + form;
        const std::string given = *form == '\0' ? " --form plain" : " --form packed";
        ASSERT_EQ(run_tool("encode -f --dither none in" + size + input + " -o b.zbm" + form), 0) << what;
        ASSERT_EQ(run_tool("render -f b.zbm -o out.png" + given), 0) << what;
        ASSERT_EQ(run_tool("render -f b.zbm -o out.pbm" + given), 0) << what;
        expect_pattern(decode_png("out.png"), width, height, what + " to PNG");
        expect_pattern(decode_pbm("out.pbm"), width, height, what + " to PBM");
      }
    }
  }
}

// A grey picture in any of the ways its rows can arrive: PNG plain and
// interlaced (which is read whole), raw and plain PGM.
Bytes grey_level_at_png(std::uint32_t width, std::uint32_t height, bool interlaced,
                        const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& level) {
  std::vector<std::vector<std::uint8_t>> rows(height, std::vector<std::uint8_t>(width));
  std::vector<png_bytep> pointers;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) rows[y][x] = level(x, y);
    pointers.push_back(rows[y].data());
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, append_to_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(RoundTrip, DitheringDoesNotDependOnHowTheRowsAreRead) {
  zorvek::testing::ScratchDir dir;
  const std::uint32_t width = 61, height = 47;
  const auto level = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x * 4 + y * 2) % 256); };
  zorvek::testing::write_file("plain.png", grey_level_at_png(width, height, false, level));
  zorvek::testing::write_file("interlaced.png", grey_level_at_png(width, height, true, level));
  std::string raw = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::string text = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      raw += static_cast<char>(level(x, y));
      text += std::to_string(level(x, y)) + (x + 1 == width ? "\n" : " ");
    }
  zorvek::testing::write_file("raw.pgm", bytes_of(raw));
  zorvek::testing::write_file("text.pgm", bytes_of(text));
  // Every method of the table, and the options that shape them.
  std::vector<std::string> choices;
  for (const auto& method : zorvek::drawing::kDitherMethods) choices.push_back(method.name);
  for (const char* shaped : {"floyd-steinberg --serpentine", "jarvis --serpentine --strength 40", "halftone --cell 10"})
    choices.push_back(shaped);
  for (const std::string& method : choices) {
    const std::string options = " --header g --dither " + method;
    ASSERT_EQ(run_tool("encode -f plain.png -o expected.zbm" + options), 0) << method;
    const Bytes expected = zorvek::testing::read_file("expected.zbm");
    for (const char* input : {"interlaced.png", "raw.pgm", "text.pgm", "- < raw.pgm"}) {
      ASSERT_EQ(run_tool(std::string("encode -f ") + input + " -o got.zbm" + options), 0) << method << " " << input;
      EXPECT_TRUE(zorvek::testing::read_file("got.zbm") == expected) << method << " from " << input;
    }
  }
  // The options reach the method: none hands on nothing, as --strength 0
  // does; serpentine and another cell draw otherwise.
  const auto drawn = [](const std::string& options) {
    EXPECT_EQ(run_tool("encode -f plain.png -o o.zbm --header g" + options), 0) << options;
    return zorvek::testing::read_file("o.zbm");
  };
  EXPECT_TRUE(drawn(" --dither stucki --strength 0") == drawn(" --dither none"));
  EXPECT_FALSE(drawn(" --dither stucki --serpentine") == drawn(" --dither stucki"));
  EXPECT_FALSE(drawn(" --dither halftone --cell 10") == drawn(" --dither halftone"));
}

// What the program draws of a picture with options: the bitmap rendered
// back as a PBM.
BitImage encoded(const std::string& picture, const std::string& options) {
  if (run_tool("encode -f -q " + picture + " -o drawn.zbm --header d " + options) != 0)
    throw std::runtime_error("encode " + options + " failed");
  if (run_tool("render -f drawn.zbm -o drawn.pbm --form plain") != 0) throw std::runtime_error("render failed");
  return decode_pbm("drawn.pbm");
}

double black_share(const BitImage& image, std::uint32_t from_x = 0, std::uint32_t to_x = 0) {
  if (to_x == 0) to_x = image.width();
  std::uint64_t black = 0;
  for (std::uint32_t y = 0; y < image.height(); ++y)
    for (std::uint32_t x = from_x; x < to_x; ++x) black += image.black(x, y);
  return static_cast<double>(black) / (double{1} * (to_x - from_x) * image.height());
}

// The tone controls through the program, on flat greys under each method:
// the share of black is what the control makes of the level, within the
// method's reach (2 points; Atkinson, which drops a quarter of its error,
// at mid-grey only). With --threshold N beside a method, N comes out
// half black.
TEST(RoundTrip, ToneOnFlatGreysUnderEachMethod) {
  zorvek::testing::ScratchDir dir;
  struct Case {
    const char* options;
    unsigned level;
    double black;  // the share expected
  };
  const Case cases[] = {
      {"--linear", 128, 1 - 0.2158},      // sRGB's 128 is 21.6% light
      {"--linear", 188, 1 - 0.5029},      // and 188 half
      {"--gamma 2.2", 128, 1 - 0.7317},   // (128/255)^(1/2.2)
      {"--brightness +40", 100, 1 - 140.0 / 255},
      {"--brightness -40", 100, 1 - 60.0 / 255},
      {"--contrast +50", 100, 1 - 86.25 / 255},
      {"--levels 50:200", 125, 0.5},
      {"--dot-gain 20", 128, 0.323},  // drawn lighter: it prints at 49.8%
      {"--threshold 60", 60, 0.5},
      {"--threshold 200", 200, 0.5},
      {"--threshold 60", 30, 1 - 64.0 / 255},  // half way to black is a quarter of the way up
      {"--threshold 195 --invert", 60, 0.5},   // the level the ink sees, swapped
  };
  for (const char* method : {"floyd-steinberg", "ordered", "atkinson"}) {
    for (const Case& c : cases) {
      if (std::string(method) == "atkinson" && std::abs(c.black - 0.5) > 0.01) continue;
      const std::string name = "flat" + std::to_string(c.level) + ".pgm";
      zorvek::testing::write_file(name, bytes_of("P5\n64 64\n255\n" + std::string(64 * 64, static_cast<char>(c.level))));
      EXPECT_NEAR(black_share(encoded(name, std::string(c.options) + " --dither " + method)), c.black, 0.02)
          << method << " " << c.options << " on " << c.level;
    }
  }
  // --linear and --gamma on a ramp: every stretch of columns is as dark as
  // its levels' light (the middle of the stretch stands for it).
  zorvek::testing::write_file("ramp.png", grey_level_at_png(256, 64, false, [](std::uint32_t x, std::uint32_t) {
    return static_cast<std::uint8_t>(x);
  }));
  for (const char* method : {"floyd-steinberg", "ordered"}) {
    for (const bool linear : {true, false}) {
      const BitImage ramp = encoded("ramp.png", std::string(linear ? "--linear" : "--gamma 2") + " --dither " + method);
      for (std::uint32_t x = 0; x < 256; x += 8) {
        const double s = (x + 3.5) / 255.0;
        const double light = linear ? (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4)) : std::sqrt(s);
        EXPECT_NEAR(black_share(ramp, x, x + 8), 1 - light, 0.06)
            << method << (linear ? " --linear" : " --gamma 2") << ", columns " << x << " to " << x + 8;
      }
    }
  }
}

// --normalize and --threshold auto read the picture twice: from a file,
// and from standard input through a copy; the result is the same.
TEST(RoundTrip, TwoPassesFromAFileAndFromStandardInput) {
  zorvek::testing::ScratchDir dir;
  // A dim, flat-looking picture: levels 90 to 150 only.
  zorvek::testing::write_file("dim.png", grey_level_at_png(97, 61, false, [](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(90 + (x * 3 + y) % 61);
  }));
  for (const char* options : {"--normalize", "--threshold auto", "--normalize --threshold auto --dither ordered"}) {
    const BitImage from_file = encoded("dim.png", options);
    const BitImage from_stdin = encoded("- < dim.png", options);
    EXPECT_TRUE(std::equal(from_file.bytes().begin(), from_file.bytes().end(), from_stdin.bytes().begin())) << options;
  }
  // Stretched, the darkest level (90) is black and the lightest (150)
  // white, dithered; unstretched, neither is.
  for (const char* options : {"--normalize", ""}) {
    const BitImage image = encoded("dim.png", options);
    bool darkest_black = true, lightest_white = true;
    for (std::uint32_t y = 0; y < 61; ++y)
      for (std::uint32_t x = 0; x < 97; ++x) {
        const unsigned level = 90 + (x * 3 + y) % 61;
        if (level == 90) darkest_black = darkest_black && image.black(x, y);
        if (level == 150) lightest_white = lightest_white && !image.black(x, y);
      }
    EXPECT_EQ(darkest_black, *options != '\0') << options;
    EXPECT_EQ(lightest_white, *options != '\0') << options;
  }
}

// A page of text lit unevenly: the light falls from one side to the other
// (paper from 45 to 255), and the letters reflect 8% of it. One level for
// the page, given or Otsu's, blackens the dim side; the local threshold
// draws every letter and leaves the paper white.
TEST(RoundTrip, LocalThresholdReadsAnUnevenlyLitPage) {
  zorvek::testing::ScratchDir dir;
  const char* const glyphs[4][7] = {
      {"11111", "00100", "00100", "00100", "00100", "00100", "00100"},
      {"10001", "10001", "10001", "11111", "10001", "10001", "10001"},
      {"11111", "10000", "10000", "11110", "10000", "10000", "11111"},
      {"01110", "10001", "10001", "10001", "10001", "10001", "01110"},
  };
  constexpr std::uint32_t kWidth = 480, kHeight = 320, kScale = 3, kCell = 24, kLine = 36, kMargin = 24;
  std::vector<Bytes> ink(kHeight, Bytes(kWidth, 0));  // which letter's ink, 1 + its index; 0 paper
  std::uint32_t letters = 0;
  for (std::uint32_t top = kMargin; top + 7 * kScale <= kHeight - kMargin; top += kLine)
    for (std::uint32_t left = kMargin; left + 5 * kScale <= kWidth - kMargin; left += kCell, ++letters)
      for (std::uint32_t y = 0; y < 7 * kScale; ++y)
        for (std::uint32_t x = 0; x < 5 * kScale; ++x)
          if (glyphs[letters % 4][y / kScale][x / kScale] == '1') ink[top + y][left + x] = static_cast<std::uint8_t>(1 + letters % 250);
  const auto light = [](std::uint32_t x, std::uint32_t y) { return 45.0 + 190.0 * x / (kWidth - 1) + 20.0 * y / (kHeight - 1); };
  zorvek::testing::write_file("page.png", grey_level_at_png(kWidth, kHeight, false, [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(std::lround(light(x, y) * (ink[y][x] != 0 ? 0.08 : 1.0)));
  }));
  // Paper: pixels 3 or more away from any ink.
  const auto far_from_ink = [&](std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t j = y > 2 ? y - 2 : 0; j <= std::min(kHeight - 1, y + 2); ++j)
      for (std::uint32_t i = x > 2 ? x - 2 : 0; i <= std::min(kWidth - 1, x + 2); ++i)
        if (ink[j][i] != 0) return false;
    return true;
  };
  struct Reading {
    std::uint32_t letters_drawn = 0;  // with 90% of their ink black
    double paper_white = 0;
  };
  const auto read = [&](const BitImage& image) {
    std::vector<std::uint32_t> black(letters + 1), total(letters + 1);
    std::uint64_t paper = 0, white = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        if (ink[y][x] != 0) {
          ++total[ink[y][x]];
          black[ink[y][x]] += image.black(x, y);
        } else if (far_from_ink(x, y)) {
          ++paper;
          white += !image.black(x, y);
        }
      }
    Reading r;
    for (std::uint32_t i = 1; i <= letters; ++i) r.letters_drawn += black[i] * 10 >= total[i] * 9;
    r.paper_white = static_cast<double>(white) / static_cast<double>(paper);
    return r;
  };
  ASSERT_GT(letters, 100U);
  for (const char* options : {"--threshold local", "--threshold local=31"}) {
    const Reading local = read(encoded("page.png", options));
    EXPECT_EQ(local.letters_drawn, letters) << options;
    EXPECT_GT(local.paper_white, 0.999) << options;
  }
  for (const char* options : {"--threshold 128", "--threshold auto"}) {
    const Reading global = read(encoded("page.png", options));
    EXPECT_LT(global.paper_white, 0.9) << options << ": the dim side should have gone black";
  }
}

}  // namespace
