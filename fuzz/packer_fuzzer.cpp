// SPDX-License-Identifier: MIT
// The run packer: an image packed in blocks of any size gives the plain
// packer's records, and the reader expands those records back to the image.
//
// Input: a mode byte, cuts (see take_cuts), then the image. Mode bit 0 set:
// the image is the rest of the input as it is. Otherwise the rest describes
// the image as steps, so that short inputs reach runs past 65535 bytes:
//   step byte s, by s & 3:
//     0: (s >> 2) + 1 bytes copied from the input
//     1, 2: a run of 0x00 (1) or 0xFF (2), 1 + take16() + ((s >> 2) & 3) * 65535 long
//     3: one byte from the input, (s >> 2) + 1 times
#include <cstdint>

#include "core/bitmap_format.hpp"
#include "core/run_packer.hpp"
#include "fuzz_support.hpp"
#include "reference/reference_conversion.hpp"
#include "support/codec_support.hpp"

using zorvek::core::RunPacker;
using zorvek::fuzz::Bytes;
using zorvek::fuzz::ExactBlock;

namespace {

// Large enough for four maximal records in a row, small enough to keep runs fast.
constexpr std::size_t kMaxImage = std::size_t{1} << 18;

Bytes described_image(zorvek::fuzz::FuzzInput& input) {
  Bytes image;
  while (!input.empty() && image.size() < kMaxImage) {
    const std::uint8_t step = input.take8();
    const std::size_t arg = step >> 2;
    switch (step & 3) {
      case 0:
        for (std::size_t i = 0; i <= arg; ++i) image.push_back(input.take8());
        break;
      case 1:
      case 2: {
        const std::size_t length = 1 + input.take16() + (arg & 3) * 65535;
        image.insert(image.end(), length, (step & 3) == 1 ? 0x00 : 0xFF);
        break;
      }
      default:
        image.insert(image.end(), arg + 1, input.take8());
    }
  }
  if (image.size() > kMaxImage) image.resize(kMaxImage);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const bool raw = (input.take8() & 1) != 0;
  const auto cuts = zorvek::fuzz::take_cuts(input);
  const Bytes image = raw ? input.rest() : described_image(input);

  RunPacker packer;
  Bytes records;
  std::size_t from = 0;
  for (std::size_t end : zorvek::fuzz::block_ends(cuts, image.size())) {
    const ExactBlock block(image.data() + from, end - from);
    ExactBlock out(RunPacker::max_packed_size(block.size()));
    const std::size_t written = packer.pack(block.span(), out.data());
    FUZZ_CHECK(written <= out.size(), "pack wrote more than max_packed_size");
    records.insert(records.end(), out.data(), out.data() + written);
    from = end;
  }
  ExactBlock last(RunPacker::kMaxFinishSize);
  const std::size_t written = packer.finish(last.data());
  FUZZ_CHECK(written <= last.size(), "finish wrote more than kMaxFinishSize");
  records.insert(records.end(), last.data(), last.data() + written);
  FUZZ_CHECK(records == zorvek::reference::pack(image), "records differ from the plain packer's");

  const ExactBlock body(records.data(), records.size());
  ExactBlock expanded(image.size());
  const auto expansion = zorvek::testing::expand_packed_body(body.span(), image.size(), expanded.data());
  FUZZ_CHECK(expansion.error == zorvek::core::ReadError::none, zorvek::core::describe(expansion.error));
  FUZZ_CHECK(expansion.consumed == records.size(), "the reader left records unread");
  FUZZ_CHECK(expansion.produced == image.size(), "the reader produced another byte count");
  FUZZ_CHECK(Bytes(expanded.data(), expanded.data() + expanded.size()) == image, "expanded bytes differ from the image");
  return 0;
}
