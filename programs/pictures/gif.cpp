// SPDX-License-Identifier: MIT
// GIF through giflib: the first frame, on its logical screen, with its
// transparent colour. A frame's rows are read as they are asked for, except
// an interlaced frame's, whose passes each touch the whole frame: that
// frame is held, one byte a pixel. Screen outside the frame is transparent.
#include <gif_lib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "pictures/formats.hpp"

namespace zorvek::pictures {
namespace {

struct Input {
  BufferedSource* source;
  std::exception_ptr input_failure;  // the input failed, not the picture: thrown as it was
};

extern "C" int read_gif(GifFileType* gif, GifByteType* data, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  int got = 0;
  try {
    while (got < n) {
      const std::size_t more = in->source->read(data + got, static_cast<std::size_t>(n - got));
      if (more == 0) break;
      got += static_cast<int>(more);
    }
  } catch (...) {
    // Exceptions cannot pass through giflib's C frames: carried past them.
    if (!in->input_failure) in->input_failure = std::current_exception();
    return 0;
  }
  return got;
}

// Owns giflib's handle, also when a constructor that opened it throws.
struct GifHandle {
  GifFileType* gif = nullptr;
  GifHandle() = default;
  GifHandle(const GifHandle&) = delete;
  GifHandle& operator=(const GifHandle&) = delete;
  ~GifHandle() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

class GifReader : public PictureReader {
 public:
  GifReader(std::unique_ptr<BufferedSource> source, const std::string& name, const ReadOptions& options)
      : source_(std::move(source)), name_(name), ground_(ground_level(options.background)), input_{source_.get(), {}} {
    int error = 0;
    gif_ = DGifOpen(&input_, read_gif, &error);
    if (gif_ == nullptr) fail(error);
    int transparent = -1;
    for (bool found = false; !found;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) fail(gif_->Error);
      switch (type) {
        case EXTENSION_RECORD_TYPE: {
          int code = 0;
          GifByteType* block = nullptr;
          if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) fail(gif_->Error);
          // The graphic control block of the first frame: its transparent colour.
          if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
            transparent = block[4];
          while (block != nullptr)
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) fail(gif_->Error);
          break;
        }
        case IMAGE_DESC_RECORD_TYPE:
          if (DGifGetImageDesc(gif_) == GIF_ERROR) fail(gif_->Error);
          found = true;
          break;
        case TERMINATE_RECORD_TYPE: throw PictureError(name_ + ": not a valid GIF image: it holds no frame");
        default: fail(D_GIF_ERR_WRONG_RECORD);
      }
    }
    const GifImageDesc& frame = gif_->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
    if (colours == nullptr) throw PictureError(name_ + ": not a valid GIF image: it has no colour table");
    width_ = gif_->SWidth > 0 ? static_cast<std::uint32_t>(gif_->SWidth) : static_cast<std::uint32_t>(frame.Width);
    height_ = gif_->SHeight > 0 ? static_cast<std::uint32_t>(gif_->SHeight) : static_cast<std::uint32_t>(frame.Height);
    check_readable(width_, height_, name_);
    if (frame.Width <= 0 || frame.Height <= 0)
      throw PictureError(name_ + ": not a valid GIF image: its first frame has no pixels");
    // Every index a byte could hold has a level: indices past the table are black.
    for (int i = 0; i < colours->ColorCount && i < 256; ++i) {
      const GifColorType& c = colours->Colors[i];
      palette_[i] = grey_level(c.Red, c.Green, c.Blue);
    }
    if (transparent >= 0) palette_[transparent] = ground_;
    frame_width_ = static_cast<std::uint32_t>(frame.Width);
    frame_height_ = static_cast<std::uint32_t>(frame.Height);
    left_ = static_cast<std::uint32_t>(std::max(frame.Left, 0));
    top_ = static_cast<std::uint32_t>(std::max(frame.Top, 0));
    line_.resize(frame_width_);
    if (frame.Interlace) {
      check_held(std::uint64_t{frame_width_} * frame_height_, options, name_,
                 "the interlaced frame, whole, a byte a pixel");
      // Not cleared: only the rows the file holds are ever touched (and a
      // frame that ends early is refused before its rows are used).
      held_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{frame_width_} * frame_height_);
      static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = kStart[pass]; y < frame_height_; y += kStep[pass])
          if (DGifGetLine(gif_, held_.get() + std::size_t{y} * frame_width_, frame.Width) == GIF_ERROR)
            fail(gif_->Error);
    }
  }

  void read_row(std::uint8_t* levels) override {
    const std::uint32_t y = y_++;
    std::fill(levels, levels + width_, ground_);
    if (y < top_ || y - top_ >= frame_height_) return;
    const std::uint8_t* indices = nullptr;
    if (held_ != nullptr) {
      indices = held_.get() + std::size_t{y - top_} * frame_width_;
    } else {
      if (DGifGetLine(gif_, line_.data(), static_cast<int>(frame_width_)) == GIF_ERROR) fail(gif_->Error);
      indices = line_.data();
    }
    const std::uint32_t end = std::min(width_, left_ + frame_width_);
    for (std::uint32_t x = left_; x < end; ++x) levels[x] = palette_[indices[x - left_]];
  }

 private:
  [[noreturn]] void fail(int error) const {
    if (input_.input_failure) std::rethrow_exception(input_.input_failure);
    const char* text = GifErrorString(error);
    throw PictureError(name_ + ": not a valid GIF image: " + (text != nullptr ? text : "it cannot be read"));
  }

  std::unique_ptr<BufferedSource> source_;
  std::string name_;
  std::uint8_t ground_;
  Input input_;
  GifHandle handle_;
  GifFileType*& gif_ = handle_.gif;
  std::uint8_t palette_[256] = {};
  std::uint32_t frame_width_ = 0, frame_height_ = 0, left_ = 0, top_ = 0;
  std::uint32_t y_ = 0;
  std::vector<std::uint8_t> line_;  // one row of the frame's indices
  std::unique_ptr<std::uint8_t[]> held_;  // an interlaced frame, whole
};

}  // namespace

std::unique_ptr<PictureReader> open_gif(std::unique_ptr<BufferedSource> source, const std::string& name,
                                        const ReadOptions& options) {
  return std::make_unique<GifReader>(std::move(source), name, options);
}

}  // namespace zorvek::pictures
