// SPDX-License-Identifier: MIT
// One engine, every client: for each case of the drawing table, the tool
// (encode of a PNG of the same pixels, the options given whole as
// --options), the library's C calls and the C++ header give the same bytes,
// in the plain form and in the automatic one. The library's bytes are held
// to the ones recorded on Linux, and so to both DLLs', by drawing_test.
#include <ZorvekBitmap.hpp>
#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/drawing_cases.hpp"
#include "support/scratch_dir.hpp"

namespace {

using zorvek::testing::Bytes;
using zorvek::testing::DrawingCase;
using zorvek::testing::PixelBuffer;

// The case's pixels as a PNG that holds the same levels: layouts without
// alpha as grey or RGB (the ignored byte dropped), with it as grey and
// alpha or RGBA, bits as 1-bit grey (PNG's 0 is black).
void write_png(const std::string& path, const zorvek::testing::PixelCase& picture, const PixelBuffer& pixels) {
  int colour = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3;
  switch (picture.layout) {
    case ZORVEK_BITMAP_PIXELS_GREY: colour = PNG_COLOR_TYPE_GRAY, channels = 1; break;
    case ZORVEK_BITMAP_PIXELS_GREY_ALPHA: colour = PNG_COLOR_TYPE_GRAY_ALPHA, channels = 2; break;
    case ZORVEK_BITMAP_PIXELS_RGBA:
    case ZORVEK_BITMAP_PIXELS_BGRA: colour = PNG_COLOR_TYPE_RGBA, channels = 4; break;
    case ZORVEK_BITMAP_PIXELS_BITS: colour = PNG_COLOR_TYPE_GRAY, depth = 1, channels = 1; break;
    default: break;
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  const auto w = static_cast<png_uint_32>(picture.width), h = static_cast<png_uint_32>(picture.height);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * static_cast<std::size_t>(channels) + 8);
  const int32_t layout = picture.layout;
  const unsigned size = zorvek::testing::pixel_size(layout);
  for (png_uint_32 y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), png_byte{0});
    if (layout == ZORVEK_BITMAP_PIXELS_BITS) {
      for (png_uint_32 x = 0; x < w; ++x) {
        const std::size_t bit = pixels.stride == 0 ? static_cast<std::size_t>(y) * w + x : x;
        const uint8_t* base = pixels.stride == 0 ? pixels.top : pixels.top + static_cast<std::ptrdiff_t>(y) * pixels.stride;
        const bool black = (base[bit / 8] >> (7 - bit % 8) & 1U) != 0;
        if (!black) row[x / 8] = static_cast<png_byte>(row[x / 8] | (0x80U >> (x % 8)));
      }
    } else {
      const uint8_t* in = pixels.top + static_cast<std::ptrdiff_t>(y) * pixels.stride;
      for (png_uint_32 x = 0; x < w; ++x, in += size) {
        png_byte* p = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
        const bool bgr = layout == ZORVEK_BITMAP_PIXELS_BGR || layout == ZORVEK_BITMAP_PIXELS_BGRA ||
                         layout == ZORVEK_BITMAP_PIXELS_BGRX;
        if (channels <= 2) {
          p[0] = in[0];
          if (channels == 2) p[1] = in[1];
          continue;
        }
        p[0] = bgr ? in[2] : in[0];
        p[1] = in[1];
        p[2] = bgr ? in[0] : in[2];
        if (channels == 4) p[3] = in[3];
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(out), 0);
}

// What the tool writes for the PNG with the options given whole.
Bytes tool_file(const std::string& png, const std::string& options) {
  zorvek::testing::write_file("options.txt", options);
  // The options through a file and the shell's own reading of it, so that
  // no word of them is quoted by hand here.
  const std::string command = std::string("\"") + ZORVEK_BITMAP_TOOL + "\" encode -f -q " + png +
                              " --options \"$(cat options.txt)\" --header '" + zorvek::testing::case_header() +
                              "' -o tool.zbm";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return zorvek::testing::read_file("tool.zbm");
}

Bytes library_file(const DrawingCase& c, const PixelBuffer& pixels, const std::string& options) {
  const char* header = zorvek::testing::case_header();
  std::size_t size = 0;
  zorvek_bitmap_drawn drawn{};
  zorvek_bitmap_encode_buffer(header, std::strlen(header), pixels.top, c.pixels->layout, c.pixels->width,
                              c.pixels->height, pixels.stride, options.c_str(), nullptr, 0, &size, &drawn);
  Bytes file(size);
  EXPECT_EQ(zorvek_bitmap_encode_buffer(header, std::strlen(header), pixels.top, c.pixels->layout, c.pixels->width,
                                        c.pixels->height, pixels.stride, options.c_str(), file.data(), file.size(),
                                        &size, &drawn),
            ZORVEK_BITMAP_OK)
      << drawn.problem;
  return file;
}

// The C++ header's picture: the buffer as it lies in memory.
zorvek::bitmap::Picture picture_of(const DrawingCase& c, const PixelBuffer& pixels) {
  zorvek::bitmap::Picture picture;
  picture.buffer = zorvek::bitmap::Bytes(pixels.bytes.data(), pixels.bytes.size());
  picture.layout = static_cast<zorvek::bitmap::Pixels>(c.pixels->layout);
  picture.width = c.pixels->width;
  picture.height = c.pixels->height;
  picture.stride = pixels.stride;
  return picture;
}

TEST(DrawingClients, TheToolTheLibraryAndTheCppHeaderGiveTheSameBytes) {
  zorvek::testing::ScratchDir dir;
  unsigned automatic_packed = 0;
  for (const DrawingCase& c : zorvek::testing::drawing_cases()) {
    SCOPED_TRACE(std::string(c.pixels->name) + " | " + c.options);
    const PixelBuffer pixels = make_pixels(*c.pixels);
    write_png("case.png", *c.pixels, pixels);
    for (const char* form : {"plain", "auto"}) {
      // After a line break: the case's last line may be a comment.
      const std::string options = c.options + "\nform=" + form;
      const Bytes tool = tool_file("case.png", options);
      EXPECT_EQ(library_file(c, pixels, options), tool) << "the C call, form " << form;
      EXPECT_EQ(zorvek::bitmap::encode(picture_of(c, pixels), options, zorvek::testing::case_header()), tool)
          << "the C++ header, form " << form;
      if (std::string(form) == "auto") {
        // The library's default form is the automatic one.
        const std::string without_form = c.options.find("form=") == std::string::npos ? c.options : options;
        EXPECT_EQ(library_file(c, pixels, without_form), tool) << "the library's default form";
        const zorvek::bitmap::Bitmap back = zorvek::bitmap::read(tool);
        automatic_packed += back.form == zorvek::bitmap::Form::packed;
        const zorvek::bitmap::Drawn drawn = zorvek::bitmap::draw(picture_of(c, pixels), c.options);
        EXPECT_EQ(back.image, drawn.image) << "the automatic file does not read back as the image drawn";
      }
    }
  }
  EXPECT_GT(automatic_packed, 0u) << "no case took the packed form";
}

// The C++ header's refusals carry the library's words, and a buffer too
// short for its sizes is refused before the library reads it.
TEST(DrawingClients, TheCppHeaderThrowsTheProblem) {
  const Bytes grey(10 * 10, 128);
  zorvek::bitmap::Picture picture{zorvek::bitmap::Bytes(grey.data(), grey.size()), zorvek::bitmap::Pixels::grey, 10,
                                  10, 10};
  try {
    zorvek::bitmap::draw(picture, "strength=150");
    ADD_FAILURE() << "strength=150 was taken";
  } catch (const zorvek::bitmap::Error& e) {
    EXPECT_EQ(e.code(), ZORVEK_BITMAP_INVALID_ARGUMENT);
    EXPECT_EQ(e.problem(), "strength: 150 is out of range: 0 to 100");
    EXPECT_NE(std::string(e.what()).find(e.problem()), std::string::npos);
  }
  picture.height = 11;
  EXPECT_THROW(zorvek::bitmap::encode(picture), zorvek::bitmap::Error);
  // Strides whose rows would wrap a 64-bit size: refused, never read.
  picture.height = 5;
  for (const std::ptrdiff_t stride : {std::ptrdiff_t{1} << 62, PTRDIFF_MIN, PTRDIFF_MAX}) {
    picture.stride = stride;
    EXPECT_THROW(zorvek::bitmap::draw(picture), zorvek::bitmap::Error) << stride;
  }
  picture.height = 10;
  picture.stride = -10;
  EXPECT_EQ(zorvek::bitmap::draw(picture).image.size(), 13u);
  zorvek::testing::ScratchDir dir;
  EXPECT_EQ(zorvek::bitmap::encode_file("out.zbm", picture, "", "h"), zorvek::bitmap::Form::plain);
  EXPECT_THROW(zorvek::bitmap::encode_file("missing/out.zbm", picture), zorvek::bitmap::Error);
}

}  // namespace
