// SPDX-License-Identifier: MIT
// Every dithering method on rows in memory, no file and no decoding: the
// nanoseconds a pixel of the method itself, left to right, and for the
// error-diffusion ones --serpentine, --strength 50 and both, and left to
// right on processors with fewer lanes: 4 rows side by side, as without
// AVX2, and 2, as without SSE2 (rows one at a time). Grey noise of two levels
// (ink and paper, as the tool's page has), so that every pixel's choice is
// as good as random and errors of every size run along the rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/dither.hpp"

namespace {

using zorvek::drawing::Ditherer;
using zorvek::drawing::Ink;

constexpr std::uint32_t kWidth = 20000, kRows = 256;

const std::vector<std::uint8_t>& noise() {
  static const std::vector<std::uint8_t> levels = [] {
    std::vector<std::uint8_t> v(std::size_t{kWidth} * kRows);
    std::uint32_t seed = 20261214;
    for (auto& level : v) {
      seed = seed * 1664525U + 1013904223U;
      level = (seed >> 24) % 3 == 0 ? 24 : 236;
    }
    return v;
  }();
  return levels;
}

void dither(benchmark::State& state, Ink ink, unsigned side_by_side) {
  const std::vector<std::uint8_t>& levels = noise();
  std::uint64_t black = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Ditherer ditherer(kWidth, ink, [&](const std::uint8_t* row) { black += row[kWidth / 2]; }, side_by_side);
    for (std::uint32_t y = 0; y < kRows; ++y) ditherer.push(levels.data() + std::size_t{y} * kWidth);
    ditherer.finish();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(black);
  state.counters["ns_per_pixel"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kWidth * kRows);
}

const bool kRegistered = [] {
  for (const auto& method : zorvek::drawing::kDitherMethods) {
    Ink ink;
    ink.dither = method.dither;
    benchmark::RegisterBenchmark(method.name, dither, ink, 0U);
    if (method.kind != zorvek::drawing::MethodKind::error_diffusion) continue;
    ink.serpentine = true;
    benchmark::RegisterBenchmark((std::string(method.name) + " --serpentine").c_str(), dither, ink, 0U);
    ink.serpentine = false;
    ink.strength = 50;
    benchmark::RegisterBenchmark((std::string(method.name) + " --strength 50").c_str(), dither, ink, 0U);
    ink.serpentine = true;
    benchmark::RegisterBenchmark((std::string(method.name) + " --serpentine --strength 50").c_str(), dither, ink, 0U);
    ink.serpentine = false;
    ink.strength = 100;
    for (const unsigned rows : {4U, 2U})
      if (Ditherer::can_run_side_by_side(rows))
        benchmark::RegisterBenchmark((std::string(method.name) + " side by side " + std::to_string(rows)).c_str(),
                                     dither, ink, rows);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
