// SPDX-License-Identifier: MIT
// Image bytes in and out of the reentrant library, loaded as a host loads
// it, against a memcpy of the image: read_buffer and write_buffer of the
// sample page in both forms, interleaved in one run (minimum and median of
// the runs). Then the peak resident memory of read_file on a 65535 x 65535
// page, in a fresh child process, beside a child that only fills an image
// buffer of the same size.
//
// Usage: image_io_bench [--image-mb N] [--runs N] [--dir DIR] [--library PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sample_page.hpp"
#include "support/loaded_library.hpp"

namespace {

using zorvek::testing::LoadedReentrantLibrary;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kSeed = 20261215;

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory, in KiB, of this program run again as a fresh
// process (nothing inherited) with the given arguments.
long child_peak_kib(const char* self, std::vector<std::string> arguments) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv = {const_cast<char*>(self)};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(self, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "child failed (status %d)\n", status);
    std::exit(1);
  }
  return usage.ru_maxrss;
}

// The two children: an image buffer filled, and one read into by read_file.
int peak_child(const std::string& what, const std::string& library, const std::string& path) {
  const std::size_t largest = (std::size_t{65535} * 65535 + 7) / 8;
  Bytes buffer(largest, 1);
  if (what == "fill") return buffer[largest / 2] == 1 ? 0 : 1;
  LoadedReentrantLibrary re(library);
  zorvek_bitmap_info found{};
  return re.read_file(path.c_str(), ZORVEK_BITMAP_FORM_AUTO, buffer.data(), buffer.size(), &found) == ZORVEK_BITMAP_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--peak-child") return peak_child(argv[2], argv[3], argv[4]);
  std::uint64_t image_mb = 64;
  int runs = 7;
  std::string dir = std::filesystem::temp_directory_path().string();
  std::string library = ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--image-mb") image_mb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    else if (flag == "--dir") dir = argv[i + 1];
    else if (flag == "--library") library = argv[i + 1];
  }
  LoadedReentrantLibrary re(library);
  const auto sizes = zorvek::bench::page_sizes_for_text(2 * (image_mb << 20));
  const Bytes image = zorvek::bench::sample_image(sizes, kSeed);
  std::printf("sample page %u x %u, image %.1f MiB, %d runs\n", unsigned{sizes.first_size}, unsigned{sizes.second_size},
              static_cast<double>(image.size()) / (1 << 20), runs);

  Bytes copy(image.size());
  Bytes bitmaps[2];
  std::size_t sizes_written[2] = {};
  for (int packed = 0; packed < 2; ++packed) {
    std::size_t size = 0;
    re.write_buffer("page", 4, sizes.first_size, sizes.second_size, packed, image.data(), image.size(), nullptr, 0, &size);
    bitmaps[packed].resize(size);
    sizes_written[packed] = size;
  }
  Bytes back(image.size());
  zorvek_bitmap_info info{};
  struct Row {
    const char* name;
    std::function<void()> run;
    std::vector<double> times;
  };
  std::vector<Row> rows = {
      {"memcpy of the image", [&] { std::memcpy(copy.data(), image.data(), image.size()); }, {}},
      {"write_buffer plain", [&] { re.write_buffer("page", 4, sizes.first_size, sizes.second_size, 0, image.data(), image.size(), bitmaps[0].data(), bitmaps[0].size(), &sizes_written[0]); }, {}},
      {"write_buffer packed", [&] { re.write_buffer("page", 4, sizes.first_size, sizes.second_size, 1, image.data(), image.size(), bitmaps[1].data(), bitmaps[1].size(), &sizes_written[1]); }, {}},
      {"read_buffer plain (told)", [&] { re.read_buffer(bitmaps[0].data(), bitmaps[0].size(), ZORVEK_BITMAP_FORM_PLAIN, back.data(), back.size(), &info); }, {}},
      {"read_buffer packed (auto)", [&] { re.read_buffer(bitmaps[1].data(), bitmaps[1].size(), ZORVEK_BITMAP_FORM_AUTO, back.data(), back.size(), &info); }, {}},
      {"read_buffer packed (told)", [&] { re.read_buffer(bitmaps[1].data(), bitmaps[1].size(), ZORVEK_BITMAP_FORM_PACKED, back.data(), back.size(), &info); }, {}},
  };
  for (int r = 0; r < runs; ++r)
    for (auto& row : rows) row.times.push_back(seconds(row.run));
  if (back != image) {
    std::fprintf(stderr, "the image read back differs\n");
    return 1;
  }
  std::printf("packed body: %.1f MiB of %.1f MiB image bytes\n", static_cast<double>(sizes_written[1]) / (1 << 20),
              static_cast<double>(image.size()) / (1 << 20));
  std::sort(rows[0].times.begin(), rows[0].times.end());
  const double floor = rows[0].times.front();
  std::printf("%-28s %10s %10s %12s\n", "", "min ms", "median ms", "min / memcpy");
  for (auto& row : rows) {
    std::sort(row.times.begin(), row.times.end());
    std::printf("%-28s %10.2f %10.2f %12.2f\n", row.name, row.times.front() * 1e3, row.times[row.times.size() / 2] * 1e3,
                row.times.front() / floor);
  }

  // The largest image there is, read from a file: the reader's own memory.
  const std::string path = dir + "/zorvek-image-io-bench.zbm";
  const std::uint16_t side = 65535;
  const std::size_t largest = (std::size_t{side} * side + 7) / 8;
  {
    Bytes page = zorvek::bench::sample_image({65528, side}, kSeed);
    page.resize(largest, 0);
    if (re.write_file(path.c_str(), "largest", 7, side, side, 1, page.data(), page.size()) != ZORVEK_BITMAP_OK) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const long filled = child_peak_kib(argv[0], {"--peak-child", "fill", library, path});
  const long read = child_peak_kib(argv[0], {"--peak-child", "read", library, path});
  std::printf("read_file 65535 x 65535 (image %.1f MiB, file %.1f MiB): peak %.1f MiB, an image buffer alone %.1f MiB,"
              " the reading %.1f MiB beside it\n",
              static_cast<double>(largest) / (1 << 20), static_cast<double>(std::filesystem::file_size(path)) / (1 << 20),
              static_cast<double>(read) / 1024.0, static_cast<double>(filled) / 1024.0,
              static_cast<double>(read - filled) / 1024.0);
  std::filesystem::remove(path);
  return 0;
}
