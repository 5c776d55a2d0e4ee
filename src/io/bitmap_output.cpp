// SPDX-License-Identifier: MIT
// The bitmap file's destinations: blocks to a stream, a caller's buffer, and
// the replacing file, which is the one part here that speaks to the platform.
#include "io/bitmap_output.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorvek::io {

bool FileSink::flush() noexcept {
  if (!failed_ && pending_ > 0 && std::fwrite(block_, 1, pending_, file_) != pending_) failed_ = true;
  pending_ = 0;
  return !failed_;
}

std::uint8_t* BufferSink::room() noexcept {
  const std::size_t left = capacity_ - std::min(produced_, capacity_);
  out_ = left >= core::BitmapWriter::kMaxWriteOutput ? bitmap_ + produced_ : tail_;
  return out_;
}

bool BufferSink::commit(std::size_t n) noexcept {
  if (out_ == tail_ && produced_ < capacity_) std::memcpy(bitmap_ + produced_, tail_, std::min(n, capacity_ - produced_));
  produced_ += n;
  return true;
}

namespace {

// A name beside the target that no other writer picks: the process, the
// moment, a counter and an address, so that threads and processes writing
// one target at once each get their own.
std::string name_beside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(_WIN32)
  const std::uint64_t process = GetCurrentProcessId();
#else
  const auto process = static_cast<std::uint64_t>(::getpid());
#endif
  std::uint64_t mix = now ^ (process << 32) ^ (std::uint64_t{counter++} << 16) ^ reinterpret_cast<std::uintptr_t>(&mix);
  mix *= 0x9E3779B97F4A7C15ULL;
  char suffix[24];
  for (int i = 0; i < 12; ++i) suffix[i] = "0123456789abcdef"[(mix >> (4 * i)) & 0xF];
  suffix[12] = '\0';
  const std::size_t slash = target.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Hidden where a leading dot hides it; it is gone again by the end of the call.
  return target.substr(0, base) + "." + target.substr(base) + "." + suffix + ".tmp";
}

}  // namespace

#if defined(_WIN32)

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!written_.empty()) remove_file(written_.c_str(), rule_);
}

bool ReplacingFile::open(const char* path, PathRule rule) {
  target_ = path;
  rule_ = rule;
  const HANDLE existing = create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, rule);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool directory = GetFileInformationByHandle(existing, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(existing);
    if (directory) return false;
    if (type != FILE_TYPE_DISK) return (stream_ = open_stream(path, "wb", rule)) != nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = name_beside(target_);
    const HANDLE handle = create_file(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, rule);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      remove_file(name.c_str(), rule);
      return false;
    }
    written_ = std::move(name);
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) _close(fd);
    return stream_ != nullptr;
  }
  return false;
}

bool ReplacingFile::commit() noexcept {
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (written_.empty()) return closed;
  // A target open elsewhere without sharing cannot be replaced: it stays.
  const bool placed = closed && move_replacing(written_.c_str(), target_.c_str(), rule_);
  if (!placed) remove_file(written_.c_str(), rule_);
  written_.clear();
  return placed;
}

#else

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!written_.empty()) ::unlink(written_.c_str());
}

bool ReplacingFile::open(const char* path, PathRule rule) {
  rule_ = rule;  // the same bytes either way, here
  struct stat st {};
  bool keep_mode = false;
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    // Renaming over a device would remove it (as root): write into it.
    if (!S_ISREG(st.st_mode)) return (stream_ = std::fopen(path, "wb")) != nullptr;
    char* const resolved = ::realpath(path, nullptr);
    target_ = resolved != nullptr ? resolved : path;
    std::free(resolved);
    keep_mode = true;
  } else {
    if (errno != ENOENT) return false;
    target_ = path;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = name_beside(target_);
    // 0666 through the umask, as any new file gets; an existing file's own
    // mode replaces it below.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    written_ = std::move(name);
    if ((keep_mode && ::fchmod(fd, st.st_mode & 07777) != 0) || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
      ::close(fd);
      return false;
    }
    return true;
  }
  return false;
}

bool ReplacingFile::commit() noexcept {
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (written_.empty()) return closed;
  const bool placed = closed && ::rename(written_.c_str(), target_.c_str()) == 0;
  if (!placed) ::unlink(written_.c_str());
  written_.clear();
  return placed;
}

#endif

}  // namespace zorvek::io
