// SPDX-License-Identifier: MIT
// HEIC and AVIF through libheif: the primary image of the file (the one a
// viewer shows), turned and mirrored as its irot and imir boxes say, as
// libheif applies them (ReadOptions::orientation off: as stored). libheif
// decodes the whole picture at once, so it is held: to grey when it is
// opaque (libheif takes its luma, as libjpeg does for a JPEG), as RGB when
// it is coded as RGB (lossless), as RGBA when it has alpha. A regular file is read in place; standard input is held.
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
      source_->read_rest(held_);
      check_held(held_.size(), options, name_);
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
    channels_ = alpha_ ? 4 : 1;
    heif_error error{};
    if (!alpha_) {
      error = heif_decode_image(handles_.handle, &handles_.image, heif_colorspace_monochrome, heif_chroma_monochrome,
                                handles_.decoding);
      // A picture coded as RGB (lossless) has no luma to take.
      if (error.code == heif_error_Unsupported_feature && error.subcode == heif_suberror_Unsupported_color_conversion)
        channels_ = 3;
    }
    if (channels_ != 1)
      error = heif_decode_image(handles_.handle, &handles_.image, heif_colorspace_RGB,
                                channels_ == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                handles_.decoding);
    check(error);
    const heif_channel channel = channels_ == 1 ? heif_channel_Y : heif_channel_interleaved;
    width_ = static_cast<std::uint32_t>(heif_image_get_width(handles_.image, channel));
    height_ = static_cast<std::uint32_t>(heif_image_get_height(handles_.image, channel));
    plane_ = heif_image_get_plane_readonly(handles_.image, channel, &stride_);
    if (plane_ == nullptr || width_ == 0 || height_ == 0) fail("libheif gave no picture");
    check_readable(width_, height_, name_);
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint8_t* p = plane_ + static_cast<std::size_t>(stride_) * y_++;
    if (channels_ == 1) {
      std::memcpy(levels, p, width_);
      return;
    }
    if (channels_ == 3) {
      for (std::uint32_t x = 0; x < width_; ++x, p += 3) levels[x] = grey_level(p[0], p[1], p[2]);
      return;
    }
    for (std::uint32_t x = 0; x < width_; ++x, p += 4) levels[x] = over(grey_level(p[0], p[1], p[2]), p[3], ground_);
  }

 private:
  void check(const heif_error& error) const {
    if (input_.failure) std::rethrow_exception(input_.failure);
    if (error.code == heif_error_Ok) return;
    if (error.code == heif_error_Memory_allocation_error) throw std::bad_alloc();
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
  bool alpha_ = false;
  unsigned channels_ = 1;  // grey (luma), RGB or RGBA
  const std::uint8_t* plane_ = nullptr;
  int stride_ = 0;
  std::uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> open_heif(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<HeifReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
