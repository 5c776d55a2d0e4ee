// SPDX-License-Identifier: MIT
// The pure codec against the reference model: every pair, every block split,
// and whole bitmap files from the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "core/bitmap_format.hpp"
#include "core/bitmap_writer.hpp"
#include "core/hex_pair.hpp"
#include "core/run_packer.hpp"
#include "reference/reference_conversion.hpp"
#include "support/blocks.hpp"

namespace {

using zorvek::reference::Bytes;

// Every pair of bytes once: 131072 characters.
Bytes every_pair_text() {
  Bytes text;
  for (unsigned first = 0; first < 256; ++first)
    for (unsigned second = 0; second < 256; ++second) {
      text.push_back(static_cast<std::uint8_t>(first));
      text.push_back(static_cast<std::uint8_t>(second));
    }
  return text;
}

TEST(PairDecoding, EveryPairOfBytesMatchesTheNibbleRule) {
  const Bytes text = every_pair_text();
  Bytes out(text.size() / 2);
  zorvek::core::decode_pairs(text.data(), out.size(), out.data());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], zorvek::reference::nibble(text[2 * i]) | (zorvek::reference::nibble(text[2 * i + 1]) << 4))
        << "pair " << int(text[2 * i]) << "," << int(text[2 * i + 1]);
}

Bytes decode_in_blocks(const Bytes& text, std::uint16_t second_size, const std::vector<std::size_t>& cuts) {
  zorvek::core::PairDecoder decoder(static_cast<std::uint8_t>(second_size >> 8));
  Bytes out(text.size() + 2);
  std::size_t written = 0;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    written += decoder.decode({text.data() + from, cut - from}, out.data() + written);
    from = cut;
  }
  written += decoder.decode({text.data() + from, text.size() - from}, out.data() + written);
  written += decoder.finish(out.data() + written);
  out.resize(written);
  return out;
}

// The pair buffer must behave the same wherever the blocks end, including a
// lone last character whose high nibble comes from the previous block or
// from the high byte of second_size (a digit code or not).
TEST(PairDecoding, BlockEdgesAreInvisible) {
  std::mt19937 random(7);
  const Bytes alphabet = {'0', '5', '9', 'A', 'F', 'a', 'f', 'G', '\n', '\r', ' ', 0x00, 0xFF, 0x3A, 0x40};
  const std::uint16_t second_sizes[] = {0x0304, 0x4100, 0x3900, 0x6100, 0xFFFF, 0x0000};
  for (std::size_t length = 0; length < 24; ++length) {
    for (int trial = 0; trial < 8; ++trial) {
      Bytes text(length);
      for (auto& c : text) c = alphabet[random() % alphabet.size()];
      for (std::uint16_t second_size : second_sizes) {
        const Bytes expected = zorvek::reference::decode_image_text(text, second_size);
        for (std::size_t a = 0; a <= length; ++a) {
          for (std::size_t b = a; b <= length; ++b)
            ASSERT_EQ(decode_in_blocks(text, second_size, {a, b}), expected) << "length " << length << " cuts " << a << "," << b;
        }
      }
    }
  }
}

TEST(PairDecoding, OneCharacterBlocks) {
  const Bytes text = {'1', '2', '3', 'a', 'F', '\n', '7'};
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
  EXPECT_EQ(decode_in_blocks(text, 0x0304, cuts), zorvek::reference::decode_image_text(text, 0x0304));
}

Bytes pack_in_blocks(const Bytes& image, std::size_t block) {
  zorvek::core::RunPacker packer;
  Bytes out(zorvek::core::RunPacker::max_packed_size(image.size()) + 4 * (image.size() / block + 1));
  std::size_t written = 0;
  for (std::size_t from = 0; from < image.size(); from += block) {
    const std::size_t n = std::min(block, image.size() - from);
    written += packer.pack({image.data() + from, n}, out.data() + written);
  }
  written += packer.finish(out.data() + written);
  out.resize(written);
  return out;
}

