// SPDX-License-Identifier: MIT
// HEIC and AVIF through libheif: the primary image of the file (the one a
// viewer shows), turned and mirrored as its irot and imir boxes say, as
// libheif applies them (ReadOptions::orientation off: as stored). libheif
// decodes the whole picture at once, so it is held, as coded: an opaque
// picture's luma plane is its grey (as libjpeg gives a JPEG's; video range
// widened, deeper samples rounded to 8 bits), a picture coded as RGB
// (lossless) is turned into grey by the rule of every picture, and one with
// alpha is turned into RGBA by libheif first. A regular file is read in place; standard input is held.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

// The file as libheif reads it: the source at offsets, or bytes held.
struct Input {
  BufferedSource* source = nullptr;
  std::uint64_t size = 0;
  std::int64_t at = 0;
  std::exception_ptr failure;  // the input failed, not the picture: thrown as it was
};

extern "C" std::int64_t get_position(void* user) { return static_cast<Input*>(user)->at; }

extern "C" int read_bytes(void* data, std::size_t size, void* user) {
  auto* in = static_cast<Input*>(user);
  try {
    std::size_t got = 0;
    while (got < size) {
      const std::size_t more = in->source->read_at(static_cast<std::uint64_t>(in->at) + got,
                                                   static_cast<std::uint8_t*>(data) + got, size - got);
      if (more == 0) return 1;
      got += more;
    }
  } catch (...) {
    // Exceptions cannot pass through libheif's frames: carried past them.
    if (!in->failure) in->failure = std::current_exception();
    return 1;
  }
  in->at += static_cast<std::int64_t>(size);
  return 0;
}

extern "C" int seek_to(std::int64_t position, void* user) {
  auto* in = static_cast<Input*>(user);
  if (position < 0 || static_cast<std::uint64_t>(position) > in->size) return 1;
  in->at = position;
  return 0;
}

extern "C" heif_reader_grow_status wait_for_size(std::int64_t target, void* user) {
  return target >= 0 && static_cast<std::uint64_t>(target) <= static_cast<Input*>(user)->size
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader{1, get_position, read_bytes, seek_to, wait_for_size};

// libheif's objects, released also when a constructor that made them throws.
struct Handles {
  heif_context* context = nullptr;
  heif_image_handle* handle = nullptr;
  heif_decoding_options* decoding = nullptr;
  heif_image* image = nullptr;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (image != nullptr) heif_image_release(image);
    if (decoding != nullptr) heif_decoding_options_free(decoding);
    if (handle != nullptr) heif_image_handle_release(handle);
    if (context != nullptr) heif_context_free(context);
  }
};

