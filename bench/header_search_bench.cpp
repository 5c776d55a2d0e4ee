// SPDX-License-Identifier: MIT
// The header's search on the inputs that once made it quadratic: 0xFD
// throughout, and the pair 00 FD repeated, through the reentrant library's
// read_buffer and read_file (a size query: NULL image, capacity 0), each in
// a fresh child process: its wall time, its answer, and the resident memory
// that the call added to the process (the buffer itself not counted).
//
// Usage: header_search_bench [--dir DIR] [--library PATH] [--runs N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/loaded_library.hpp"

namespace {

using zorvek::testing::LoadedReentrantLibrary;
using Bytes = std::vector<std::uint8_t>;

// Times the header search on three inputs made of marker bytes, each through a buffer and through
// a file. The parent writes an input to a file, then starts its own program again for each run
// with "--child" in front of the arguments. The child makes one call and prints five numbers into
// a pipe, which run_child parses into a Figure. Separate processes are needed because the peak
// memory read from the system covers a process's whole life, so an earlier call would hide a later
// one's.
Bytes input(const std::string& kind, std::size_t size) {
  Bytes bytes(size, 0xFD);
  if (kind == "pairs")
    for (std::size_t i = 0; i < size; i += 2) bytes[i] = 0x00;
  return bytes;
}

// The process's highest resident size so far, from a line such as "VmHWM:  1234 kB"; strtol skips
// the blanks and stops at the unit. Gives -1 if there is no such line.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// One search in this process: prints seconds, result, header size, and the
// peak before and after the call in KiB.
int child(const std::string& kind, std::size_t size, const std::string& how, const std::string& path,
          const std::string& library) {
  LoadedReentrantLibrary re(library);
  Bytes bytes;
  // Filled before the first peak is read, so the input's own pages are already in that figure. The
  // file variant leaves it empty and ignores size.
  if (how == "buffer") bytes = input(kind, size);
  const long before = peak_kib();
  zorvek_bitmap_info info{};
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = how == "buffer"
                                  ? re.read_buffer(bytes.data(), bytes.size(), ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info)
                                  : re.read_file(path.c_str(), ZORVEK_BITMAP_FORM_AUTO, nullptr, 0, &info);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %d %zu %ld %ld\n", seconds, result, info.header_size, before, peak_kib());
  // Success means only that the call was made: its result is printed as data, so an error code
  // from the library does not count as a failed child.
  return 0;
}

struct Figure {
  double seconds;
  int result;
  std::size_t header_size;
  // Growth of the peak, not of current use: memory that the call takes within an earlier peak does
  // not show.
  double raised_mib;
};

Figure run_child(const char* self, const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::vector<char*> argv = {const_cast<char*>(self), const_cast<char*>("--child")};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so self must be a usable path to the program. The new image also
    // starts its memory peak afresh, free of what the parent had held.
    execv(self, argv.data());
    // Reached only if execv fails. _exit leaves alone the output buffers copied from the parent,
    // which exit would print a second time; the nonzero status tells the parent.
    _exit(127);
  }
  // The parent's copy of the write end must go first, or the read would wait forever when a child
  // dies without printing.
  close(out[1]);
  char text[256] = {};
  // The child's short line leaves its buffer at exit in one piece, so one read takes it. The last
  // byte of text stays zero for sscanf.
  const ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figure f{};
  long before = 0, after = 0;
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%lf %d %zu %ld %ld", &f.seconds, &f.result, &f.header_size, &before, &after) != 5) {
    std::fprintf(stderr, "the child failed\n");
    std::exit(1);
  }
  f.raised_mib = static_cast<double>(after - before) / 1024.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the options are parsed; seven arguments are the program, the flag and the
  // child's five.
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0)
    return child(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4], argv[5], argv[6]);
  std::string dir = std::filesystem::temp_directory_path().string();
  std::string library = ZORVEK_BITMAP_REENTRANT_LIBRARY_PATH;
  int runs = 3;
  // Flags are taken in pairs with their values; unknown ones and a last flag without a value are
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--dir") dir = argv[i + 1];
    else if (flag == "--library") library = argv[i + 1];
    else if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const struct {
    const char* kind;
    const char* label;
    std::size_t size;
  } inputs[] = {{"markers", "0xFD throughout, 100 MB", 100'000'000},
                {"pairs", "00 FD repeated, 1 MB", 1'000'000},
                {"pairs", "00 FD repeated, 100 MB", 100'000'000}};
  std::printf("the header's search, a size query in a fresh process, %d runs: wall seconds min / median [max],"
              " the answer, the header line found, resident memory the call added (most of the runs)\n", runs);
  for (const auto& in : inputs) {
    const std::string path = dir + "/zorvek-header-search-bench.zbm";
    {
      // The inner scope frees up to 100 MB before any child starts, and the temporary stream
      // closes at the end of its statement, so the children find the file complete.
      const Bytes bytes = input(in.kind, in.size);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
    for (const char* how : {"buffer", "file"}) {
      std::vector<Figure> figures;
      for (int r = 0; r < runs; ++r)
        figures.push_back(run_child(argv[0], {in.kind, std::to_string(in.size), how, path, library}));
      std::vector<double> times;
      double raised = 0;
      for (const auto& f : figures) {
        times.push_back(f.seconds);
        raised = std::max(raised, f.raised_mib);
      }
      std::sort(times.begin(), times.end());
      // With 3 runs the median is the second time; with an even number it is the upper of the
      // middle two. The answer and header size come from the first run.
      std::printf("  %-24s read_%-6s %7.3f / %7.3f [%7.3f] s  %4d  header %10zu bytes  +%.1f MiB\n", in.label, how,
                  times.front(), times[times.size() / 2], times.back(), figures.front().result,
                  figures.front().header_size, raised);
    }
    std::filesystem::remove(path);
  }
  return 0;
}