Bytes run(std::uint8_t value, std::size_t length) { return Bytes(length, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(RunPacking, RecordsForRunLengths) {
  struct Case {
    Bytes image;
    Bytes records;
  };
  const Case cases[] = {
      // image                         records
      {{0x12, 0x00, 0x34}, {0x12, 0x00, 0x01, 0x34}},
      {run(0x00, 4), {0x00, 0x04}},
      {run(0xFF, 2), {0xFF, 0x02}},
      {run(0x00, 255), {0x00, 0xFF}},
      {run(0x00, 256), {0x00, 0x00, 0x00, 0x01}},
      {run(0xFF, 300), {0xFF, 0x00, 0x2C, 0x01}},
      {run(0x00, 65535), {0x00, 0x00, 0xFF, 0xFF}},
      {run(0x00, 65536), {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}},
      {run(0xFF, 2 * 65535), {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
      {run(0xFF, 2 * 65535 + 300), {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x2C, 0x01}},
      {concat({run(0x00, 3), run(0xFF, 2), {0x7E}}), {0x00, 0x03, 0xFF, 0x02, 0x7E}},
      // A block edge right after whole records: the run is open but empty.
      {concat({run(0x00, 65535), {0x7E}}), {0x00, 0x00, 0xFF, 0xFF, 0x7E}},
      {concat({run(0x00, 65535), run(0x7E, 200)}), concat({{0x00, 0x00, 0xFF, 0xFF}, run(0x7E, 200)})},
      {concat({run(0xFF, 2 * 65535), run(0x00, 1)}), {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65535}, std::size_t{1} << 20})
      EXPECT_EQ(pack_in_blocks(c.image, block), c.records) << "image of " << c.image.size() << ", blocks of " << block;
  }
}

// Bitmap-like data: literals, short and long runs of both values, runs that
// straddle blocks and the 8-byte scanning steps.
TEST(RunPacking, MatchesReferenceOnMixedImages) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    Bytes image;
    while (image.size() < 300000) {
      const std::size_t kind = random() % 4;
      const std::size_t length = random() % (kind == 3 ? 140000 : 40) + 1;
      if (kind == 0) {
        for (std::size_t i = 0; i < length; ++i) image.push_back(static_cast<std::uint8_t>(random()));
      } else {
        const Bytes stretch = run(kind == 1 ? 0xFF : 0x00, length);
        image.insert(image.end(), stretch.begin(), stretch.end());
      }
    }
    const Bytes expected = zorvek::reference::pack(image);
    for (std::size_t block : {std::size_t{13}, std::size_t{65536}, image.size()})
      ASSERT_EQ(pack_in_blocks(image, block), expected) << "trial " << trial << ", blocks of " << block;
  }
}

using zorvek::core::CpuFeatures;
using zorvek::core::CpuPath;
using zorvek::core::Kernel;
using zorvek::core::ReadError;
namespace cpu_feature = zorvek::core::cpu_feature;

// Each kernel is chosen by the features its code uses, and where a path
// offers it: AVX-512 BW decodes pairs, and packing and expanding go to AVX2.
TEST(KernelChoice, EachKernelByWhatItNeeds) {
  using namespace cpu_feature;
  if (!zorvek::core::cpu_path_available(Kernel::pair_decode, CpuPath::avx512, ~CpuFeatures{0}))
    GTEST_SKIP() << "this build has no AVX-512 kernels";
  const struct {
    CpuFeatures features;
    CpuPath pair_decode, chunks;  // chunks: packing and expanding
  } cases[] = {
      // features                             decoder            packer and expander
      {sse2 | avx2 | avx512f | avx512bw,      CpuPath::avx512,   CpuPath::avx2},
      {sse2 | avx2 | avx512f,                 CpuPath::avx2,     CpuPath::avx2},
      {sse2 | avx512f | avx512bw,             CpuPath::sse2,     CpuPath::sse2},
      {sse2,                                  CpuPath::sse2,     CpuPath::sse2},
      {0,                                     CpuPath::portable, CpuPath::portable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvek::core::fastest_cpu_path(Kernel::pair_decode, c.features), c.pair_decode) << "features " << c.features;
    EXPECT_EQ(zorvek::core::fastest_cpu_path(Kernel::pack, c.features), c.chunks) << "features " << c.features;
    EXPECT_EQ(zorvek::core::fastest_cpu_path(Kernel::expand, c.features), c.chunks) << "features " << c.features;
  }
  for (const Kernel kernel : {Kernel::pack, Kernel::expand})
    EXPECT_FALSE(zorvek::core::cpu_path_available(kernel, CpuPath::avx512, ~CpuFeatures{0}));
}

// A decoder leaves what is under its step to the narrower ones: wherever a
// path's decoder runs, every narrower one this build has must run too.
TEST(KernelChoice, NarrowerDecodersRunWhereverAWiderOneDoes) {
  for (CpuFeatures features = 0; features < (CpuFeatures{1} << 8); ++features) {
    for (const CpuPath cpu : zorvek::core::kEveryCpuPath) {
      if (!zorvek::core::cpu_path_available(Kernel::pair_decode, cpu, features)) continue;
      for (const CpuPath narrower : zorvek::core::kEveryCpuPath) {
        if (narrower >= cpu || !zorvek::core::cpu_path_available(Kernel::pair_decode, narrower, ~CpuFeatures{0})) continue;
        EXPECT_TRUE(zorvek::core::cpu_path_available(Kernel::pair_decode, narrower, features))
            << zorvek::core::cpu_path_name(narrower) << " under " << zorvek::core::cpu_path_name(cpu) << ", features "
            << features;
      }
    }
  }
}

// Every path that this build has for a kernel, and this processor can run,
// is held to the model, kernel by kernel: a machine without AVX2 still
// checks SSE2 and the portable one.
template <Kernel kKernel>
class EveryCpuPath : public ::testing::TestWithParam<CpuPath> {
 protected:
  void SetUp() override {
    if (!zorvek::core::cpu_path_available(kKernel, GetParam())) GTEST_SKIP() << "this processor or build lacks the path";
  }
};
using DecoderOnEveryCpuPath = EveryCpuPath<Kernel::pair_decode>;
using PackerOnEveryCpuPath = EveryCpuPath<Kernel::pack>;
using ExpanderOnEveryCpuPath = EveryCpuPath<Kernel::expand>;

// The writer drives both kernels: each on the path where it has it here,
// otherwise on its nearest narrower one; skipped where neither has it.
class WriterOnEveryCpuPath : public ::testing::TestWithParam<CpuPath> {
 protected:
  void SetUp() override {
    if (!zorvek::core::cpu_path_available(Kernel::pair_decode, GetParam()) &&
        !zorvek::core::cpu_path_available(Kernel::pack, GetParam()))
      GTEST_SKIP() << "this processor or build lacks the path";
  }
  static CpuPath at_most(Kernel kernel, CpuPath cpu) {
    while (!zorvek::core::cpu_path_available(kernel, cpu)) cpu = static_cast<CpuPath>(static_cast<int>(cpu) - 1);
    return cpu;
  }
  zorvek::core::KernelPaths kernels() const {
    return {at_most(Kernel::pair_decode, GetParam()), at_most(Kernel::pack, GetParam())};
  }
};

std::string path_name(const ::testing::TestParamInfo<CpuPath>& info) { return zorvek::core::cpu_path_name(info.param); }

// The paths on which this build has the kernel, whatever the processor.
std::vector<CpuPath> paths_with(Kernel kernel) {
  std::vector<CpuPath> paths;
  for (const CpuPath cpu : zorvek::core::kEveryCpuPath)
    if (zorvek::core::cpu_path_available(kernel, cpu, ~CpuFeatures{0})) paths.push_back(cpu);
  return paths;
}

INSTANTIATE_TEST_SUITE_P(Kernels, DecoderOnEveryCpuPath, ::testing::ValuesIn(paths_with(Kernel::pair_decode)), path_name);
INSTANTIATE_TEST_SUITE_P(Kernels, PackerOnEveryCpuPath, ::testing::ValuesIn(paths_with(Kernel::pack)), path_name);
INSTANTIATE_TEST_SUITE_P(Kernels, ExpanderOnEveryCpuPath, ::testing::ValuesIn(paths_with(Kernel::expand)), path_name);
INSTANTIATE_TEST_SUITE_P(Kernels, WriterOnEveryCpuPath, ::testing::ValuesIn(zorvek::core::kEveryCpuPath), path_name);

constexpr std::uint8_t kGuard = 0xA5;

// All 65536 pairs, at every alignment of the text, at lengths on both sides
// of the vector widths (the remainder goes through the table), and nothing
// written past the last pair.
TEST_P(DecoderOnEveryCpuPath, DecodesEveryPairAtEveryAlignmentAndLength) {
  const Bytes text = every_pair_text();
  auto expected = [&](std::size_t offset, std::size_t i) {
    return static_cast<std::uint8_t>(zorvek::reference::nibble(text[offset + 2 * i]) |
                                     (zorvek::reference::nibble(text[offset + 2 * i + 1]) << 4));
  };
  for (std::size_t offset = 0; offset < 64; ++offset) {
    std::vector<std::size_t> lengths = {(text.size() - offset) / 2};
    for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (std::size_t n : lengths) {
      Bytes out(n + 32, kGuard);
      zorvek::core::decode_pairs(text.data() + offset, n, out.data(), GetParam());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], expected(offset, i)) << "offset " << offset << ", length " << n << ", pair " << i;
      for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "written past " << n << " pairs";
    }
  }
}

