// SPDX-License-Identifier: MIT
// The codec's kernels on in-memory data from the sample page: pair decoding,
// run packing and the packed records' expansion, in the library's block size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/bitmap_format.hpp"
#include "core/hex_pair.hpp"
#include "core/run_packer.hpp"
#include "sample_page.hpp"

namespace {

using zorvek::bench::PageSizes;
using zorvek::core::CpuPath;
using zorvek::core::Kernel;

// Measures the codec's kernels one at a time on data built in memory, most of them once per
// processor path. The sample page's image and its text form are built on first use and then
// shared, so their cost stays outside the timed loops. Each benchmark sizes its output buffer
// before the loop, steps through its input by a wrapping offset or repeats one block, and reports
// throughput from the bytes it consumed or, for expansion, produced. A path the processor lacks
// must be skipped before any kernel is called.
bool skip_unavailable(benchmark::State& state, Kernel kernel, CpuPath cpu) {
  if (zorvek::core::cpu_path_available(kernel, cpu)) return false;
  state.SkipWithError("path not available on this processor");
  return true;
}

constexpr std::size_t kTextBlock = std::size_t{1} << 20;
// Two characters make one image byte, so 1 MiB of text decodes to 512 KiB.
constexpr std::size_t kImageBlock = kTextBlock / 2;

// A page tall enough that its blocks cover blank, text and bar bands.
const std::vector<std::uint8_t>& page_image() {
  static const std::vector<std::uint8_t> image = zorvek::bench::sample_image(PageSizes{8192, 8192}, 20261214);
  return image;
}

const std::vector<std::uint8_t>& page_text() {
  static const std::vector<std::uint8_t> text = [] {
    // Two characters for each image byte; encode_image_text gets only a pointer, so the room must
    // be there beforehand.
    std::vector<std::uint8_t> t(2 * page_image().size());
    zorvek::core::encode_image_text(page_image(), t.data());
    return t;
  }();
  return text;
}

// Every kind of byte the image text may hold, not only digits.
std::vector<std::uint8_t> arbitrary_text() {
  std::vector<std::uint8_t> text(kTextBlock);
  std::uint32_t x = 1;
  // A linear congruential sequence that relies on 32-bit wraparound. The top byte is taken because
  // the low bits of such a sequence repeat after short periods. The fixed start gives every run
  // the same text.
  for (auto& c : text) c = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return text;
}

// The same 1 MiB block over and over: in cache, as it is right after a read.
void decode_pairs_block(benchmark::State& state, CpuPath cpu) {
  if (skip_unavailable(state, Kernel::pair_decode, cpu)) return;
  const auto& text = page_text();
  std::vector<std::uint8_t> out(kImageBlock);
  for (auto _ : state) {
    zorvek::core::decode_pairs(text.data(), kImageBlock, out.data(), cpu);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts text read, not image bytes written. The packing benchmarks count image bytes, so the
  // two throughputs differ in unit by a factor of two.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBlock));
}
// Each path is registered on every machine; one that the processor lacks shows up as skipped with
// a message instead of being absent from the results.
BENCHMARK_CAPTURE(decode_pairs_block, portable, CpuPath::portable);
BENCHMARK_CAPTURE(decode_pairs_block, sse2, CpuPath::sse2);
BENCHMARK_CAPTURE(decode_pairs_block, avx2, CpuPath::avx2);
BENCHMARK_CAPTURE(decode_pairs_block, avx512, CpuPath::avx512);

// Through the whole page: every block comes from memory.
void decode_pairs_page(benchmark::State& state) {
  const auto& text = page_text();
  std::vector<std::uint8_t> out(kImageBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    zorvek::core::decode_pairs(text.data() + at, kImageBlock, out.data());
    benchmark::DoNotOptimize(out.data());
    // The remainder stays below the text size less one block, so a whole block can be read from
    // any offset. The text must be longer than one block, or the divisor would be zero.
    at = (at + kTextBlock) % (text.size() - kTextBlock);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBlock));
}
BENCHMARK(decode_pairs_page);

void decode_pairs_arbitrary(benchmark::State& state) {
  const auto text = arbitrary_text();
  std::vector<std::uint8_t> out(kImageBlock);
  for (auto _ : state) {
    zorvek::core::decode_pairs(text.data(), kImageBlock, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBlock));
}
BENCHMARK(decode_pairs_arbitrary);

// Through the pair buffer, with odd blocks so that a character is held over.
void pair_decoder_odd_blocks(benchmark::State& state) {
  const auto& text = page_text();
  std::vector<std::uint8_t> out(zorvek::core::PairDecoder::max_decoded_size(kTextBlock + 1));
  // Lives outside the loop so that the held character passes from call to call. A block has
  // 1048577 characters: the first call leaves one over, and the second then has 1048578, an even
  // number.
  zorvek::core::PairDecoder decoder(0);
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.decode({text.data() + at, kTextBlock + 1}, out.data()));
    at = (at + kTextBlock + 1) % (text.size() - kTextBlock - 1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextBlock + 1));
}
BENCHMARK(pair_decoder_odd_blocks);

