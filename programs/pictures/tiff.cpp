// SPDX-License-Identifier: MIT
// TIFF through libtiff, by strips or by rows of tiles: its RGBA interface
// turns every kind (1-bit either way round, 8- and 16-bit grey, RGB with or
// without alpha, palette) into 8-bit colour with alpha multiplied in, one
// strip or row of tiles at a time; what it refuses of 32-bit, floating-point
// and 16-bit CMYK samples is read by tiff_samples.cpp. Only the first page is read. libtiff
// jumps about the file: a regular file is read in place, anything else
// (standard input) is held in memory first.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "pictures/formats.hpp"
#include "pictures/tiff_samples.hpp"

namespace zorvek::pictures {
namespace {

// The bytes libtiff reads, and the first message it gave.
struct Input {
  BufferedSource* source;
  std::vector<std::uint8_t> held;  // when the source cannot be read at offsets
  bool in_place = false;
  std::uint64_t size = 0;
  std::uint64_t at = 0;
  std::string message;
  std::exception_ptr input_failure;  // the input failed, not the picture: thrown as it was
};

extern "C" tmsize_t read_proc(thandle_t handle, void* data, tmsize_t n) {
  auto* in = static_cast<Input*>(handle);
  if (n <= 0 || in->at >= in->size) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), in->size - in->at));
  std::size_t got = 0;
  if (in->in_place) {
    try {
      got = in->source->read_at(in->at, static_cast<std::uint8_t*>(data), want);
    } catch (...) {
      // Exceptions cannot pass through libtiff's C frames: carried past them.
      if (!in->input_failure) in->input_failure = std::current_exception();
      return -1;
    }
  } else {
    std::memcpy(data, in->held.data() + in->at, want);
    got = want;
  }
  in->at += got;
  return static_cast<tmsize_t>(got);
}

extern "C" tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

extern "C" toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* in = static_cast<Input*>(handle);
  std::uint64_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->size : 0;
  in->at = base + offset;
  return in->at;
}

extern "C" int close_proc(thandle_t) { return 0; }
extern "C" toff_t size_proc(thandle_t handle) { return static_cast<Input*>(handle)->size; }
// Bytes held in memory are handed to libtiff as a mapped file: libtiff
// 4.5.0 refuses an uncompressed tile that it has to read into its own
// buffer (which it rounds up in size), and takes one it finds mapped.
extern "C" int map_proc(thandle_t handle, void** data, toff_t* size) {
  auto* in = static_cast<Input*>(handle);
  if (in->in_place) return 0;
  *data = in->held.data();
  *size = in->held.size();
  return 1;
}
extern "C" void unmap_proc(thandle_t, void*, toff_t) {}

extern "C" int on_tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* in = static_cast<Input*>(user);
  if (in->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    in->message = text;
  }
  return 1;
}

// A readable picture's warnings (an unknown tag, say) are not the user's business.
extern "C" int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns libtiff's handle and its RGBA state, also when a constructor that
// made them throws.
struct TiffHandle {
  TIFF* tiff = nullptr;
  TIFFRGBAImage image{};
  bool begun = false;
  TiffHandle() = default;
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  ~TiffHandle() { close(); }
  void close() {
    if (begun) TIFFRGBAImageEnd(&image);
    if (tiff != nullptr) TIFFClose(tiff);
    begun = false;
    tiff = nullptr;
  }
};

