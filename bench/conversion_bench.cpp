// SPDX-License-Identifier: MIT
// Whole conversions against the I/O floor, on a generated work file.
//
// Times, interleaved in one run: (a) the I/O floor, reading the work file in
// 1 MiB blocks and writing half of each block; (b) the plain and (c) the
// packed conversion through the library's exported functions, loaded as a
// host loads it; (d) the byte-at-a-time conversion, whose output the
// library's must equal byte for byte; (e) a memcpy of the work file held in
// memory, the floor of (f, g) the reentrant library's buffer conversions, and
// (h) its file conversions. Then measures the peak resident memory of each
// conversion in a fresh child process.
//
// Usage: conversion_bench [--text-mb N] [--runs N] [--slow-runs N] [--dir DIR] [--library PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_at_a_time.hpp"
#include "core/cpu_path.hpp"
#include "sample_page.hpp"
#include "support/loaded_library.hpp"

namespace {

namespace fs = std::filesystem;
using zorvek::bench::PageSizes;
using zorvek::testing::LoadedLibrary;
using zorvek::testing::LoadedReentrantLibrary;

constexpr const char* kWorkFile = "temp";
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::uint32_t kSeed = 20261214;

// What every conversion beyond the floor costs on top of it: read the work
// file in the library's block size and write half of what was read.
bool copy_half(const char* work_path, const char* out_path) {
  std::FILE* in = std::fopen(work_path, "rb");
  if (in == nullptr) return false;
  std::FILE* out = std::fopen(out_path, "wb+");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  std::vector<std::uint8_t> block(kBlock);
  for (std::size_t got; (got = std::fread(block.data(), 1, kBlock, in)) > 0;) std::fwrite(block.data(), 1, got / 2, out);
  const bool ok = std::ferror(in) == 0 && std::ferror(out) == 0;
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(kBlock), bb(kBlock);
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
  }
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

struct Method {
  const char* name;
  const char* output;
  std::function<bool()> run;
  bool slow = false;  // timed in the first --slow-runs rounds only
};

struct Options {
  double text_mb = 130;
  int runs = 15;
  int slow_runs = 5;
  std::string dir = "bench-run";
  std::string library = ZORVEK_BITMAP_LIBRARY_PATH;
  std::string reentrant_library = ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--text-mb")
      options.text_mb = std::stod(value);
    else if (arg == "--runs")
      options.runs = std::max(1, std::stoi(value));
    else if (arg == "--slow-runs")
      options.slow_runs = std::max(1, std::stoi(value));
    else if (arg == "--dir")
      options.dir = value;
    else if (arg == "--library")
      options.library = value;
    else if (arg == "--reentrant-library")
      options.reentrant_library = value;
    else
      return std::nullopt;
  }
  return options;
}

// The child's side of a memory figure: one conversion in a process that holds
// nothing else, the peak reset after loading so that it counts the call.
int measure_in_child(const std::string& form, std::uint16_t first, std::uint16_t second, const std::string& library) {
  LoadedLibrary lib(library);
  lib.set_size(first, second);
  lib.set_del_tmp(0);
  const long baseline = status_kib("VmRSS:");
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current VmRSS
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  if (form == "plain")
    ok = lib.create_bitmap("memory.bmp") == 0;
  else if (form == "packed")
    ok = lib.created_bitmap_packed("memory.bmp") == 0;
  else
    ok = zorvek::bench::convert_byte_at_a_time(kWorkFile, "memory.bmp", first, second, form == "byte-packed");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %ld %.3f\n", baseline, status_kib("VmHWM:"), seconds);
  std::remove("memory.bmp");
  return ok ? 0 : 1;
}

struct MemoryFigure {
  double process_mib = 0;  // the child's whole peak: libc, the library, the call
  double call_mib = 0;     // how far the call raised it over the loaded baseline
  double seconds = 0;
};

