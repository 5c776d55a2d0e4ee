// SPDX-License-Identifier: MIT
// Bitmap files read through the core's reader, which pulls blocks from any
// offset of the file.
#include "bitmap_input.hpp"

#include <algorithm>

#include "failure.hpp"

namespace zorvek::cli {

// Joins the core's reader to a file on disk and turns the reader's error codes into Failure
// messages. The reader pulls blocks through a noexcept callback, so an exception from the file is
// stored there and shown to the reader as zero bytes, as is each later read. Calls that read
// through the reader are therefore followed by source_.rethrow() before their own result is used,
// so that the file's message wins over the reader's view of a short file. Each body pass takes the
// next number from pass_.
std::size_t BitmapInput::Source::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept {
  if (failure_) return 0;
  try {
    return file_.read_at(offset, out, n);
  } catch (...) {
    failure_ = std::current_exception();
    return 0;
  }
}

void BitmapInput::Source::rethrow() {
  if (failure_) std::rethrow_exception(failure_);
}

BitmapInput::BitmapInput(const std::string& path, Progress* progress)
    : name_(input_name(path)), file_(path, progress), source_(file_), reader_(std::make_unique<core::BitmapReader>(source_)) {
  const core::ReadError error = reader_->read_header();
  source_.rethrow();
  if (error != core::ReadError::none) throw Failure(name_ + ": " + core::describe(error));
}

BitmapInput::BitmapInput(int fd, const std::string& name)
    : name_(name), file_(fd, name), source_(file_), reader_(std::make_unique<core::BitmapReader>(source_)) {
  const core::ReadError error = reader_->read_header();
  source_.rethrow();
  if (error != core::ReadError::none) throw Failure(name_ + ": " + core::describe(error));
}

BitmapInput::~BitmapInput() = default;

std::vector<std::uint8_t> BitmapInput::header_line(std::size_t max) const {
  // Sized to the header or max, whichever is smaller, then shrunk to what the file gave. This read
  // goes to file_ and not through source_, so an exception from it reaches the caller directly.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(std::min<std::uint64_t>(header().header_size, max)));
  line.resize(file_.read_at(0, line.data(), line.size()));
  return line;
}

core::FormReading BitmapInput::establish_form() {
  file_.start_pass(pass_++);
  const core::FormReading reading = reader_->establish_form();
  source_.rethrow();
  return reading;
}

void BitmapInput::read_image(core::BodyForm form, const std::function<void(std::span<const std::uint8_t>)>& sink) {
  struct Sink final : core::ImageSink {
    explicit Sink(const std::function<void(std::span<const std::uint8_t>)>& f) : forward(f) {}
    void take(std::span<const std::uint8_t> bytes) override { forward(bytes); }
    // Held by reference: the adapter lives on this frame, and the caller's function outlives the
    // call.
    const std::function<void(std::span<const std::uint8_t>)>& forward;
  } adapter(sink);
  file_.start_pass(pass_++);
  const core::ReadError error = reader_->read_image(form, adapter);
  source_.rethrow();
  // packed_error_at() counts from the start of the body, so body_offset is added: record byte 10
  // of a body that starts at 20 is reported as byte 30.
  if (error != core::ReadError::none)
    throw Failure(name_ + ": " + core::describe(error) + " (at byte " +
                  std::to_string(header().body_offset + reader_->packed_error_at()) + " of the file)");
}

std::string form_failure(const std::string& name, const core::FormReading& r, std::uint64_t body_offset) {
  if (r.verdict == core::FormVerdict::ambiguous)
    return name + ": the body reads both as plain and as packed, and the two images differ from image byte " +
           std::to_string(r.first_difference) +
           " (a packed body that saves nothing is as long as a plain one, and the file does not record its form);"
           " say which with --form plain or --form packed: encode --packed made it packed";
  return name + ": the body is neither plain nor packed: plain needs " + std::to_string(r.count) +
         " bytes and the body holds " + std::to_string(r.body_size) + "; packed: " + core::describe(r.packed_error) +
         " (at byte " + std::to_string(body_offset + r.packed_error_at) + " of the file)";
}

}  // namespace zorvek::cli
