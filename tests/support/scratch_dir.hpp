// SPDX-License-Identifier: MIT
// A fresh directory per test, made the current directory (the work file is
// always "temp" in the current directory), removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zorvek::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("zorvek-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directory(path_);
    // Traversable by others, so that an unprivileged child can work in it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Open descriptors where the system lists them (Linux), else 0: a count
// that must not grow across a conversion. Under Wine the path would reach
// the host's /proc and count Wine's own descriptors.
inline std::size_t open_descriptors() {
#if defined(__linux__)
  std::error_code no_listing;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd", no_listing), std::filesystem::directory_iterator()));
#else
  return 0;
#endif
}

}  // namespace zorvek::testing