class HeifReader : public PictureReader {
 public:
  HeifReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), name_(name), ground_(ground_level(options.background)) {
    const auto front = source_->peek(64);
    const std::string brands(reinterpret_cast<const char*>(front.data()), front.size());
    format_ = brands.find("avi") != std::string::npos ? "AVIF" : "HEIC";
    handles_.context = heif_context_alloc();
    if (handles_.context == nullptr) throw std::bad_alloc();
    input_.source = source_.get();
    input_.size = source_->random_access_size();
    if (input_.size > 0) {
      check(heif_context_read_from_reader(handles_.context, &kReader, &input_, nullptr));
    } else {
      // From a stream the file is held: read no further than the bound allows.
      const std::uint64_t most = options.max_held_bytes != 0 ? options.max_held_bytes : UINT64_MAX;
      if (!source_->read_rest(held_, most))
        check_held(most + 1, options, name_, "a HEIC or AVIF read from a stream, held whole");
      check(heif_context_read_from_memory_without_copy(handles_.context, held_.data(), held_.size(), nullptr));
    }
    check(heif_context_get_primary_image_handle(handles_.context, &handles_.handle));
    const bool turned = options.orientation;
    const auto w = turned ? heif_image_handle_get_width(handles_.handle) : heif_image_handle_get_ispe_width(handles_.handle);
    const auto h = turned ? heif_image_handle_get_height(handles_.handle) : heif_image_handle_get_ispe_height(handles_.handle);
    check_readable(static_cast<std::uint64_t>(std::max(w, 0)), static_cast<std::uint64_t>(std::max(h, 0)), name_);
    alpha_ = heif_image_handle_has_alpha_channel(handles_.handle) != 0;
    // The decoded picture, and the planes the decoder fills on the way
    // (4:4:4 and alpha at most).
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    check_held(pixels * (alpha_ ? 8 : 4), options, name_);
    handles_.decoding = heif_decoding_options_alloc();
    if (handles_.decoding == nullptr) throw std::bad_alloc();
    handles_.decoding->ignore_transformations = turned ? 0 : 1;
    if (alpha_) {
      // Alpha needs the colours: libheif turns them into RGBA.
      check(heif_decode_image(handles_.handle, &handles_.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              handles_.decoding));
      kind_ = Kind::rgba;
      plane(heif_channel_interleaved, 0);
    } else {
      // As coded, with no conversion: the luma plane of YCbCr or grey,
      // or the three planes of a picture coded as RGB (lossless).
      check(heif_decode_image(handles_.handle, &handles_.image, heif_colorspace_undefined, heif_chroma_undefined,
                              handles_.decoding));
      const heif_colorspace space = heif_image_get_colorspace(handles_.image);
      if (space == heif_colorspace_RGB && heif_image_get_chroma_format(handles_.image) == heif_chroma_444) {
        kind_ = Kind::rgb;
        for (unsigned c = 0; c < 3; ++c) plane(c == 0 ? heif_channel_R : c == 1 ? heif_channel_G : heif_channel_B, c);
      } else if (space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome) {
        kind_ = Kind::luma;
        plane(heif_channel_Y, 0);
        // libheif may fill the profile and still report an error (a value
        // it does not know): freed either way.
        heif_color_profile_nclx* nclx = nullptr;
        const bool known = heif_image_get_nclx_color_profile(handles_.image, &nclx).code == heif_error_Ok;
        if (nclx != nullptr) {
          limited_ = known && nclx->full_range_flag == 0;
          heif_nclx_color_profile_free(nclx);
        }
      } else {
        fail("its colours are coded in a way not read here");
      }
    }
    check_readable(width_, height_, name_);
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_++;
    if (kind_ == Kind::rgba) {
      const std::uint8_t* p = planes_[0] + static_cast<std::size_t>(strides_[0]) * y;
      for (std::uint32_t x = 0; x < width_; ++x, p += 4) levels[x] = over(grey_level(p[0], p[1], p[2]), p[3], ground_);
      return;
    }
    if (kind_ == Kind::rgb) {
      const std::uint8_t* r = row(0, y);
      const std::uint8_t* g = row(1, y);
      const std::uint8_t* b = row(2, y);
      for (std::uint32_t x = 0; x < width_; ++x) levels[x] = grey_level(sample(r, x, 0), sample(g, x, 1), sample(b, x, 2));
      return;
    }
    const std::uint8_t* p = row(0, y);
    if (depth_[0] == 8 && !limited_) {
      std::memcpy(levels, p, width_);
      return;
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
      const unsigned v = sample(p, x, 0);
      // Video range: black at 16, white at 235.
      levels[x] = !limited_ ? static_cast<std::uint8_t>(v)
                            : static_cast<std::uint8_t>(std::clamp((static_cast<int>(v) - 16) * 255 + 109, 0, 219 * 255) / 219);
    }
  }

 private:
  void check(const heif_error& error) const {
    if (input_.failure) std::rethrow_exception(input_.failure);
    if (error.code == heif_error_Ok) return;
    // libheif's memory errors include its own limits, which a hostile file's
    // sizes pass: refused like any damage, in its words.
    // libheif's message may end in a line break, and one line is what the tool prints.
    std::string message = error.message != nullptr ? error.message : "";
    for (char& c : message)
      if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    fail(message.empty() ? "it cannot be decoded" : message);
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw PictureError(name_ + ": not a valid " + format_ + " image: " + what);
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  std::string format_;
  std::uint8_t ground_;
  Input input_;
  std::vector<std::uint8_t> held_;  // before the handles, which read it
  Handles handles_;
  // One of a plane's rows, and one of its samples as 8 bits, rounded.
  const std::uint8_t* row(unsigned c, std::uint32_t y) const noexcept {
    return planes_[c] + static_cast<std::size_t>(strides_[c]) * y;
  }
  std::uint8_t sample(const std::uint8_t* row, std::uint32_t x, unsigned c) const noexcept {
    if (depth_[c] <= 8) return row[x];
    std::uint16_t v;
    std::memcpy(&v, row + 2 * std::size_t{x}, 2);
    const unsigned max = (1U << depth_[c]) - 1;
    return static_cast<std::uint8_t>((std::min<unsigned>(v, max) * 255U + max / 2) / max);
  }
  // The decoded picture's plane c, and its size from the first.
  void plane(heif_channel channel, unsigned c) {
    planes_[c] = heif_image_get_plane_readonly(handles_.image, channel, &strides_[c]);
    const int depth = heif_image_get_bits_per_pixel_range(handles_.image, channel);
    if (planes_[c] == nullptr || depth < 1 || depth > 16) fail("libheif gave no picture");
    depth_[c] = static_cast<unsigned>(depth);
    const int w = heif_image_get_width(handles_.image, channel), h = heif_image_get_height(handles_.image, channel);
    if (c == 0) {
      width_ = static_cast<std::uint32_t>(std::max(w, 0));
      height_ = static_cast<std::uint32_t>(std::max(h, 0));
    } else if (static_cast<std::uint32_t>(w) != width_ || static_cast<std::uint32_t>(h) != height_) {
      fail("its colour planes differ in size");
    }
  }

  enum class Kind { luma, rgb, rgba };
  bool alpha_ = false;
  Kind kind_ = Kind::luma;
  bool limited_ = false;  // luma in video range
  const std::uint8_t* planes_[3] = {};
  int strides_[3] = {};
  unsigned depth_[3] = {8, 8, 8};
  std::uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> open_heif(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<HeifReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