// Shared loop of the packing benchmarks. The image must hold at least one block. One packer serves
// all iterations and finish is not called, so whatever it still holds at the end is missing from
// the written count.
void pack_blocks(benchmark::State& state, const std::vector<std::uint8_t>& image, CpuPath cpu) {
  if (skip_unavailable(state, Kernel::pack, cpu)) return;
  std::vector<std::uint8_t> out(zorvek::core::RunPacker::max_packed_size(kImageBlock));
  zorvek::core::RunPacker packer(cpu);
  std::size_t at = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    written += packer.pack({image.data() + at, kImageBlock}, out.data());
    benchmark::DoNotOptimize(out.data());
    // The added 1 allows an image of exactly one block: the divisor is then 1 and the offset stays
    // 0. For a longer image it also shifts later laps: with four blocks, offset 1572864 is
    // followed by 524287, so blocks no longer start at the same places.
    at = (at + kImageBlock) % (image.size() - kImageBlock + 1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageBlock));
  // Record bytes written for each image byte read; below 1 the packed form is smaller than the
  // image.
  state.counters["records/byte"] =
      static_cast<double>(written) / (static_cast<double>(state.iterations()) * kImageBlock);
}

void pack_page(benchmark::State& state, CpuPath cpu) { pack_blocks(state, page_image(), cpu); }
BENCHMARK_CAPTURE(pack_page, portable, CpuPath::portable);
BENCHMARK_CAPTURE(pack_page, sse2, CpuPath::sse2);
BENCHMARK_CAPTURE(pack_page, avx2, CpuPath::avx2);

void pack_blank(benchmark::State& state, CpuPath cpu) {
  // The temporary image lives until pack_blocks returns, and being a single block it is packed
  // again from offset 0 each time.
  pack_blocks(state, std::vector<std::uint8_t>(kImageBlock, 0x00), cpu);
}
BENCHMARK_CAPTURE(pack_blank, portable, CpuPath::portable);
BENCHMARK_CAPTURE(pack_blank, avx2, CpuPath::avx2);

// Text bands only: the hardest stretch, literals broken by short runs.
void pack_text_band(benchmark::State& state, CpuPath cpu) {
  static const std::vector<std::uint8_t> band = [] {
    std::vector<std::uint8_t> image;
    zorvek::bench::SamplePage page(1024, 7);
    std::vector<std::uint8_t> row(1024);
    while (image.size() < 4 * kImageBlock) {
      page.next_row(row.data());
      // Keeps rows with at most 899 zero bytes of 1024, so at least 125 bytes in each are not
      // blank. Drawing goes on until 2048 such rows fill four blocks.
      if (std::count(row.begin(), row.end(), 0x00) < 900) image.insert(image.end(), row.begin(), row.end());
    }
    return image;
  }();
  pack_blocks(state, band, cpu);
}
BENCHMARK_CAPTURE(pack_text_band, portable, CpuPath::portable);
BENCHMARK_CAPTURE(pack_text_band, sse2, CpuPath::sse2);
BENCHMARK_CAPTURE(pack_text_band, avx2, CpuPath::avx2);

// The whole page's records expanded into its image in one call, as
// read_buffer does; bytes are image bytes.
void expand_page(benchmark::State& state, CpuPath cpu) {
  if (skip_unavailable(state, Kernel::expand, cpu)) return;
  const std::vector<std::uint8_t>& image = page_image();
  // Built once and shared by the paths measured below. The packer takes its default path, not the
  // one under test, so every reader expands the same records.
  static const std::vector<std::uint8_t> records = [&] {
    std::vector<std::uint8_t> packed(zorvek::core::RunPacker::max_packed_size(image.size()) + 16);
    zorvek::core::RunPacker packer;
    std::size_t n = packer.pack(image, packed.data());
    // finish must come after the last pack and write right behind its output; the resize then cuts
    // the buffer to the real record bytes, so the reader sees no unused tail.
    n += packer.finish(packed.data() + n);
    packed.resize(n);
    return packed;
  }();
  std::vector<std::uint8_t> out(image.size());
  for (auto _ : state) {
    // A new reader for each pass, since one reader covers one image from start to finish. Its
    // construction and the closing check are therefore part of the measured time.
    zorvek::core::PackedReader reader(image.size(), cpu);
    reader.read(records, out.data(), out.size());
    if (reader.finish() != zorvek::core::ReadError::none) state.SkipWithError("the records do not expand");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK_CAPTURE(expand_page, portable, CpuPath::portable);
BENCHMARK_CAPTURE(expand_page, sse2, CpuPath::sse2);
BENCHMARK_CAPTURE(expand_page, avx2, CpuPath::avx2);

}  // namespace

// Images are built on first use, so a run filtered to a few benchmarks does not wait for data it
// never touches.
BENCHMARK_MAIN();
