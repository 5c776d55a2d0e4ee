// SPDX-License-Identifier: MIT
// Bitmap files read through the core's reader, in blocks from any offset.
#include "bitmap_input.hpp"

#include <algorithm>

#include "failure.hpp"

namespace zorvek::cli {

namespace {
constexpr std::size_t kBlock = std::size_t{1} << 18;
// Header lines longer than this are read with the whole file, which only a
// work file without a line feed makes (it is copied whole as the line).
constexpr std::size_t kFront = std::size_t{1} << 20;

// Feeds the packed body, which starts at offset body of file, to reader a
// block at a time until the records end, go wrong or the file does. out
// receives the image bytes, and on_image(bytes, offset in the image) sees
// each step's; an empty out only counts them.
template <class OnImage>
void read_records(const RandomAccessInput& file, std::uint64_t body, core::PackedReader& reader,
                  std::span<std::uint8_t> out, OnImage&& on_image) {
  std::vector<std::uint8_t> block(kBlock);
  for (std::uint64_t at = 0; reader.ok();) {
    const std::size_t got = file.read_at(body + at, block.data(), block.size());
    std::span<const std::uint8_t> cut(block.data(), got);
    for (;;) {
      const auto step = reader.read(cut, out.empty() ? nullptr : out.data(), out.size());
      if (step.produced > 0 && !out.empty()) {
        const auto n = static_cast<std::size_t>(step.produced);
        on_image(std::span<const std::uint8_t>(out.data(), n), reader.produced() - step.produced);
      }
      cut = cut.subspan(step.consumed);
      if (!reader.ok() || (step.consumed == 0 && step.produced == 0)) break;
    }
    at += got;
    if (got == 0) break;
  }
}
}  // namespace

BitmapInput::BitmapInput(const std::string& path, Progress* progress)
    : name_(input_name(path)), file_(path, progress) {
  front_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file_.size(), kFront)));
  front_.resize(file_.read_at(0, front_.data(), front_.size()));
  if (!core::header_settled_by(front_) && front_.size() < file_.size()) {
    front_.resize(static_cast<std::size_t>(file_.size()));
    front_.resize(file_.read_at(0, front_.data(), front_.size()));
  }
  const auto found = core::read_bitmap_header(front_);
  if (found.error != core::ReadError::none) throw Failure(name_ + ": " + core::describe(found.error));
  header_ = found.header;
}

core::FormReading BitmapInput::establish_form() {
  file_.start_pass(pass_++);
  const std::uint64_t count = this->count();
  const std::uint64_t body = header_.body_offset;
  const bool compare = body_size() >= count;
  core::PackedReader reader(count);
  std::uint64_t first_difference = count;
  std::vector<std::uint8_t> image(compare ? kBlock : 0), plain(compare ? kBlock : 0);
  read_records(file_, body, reader, image, [&](std::span<const std::uint8_t> bytes, std::uint64_t from) {
    if (first_difference != count) return;
    file_.read_at(body + from, plain.data(), bytes.size());
    const auto mismatch = std::mismatch(bytes.begin(), bytes.end(), plain.begin());
    if (mismatch.first != bytes.end()) first_difference = from + static_cast<std::uint64_t>(mismatch.first - bytes.begin());
  });
  const core::ReadError error = reader.finish();
  return core::decide_form(count, body_size(), reader, error, first_difference);
}

void BitmapInput::read_image(core::BodyForm form, const std::function<void(std::span<const std::uint8_t>)>& sink) {
  file_.start_pass(pass_++);
  const std::uint64_t body = header_.body_offset;
  if (form == core::BodyForm::plain) {
    std::vector<std::uint8_t> block(kBlock);
    const std::uint64_t end = std::min(body_size(), pixel_bytes());
    for (std::uint64_t at = 0; at < end;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
      const std::size_t got = file_.read_at(body + at, block.data(), n);
      if (got == 0) break;
      sink(std::span<const std::uint8_t>(block.data(), got));
      at += got;
    }
    return;
  }
  core::PackedReader reader(count());
  std::vector<std::uint8_t> image(kBlock);
  read_records(file_, body, reader, image, [&](std::span<const std::uint8_t> bytes, std::uint64_t) { sink(bytes); });
  const core::ReadError error = reader.finish();
  if (error != core::ReadError::none) packed_failure(reader, error);
}

void BitmapInput::packed_failure(const core::PackedReader& reader, core::ReadError error) const {
  throw Failure(name_ + ": " + core::describe(error) + " (at byte " +
                std::to_string(header_.body_offset + reader.position()) + " of the file)");
}

std::string form_failure(const std::string& name, const core::FormReading& r, std::size_t body_offset) {
  if (r.verdict == core::FormVerdict::ambiguous)
    return name + ": the body reads both as plain and as packed, and the two images differ from image byte " +
           std::to_string(r.first_difference) + "; say which with --form plain or --form packed";
  return name + ": the body is neither plain nor packed: plain needs " + std::to_string(r.count) +
         " bytes and the body holds " + std::to_string(r.body_size) + "; packed: " + core::describe(r.packed_error) +
         " (at byte " + std::to_string(body_offset + r.packed_error_at) + " of the file)";
}

}  // namespace zorvek::cli
