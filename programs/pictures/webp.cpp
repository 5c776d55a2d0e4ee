// SPDX-License-Identifier: MIT
// WebP through libwebp. Its decoder writes into a buffer of the whole
// picture (WebP is at most 16383 x 16383), so a WebP is held whole, as RGB
// or, when it has alpha, RGBA; rows are turned into grey as they are asked
// for.
#include <webp/decode.h>

#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "the data is corrupt";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature not read here (an animation?)";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends early";
    default: return "it cannot be decoded";
  }
}

class WebpReader : public PictureReader {
 public:
  WebpReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : name_(name), ground_(ground_level(options.background)) {
    std::vector<std::uint8_t> file;
    source->read_rest(file);
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) throw PictureError(name_ + ": libwebp is not the version built against");
    VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &config.input);
    if (status != VP8_STATUS_OK) fail(status);
    if (config.input.has_animation != 0) fail(VP8_STATUS_UNSUPPORTED_FEATURE);
    check_readable(static_cast<std::uint32_t>(config.input.width), static_cast<std::uint32_t>(config.input.height),
                   name_);
    width_ = static_cast<std::uint32_t>(config.input.width);
    height_ = static_cast<std::uint32_t>(config.input.height);
    channels_ = config.input.has_alpha != 0 ? 4 : 3;
    check_held(std::uint64_t{width_} * height_ * channels_, options, name_);
    pixels_.resize(std::size_t{width_} * height_ * channels_);
    config.output.colorspace = channels_ == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels_.data();
    config.output.u.RGBA.stride = static_cast<int>(width_ * channels_);
    config.output.u.RGBA.size = pixels_.size();
    status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) fail(status);
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint8_t* p = pixels_.data() + std::size_t{y_++} * width_ * channels_;
    if (channels_ == 3) {
      for (std::uint32_t x = 0; x < width_; ++x, p += 3) levels[x] = grey_level(p[0], p[1], p[2]);
    } else {
      for (std::uint32_t x = 0; x < width_; ++x, p += 4) levels[x] = over(grey_level(p[0], p[1], p[2]), p[3], ground_);
    }
  }

 private:
  [[noreturn]] void fail(VP8StatusCode status) const {
    throw PictureError(name_ + ": not a valid WebP image: " + status_text(status));
  }

  std::string name_;
  std::uint8_t ground_;
  unsigned channels_ = 3;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace

std::unique_ptr<PictureReader> open_webp(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<WebpReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
