// SPDX-License-Identifier: MIT
// A bitmap file opened for reading: its header at once, then its body in
// passes (establishing the form, then the image), never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/bitmap_format.hpp"
#include "files.hpp"

namespace zorvek::cli {

class BitmapInput {
 public:
  // Throws Failure when the file cannot be read or its header is wrong.
  explicit BitmapInput(const std::string& path, Progress* progress = nullptr);

  const std::string& name() const { return name_; }
  const core::BitmapHeader& header() const { return header_; }
  std::uint64_t body_size() const { return file_.size() - header_.body_offset; }
  std::uint64_t count() const { return core::packed_byte_count(header_.first_size, header_.second_size); }
  // Image bytes that hold every pixel: the plain body's share of the body.
  std::uint64_t pixel_bytes() const { return (std::uint64_t{header_.first_size} * header_.second_size + 7) / 8; }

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
  [[noreturn]] void packed_failure(const core::PackedReader& reader, core::ReadError error) const;

  std::string name_;
  RandomAccessInput file_;
  std::vector<std::uint8_t> front_;  // the start of the file, which holds the header line
  core::BitmapHeader header_;
  unsigned pass_ = 0;
};

// The one-line message for a body whose form could not be established.
std::string form_failure(const std::string& name, const core::FormReading& reading, std::size_t body_offset);

}  // namespace zorvek::cli
