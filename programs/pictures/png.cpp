// SPDX-License-Identifier: MIT
// PNG through libpng's row interface: any colour type and bit depth in, 1-bit
// grey out, a row at a time. libpng reports errors by longjmp, so each call
// into it is wrapped in a function of its own that holds nothing with a
// destructor, and everything it may jump over lives in the reader or writer.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

// Most bytes libpng may take for one chunk (the EXIF block): far above any
// camera's, and what a file cannot make it allocate.
constexpr std::uint64_t kMaxChunk = std::uint64_t{8} << 20;
constexpr png_byte kExifName[] = {'e', 'X', 'I', 'f', '\0'};

// Adam7's seven passes: the first column and row of each, and the steps
// between them as shifts.
struct Pass {
  std::uint32_t x, y, x_shift, y_shift;
  std::uint32_t columns(std::uint32_t width) const noexcept {
    return width > x ? (width - x + (1U << x_shift) - 1) >> x_shift : 0;
  }
  std::uint32_t rows(std::uint32_t height) const noexcept {
    return height > y ? (height - y + (1U << y_shift) - 1) >> y_shift : 0;
  }
};
constexpr Pass kPasses[7] = {{0, 0, 3, 3}, {4, 0, 3, 3}, {0, 4, 2, 3}, {2, 0, 2, 2},
                             {0, 2, 1, 2}, {1, 0, 1, 1}, {0, 1, 0, 1}};

struct ErrorText {
  char text[512] = "unknown error";
  std::exception_ptr input_failure;  // the input failed, not the picture: thrown as it was
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

// A readable image's warnings (a bad ancillary chunk, say) are not the user's business.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

struct Input {
  BufferedSource* source;
  ErrorText* error;
};

extern "C" void read_from_source(png_structp png, png_bytep out, std::size_t n) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  std::size_t got = 0;
  bool failed = false;
  try {
    while (got < n) {
      const std::size_t more = in->source->read(out + got, n - got);
      if (more == 0) break;
      got += more;
    }
  } catch (...) {
    // Exceptions cannot pass through libpng's C frames: carried past them.
    in->error->input_failure = std::current_exception();
    failed = true;
  }
  if (failed) png_longjmp(png, 1);
  if (got < n) png_error(png, "the file ends early");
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

class PngReader : public PictureReader {
 public:
  PngReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), name_(name), ground_(ground_level(options.background)), input_{source_.get(), &error_},
        options_(options) {
    structs_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, on_png_error, on_png_warning);
    if (structs_.png != nullptr) structs_.info = png_create_info_struct(structs_.png);
    if (structs_.info == nullptr) throw std::bad_alloc();
    if (!read_header(options)) fail();
    check_readable(width_, height_, name_);
    if (!set_up()) fail();
    if (interlaced_) {
      // The passes of an interlaced image each touch every row: they are
      // held, as grey levels, each allocated as it begins (so that a file
      // that ends early never had the later ones).
      check_held(std::uint64_t{width_} * height_, options_, name_, "the interlaced passes, whole, a byte a pixel");
      row_.resize(row_bytes_);
      if (!read_passes()) fail();
    } else if (channels_ > 1) {
      row_.resize(row_bytes_);
    }
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_;
    if (interlaced_) {
      for (std::size_t p = 0; p < 7; ++p) {
        const Pass& pass = kPasses[p];
        if (passes_[p].empty() || y < pass.y || ((y - pass.y) & ((1U << pass.y_shift) - 1)) != 0) continue;
        const std::uint32_t columns = pass.columns(width_);
        const std::uint8_t* from = passes_[p].data() + std::size_t{(y - pass.y) >> pass.y_shift} * columns;
        for (std::uint32_t k = 0, x = pass.x; k < columns; ++k, x += 1U << pass.x_shift) levels[x] = from[k];
      }
    } else {
      // Grey rows are already levels: decoded where they are wanted.
      std::uint8_t* row = channels_ == 1 ? levels : row_.data();
      if (!read_next(row)) fail();
      to_levels(row, width_, levels);
    }
    if (++y_ == height_ && !read_end()) fail();
  }

 private:
  [[noreturn]] void fail() const {
    if (error_.input_failure) std::rethrow_exception(error_.input_failure);
    throw PictureError(name_ + ": not a valid PNG image: " + error_.text);
  }

  bool read_header(const ReadOptions& options) {
    png_structp png = structs_.png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &input_, read_from_source);
    // Our own limit on the sides is the one to report, with our message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Chunks that do not change the pixels are passed over unread (libpng
    // would hold text chunks of any size a file declares), but for the
    // EXIF block that records the orientation, kept as an unknown chunk:
    // libpng's own eXIf handling allocates whatever length the file
    // declares, its keeping of unknown chunks no more than the chunk limit.
    // Only a few are kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    if (options.orientation) png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kExifName, 1);
    const std::uint64_t chunk_limit = options.max_held_bytes != 0 ? options.max_held_bytes : kMaxChunk;
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(std::min(chunk_limit, kMaxChunk)));
    png_set_chunk_cache_max(png, 64);
