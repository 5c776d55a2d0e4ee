// SPDX-License-Identifier: MIT
#include "support/codec_support.hpp"

#include <algorithm>
#include <vector>

namespace zorvek::testing {

// Expands packed bodies through core::PackedReader and finds a bitmap header by testing marker
// positions one after another. The header search first tries the byte after the first LF, then
// falls back to earlier markers, where blank_body_follows decides whether the remaining bytes can
// be that header's body. Both entry points report failure in the error field of the result they
// return.
Expansion expand_packed_body(std::span<const std::uint8_t> body, std::uint64_t count, std::uint8_t* out,
                             core::CpuPath cpu) {
  core::PackedReader reader(count, cpu);
  if (out != nullptr) {
    reader.read(body, out, static_cast<std::size_t>(count));
  } else {
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    for (std::span<const std::uint8_t> rest = body; reader.ok();) {
      // Reuses one 64 KiB block, overwriting earlier output, so memory use does not grow with
      // count.
      const auto step = reader.read(rest, block.data(), block.size());
      rest = rest.subspan(step.consumed);
      // Either consuming or producing counts as progress; stopping only when both are 0 keeps the
      // loop from spinning on an exhausted body.
      if (step.consumed == 0 && step.produced == 0) break;
    }
  }
  Expansion e;
  e.error = reader.finish();
  e.consumed = static_cast<std::size_t>(reader.position());
  e.produced = reader.produced();
  e.stats = reader.stats();
  return e;
}

namespace {

std::uint16_t little_endian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Whether the bytes from body to the end are exactly the packed records of
// count blank bytes.
bool blank_body_follows(std::span<const std::uint8_t> file, std::size_t body, std::uint64_t count) {
  enum { value, length, long_low, long_high } expect = value;
  std::uint64_t covered = 0;
  std::uint8_t low = 0;
  for (std::size_t at = body; at < file.size(); ++at) {
    const std::uint8_t b = file[at];
    switch (expect) {
      case value:
        if (b != 0x00) return false;
        expect = length;
        break;
      case length:
        // A 0 here adds nothing and switches to the two-byte length.
        covered += b;
        expect = b == 0 ? long_low : value;
        break;
      case long_low:
        low = b;
        expect = long_high;
        break;
      case long_high:
        if (low == 0 && b == 0) return false;
        covered += static_cast<std::uint64_t>(low | (b << 8));
        expect = value;
        break;
    }
    if (covered > count) return false;
  }
  // Ending in any other state means the last record was cut short. An empty body passes only for
  // count 0.
  return expect == value && covered == count;
}

}  // namespace

HeaderFound read_header_candidate_by_candidate(std::span<const std::uint8_t> file) {
  const std::size_t size = file.size();
  HeaderFound found;
  const auto accept = [&](std::size_t marker) {
    found.header.header_size = marker;
    found.header.first_size = little_endian16(&file[marker + 1]);
    found.header.second_size = little_endian16(&file[marker + 3]);
    found.header.body_offset = marker + core::kMarkerAndSizesLength;
    return found;
  };
  const auto lf = std::find(file.begin(), file.end(), std::uint8_t{'\n'});
  const auto lf_at = static_cast<std::size_t>(lf - file.begin());
  const bool has_lf = lf != file.end();
  if (has_lf && lf_at + 1 + core::kMarkerAndSizesLength <= size && file[lf_at + 1] == core::kImageMarker)
    return accept(lf_at + 1);
  if (size >= core::kMarkerAndSizesLength) {
    // Keeps the marker and both sizes inside the file; the size check above keeps this subtraction
    // from wrapping. Without an LF, lf_at equals size and the second bound applies.
    const std::size_t last = std::min(lf_at, size - core::kMarkerAndSizesLength);
    for (std::size_t marker = 0; marker <= last; ++marker) {
      if (file[marker] != core::kImageMarker) continue;
      const std::size_t body = marker + core::kMarkerAndSizesLength;
      // With nothing after the sizes, the candidate is accepted whatever sizes it holds.
      if (body == size ||
          blank_body_follows(file, body, core::packed_byte_count(little_endian16(&file[marker + 1]),
                                                                 little_endian16(&file[marker + 3]))))
        return accept(marker);
    }
  }
  // The complete header after the line was already ruled out, so a marker here means its sizes are
  // cut short.
  const bool marker_after_line = has_lf && lf_at + 1 < size && file[lf_at + 1] == core::kImageMarker;
  found.error = marker_after_line || size < core::kMarkerAndSizesLength ? core::ReadError::truncated_header
                                                                         : core::ReadError::no_marker;
  return found;
}

}  // namespace zorvek::testing