TEST_P(DecoderOnEveryCpuPath, PairDecoderMatchesTheModelAcrossRandomBlocks) {
  std::mt19937 random(3);
  const Bytes alphabet = {'0', '7', '9', 'A', 'C', 'F', 'a', 'G', '\n', ' ', 0x00, 0xFF, 0x40, 0x47};
  Bytes text(20011);
  for (auto& c : text) c = alphabet[random() % alphabet.size()];
  for (std::uint16_t second_size : {std::uint16_t{0x0304}, std::uint16_t{0x4100}, std::uint16_t{0xFFFF}}) {
    const Bytes expected = zorvek::reference::decode_image_text(text, second_size);
    for (int trial = 0; trial < 20; ++trial) {
      zorvek::core::PairDecoder decoder(static_cast<std::uint8_t>(second_size >> 8), GetParam());
      Bytes out(text.size() + 2);
      std::size_t written = 0;
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t n = std::min<std::size_t>(random() % 700, text.size() - from);
        written += decoder.decode({text.data() + from, n}, out.data() + written);
        from += n;
      }
      written += decoder.finish(out.data() + written);
      out.resize(written);
      ASSERT_EQ(out, expected) << "trial " << trial;
    }
  }
}

// Packs in blocks of the given size, each call into a buffer of exactly
// max_packed_size, and checks that nothing was written past it.
Bytes pack_guarded(const Bytes& image, std::size_t block, CpuPath cpu) {
  zorvek::core::RunPacker packer(cpu);
  Bytes records;
  for (std::size_t from = 0; from < image.size(); from += block) {
    const std::size_t n = std::min(block, image.size() - from);
    Bytes out(zorvek::core::RunPacker::max_packed_size(n) + 64, kGuard);
    const std::size_t written = packer.pack({image.data() + from, n}, out.data());
    for (std::size_t i = zorvek::core::RunPacker::max_packed_size(n); i < out.size(); ++i)
      if (out[i] != kGuard) ADD_FAILURE() << "written past max_packed_size(" << n << ")";
    records.insert(records.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
  }
  Bytes tail(zorvek::core::RunPacker::kMaxFinishSize);
  records.insert(records.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(packer.finish(tail.data())));
  return records;
}

// Stretches of every length around the 64-byte steps, so that runs and
// literal stretches begin and end at every position of a step and across it.
Bytes stretchy_image(std::mt19937& random, std::size_t size, std::size_t longest) {
  Bytes image;
  while (image.size() < size) {
    const std::size_t length = random() % longest + 1;
    switch (random() % 3) {
      case 0:
        for (std::size_t i = 0; i < length; ++i) image.push_back(static_cast<std::uint8_t>(random() % 254 + 1));
        break;
      case 1: image.insert(image.end(), length, std::uint8_t{0x00}); break;
      default: image.insert(image.end(), length, std::uint8_t{0xFF}); break;
    }
  }
  return image;
}

TEST_P(PackerOnEveryCpuPath, PacksLikeTheModelInBlocksOfEverySize) {
  std::mt19937 random(5);
  Bytes alternating;  // the largest output there is: every byte a run of one
  for (std::size_t i = 0; i < 5000; ++i) alternating.push_back(i % 2 == 0 ? 0x00 : 0xFF);
  const struct {
    const char* name;
    Bytes image;
  } images[] = {
      {"short stretches", stretchy_image(random, 100000, 70)},
      {"medium stretches", stretchy_image(random, 200000, 600)},
      {"long stretches", stretchy_image(random, 400000, 140000)},
      {"00/FF alternating", alternating},
      {"blank", Bytes(200000, 0x00)},
  };
  for (const auto& image : images) {
    const Bytes expected = zorvek::reference::pack(image.image);
    for (const std::size_t block : {1u, 63u, 64u, 95u, 96u, 97u, 160u, 1000u, 65535u, 1u << 20})
      ASSERT_EQ(pack_guarded(image.image, block, GetParam()), expected) << image.name << ", blocks of " << block;
  }
}

// A page of text: short literal stretches between runs of one or two.
Bytes text_image(std::mt19937& random, std::size_t size) {
  Bytes image(size);
  for (auto& b : image) {
    const auto p = random() % 100;
    b = p < 25 ? 0x00 : p < 30 ? 0xFF : static_cast<std::uint8_t>(random() % 254 + 1);
  }
  return image;
}

// A packed body read in cuts into outs of room bytes, each out followed by
// guard bytes that must stay untouched.
struct PackedReading {
  Bytes image;
  zorvek::core::ReadError error;
  std::uint64_t position;
  zorvek::core::PackedStats stats;
};

PackedReading read_packed(const Bytes& body, std::uint64_t count, std::size_t cut, std::size_t room, CpuPath cpu) {
  zorvek::core::PackedReader reader(count, cpu);
  PackedReading r;
  Bytes out(room + 64, kGuard);
  auto take = [&](std::span<const std::uint8_t> piece) {
    const auto step = reader.read(piece, out.data(), room);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(), [](auto b) { return b == kGuard; }))
        << "written past the room of " << room;
    r.image.insert(r.image.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.produced));
    return step;
  };
  for (std::size_t at = 0; at < body.size() && reader.ok();) {
    const auto piece = std::span(body).subspan(at, std::min(cut, body.size() - at));
    for (std::size_t used = 0; reader.ok();) {
      const auto step = take(piece.subspan(used));
      used += step.consumed;
      if (step.consumed == 0 && step.produced == 0) break;
    }
    at += piece.size();
  }
  while (reader.ok() && take({}).produced > 0) {}  // a run may still be owed after the last cut
  r.error = reader.finish();
  r.position = reader.position();
  r.stats = reader.stats();
  return r;
}

