// SPDX-License-Identifier: MIT
// The bitmap writer on spans, in fuzzed cuts: the plain model's bitmap file
// in both forms, nothing written past the room it promises, a whole file
// within max_output_size, and in the packed form not one work byte taken
// past the pairs that the count wants.
//
// Input: first_size, second_size (2 bytes each), a flags byte (bit 0:
// packed), cuts (see take_cuts), then the work file. The sizes' product is
// capped (first_size cut to 5 bits) to keep runs fast; second_size keeps its
// high byte, which a lone character may take.
#include <algorithm>
#include <cstdint>

#include "core/bitmap_writer.hpp"
#include "fuzz_support.hpp"
#include "reference/reference_conversion.hpp"

using zorvek::core::BitmapWriter;
using zorvek::core::BodyForm;
using zorvek::fuzz::Bytes;
using zorvek::fuzz::ExactBlock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  std::uint16_t first_size = input.take16();
  const std::uint16_t second_size = input.take16();
  if (zorvek::core::packed_byte_count(first_size, second_size) > (std::uint64_t{1} << 18)) first_size &= 0x1F;
  const bool packed = (input.take8() & 1) != 0;
  const auto cuts = zorvek::fuzz::take_cuts(input);
  const Bytes work = input.rest();

  BitmapWriter writer(first_size, second_size, packed ? BodyForm::packed : BodyForm::plain);
  Bytes file;
  std::size_t taken = 0;
  // Each output in an exact allocation of the promised room: a write past
  // it is a sanitizer report.
  const auto append = [&](ExactBlock& out, std::size_t produced) {
    FUZZ_CHECK(produced <= out.size(), "wrote more than kMaxWriteOutput");
    file.insert(file.end(), out.data(), out.data() + produced);
  };
  zorvek::testing::feed_in_blocks(work, zorvek::fuzz::block_ends(cuts, work.size()), [&](std::span<const std::uint8_t> block) {
    const ExactBlock exact(block.data(), block.size());
    std::span<const std::uint8_t> left = exact.span();
    while (!left.empty() && writer.wants_input()) {
      ExactBlock out(BitmapWriter::kMaxWriteOutput);
      const auto step = writer.write(left, out.data());
      FUZZ_CHECK(step.consumed > 0, "write() took nothing while it wanted input");
      append(out, step.produced);
      left = left.subspan(step.consumed);
      taken += step.consumed;
    }
  });
  ExactBlock out(BitmapWriter::kMaxWriteOutput);
  append(out, writer.finish(out.data()));
  FUZZ_CHECK(writer.finished(), "finish() left the file unfinished");

  FUZZ_CHECK(file == zorvek::reference::bitmap_file(work, first_size, second_size, packed),
             "the bitmap file differs from the model's");
  FUZZ_CHECK(file.size() <= BitmapWriter::max_output_size(work.size(), first_size, second_size,
                                                          packed ? BodyForm::packed : BodyForm::plain),
             "the bitmap file is larger than max_output_size");
  if (packed) {
    // The header line, then two characters per image byte the count wants.
    const auto lf = std::find(work.begin(), work.end(), std::uint8_t{'\n'});
    const auto line = static_cast<std::size_t>(lf - work.begin()) + (lf != work.end() ? 1 : 0);
    const std::uint64_t needed = line + 2 * zorvek::core::packed_byte_count(first_size, second_size);
    FUZZ_CHECK(taken == std::min<std::uint64_t>(work.size(), needed), "took work bytes past the count's pairs");
  } else {
    FUZZ_CHECK(taken == work.size(), "the plain form left work bytes");
  }
  return 0;
}