#if defined(PNG_IGNORE_ADLER32)
    if (options.counting_only) png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, structs_.info);
    png_unknown_chunkp chunks = nullptr;
    const int count = options.orientation ? png_get_unknown_chunks(png, structs_.info, &chunks) : 0;
    for (int i = 0; i < count; ++i)
      if (std::memcmp(chunks[i].name, kExifName, 4) == 0 && chunks[i].data != nullptr) {
        orientation_ = exif_orientation(chunks[i].data, chunks[i].size);
        break;
      }
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(png, structs_.info, &width, &height, &depth_, &colour_, nullptr, nullptr, nullptr);
    width_ = width;
    height_ = height;
    return true;
  }

  bool set_up() {
    png_structp png = structs_.png;
    if (setjmp(png_jmpbuf(png))) return false;
    // Everything becomes 8-bit grey or RGB, with an alpha channel if it had
    // transparency of any kind; the grey rule does the rest.
    if (colour_ == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_ == PNG_COLOR_TYPE_GRAY && depth_ < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, structs_.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    if (depth_ == 16) png_set_scale_16(png);
    // The passes are read as libpng stores them, each its own small picture.
    interlaced_ = png_get_interlace_type(png, structs_.info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(png, structs_.info);
    channels_ = png_get_channels(png, structs_.info);
    row_bytes_ = png_get_rowbytes(png, structs_.info);
    return true;
  }

  // Grey levels of a row of count pixels as libpng gives them.
  void to_levels(const std::uint8_t* p, std::uint32_t count, std::uint8_t* levels) const {
    switch (channels_) {
      case 1:
        if (p != levels) std::memcpy(levels, p, count);
        break;
      case 2:
        for (std::uint32_t x = 0; x < count; ++x, p += 2) levels[x] = over(p[0], p[1], ground_);
        break;
      case 3:
        for (std::uint32_t x = 0; x < count; ++x, p += 3) levels[x] = grey_level(p[0], p[1], p[2]);
        break;
      default:
        for (std::uint32_t x = 0; x < count; ++x, p += 4) levels[x] = over(grey_level(p[0], p[1], p[2]), p[3], ground_);
        break;
    }
  }

  // libpng hands out the rows of each pass that has pixels, pass by pass.
  bool read_passes() {
    if (setjmp(png_jmpbuf(structs_.png))) return false;
    for (std::size_t p = 0; p < 7; ++p) {
      const std::uint32_t columns = kPasses[p].columns(width_), rows = kPasses[p].rows(height_);
      if (columns == 0 || rows == 0) continue;
      passes_[p].resize(std::size_t{columns} * rows);
      for (std::uint32_t r = 0; r < rows; ++r) {
        png_read_row(structs_.png, row_.data(), nullptr);
        to_levels(row_.data(), columns, passes_[p].data() + std::size_t{r} * columns);
      }
    }
    return true;
  }

  bool read_next(std::uint8_t* row) {
    if (setjmp(png_jmpbuf(structs_.png))) return false;
    png_read_row(structs_.png, row, nullptr);
    return true;
  }

  bool read_end() {
    if (setjmp(png_jmpbuf(structs_.png))) return false;
    png_read_end(structs_.png, nullptr);
    return true;
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  std::uint8_t ground_;
  ErrorText error_;
  Input input_;
  ReadOptions options_;
  ReadStructs structs_;
  int depth_ = 0, colour_ = 0;
  bool interlaced_ = false;
  unsigned channels_ = 1;
  std::size_t row_bytes_ = 0;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> row_;         // one row of colour or alpha as libpng gives it
  std::vector<std::uint8_t> passes_[7];  // an interlaced image's passes, as grey levels
};

class PngWriter : public PictureWriter {
 public:
  PngWriter(std::uint32_t width, std::uint32_t height, std::FILE* out, const std::string& name)
      : name_(name), row_((std::size_t{width} + 7) / 8) {
    structs_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, on_png_error, on_png_warning);
    if (structs_.png != nullptr) structs_.info = png_create_info_struct(structs_.png);
    if (structs_.info == nullptr) throw std::bad_alloc();
    if (!start(width, height, out)) fail();
  }

  void write_row(const std::uint8_t* bits) override {
    for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<std::uint8_t>(~bits[i]);  // PNG grey: 0 is black
    if (!put_row()) fail();
  }

  void finish() override {
    if (!end()) fail();
  }

 private:
  [[noreturn]] void fail() const { throw PictureError(name_ + ": the PNG encoder failed: " + error_.text); }

  bool start(std::uint32_t width, std::uint32_t height, std::FILE* out) {
    png_structp png = structs_.png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, structs_.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, structs_.info);
    return true;
  }

  bool put_row() {
    if (setjmp(png_jmpbuf(structs_.png))) return false;
    png_write_row(structs_.png, row_.data());
    return true;
  }

  bool end() {
    if (setjmp(png_jmpbuf(structs_.png))) return false;
    png_write_end(structs_.png, structs_.info);
    return true;
  }

  std::string name_;
  ErrorText error_;
  WriteStructs structs_;
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<PictureReader> open_png(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options) {
  return std::make_unique<PngReader>(std::move(source), name, options);
}

std::unique_ptr<PictureWriter> open_png_writer(std::uint32_t width, std::uint32_t height, std::FILE* out,
                                               const std::string& name) {
  return std::make_unique<PngWriter>(width, height, out, name);
}

}  // namespace zorvek::pictures
