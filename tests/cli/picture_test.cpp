// SPDX-License-Identifier: MIT
// Pictures: every PNG colour type, bit depth and transparency, and every
// netpbm variant, read by one ink rule; and round trips through the real
// program, checked with decoders of the test's own.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bit_rows.hpp"
#include "pictures/dither.hpp"
#include "pictures/pictures.hpp"
#include "pictures/shape.hpp"
#include "read_ahead.hpp"
#include "support/bit_image.hpp"
#include "support/picture_support.hpp"
#include "support/scratch_dir.hpp"

namespace {

using zorvek::pictures::Ink;
using zorvek::pictures::PictureError;
using zorvek::testing::BitImage;
using zorvek::testing::Bytes;
using zorvek::testing::bytes_of;
using Pattern = std::function<bool(std::uint32_t, std::uint32_t)>;

// The grey rule alone, without dithering.
const Ink kThreshold{128, false, zorvek::pictures::Dither::none};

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
};

void expect_pattern(const BitImage& image, std::uint32_t width, std::uint32_t height, const std::string& what) {
  ASSERT_EQ(image.width(), width) << what;
  ASSERT_EQ(image.height(), height) << what;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) ASSERT_EQ(image.black(x, y), pattern(x, y)) << what << " at " << x << "," << y;
}

TEST(PngReading, EveryColourTypeDepthAndTransparencyInksAlike) {
  for (const PngKind& kind : kPngKinds)
    for (const auto& [width, height] : {std::pair{13U, 8U}, std::pair{16U, 5U}, std::pair{1U, 1U}})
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
      zorvek::cli::RowPacker packer;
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
  zorvek::pictures::Plan plan;
  plan.width = plan.picture_width = to_width;
  plan.height = plan.picture_height = to_height;
  const auto rows = zorvek::pictures::shape_picture(std::make_unique<LevelPicture>(width, height, std::move(level)), plan);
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
  using zorvek::pictures::Flip;
  zorvek::pictures::SizeRequest request;
  request.width = 100;  // of a 400 x 200 picture: 100 x 50 held, 5000 bytes, unless turned
  request.max_held_bytes = 4999;
  for (const auto& [turns, flip] : {std::pair{1U, Flip::none}, {2U, Flip::none}, {0U, Flip::vertical}}) {
    request.quarter_turns = turns;
    request.flip = flip;
    EXPECT_THROW(zorvek::pictures::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, "p"),
                 PictureError);
  }
  request.quarter_turns = 0;
  request.flip = Flip::horizontal;
  EXPECT_NO_THROW(zorvek::pictures::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, "p"));
  // The camera's turn counts with the user's: EXIF 8 (270) and 90 more is as stored.
  request.flip = Flip::none;
  request.quarter_turns = 1;
  EXPECT_EQ(zorvek::pictures::plan_picture(400, 200, 8, request, zorvek::pictures::Background::white, "p").orientation, 1U);
  // Turned, the 100 pixels wide are of a picture 200 x 400: 100 x 200 held.
  request.max_held_bytes = 20000;
  EXPECT_EQ(zorvek::pictures::plan_picture(400, 200, 1, request, zorvek::pictures::Background::white, "p").height, 200U);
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

using zorvek::pictures::Dither;

// Dithers rows of levels; returns the rows of black.
std::vector<Bytes> dither(Dither method, bool invert, const std::vector<Bytes>& rows, unsigned side_by_side = 0) {
  std::vector<Bytes> out;
  const auto width = static_cast<std::uint32_t>(rows.at(0).size());
  zorvek::pictures::Ditherer ditherer(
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
          if (!zorvek::pictures::Ditherer::can_run_side_by_side(side_by_side)) continue;
          EXPECT_EQ(dither(Dither::floyd_steinberg, invert, rows, side_by_side), expected)
              << width << " x " << height << (invert ? ", inverted" : "") << ", " << side_by_side << " rows at once";
        }
      }
    }
  }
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
  for (const char* method : {"floyd-steinberg", "atkinson", "ordered", "none"}) {
    const std::string options = std::string(" --header g --dither ") + method;
    ASSERT_EQ(run_tool("encode -f plain.png -o expected.zbm" + options), 0) << method;
    const Bytes expected = zorvek::testing::read_file("expected.zbm");
    for (const char* input : {"interlaced.png", "raw.pgm", "text.pgm", "- < raw.pgm"}) {
      ASSERT_EQ(run_tool(std::string("encode -f ") + input + " -o got.zbm" + options), 0) << method << " " << input;
      EXPECT_TRUE(zorvek::testing::read_file("got.zbm") == expected) << method << " from " << input;
    }
  }
}

}  // namespace
