// SPDX-License-Identifier: MIT
// The reader of bitmap files on hostile bytes: it never reads out of bounds,
// what it accepts is well formed, what it rejects is named; a file handed
// out in cuts, as files and pipes hand out their bytes, reads as it does
// whole, and so does a body expanded in cuts into little room; and a file
// that the conversion writes reads back to the sizes and image it was made
// from; and the header found is the one that trying each candidate in turn
// finds.
//
// Input: a mode byte, whose upper seven bits choose the cuts, then, by its
// bit 0:
//   0: the file itself, arbitrary bytes;
//   1: first_size, second_size (2 bytes each), then a work file, from which
//      the plain model writes the packed bitmap file that is read back.
#include <algorithm>
#include <cstdint>

#include <memory>

#include "core/bitmap_reader.hpp"
#include "fuzz_support.hpp"
#include "reference/reference_conversion.hpp"
#include "support/codec_support.hpp"

using zorvek::core::BitmapReader;
using zorvek::testing::Expansion;
using zorvek::core::FormReading;
using zorvek::core::ReadError;
using zorvek::fuzz::Bytes;
using zorvek::fuzz::ExactBlock;

namespace {

// Image bytes expanded into memory per run; larger counts are read without
// an output buffer, or cut down to this many. Past 65535, runs take several
// records, which is all a larger count would add.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 17;

std::uint16_t little_endian16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Files up to this long are also searched for their header candidate by
// candidate, which may take time quadratic in their length: at 4 KiB, a
// few milliseconds whatever they hold.
constexpr std::size_t kMaxTriedFile = 1 << 12;

// Cut lengths, and the room for image bytes, taken in turn from a place the
// mode byte chooses: single bytes split every record, 4093 is no power of two.
constexpr std::size_t kCuts[] = {1, 2, 3, 5, 8, 64, 4093, 1, 7};

// The body read in cuts into an output of little room: the verdict, where an
// error is, the bytes and the record counts must be those of reading it
// whole (whole_out holds whole.produced bytes, or is null for none).
void check_in_cuts(std::span<const std::uint8_t> body, std::uint64_t count, unsigned plan, const Expansion& whole,
                   const std::uint8_t* whole_out) {
  zorvek::core::PackedReader reader(count);
  ExactBlock room(kCuts[(plan / 3) % std::size(kCuts)]);
  Bytes image;
  std::size_t at = 0;
  for (unsigned i = plan; reader.ok(); ++i) {
    const std::size_t size = std::min(kCuts[i % std::size(kCuts)], body.size() - at);
    const ExactBlock block(body.data() + at, size);  // exact: a read past the cut is caught
    std::span<const std::uint8_t> cut = block.span();
    for (;;) {
      const auto step = reader.read(cut, room.data(), room.size());
      FUZZ_CHECK(step.consumed <= cut.size() && step.produced <= room.size(), "a cut step went past its input or room");
      image.insert(image.end(), room.data(), room.data() + static_cast<std::size_t>(step.produced));
      cut = cut.subspan(step.consumed);
      if (!reader.ok() || (step.consumed == 0 && step.produced == 0)) break;
    }
    FUZZ_CHECK(cut.empty() || !reader.ok(), "a cut was left unread");
    at += size;
    if (size == 0) break;
  }
  FUZZ_CHECK(reader.finish() == whole.error, "cuts change the verdict");
  FUZZ_CHECK(reader.position() == whole.consumed, "cuts move where the records went wrong");
  FUZZ_CHECK(reader.produced() == whole.produced && image.size() == whole.produced, "cuts change how much is read");
  FUZZ_CHECK(whole_out == nullptr || std::equal(image.begin(), image.end(), whole_out), "cuts change the bytes");
  const auto& a = reader.stats();
  const auto& b = whole.stats;
  FUZZ_CHECK(a.literals == b.literals && a.short_runs == b.short_runs && a.long_runs == b.long_runs,
             "cuts change the record counts");
}

void check_records(std::span<const std::uint8_t> body, std::uint64_t count, unsigned plan) {
  const Bytes body_bytes(body.begin(), body.end());
  const auto model = zorvek::reference::unpack(body_bytes, static_cast<std::size_t>(count));
  ExactBlock out(static_cast<std::size_t>(count));
  const auto e = zorvek::testing::expand_packed_body(body, count, out.data());
  FUZZ_CHECK((e.error == ReadError::none) == model.has_value(), "the reader and the model disagree on well-formedness");
  FUZZ_CHECK(e.consumed <= body.size() && e.produced <= count, "expansion went past its input or count");
  if (model) {
    FUZZ_CHECK(e.consumed == body.size() && e.produced == count, "an accepted body was not read whole");
    FUZZ_CHECK(std::equal(model->begin(), model->end(), out.data()), "expanded bytes differ from the model's");
    FUZZ_CHECK(e.stats.literals + e.stats.short_runs + e.stats.long_runs <= body.size(), "more records than bytes");
  }
  check_in_cuts(body, count, plan, e, out.data());
}

struct HeaderFound {
  ReadError error;
  zorvek::core::BitmapHeader header;
};

// The file in cuts of the plan's lengths, each copied out of an exact block.
class CutSource final : public zorvek::core::ByteSource {
 public:
  CutSource(const ExactBlock& file, unsigned plan) : file_(file), plan_(plan) {}
  std::uint64_t size() const noexcept override { return file_.size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept override {
    if (offset >= file_.size()) return 0;
    const std::size_t cut = kCuts[plan_++ % std::size(kCuts)];
    const std::size_t k = std::min({n, cut, static_cast<std::size_t>(file_.size() - offset)});
    std::copy_n(file_.data() + offset, k, out);
    return k;
  }

 private:
  const ExactBlock& file_;
  unsigned plan_;
};

struct Collect final : zorvek::core::ImageSink {
  void take(std::span<const std::uint8_t> bytes) override { image.insert(image.end(), bytes.begin(), bytes.end()); }
  Bytes image;
};

bool same_reading(const FormReading& a, const FormReading& b) {
  return a.verdict == b.verdict && a.packed_error == b.packed_error && a.packed_error_at == b.packed_error_at &&
         a.first_difference == b.first_difference && a.stats.literals == b.stats.literals &&
         a.stats.short_runs == b.stats.short_runs && a.stats.long_runs == b.stats.long_runs;
}

// The reader over the whole file and over cuts of it agree on everything;
// its image pass gives what its form pass judged, and the image written
// straight into an exact block equals the one handed out in cuts.
// Returns the header the whole reading found.
HeaderFound read_in_cuts(const ExactBlock& file, unsigned plan) {
  zorvek::core::SpanSource whole_source(file.span());
  CutSource cut_source(file, plan);
  const auto whole = std::make_unique<BitmapReader>(whole_source);
  const auto cuts = std::make_unique<BitmapReader>(cut_source);
  const ReadError error = whole->read_header();
  FUZZ_CHECK(cuts->read_header() == error, "cuts change the header's verdict");
  if (error != ReadError::none) return {error, {}};
  const auto& h = whole->header();
  FUZZ_CHECK(cuts->header().header_size == h.header_size && cuts->header().first_size == h.first_size &&
                 cuts->header().second_size == h.second_size && cuts->header().body_offset == h.body_offset,
             "cuts change the header");
  const std::uint64_t count = whole->count();
  if (count > kMaxCount) return {error, h};  // expanding it all is only slow, not new

  const FormReading reading = whole->establish_form();
  FUZZ_CHECK(same_reading(cuts->establish_form(), reading), "cuts change the form's verdict");
  ExactBlock image(static_cast<std::size_t>(count));
  FUZZ_CHECK(same_reading(whole->establish_form(image.data()), reading), "an image to fill changes the verdict");

  Collect packed;
  const ReadError packed_error = cuts->read_image(zorvek::core::BodyForm::packed, packed);
  FUZZ_CHECK(packed_error == reading.packed_error, "the image pass and the form pass disagree on the records");
  FUZZ_CHECK(packed.image.size() <= count, "the packed image is longer than its count");
  ExactBlock direct(static_cast<std::size_t>(count));
  FUZZ_CHECK(whole->read_packed_image(direct.data()) == packed_error, "reading into memory changes the verdict");
  if (packed_error == ReadError::none) {
    FUZZ_CHECK(packed.image.size() == count && std::equal(packed.image.begin(), packed.image.end(), direct.data()) &&
                   std::equal(packed.image.begin(), packed.image.end(), image.data()),
               "the packed image differs between passes");
  }
  Collect plain;
  cuts->read_image(zorvek::core::BodyForm::plain, plain);
  const auto body = file.span().subspan(static_cast<std::size_t>(h.body_offset));
  const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(body.size(), whole->image_size()));
  FUZZ_CHECK(plain.image.size() == held && std::equal(plain.image.begin(), plain.image.end(), body.begin()),
             "the plain image is not the body's front");
  if (reading.verdict == zorvek::core::FormVerdict::same || reading.verdict == zorvek::core::FormVerdict::ambiguous)
    FUZZ_CHECK((reading.verdict == zorvek::core::FormVerdict::same) ==
                   std::equal(packed.image.begin(), packed.image.end(), body.begin()),
               "the verdict on the two images is wrong");
  return {error, h};
}

void read_arbitrary_file(const Bytes& bytes, unsigned plan) {
  const ExactBlock file(bytes.data(), bytes.size());
  const auto [error, header] = read_in_cuts(file, plan);
  // The search tried candidate by candidate, as first written: the linear
  // one must find what it finds. Quadratic, so on short inputs only.
  if (bytes.size() <= kMaxTriedFile) {
    const auto tried = zorvek::testing::read_header_candidate_by_candidate(bytes);
    FUZZ_CHECK(tried.error == error, "the header's verdict differs from trying each candidate");
    FUZZ_CHECK(error != ReadError::none || (tried.header.header_size == header.header_size &&
                                            tried.header.first_size == header.first_size &&
                                            tried.header.second_size == header.second_size),
               "another header than trying each candidate finds");
  }
  const auto lf_at = static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'}) - bytes.begin());
  // A line, then the marker and both sizes, is always a header.
  const bool line_and_marker = lf_at + 5 < bytes.size() && bytes[lf_at + 1] == zorvek::core::kImageMarker;
  if (error != ReadError::none) {
    FUZZ_CHECK(error == ReadError::truncated_header || error == ReadError::no_marker, "a header error of another kind");
    FUZZ_CHECK(!line_and_marker, "a well-formed header was rejected");
    return;
  }
  const auto line = static_cast<std::size_t>(header.header_size);
  FUZZ_CHECK(header.body_offset == line + zorvek::core::kMarkerAndSizesLength && header.body_offset <= bytes.size(),
             "the body does not follow the marker and sizes");
  FUZZ_CHECK(bytes[line] == zorvek::core::kImageMarker, "no marker where the header says");
  FUZZ_CHECK(header.first_size == little_endian16(bytes, line + 1) && header.second_size == little_endian16(bytes, line + 3),
             "sizes differ from the bytes after the marker");
  FUZZ_CHECK(line <= lf_at + 1, "the header line runs past the first LF");
  FUZZ_CHECK(!line_and_marker || line == lf_at + 1, "the header line does not end at the LF before the marker");

  const auto body = file.span().subspan(static_cast<std::size_t>(header.body_offset));
  const std::uint64_t count = zorvek::core::packed_byte_count(header.first_size, header.second_size);
  // The whole count without output (bounds and verdict only), then a count
  // small enough to expand and compare with the model.
  const auto whole = zorvek::testing::expand_packed_body(body, count, nullptr);
  FUZZ_CHECK(whole.consumed <= body.size() && whole.produced <= count, "expansion went past its input or count");
  check_records(body, count <= kMaxCount ? count : count % (kMaxCount + 1), plan);
}

void read_written_file(zorvek::fuzz::FuzzInput& input, unsigned plan) {
  std::uint16_t first = input.take16();
  const std::uint16_t second = input.take16();
  if (zorvek::core::packed_byte_count(first, second) > kMaxCount) first &= 0x0F;
  Bytes work = input.rest();
  // A work file without LF leaves no line end to find: an 0x0A in the sizes
  // or records, or an 0xFD among the work bytes, can pass for the marker's
  // place (first_size 0xFD0A after "AB" reads as a 4-byte line), so only
  // files with a header line are required to read back exactly.
  if (std::find(work.begin(), work.end(), std::uint8_t{'\n'}) == work.end()) work.insert(work.begin(), '\n');

  const Bytes written = zorvek::reference::bitmap_file(work, first, second, true);
  const ExactBlock exact(written.data(), written.size());
  const auto [error, header] = read_in_cuts(exact, plan);
  FUZZ_CHECK(error == ReadError::none, zorvek::core::describe(error));
  const std::size_t line = static_cast<std::size_t>(std::find(work.begin(), work.end(), std::uint8_t{'\n'}) - work.begin()) + 1;
  FUZZ_CHECK(header.header_size == line, "another header line than the work file's");
  const Bytes& file = written;
  FUZZ_CHECK(header.first_size == first && header.second_size == second, "other sizes than written");

  const std::uint64_t count = zorvek::core::packed_byte_count(first, second);
  Bytes image = zorvek::reference::decode_image_text(Bytes(work.begin() + static_cast<std::ptrdiff_t>(line), work.end()), second);
  image.resize(static_cast<std::size_t>(count), 0x00);
  const auto body_offset = static_cast<std::size_t>(header.body_offset);
  const ExactBlock body(file.data() + body_offset, file.size() - body_offset);
  ExactBlock out(static_cast<std::size_t>(count));
  const auto e = zorvek::testing::expand_packed_body(body.span(), count, out.data());
  FUZZ_CHECK(e.error == ReadError::none, zorvek::core::describe(e.error));
  FUZZ_CHECK(std::equal(image.begin(), image.end(), out.data()), "the image read back differs");
  check_in_cuts(body.span(), count, plan, e, out.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const std::uint8_t mode = input.take8();
  const unsigned plan = mode >> 1;
  if ((mode & 1) == 0)
    read_arbitrary_file(input.rest(), plan);
  else
    read_written_file(input, plan);
  return 0;
}