std::optional<MemoryFigure> measure_memory(const char* form, std::uint16_t first, std::uint16_t second,
                                           const Options& options) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    const std::string first_text = std::to_string(first), second_text = std::to_string(second);
    execl("/proc/self/exe", "conversion_bench", "--child", form, first_text.c_str(), second_text.c_str(),
          options.library.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  char text[128] = {};
  std::size_t got = 0;
  for (ssize_t n; got + 1 < sizeof text && (n = read(pipe_ends[0], text + got, sizeof text - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long baseline = 0, peak = 0;
  MemoryFigure figure;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%ld %ld %lf", &baseline, &peak, &figure.seconds) != 3)
    return std::nullopt;
  figure.process_mib = static_cast<double>(peak) / 1024;
  figure.call_mib = static_cast<double>(peak - baseline) / 1024;
  return figure;
}

double cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string with_commas(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

int run_benchmark(const Options& options) {
  const auto text_bytes = static_cast<std::uint64_t>(options.text_mb * 1e6);
  const PageSizes sizes = zorvek::bench::page_sizes_for_text(text_bytes);
  fs::create_directories(options.dir);
  fs::current_path(options.dir);

  const auto made = std::chrono::steady_clock::now();
  if (!zorvek::bench::write_sample_work_file(kWorkFile, sizes, kSeed)) {
    std::fprintf(stderr, "cannot write the work file in %s\n", options.dir.c_str());
    return 2;
  }
  const std::uint64_t work_bytes = fs::file_size(kWorkFile);
  const zorvek::core::KernelPaths kernels;
  std::printf("kernels: decoder %s, packer %s\n", zorvek::core::cpu_path_name(kernels.pair_decode),
              zorvek::core::cpu_path_name(kernels.pack));
  std::printf("work file: %s/%s, %s bytes, sizes %u x %u (packed count %s), made in %.1f s\n",
              fs::current_path().c_str(), kWorkFile, with_commas(work_bytes).c_str(), sizes.first_size,
              sizes.second_size, with_commas(sizes.image_bytes()).c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());

  LoadedLibrary lib(options.library);
  lib.set_size(sizes.first_size, sizes.second_size);
  lib.set_del_tmp(0);
  const std::uint16_t first = sizes.first_size, second = sizes.second_size;

  // The buffer conversions and their floor work on the work file in memory,
  // into buffers touched beforehand, so that no run pays for page faults.
  LoadedReentrantLibrary re(options.reentrant_library);
  std::vector<std::uint8_t> work(static_cast<std::size_t>(work_bytes));
  {
    std::ifstream in(kWorkFile, std::ios::binary);
    in.read(reinterpret_cast<char*>(work.data()), static_cast<std::streamsize>(work.size()));
  }
  std::vector<std::uint8_t> copy(work.size(), 1);
  std::vector<std::uint8_t> bitmap(std::max(re.max_output_size(work.size(), first, second, 0),
                                            re.max_output_size(work.size(), first, second, 1)), 1);
  std::size_t bitmap_size = 0;
  const auto by_buffer = [&](std::int32_t packed, const char* output) {
    if (re.convert_buffer(work.data(), work.size(), first, second, packed, bitmap.data(), bitmap.size(),
                          &bitmap_size) != 0)
      return false;
    std::ofstream(output) << "";  // a marker: the bytes are compared below
    return true;
  };

  std::vector<Method> methods = {
      {"(a) I/O floor", "floor.out", [] { return copy_half(kWorkFile, "floor.out"); }},
      {"(b) plain conversion", "plain.bmp", [&] { return lib.create_bitmap("plain.bmp") == 0; }},
      {"(c) packed conversion", "packed.bmp", [&] { return lib.created_bitmap_packed("packed.bmp") == 0; }},
      {"(d) byte-at-a-time plain", "byte-plain.bmp",
       [=] { return zorvek::bench::convert_byte_at_a_time(kWorkFile, "byte-plain.bmp", first, second, false); },
       true},
      {"(d) byte-at-a-time packed", "byte-packed.bmp",
       [=] { return zorvek::bench::convert_byte_at_a_time(kWorkFile, "byte-packed.bmp", first, second, true); },
       true},
      {"(e) memcpy of the work file", "memcpy.out",
       [&] {
         std::memcpy(copy.data(), work.data(), work.size());
         std::ofstream("memcpy.out") << "";
         return copy[copy.size() / 2] == work[work.size() / 2];
       }},
      {"(f) reentrant plain buffer", "buffer-plain.out", [&] { return by_buffer(0, "buffer-plain.out"); }},
      {"(g) reentrant packed buffer", "buffer-packed.out", [&] { return by_buffer(1, "buffer-packed.out"); }},
      {"(h) reentrant plain file", "file-plain.bmp",
       [&] { return re.convert_file(kWorkFile, "file-plain.bmp", first, second, 0, 0) == 0; }},
      {"(h) reentrant packed file", "file-packed.bmp",
       [&] { return re.convert_file(kWorkFile, "file-packed.bmp", first, second, 1, 0) == 0; }},
  };

  // Each run starts from a fresh output file, removed outside the clock, so
  // that no method pays for dropping the pages of the previous one's output.
  // CPU time (user + system) beside the wall clock: on a shared machine it
  // shows what a run cost even when another process held the core.
  std::vector<std::vector<double>> seconds(methods.size()), cpu_seconds(methods.size());
  for (int round = 0; round <= options.runs; ++round) {  // round 0 warms the cache up, untimed
    for (std::size_t k = 0; k < methods.size(); ++k) {
      const std::size_t m = (k + static_cast<std::size_t>(round)) % methods.size();  // rotate the order
      if (methods[m].slow && round > options.slow_runs) continue;
      std::remove(methods[m].output);
      const double cpu_before = cpu_time();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = methods[m].run();
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = cpu_time() - cpu_before;
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", methods[m].name);
        return 2;
      }
      if (round > 0) {
        seconds[m].push_back(elapsed);
        cpu_seconds[m].push_back(cpu);
      }
    }
  }
  const bool plain_same = same_files("plain.bmp", "byte-plain.bmp") && same_files("plain.bmp", "file-plain.bmp");
  const bool packed_same = same_files("packed.bmp", "byte-packed.bmp") && same_files("packed.bmp", "file-packed.bmp");
  // The buffers hold what the last buffer run wrote: check both forms once more.
  const auto buffer_equals = [&](std::int32_t packed, const char* file) {
    if (re.convert_buffer(work.data(), work.size(), first, second, packed, bitmap.data(), bitmap.size(),
                          &bitmap_size) != 0 || bitmap_size != fs::file_size(file))
      return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(bitmap_size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::equal(bytes.begin(), bytes.end(), bitmap.begin());
  };
  const bool buffers_same = buffer_equals(0, "plain.bmp") && buffer_equals(1, "packed.bmp");

  std::vector<double> medians, cpu_medians;
  for (const auto& s : seconds) medians.push_back(median(s));
  for (const auto& s : cpu_seconds) cpu_medians.push_back(median(s));
  std::printf("\n%d interleaved rounds (byte-at-a-time in the first %d): median wall seconds [min - max], "
              "input throughput, median CPU seconds\n",
              options.runs, std::min(options.runs, options.slow_runs));
  for (std::size_t m = 0; m < methods.size(); ++m) {
    const auto [low, high] = std::minmax_element(seconds[m].begin(), seconds[m].end());
    std::printf("  %-27s %8.4f s  [%.4f - %.4f]  %6.0f MB/s  cpu %.4f s  output %s bytes\n", methods[m].name,
                medians[m], *low, *high, static_cast<double>(work_bytes) / medians[m] / 1e6, cpu_medians[m],
                with_commas(fs::file_size(methods[m].output)).c_str());
  }
  // Also the median of the ratios round by round: the two runs of a round
  // are seconds apart, so a machine that slows down for a while moves both.
  std::printf("\nratios                           of medians   round by round   target\n");
  std::printf("                                   wall    cpu     wall    cpu\n");
  auto ratio = [&](const char* name, std::size_t a, std::size_t b, const char* target) {
    std::vector<double> wall, cpu;
    for (std::size_t r = 0; r < std::min(seconds[a].size(), seconds[b].size()); ++r) {
      wall.push_back(seconds[a][r] / seconds[b][r]);
      cpu.push_back(cpu_seconds[a][r] / cpu_seconds[b][r]);
    }
    std::printf("  %-31s %6.2f %6.2f   %6.2f %6.2f   %s\n", name, medians[a] / medians[b],
                cpu_medians[a] / cpu_medians[b], median(wall), median(cpu), target);
  };
  ratio("plain / floor", 1, 0, "<= 1.25");
  ratio("packed / floor", 2, 0, "<= 1.0");
  ratio("byte-at-a-time plain / plain", 3, 1, ">= 20");
  ratio("byte-at-a-time packed / packed", 4, 2, "");
  ratio("plain buffer / memcpy", 6, 5, "<= 2");
  ratio("packed buffer / memcpy", 7, 5, "<= 2");
  ratio("reentrant plain file / floor", 8, 0, "<= 1.25");
  ratio("reentrant packed file / floor", 9, 0, "<= 1.0");
  std::printf("\noutput equal to the byte-at-a-time conversion (legacy and reentrant files): plain %s, packed %s; "
              "buffers equal to the files: %s\n",
              plain_same ? "yes" : "NO", packed_same ? "yes" : "NO", buffers_same ? "yes" : "NO");

  std::printf("\npeak resident memory, one conversion in a fresh process: whole process / raised by the call\n");
  struct MemoryCase {
    const char* label;
    const char* form;
    std::uint16_t first, second;
  };
  const MemoryCase cases[] = {
      {"plain conversion", "plain", first, second},
      {"packed conversion", "packed", first, second},
      {"packed, largest sizes 65535 x 65535", "packed", 65535, 65535},
      {"byte-at-a-time packed", "byte-packed", first, second},
      {"byte-at-a-time packed, largest sizes", "byte-packed", 65535, 65535},
  };
  bool memory_ok = true;
  for (const auto& c : cases) {
    const auto figure = measure_memory(c.form, c.first, c.second, options);
    if (!figure) {
      std::printf("  %-37s failed\n", c.label);
      memory_ok = false;
      continue;
    }
    std::printf("  %-37s %8.1f MiB / %8.1f MiB  (%.2f s)\n", c.label, figure->process_mib, figure->call_mib,
                figure->seconds);
  }
  for (const auto& method : methods) std::remove(method.output);
  return plain_same && packed_same && buffers_same && memory_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
    return measure_in_child(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])),
                            static_cast<std::uint16_t>(std::atoi(argv[4])), argv[5]);
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--text-mb N] [--runs N] [--slow-runs N] [--dir DIR] [--library PATH]\n", argv[0]);
    return 2;
  }
  try {
    return run_benchmark(*options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
