// SPDX-License-Identifier: MIT
// The drawing, whole: a source's rows scaled and turned to the bitmap's
// size, toned, thresholded or dithered, and packed into image bytes. The
// one pipeline of every client: the tool hands it a picture's rows, the
// library a host's pixels, so that the same rows and options give the same
// bytes everywhere. It holds a few rows of the output's width, beside what
// a turn, a local threshold's window and the two passes of normalize and
// threshold=auto need, all within max_memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "drawing/options.hpp"
#include "drawing/rows.hpp"
#include "drawing/shape.hpp"

namespace zorvek::drawing {

// Opens the source from its start. normalize and threshold=auto read it
// twice, first only to count its levels (counting_only: a source may leave
// out a check that the second reading makes anyway, never one that keeps
// memory or the reading safe).
using OpenSource = std::function<std::unique_ptr<RowSource>(bool counting_only)>;
// Takes the next image bytes.
using ImageSink = std::function<void(std::span<const std::uint8_t>)>;

class Pipeline {
 public:
  // When the first pass of normalize and threshold=auto runs: before the
  // plan, so that a source read from a stream is read in order (the tool's
  // picture, through a copy on disk), or when run() starts, so that asking
  // for the size reads nothing (a host's pixels in memory).
  enum class Counting { first, when_run };

  // Plans the drawing. Throws DrawingError for a size a bitmap cannot hold
  // or for what the drawing would hold past max_memory (the turned picture
  // and the local threshold's window, together); what the source throws
  // passes through.
  Pipeline(const DrawingOptions& options, OpenSource open, Counting counting = Counting::first);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::uint32_t width() const noexcept { return plan_.width; }
  std::uint32_t height() const noexcept { return plan_.height; }
  // (width * height + 7) / 8: every pixel, rows unpadded.
  std::uint64_t image_size() const noexcept { return (std::uint64_t{plan_.width} * plan_.height + 7) / 8; }
  // What the drawing holds beside a few rows of the output: a client that
  // holds more (the image, whole) counts it in with this against max_memory.
  std::uint64_t held_bytes() const noexcept { return held_; }

  // Draws every row: the image bytes to sink in order, the last partial
  // byte (its unused bits 0) last. Once.
  void run(const ImageSink& sink);
  // After run: black pixels in the last partial byte, which a packed body
  // does not store; 0 when the pixel count is a multiple of 8.
  unsigned partial_black() const noexcept { return partial_black_; }

 private:
  // The first pass: the histogram after the scaling, when the tone or the
  // threshold needs it; once.
  void count();

  DrawingOptions options_;
  OpenSource open_;
  std::unique_ptr<RowSource> stored_;
  Plan plan_;
  Histogram histogram_{};
  bool counted_ = false;
  unsigned window_ = 0;  // the local threshold's
  std::uint64_t held_ = 0;
  unsigned partial_black_ = 0;
};

}  // namespace zorvek::drawing