class TiffReader : public PictureReader {
 public:
  TiffReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)),
        name_(name),
        ground_(ground_level(options.background)),
        // What libtiff may take at once: the bound, but never so little that
        // a directory's tags are refused before the strips are checked here.
        max_alloc_(std::clamp<std::uint64_t>(options.max_held_bytes != 0 ? options.max_held_bytes : std::uint64_t{1} << 30,
                                             std::uint64_t{1} << 20, std::uint64_t{1} << 30)) {
    input_.source = source_.get();
    input_.size = source_->random_access_size();
    input_.in_place = input_.size > 0;
    if (!input_.in_place) hold_input(options, "a TIFF read from a stream is held whole");
    open();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    if (input_.in_place && TIFFIsTiled(tiff_) != 0 && compression == COMPRESSION_NONE) {
      handle_.close();
      check_held(input_.size, options, name_, "an uncompressed tiled TIFF, held whole");
      hold_input(options, "an uncompressed tiled TIFF is held whole");
      open();
    }
    char message[1024] = "";
    // Stopping on the first error: a strip or tile that ends early or does
    // not decode is refused, not drawn black. What the RGBA interface
    // refuses (deep and float samples, 16-bit CMYK) is read by samples.
    if (TIFFRGBAImageOK(tiff_, message) != 0 && TIFFRGBAImageBegin(&image_, tiff_, 1, message) != 0) {
      begun_ = true;
    } else if (!TiffSamples::reads(tiff_)) {
      if (input_.message.empty()) input_.message = message;
      fail("");
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
    if (options.orientation && orientation >= 1 && orientation <= 8) orientation_ = orientation;
    // Rows as stored: the turning is done after scaling, for every format alike.
    image_.orientation = ORIENTATION_TOPLEFT;
    image_.req_orientation = ORIENTATION_TOPLEFT;
    std::uint32_t width = image_.width, height = image_.height;
    if (!begun_) {
      TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
    }
    check_readable(width, height, name_);
    width_ = width;
    height_ = height;
    std::uint32_t band = 0;
    if (TIFFIsTiled(tiff_) != 0)
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &band);
    else
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &band);
    band_ = std::clamp<std::uint32_t>(band, 1, height_);
    // A band of the picture as libtiff hands it out (4 bytes a pixel), and
    // the strip or tile it decodes into, for each plane when they are apart.
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t decoded = TIFFIsTiled(tiff_) != 0 ? TIFFTileSize64(tiff_) : TIFFStripSize64(tiff_);
    // Where the coding bounds how far its bytes expand, a first strip or
    // tile too short for what it declares is refused before its buffers
    // are allocated.
    const std::uint64_t expansion = compression == COMPRESSION_NONE       ? 1
                                    : compression == COMPRESSION_PACKBITS ? 64
                                    : compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE
                                        ? 1032
                                    : compression == COMPRESSION_LZW ? 4096
                                                                     : 0;
    const std::uint64_t stored = TIFFGetStrileByteCount(tiff_, 0);
    if (expansion != 0 && decoded / expansion > stored + 64)
      fail("its first " + std::string(TIFFIsTiled(tiff_) != 0 ? "tile" : "strip") + " declares " +
           std::to_string(decoded) + " bytes and holds " + std::to_string(stored) + ", too few for them");
    if (begun_)
      check_held(std::uint64_t{band_} * width_ * 4 + decoded * (planar == PLANARCONFIG_SEPARATE ? samples : 1U),
                 options, name_, TIFFIsTiled(tiff_) != 0 ? "a row of tiles" : "a strip");
    else
      samples_.emplace(tiff_, width_, height_, ground_, options, name_, [this](const std::string& what) { fail(what); });
  }


  void read_row(std::uint8_t* levels) override {
    if (samples_) return samples_->read_row(levels);
    if (row_ == rows_) {
      const std::uint32_t rows = std::min(band_, height_ - y_);
      raster_.resize(std::size_t{width_} * band_);
      image_.row_offset = static_cast<int>(y_);
      image_.col_offset = 0;
      if (TIFFRGBAImageGet(&image_, raster_.data(), width_, rows) == 0) fail("");
      rows_ = rows;
      row_ = 0;
    }
    const std::uint32_t* p = raster_.data() + std::size_t{row_} * width_;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint32_t abgr = p[x];
      const std::uint8_t level = grey_level(static_cast<std::uint8_t>(TIFFGetR(abgr)),
                                            static_cast<std::uint8_t>(TIFFGetG(abgr)),
                                            static_cast<std::uint8_t>(TIFFGetB(abgr)));
      levels[x] = premultiplied_over(level, static_cast<std::uint8_t>(TIFFGetA(abgr)), ground_);
    }
    ++row_;
    ++y_;
  }

 private:
  void hold_input(const ReadOptions& options, const char* why) {
    input_.in_place = false;
    input_.at = 0;
    input_.held.clear();
    const std::uint64_t most = options.max_held_bytes != 0 ? options.max_held_bytes : UINT64_MAX;
    if (!source_->read_rest(input_.held, most))
      throw PictureError(name_ + ": reading it would hold more than --max-memory allows (" + size_text(most) + "): " +
                         why);
    input_.size = input_.held.size();
  }

  void open() {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, on_tiff_error, &input_);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, on_tiff_warning, &input_);
    // What one strip or tile may take; a damaged size field must not ask for more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(max_alloc_));
    tiff_ = TIFFClientOpenExt(name_.c_str(), "r", &input_, read_proc, write_proc, seek_proc, close_proc, size_proc,
                              map_proc, unmap_proc, opts);
    TIFFOpenOptionsFree(opts);
    if (tiff_ == nullptr) fail("cannot open it");
  }

  [[noreturn]] void fail(const std::string& what) const {
    if (input_.input_failure) std::rethrow_exception(input_.input_failure);
    std::string message = input_.message.empty() ? what : input_.message;
    if (message.rfind(name_ + ": ", 0) == 0) message.erase(0, name_.size() + 2);  // libtiff names the file too
    if (message.empty()) message = "it cannot be read";
    if (message.find("limit defined in open options") != std::string::npos)
      message += " (a larger --max-memory admits more)";
    throw PictureError(name_ + ": not a valid TIFF image: " + message);
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  std::uint8_t ground_;
  std::uint64_t max_alloc_;
  Input input_;
  TiffHandle handle_;  // before the references into it
  TIFF*& tiff_ = handle_.tiff;
  TIFFRGBAImage& image_ = handle_.image;
  bool& begun_ = handle_.begun;
  std::uint32_t band_ = 1;               // rows in a strip or a row of tiles
  std::vector<std::uint32_t> raster_;    // one band, as libtiff packs it
  std::uint32_t rows_ = 0, row_ = 0;     // rows in the band, the next one
  std::uint32_t y_ = 0;
  std::optional<TiffSamples> samples_;  // what the RGBA interface refuses
};

}  // namespace

std::unique_ptr<PictureReader> open_tiff(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<TiffReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
