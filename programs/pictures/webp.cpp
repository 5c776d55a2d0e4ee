// SPDX-License-Identifier: MIT
// WebP through libwebp. Its decoder writes into a buffer of the whole
// picture (WebP is at most 16383 x 16383), so a WebP is held whole, as RGB
// or, when it has alpha, RGBA; rows are turned into grey as they are asked
// for. The file is read as far as its RIFF header says it goes, and held
// too. An animation gives its first frame, composed on its canvas by
// libwebp's animation decoder; the orientation comes from the EXIF chunk,
// found by libwebp's demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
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
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature not read here";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends early";
    default: return "it cannot be decoded";
  }
}

// What libwebp holds besides the file, by the features its header gives:
// the picture it hands out, and a lossless picture's own pixels (4 bytes
// each) or a lossy one's alpha plane; for an animation, the canvas and the
// one before it (4 bytes a pixel each) and its first frame's pixels.
std::uint64_t decoder_bytes(const WebPBitstreamFeatures& features) {
  const std::uint64_t pixels = std::uint64_t(features.width) * std::uint64_t(features.height);
  if (features.has_animation != 0) return pixels * 12;
  const std::uint64_t out = pixels * (features.has_alpha != 0 ? 4 : 3);
  if (features.format == 2) return out + pixels * 4;
  return out + (features.has_alpha != 0 ? pixels * 2 : 0);
}

// Owns libwebp's animation decoder.
struct AnimationHandle {
  WebPAnimDecoder* decoder = nullptr;
  AnimationHandle() = default;
  AnimationHandle(const AnimationHandle&) = delete;
  AnimationHandle& operator=(const AnimationHandle&) = delete;
  ~AnimationHandle() { WebPAnimDecoderDelete(decoder); }
};

class WebpReader : public PictureReader {
 public:
  WebpReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : name_(name), ground_(ground_level(options.background)) {
    const auto riff = source->peek(12);
    if (riff.size() < 12) fail(VP8_STATUS_NOT_ENOUGH_DATA);
    // The RIFF size counts what follows its 8 bytes; what lies past it is
    // not the picture's, and is never read.
    const std::uint64_t riff_size = 8 + (std::uint64_t{riff[4]} | std::uint64_t{riff[5]} << 8 |
                                         std::uint64_t{riff[6]} << 16 | std::uint64_t{riff[7]} << 24);
    // Usually the header's features come in the first bytes: then what
    // decoding holds is refused before the file is read.
    WebPBitstreamFeatures features;
    const auto front = source->peek(std::size_t{1} << 16);
    VP8StatusCode status = WebPGetFeatures(front.data(), front.size(), &features);
    const bool known = status == VP8_STATUS_OK;
    if (!known && status != VP8_STATUS_NOT_ENOUGH_DATA) fail(status);
    if (known) check_features(features, riff_size, options);
    check_held(riff_size, options, name_, "the file, whole");
    source->read_rest(file_, riff_size);
    if (!known) {
      status = WebPGetFeatures(file_.data(), file_.size(), &features);
      if (status != VP8_STATUS_OK) fail(status);
      check_features(features, file_.size(), options);
    }
    width_ = static_cast<std::uint32_t>(features.width);
    height_ = static_cast<std::uint32_t>(features.height);
    if (options.orientation) read_orientation();
    if (features.has_animation != 0)
      decode_first_frame();
    else
      decode_still(features);
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint8_t* p = pixels() + std::size_t{y_++} * width_ * channels_;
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

  void check_features(const WebPBitstreamFeatures& features, std::uint64_t file_bytes, const ReadOptions& options) {
    check_readable(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), name_);
    check_held(file_bytes + decoder_bytes(features), options, name_,
               features.has_animation != 0 ? "the file and its canvas, whole" : "the file and the picture, whole");
  }

  const std::uint8_t* pixels() const { return canvas_ != nullptr ? canvas_ : pixels_.get(); }

  void read_orientation() {
    const WebPData data{file_.data(), file_.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (demuxer == nullptr) return;  // the decoder will say what is wrong
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer, "EXIF", 1, &chunk) != 0) {
      orientation_ = exif_orientation(chunk.chunk.bytes, chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
  }

  void decode_still(const WebPBitstreamFeatures& features) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) throw PictureError(name_ + ": libwebp is not the version built against");
    config.input = features;
    channels_ = features.has_alpha != 0 ? 4 : 3;
    const std::size_t size = std::size_t{width_} * height_ * channels_;
    // Not cleared: the decoder touches what the file holds, and a picture it
    // cannot finish is refused.
    pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    config.output.colorspace = channels_ == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels_.get();
    config.output.u.RGBA.stride = static_cast<int>(width_ * channels_);
    config.output.u.RGBA.size = size;
    const VP8StatusCode status = WebPDecode(file_.data(), file_.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) fail(status);
    // The pixels are all that is needed now.
    file_ = {};
  }

  void decode_first_frame() {
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0)
      throw PictureError(name_ + ": libwebp is not the version built against");
    // Straight alpha, as for a still picture; the canvas starts transparent.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file_.data(), file_.size()};
    animation_.decoder = WebPAnimDecoderNew(&data, &options);
    if (animation_.decoder == nullptr) throw PictureError(name_ + ": not a valid WebP image: its animation is damaged");
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(animation_.decoder, &info) == 0 || info.canvas_width != width_ ||
        info.canvas_height != height_ || info.frame_count == 0)
      throw PictureError(name_ + ": not a valid WebP image: its animation is damaged");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(animation_.decoder, &canvas, &timestamp) == 0 || canvas == nullptr)
      throw PictureError(name_ + ": not a valid WebP image: its first frame cannot be decoded");
    canvas_ = canvas;
    channels_ = 4;
  }

  std::string name_;
  std::uint8_t ground_;
  unsigned channels_ = 3;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> file_;    // up to the RIFF size; an animation's decoder reads it to the end
  std::unique_ptr<std::uint8_t[]> pixels_;  // a still picture
  AnimationHandle animation_;         // after file_, which it reads
  const std::uint8_t* canvas_ = nullptr;  // the animation's first frame, in its decoder
};

}  // namespace

std::unique_ptr<PictureReader> open_webp(std::unique_ptr<BufferedSource> source, const std::string& name,
                                         const ReadOptions& options) {
  return std::make_unique<WebpReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