bool same(const PackedReading& a, const PackedReading& b) {
  return a.image == b.image && a.error == b.error && a.position == b.position &&
         a.stats.literals == b.stats.literals && a.stats.short_runs == b.stats.short_runs &&
         a.stats.long_runs == b.stats.long_runs;
}

// Long records in the last four bytes of a 64-byte chunk, each followed by
// a literal of 1 to 4: a length of 0xFF05 has a run byte last, which the
// chunk's parity takes for a run whose length is that literal.
Bytes long_runs_at_chunk_ends() {
  Bytes image(60, 0x41);
  for (std::uint8_t literal = 1; literal <= 4; ++literal) {
    image.insert(image.end(), 0xFF05, std::uint8_t{0x00});
    image.push_back(literal);
    image.insert(image.end(), 59, std::uint8_t{0x41});
  }
  image.insert(image.end(), 3000, std::uint8_t{0x41});
  return image;
}

// Held to the byte-wise reading (cuts too short for a chunk ever to fit)
// on sound bodies and on damaged ones: the same image bytes, the same
// verdict at the same record, the same records counted, never a byte past
// the room.
TEST_P(ExpanderOnEveryCpuPath, ExpandsLikeTheByteWiseReading) {
  std::mt19937 random(13);
  const struct {
    const char* name;
    Bytes image;
  } images[] = {
      {"text", text_image(random, 100000)},
      {"short stretches", stretchy_image(random, 100000, 70)},
      {"medium stretches", stretchy_image(random, 200000, 600)},
      {"long stretches", stretchy_image(random, 400000, 140000)},
      {"blank", Bytes(200000, 0xFF)},
      {"long runs ending at a chunk's end", long_runs_at_chunk_ends()},
  };
  for (const auto& image : images) {
    const Bytes body = zorvek::reference::pack(image.image);
    const std::uint64_t count = image.image.size();
    const PackedReading model = read_packed(body, count, 100, static_cast<std::size_t>(count), CpuPath::portable);
    ASSERT_EQ(model.error, ReadError::none);
    ASSERT_TRUE(model.image == image.image);
    for (const std::size_t cut : {body.size(), std::size_t{4096}, std::size_t{129}})
      for (const std::size_t room : {static_cast<std::size_t>(count), std::size_t{3000}, std::size_t{1}})
        ASSERT_TRUE(same(read_packed(body, count, cut, room, GetParam()), model))
            << image.name << ", cuts of " << cut << ", room " << room;
    for (int trial = 0; trial < 60; ++trial) {
      Bytes damaged = body;
      const std::size_t at = random() % damaged.size();
      switch (trial % 4) {
        case 0: damaged[at] = 0x00; break;
        case 1: damaged[at] = static_cast<std::uint8_t>(random()); break;
        case 2: damaged.resize(at); break;
        default: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0x00, 0x00, 0x00}); break;
      }
      const std::uint64_t asked = trial % 3 == 0 ? count - random() % 100 : count;
      const auto room = static_cast<std::size_t>(asked);
      ASSERT_TRUE(same(read_packed(damaged, asked, damaged.size(), room, GetParam()),
                       read_packed(damaged, asked, 100, room, CpuPath::portable)))
          << image.name << ", trial " << trial << ", at " << at;
    }
  }
}

