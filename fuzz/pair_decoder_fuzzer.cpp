// SPDX-License-Identifier: MIT
// Pair decoding against the plain model: arbitrary image text, cut into
// blocks at arbitrary places and fed through the pair buffer, decodes to the
// model's bytes; the stateless bulk decoder agrees pair by pair.
//
// Input: second_size (2 bytes), cuts (see take_cuts), then the text.
#include <cstdint>

#include "core/hex_pair.hpp"
#include "fuzz_support.hpp"
#include "reference/reference_conversion.hpp"

using zorvek::core::PairDecoder;
using zorvek::fuzz::Bytes;
using zorvek::fuzz::ExactBlock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  const std::uint16_t second_size = input.take16();
  const auto cuts = zorvek::fuzz::take_cuts(input);
  const Bytes text = input.rest();

  PairDecoder decoder(static_cast<std::uint8_t>(second_size >> 8));
  Bytes decoded;
  std::size_t from = 0;
  for (std::size_t end : zorvek::fuzz::block_ends(cuts, text.size())) {
    // Each block and its output in their own exact allocations: a read past
    // the block or a write past the promised room is a sanitizer report.
    const ExactBlock block(text.data() + from, end - from);
    ExactBlock out(PairDecoder::max_decoded_size(block.size()));
    const std::size_t written = decoder.decode(block.span(), out.data());
    FUZZ_CHECK(written <= out.size(), "decode wrote more than max_decoded_size");
    decoded.insert(decoded.end(), out.data(), out.data() + written);
    from = end;
  }
  ExactBlock last(1);
  const std::size_t written = decoder.finish(last.data());
  FUZZ_CHECK(written <= 1, "finish wrote more than one byte");
  decoded.insert(decoded.end(), last.data(), last.data() + written);
  FUZZ_CHECK(decoded == zorvek::reference::decode_image_text(text, second_size), "decoded bytes differ from the model");

  // The bulk decoder on its own, with no pair buffer: every whole pair.
  const std::size_t pairs = text.size() / 2;
  const ExactBlock pair_text(text.data(), 2 * pairs);
  ExactBlock bulk(pairs);
  zorvek::core::decode_pairs(pair_text.data(), pairs, bulk.data());
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto expected = static_cast<std::uint8_t>(zorvek::reference::nibble(text[2 * i]) |
                                                    (zorvek::reference::nibble(text[2 * i + 1]) << 4));
    FUZZ_CHECK(bulk.data()[i] == expected, "decode_pairs differs from the nibble rule");
  }
  return 0;
}
