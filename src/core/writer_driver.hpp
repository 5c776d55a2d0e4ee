// SPDX-License-Identifier: MIT
// The one loop that drives the bitmap writer: input in, each step's output
// handed to a sink. The file and buffer layers differ only in their sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bitmap_writer.hpp"

namespace zorvek::core {

// A sink gives the writer room and takes what it wrote there:
//   std::uint8_t* room();  // where the next step may write kMaxWriteOutput bytes
//   bool commit(std::size_t n);  // takes the n bytes written at room(); false stops
//                                // the driving (a write that failed)

// Feeds input to writer while it wants some. Returns false when the sink
// refused a step.
template <class Sink>
bool feed_writer(BitmapWriter& writer, std::span<const std::uint8_t> input, Sink& sink) {
  while (!input.empty() && writer.wants_input()) {
    const auto step = writer.write(input, sink.room());
    input = input.subspan(step.consumed);
    if (!sink.commit(step.produced)) return false;
  }
  return true;
}

// Ends the input: what the writer still owes goes to the sink, once.
template <class Sink>
bool finish_writer(BitmapWriter& writer, Sink& sink) {
  return sink.commit(writer.finish(sink.room()));
}

// Whether bytes may stand as a header line given apart from its image: an LF
// ends a header line, so it may come only last (or be left to the writer).
inline bool is_header_line(std::span<const std::uint8_t> line) noexcept {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (line[i] == '\n') return false;
  return true;
}

// The whole bitmap of image bytes through a writer made with
// BodyInput::image_bytes: the header line, the LF it lacks, the image.
template <class Sink>
bool write_image(BitmapWriter& writer, std::span<const std::uint8_t> header_line, std::span<const std::uint8_t> image,
                 Sink& sink) {
  static constexpr std::uint8_t kLf[] = {'\n'};
  const bool has_lf = !header_line.empty() && header_line.back() == '\n';
  return feed_writer(writer, header_line, sink) &&
         feed_writer(writer, has_lf ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(kLf), sink) &&
         feed_writer(writer, image, sink) && finish_writer(writer, sink);
}

}  // namespace zorvek::core
