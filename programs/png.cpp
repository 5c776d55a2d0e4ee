// SPDX-License-Identifier: MIT
// PNG through libpng: any colour type and bit depth in, 1-bit grey out.
// libpng reports errors by longjmp, so every object it may jump over lives
// in a state record made before setjmp, and no destructor is skipped.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "failure.hpp"
#include "pictures.hpp"

namespace zorvek::cli {
namespace {

struct ErrorText {
  char text[256] = "unknown error";
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

// A readable image's warnings (a bad ancillary chunk, say) are not the user's business.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

struct MemoryInput {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

extern "C" void read_from_memory(png_structp png, png_bytep out, std::size_t n) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (in->data.size() - in->pos < n) png_error(png, "the file ends early");
  std::memcpy(out, in->data.data() + in->pos, n);
  in->pos += n;
}

struct ReadState {
  MemoryInput input;
  ErrorText error;
  Ink ink;
  png_uint_32 width = 0, height = 0;
  std::optional<BitImage> image;  // empty when the size is not one a bitmap holds
  std::vector<std::uint8_t> pixels;  // one row, or all rows of an interlaced image
  std::vector<png_bytep> rows;
};

void ink_row(ReadState& state, std::uint32_t y, const std::uint8_t* p, unsigned channels) {
  for (std::uint32_t x = 0; x < state.width; ++x, p += channels) {
    std::uint8_t level = 0;
    switch (channels) {
      case 1: level = p[0]; break;
      case 2: level = over_white(p[0], p[1]); break;
      case 3: level = grey_level(p[0], p[1], p[2]); break;
      default: level = over_white(grey_level(p[0], p[1], p[2]), p[3]); break;
    }
    if (state.ink.black(level)) state.image->set_black(x, y);
  }
}

// Returns false when libpng reported an error (its text is in state.error).
bool decode(png_structp png, png_infop info, ReadState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &state.input, read_from_memory);
  // Our own limit is the one to report, with our message.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &state.width, &state.height, &depth, &colour, nullptr, nullptr, nullptr);
  if (state.width > kMaxDimension || state.height > kMaxDimension) return true;

  // Everything becomes 8-bit grey or RGB, with an alpha channel if it had
  // transparency of any kind; the ink rule does the rest.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const unsigned channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);

  state.image.emplace(static_cast<std::uint16_t>(state.width), static_cast<std::uint16_t>(state.height));
  if (passes == 1) {
    state.pixels.resize(row_bytes);
    for (std::uint32_t y = 0; y < state.height; ++y) {
      png_read_row(png, state.pixels.data(), nullptr);
      ink_row(state, y, state.pixels.data(), channels);
    }
  } else {
    // The passes of an interlaced image each touch every row.
    state.pixels.resize(row_bytes * state.height);
    state.rows.resize(state.height);
    for (std::uint32_t y = 0; y < state.height; ++y) state.rows[y] = state.pixels.data() + y * row_bytes;
    png_read_image(png, state.rows.data());
    for (std::uint32_t y = 0; y < state.height; ++y) ink_row(state, y, state.rows[y], channels);
  }
  png_read_end(png, nullptr);
  return true;
}

struct WriteState {
  ErrorText error;
  std::vector<std::uint8_t> row;
};

bool encode(png_structp png, png_infop info, const BitImage& image, unsigned scale, std::FILE* out,
            WriteState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, image.width() * scale, image.height() * scale, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  state.row.resize(image.scaled_row_size(scale));
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    image.scaled_row(y, scale, state.row.data());
    for (auto& byte : state.row) byte = static_cast<std::uint8_t>(~byte);  // PNG grey: 0 is black
    for (unsigned i = 0; i < scale; ++i) png_write_row(png, state.row.data());
  }
  png_write_end(png, info);
  return true;
}

// Owns libpng's structures, also when an exception (no memory) passes.
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};
struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

}  // namespace

BitImage read_png(std::span<const std::uint8_t> file, const std::string& name, const Ink& ink) {
  ReadState state;
  state.input.data = file;
  state.ink = ink;
  ReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.error, on_png_error, on_png_warning);
  if (structs.png != nullptr) structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) throw std::bad_alloc();
  if (!decode(structs.png, structs.info, state)) throw Failure(name + ": not a valid PNG image: " + state.error.text);
  check_dimensions(state.width, state.height, name);
  return std::move(*state.image);
}

void write_png(const BitImage& image, unsigned scale, std::FILE* out, const std::string& name) {
  WriteState state;
  WriteStructs structs;
  structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.error, on_png_error, on_png_warning);
  if (structs.png != nullptr) structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) throw std::bad_alloc();
  if (!encode(structs.png, structs.info, image, scale, out, state))
    throw Failure(name + ": the PNG encoder failed: " + state.error.text);
}

}  // namespace zorvek::cli
