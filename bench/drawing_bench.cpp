// SPDX-License-Identifier: MIT
// The library's drawing calls on pixels in memory, loaded as hosts load it:
// zorvek_bitmap_draw on a grey page for each method (a pixel's nanoseconds,
// beside dither_bench's figures for the method alone), each layout's turn
// to grey (the threshold alone, so that the layout's step shows), and the
// memory the calls hold beyond the caller's buffers (the process's peak,
// read from /proc, before and after).
//   drawing_bench [--size N] [--runs N] [--layout-rows N]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/loaded_library.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The peak of resident memory so far, in bytes (VmHWM).
std::uint64_t peak_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

// Two levels at random, ink and paper, as dither_bench's rows: every
// choice as good as random, errors of every size.
void fill_page(std::vector<std::uint8_t>& page, unsigned channels, const std::uint8_t* ink, const std::uint8_t* paper) {
  std::uint32_t seed = 20261214;
  for (std::size_t i = 0; i + channels <= page.size(); i += channels) {
    seed = seed * 1664525U + 1013904223U;
    std::memcpy(page.data() + i, (seed >> 24) % 3 == 0 ? ink : paper, channels);
  }
}

double best_seconds(unsigned runs, const auto& run) {
  double best = 1e30;
  for (unsigned i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t size = 20000, layout_rows = 4000;
  unsigned runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const auto value = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (flag == "--size") size = value;
    else if (flag == "--runs") runs = value;
    else if (flag == "--layout-rows") layout_rows = value;
  }
  zorvek::testing::LoadedReentrantLibrary re(ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH);
  const auto w = static_cast<std::int32_t>(size);

  // The caller's buffers first, touched, so that the peak after them is the library's own.
  std::vector<std::uint8_t> grey(std::size_t{size} * size);
  const std::uint8_t ink = 24, paper = 236;
  fill_page(grey, 1, &ink, &paper);
  std::vector<std::uint8_t> image((std::size_t{size} * size + 7) / 8, 1);
  const std::uint64_t before = peak_bytes();
  std::printf("zorvek_bitmap_draw, %u x %u grey, best of %u, ns a pixel\n", size, size, runs);
  const double page_pixels = static_cast<double>(size) * size;
  std::string table = re.drawing_options();
  const auto dither_line = table.substr(table.find("\ndither\t") + 1);
  std::string methods = dither_line.substr(dither_line.find('\t') + 1);
  methods = methods.substr(methods.find('\t') + 1);
  methods = methods.substr(0, methods.find('\t'));
  for (std::size_t at = 0; at <= methods.size();) {
    const auto bar = methods.find('|', at);
    const std::string method = methods.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    at = bar == std::string::npos ? methods.size() + 1 : bar + 1;
    const std::string options = "dither=" + method;
    zorvek_bitmap_drawn drawn{};
    int32_t code = 0;
    const double seconds = best_seconds(runs, [&] {
      code = re.draw(grey.data(), ZORVEK_BITMAP_PIXELS_GREY, w, w, w, options.c_str(), image.data(), image.size(), &drawn);
    });
    if (code != ZORVEK_BITMAP_OK) std::printf("  %-16s FAILED: %d %s\n", method.c_str(), code, drawn.problem);
    else std::printf("  %-16s %6.2f\n", method.c_str(), seconds * 1e9 / page_pixels);
  }
  std::printf("  peak beyond the caller's buffers: %.1f MiB\n",
              static_cast<double>(peak_bytes() - before) / (1024.0 * 1024.0));

  // Each layout, the threshold alone, on a band of the page's width.
  std::printf("each layout to grey, %u x %u, dither=none (the threshold alone), best of %u, ns a pixel\n", size,
              layout_rows, runs);
  const struct {
    const char* name;
    int32_t layout;
    unsigned channels;
  } layouts[] = {
      {"GREY", ZORVEK_BITMAP_PIXELS_GREY, 1},   {"GREY_ALPHA", ZORVEK_BITMAP_PIXELS_GREY_ALPHA, 2},
      {"RGB", ZORVEK_BITMAP_PIXELS_RGB, 3},     {"RGBA", ZORVEK_BITMAP_PIXELS_RGBA, 4},
      {"RGBX", ZORVEK_BITMAP_PIXELS_RGBX, 4},   {"BGR", ZORVEK_BITMAP_PIXELS_BGR, 3},
      {"BGRA", ZORVEK_BITMAP_PIXELS_BGRA, 4},   {"BGRX", ZORVEK_BITMAP_PIXELS_BGRX, 4},
      {"BITS", ZORVEK_BITMAP_PIXELS_BITS, 0},
  };
  const double band = static_cast<double>(size) * layout_rows;
  for (const auto& layout : layouts) {
    const std::size_t row = layout.channels == 0 ? (size + 7) / 8 : std::size_t{size} * layout.channels;
    std::vector<std::uint8_t> pixels(row * layout_rows);
    const std::uint8_t dark[4] = {30, 20, 10, 200}, light[4] = {240, 230, 220, 255};
    fill_page(pixels, layout.channels == 0 ? 1 : layout.channels, dark, light);
    zorvek_bitmap_drawn drawn{};
    int32_t code = 0;
    const double seconds = best_seconds(runs, [&] {
      code = re.draw(pixels.data(), layout.layout, w, static_cast<std::int32_t>(layout_rows),
                     static_cast<std::ptrdiff_t>(row), "dither=none", image.data(), image.size(), &drawn);
    });
    if (code != ZORVEK_BITMAP_OK) std::printf("  %-10s FAILED: %d %s\n", layout.name, code, drawn.problem);
    else std::printf("  %-10s %6.2f\n", layout.name, seconds * 1e9 / band);
  }
  return 0;
}
