// SPDX-License-Identifier: MIT
// A bitmap file opened for reading through the core's reader: its header at
// once, then its body in passes (establishing the form, then the image),
// never held whole.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bitmap_reader.hpp"
#include "files.hpp"

namespace zorvek::cli {

class BitmapInput {
 public:
  // Throws Failure when the file cannot be read or its header is wrong.
  explicit BitmapInput(const std::string& path, Progress* progress = nullptr);
  // The bitmap file open at fd (one being written), named so in messages.
  BitmapInput(int fd, const std::string& name);
  ~BitmapInput();

  const std::string& name() const { return name_; }
  int fd() const noexcept { return file_.fd(); }
  const core::BitmapHeader& header() const { return reader_->header(); }
  std::uint64_t body_size() const { return reader_->body_size(); }
  std::uint64_t count() const { return reader_->count(); }
  // Image bytes that hold every pixel: the plain body's share of the body.
  std::uint64_t pixel_bytes() const { return reader_->image_size(); }
  // The header line's first bytes, at most max of them: for showing.
  std::vector<std::uint8_t> header_line(std::size_t max) const;

  // Reads the body once as packed records, comparing them with the plain
  // reading where that fits too; the core's verdict on what it found.
  core::FormReading establish_form();

  // Reads the body in form and hands its image bytes to sink, in order, in
  // cuts: the plain body up to pixel_bytes(), the packed body's count. The
  // packed records must be well formed (else Failure, saying where).
  void read_image(core::BodyForm form, const std::function<void(std::span<const std::uint8_t>)>& sink);

  // Counts the passes towards progress.
  void set_passes(unsigned passes) { file_.set_passes(passes); }

 private:
  // The file as the reader's source: a Failure of the file's is kept and
  // thrown again once the reader has returned.
  class Source final : public core::ByteSource {
   public:
    explicit Source(const RandomAccessInput& file) : file_(file) {}
    std::uint64_t size() const noexcept override { return file_.size(); }
    std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept override;
    void rethrow();

   private:
    const RandomAccessInput& file_;
    std::exception_ptr failure_;
  };

  std::string name_;
  RandomAccessInput file_;
  Source source_;
  std::unique_ptr<core::BitmapReader> reader_;
  unsigned pass_ = 0;
};

// The one-line message for a body whose form could not be established.
std::string form_failure(const std::string& name, const core::FormReading& reading, std::uint64_t body_offset);

}  // namespace zorvek::cli