// An image too large for the caches, whose blank paper a kernel may write
// past them: runs of every length around that size, beginning at every
// alignment of the image, the same bytes as the byte-wise reading.
TEST_P(ExpanderOnEveryCpuPath, ExpandsTheBlankPaperOfALargeImageLikeTheByteWiseReading) {
  std::mt19937 random(19);
  const Bytes image = stretchy_image(random, std::size_t{9} << 20, 20000);
  const Bytes body = zorvek::reference::pack(image);
  const PackedReading model = read_packed(body, image.size(), body.size(), image.size(), CpuPath::portable);
  ASSERT_TRUE(model.image == image);
  for (const std::size_t cut : {body.size(), std::size_t{4096}})
    ASSERT_TRUE(same(read_packed(body, image.size(), cut, image.size(), GetParam()), model)) << "cuts of " << cut;
}

// Bodies made record by record rather than packed from an image, so that
// they hold what only a reader meets: long records of any length, their
// length bytes 0x00 or 0xFF or not; runs of 255, whose length is a run
// byte; literals of 1 to 4 after runs; counts below and above what the
// records hold.
TEST_P(ExpanderOnEveryCpuPath, ReadsRecordsOfEveryShapeLikeTheByteWiseReading) {
  std::mt19937 random(17);
  const std::uint8_t literals[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x41, 0x7F, 0x80, 0xFE};
  const std::uint8_t length_bytes[] = {0x00, 0xFF, 0x01, 0x05, 0x40, 0xFE, 0x02};
  auto pick = [&](const auto& from) { return from[random() % std::size(from)]; };
  for (int trial = 0; trial < 100; ++trial) {
    Bytes body;
    std::uint64_t count = 0;
    for (auto records = 200 + random() % 800; records > 0; --records) {
      const auto kind = random() % 100;
      const std::uint8_t value = random() % 2 == 0 ? 0x00 : 0xFF;
      if (kind < 35) {
        body.push_back(pick(literals));
        count += 1;
      } else if (kind < 75) {
        const auto length = static_cast<std::uint8_t>(random() % 8 == 0 ? 0xFF : 1 + random() % (random() % 4 == 0 ? 255 : 6));
        body.insert(body.end(), {value, length});
        count += length;
      } else if (kind < 80) {
        std::uint16_t length = 0;
        while (length == 0) length = static_cast<std::uint16_t>(pick(length_bytes) | pick(length_bytes) << 8);
        body.insert(body.end(), {value, 0x00, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
        count += length;
      } else {
        const auto n = random() % 70;
        for (std::size_t i = 0; i < n; ++i) body.push_back(static_cast<std::uint8_t>(0x41 + random() % 50));
        count += n;
      }
    }
    if (trial % 8 == 7) body[random() % body.size()] = static_cast<std::uint8_t>(random());
    const std::uint64_t asked = trial % 4 == 1 ? count - std::min<std::uint64_t>(count, random() % 300)
                                : trial % 4 == 2 ? count + random() % 300
                                                 : count;
    const auto whole = static_cast<std::size_t>(asked);
    const PackedReading model = read_packed(body, asked, 100, whole, CpuPath::portable);
    for (const std::size_t cut : {body.size(), std::size_t{4096}})
      for (const std::size_t room : {whole, std::size_t{3000}})
        ASSERT_TRUE(same(read_packed(body, asked, cut, room, GetParam()), model))
            << "trial " << trial << ", cuts of " << cut << ", room " << room;
  }
}

// Whole bitmap files from the writer in random cuts, into outputs of exactly
// the promised room: header lines with and without LF, a lone last
// character, packed counts below, at and above what the text holds.
TEST_P(WriterOnEveryCpuPath, WriterMatchesTheModelInCutsOfEverySize) {
  using zorvek::core::BitmapWriter;
  using zorvek::core::BodyForm;
  std::mt19937 random(7);
  const Bytes image = stretchy_image(random, 150000, 3000);
  Bytes text(2 * image.size());
  zorvek::core::encode_image_text(image, text.data());
  const struct {
    const char* name;
    Bytes work;
  } works[] = {
      {"empty", {}},
      {"no LF", Bytes(200000, 'H')},
      {"lone character", {'H', '\n', '7'}},
      {"page", [&] {
         Bytes work = {'P', 'A', 'G', 'E', '\n'};
         work.insert(work.end(), text.begin(), text.end());
         work.push_back('\n');  // a line break at the end decodes as one more byte
         return work;
       }()},
  };
  const struct {
    std::uint16_t first, second;
  } sizes[] = {{0, 7}, {8, 0x0304}, {4000, 300}, {4000, 301}, {65535, 65535}};
  for (const auto& work : works) {
    for (const auto size : sizes) {
      for (const BodyForm form : {BodyForm::plain, BodyForm::packed}) {
        const bool packed = form == BodyForm::packed;
        SCOPED_TRACE(std::string(work.name) + (packed ? ", packed " : ", plain ") + std::to_string(size.first) +
                     "x" + std::to_string(size.second));
        std::vector<std::uint32_t> cuts(6);
        for (auto& cut : cuts) cut = static_cast<std::uint32_t>(random());
        BitmapWriter writer(size.first, size.second, form, kernels());
        Bytes file;
        Bytes out(BitmapWriter::kMaxWriteOutput + 64, kGuard);
        const auto append = [&](std::size_t produced) {
          file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
          for (std::size_t i = BitmapWriter::kMaxWriteOutput; i < out.size(); ++i)
            if (out[i] != kGuard) ADD_FAILURE() << "written past kMaxWriteOutput";
        };
        zorvek::testing::feed_in_blocks(work.work, zorvek::testing::block_ends(cuts, work.work.size()),
                                        [&](std::span<const std::uint8_t> block) {
                                          while (!block.empty() && writer.wants_input()) {
                                            const auto step = writer.write(block, out.data());
                                            append(step.produced);
                                            block = block.subspan(step.consumed);
                                          }
                                        });
        append(writer.finish(out.data()));
        if (packed && size.first == 65535) {  // the model would hold 512 MiB; the limits tests cover it
          EXPECT_LE(file.size(), BitmapWriter::max_output_size(work.work.size(), size.first, size.second, form));
          continue;
        }
        const Bytes expected = zorvek::reference::bitmap_file(work.work, size.first, size.second, packed);
        ASSERT_EQ(file.size(), expected.size());
        EXPECT_TRUE(file == expected);
        EXPECT_LE(file.size(), BitmapWriter::max_output_size(work.work.size(), size.first, size.second, form));
      }
    }
  }
}

}  // namespace
