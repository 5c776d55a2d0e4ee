// SPDX-License-Identifier: MIT
// The bitmap file's destinations: blocks to a stream, a caller's buffer, and
// the replacing file, which is the one part here that speaks to the platform.
#include "io/bitmap_output.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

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

// A short name beside the target that no other writer picks: the process,
// the moment, a counter and an address, mixed, so that threads and
// processes writing into one folder at once each get their own. Its length
// does not grow with the target's, so a target whose name is as long as the
// file system allows can still be replaced. Hidden where a leading dot
// hides it; it is gone again by the end of the call.
std::string name_in(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(_WIN32)
  const std::uint64_t process = GetCurrentProcessId();
#else
  const auto process = static_cast<std::uint64_t>(::getpid());
#endif
  std::uint64_t mix = now ^ (process << 32) ^ (std::uint64_t{counter++} << 16) ^ reinterpret_cast<std::uintptr_t>(&mix);
  mix *= 0x9E3779B97F4A7C15ULL;
  mix ^= mix >> 29;
  char suffix[13];
  for (int i = 0; i < 12; ++i) suffix[i] = "0123456789abcdef"[(mix >> (4 * i)) & 0xF];
  suffix[12] = '\0';
  return folder + ".zbm-" + suffix + ".tmp";
}

// The target's folder as a prefix of names: up to its last separator.
std::string folder_of(const std::string& target) {
  const std::size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

}  // namespace

bool ReplacingFile::fail(Fault fault, int error) noexcept {
  if (fault_ == Fault::none) {
    fault_ = fault;
    error_ = error;
  }
  return false;
}

std::size_t commit_together(ReplacingFile* const* files, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i)
    if (!files[i]->finish()) return i;
  for (std::size_t i = 0; i < count; ++i)
    if (!files[i]->deliver()) return i;
  for (std::size_t i = 0; i < count; ++i)
    if (!files[i]->place()) return i;
  return count;
}

#if defined(_WIN32)

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  remove_written();
}

void ReplacingFile::remove_written() noexcept {
  if (!written_.empty()) remove_file(written_.c_str(), rule_);
  written_.clear();
}

// Windows has no unnamed files to stage in: devices are written directly.
bool ReplacingFile::open(const char* path, Devices, PathRule rule) {
  target_ = path;
  // Settled once from the target, so that the name beside (the target's
  // folder and ASCII) is reached by the same calls as the target.
  rule_ = rule == PathRule::utf8 && is_utf8(path) ? PathRule::utf8 : PathRule::ansi;
  const HANDLE existing = create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, rule_);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool directory = GetFileInformationByHandle(existing, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(existing);
    if (directory) return fail(Fault::open, ERROR_DIRECTORY);
    if (type != FILE_TYPE_DISK) {
      stream_ = open_stream(path, "wb", rule_);
      return stream_ != nullptr || fail(Fault::open, static_cast<int>(GetLastError()));
    }
  }
  const std::string folder = folder_of(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = name_in(folder);
    // CREATE_NEW: never an existing file, nor through a link planted there.
    const HANDLE handle = create_file(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, rule_);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      return fail(Fault::open, static_cast<int>(error));
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      remove_file(name.c_str(), rule_);
      return fail(Fault::open, ERROR_TOO_MANY_OPEN_FILES);
    }
    written_ = std::move(name);
    beside_ = true;
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
      _close(fd);
      return fail(Fault::open, ERROR_NOT_ENOUGH_MEMORY);
    }
    return true;
  }
  return fail(Fault::open, ERROR_FILE_EXISTS);
}

bool ReplacingFile::finish() noexcept {
  if (fault_ != Fault::none) return false;
  if (stream_ == nullptr) return true;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  return closed || fail(Fault::write, ERROR_WRITE_FAULT);
}

bool ReplacingFile::deliver() noexcept { return fault_ == Fault::none; }

bool ReplacingFile::place() noexcept {
  if (fault_ != Fault::none || !finish()) return false;
  if (written_.empty()) return true;
  // The file beside is closed here (a file open without sharing cannot be
  // renamed), and the target open elsewhere without sharing stays.
  if (!move_replacing(written_.c_str(), target_.c_str(), rule_))
    return fail(Fault::rename, static_cast<int>(GetLastError()));
  written_.clear();
  placed_ = true;
  return true;
}

#else

namespace {

// Whether path is, without following a link, the file of that identity.
bool names_file(const std::string& path, dev_t device, ino_t inode) noexcept {
  struct stat there {};
  return ::lstat(path.c_str(), &there) == 0 && there.st_dev == device && there.st_ino == inode;
}

// Creates a new file in folder (a prefix of names), never through a link nor
// onto an existing entry; its descriptor, and its name in *name.
int create_in(const std::string& folder, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name_in(folder);
    // 0666 through the umask, as any new file gets; an existing target's
    // own mode replaces it through the descriptor.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

// Writes all n bytes; false on an error, with errno set.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

const char* temporary_folder() noexcept {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

int unnamed_temporary_file() noexcept {
  const char* const folder = temporary_folder();
#if defined(O_TMPFILE)
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Not every file system has unnamed files: then a named one, unlinked at once.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string name;
  try {
    const std::string prefix = std::string(folder) + "/";
    const int named = create_in(prefix, &name);
    if (named >= 0) ::unlink(name.c_str());
    return named;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  remove_written();
  if (check_fd_ >= 0) ::close(check_fd_);
}

// Unless the name is known to denote another file now: an entry that
// another user swapped in is theirs. One that cannot be looked at is
// removed all the same, so that nothing of ours is left behind.
void ReplacingFile::remove_written() noexcept {
  if (written_.empty()) return;
  struct stat there {};
  const bool swapped = identified_ && ::lstat(written_.c_str(), &there) == 0 &&
                       (there.st_dev != beside_device_ || there.st_ino != beside_inode_);
  if (!swapped) ::unlink(written_.c_str());
  written_.clear();
}

bool ReplacingFile::open(const char* path, Devices devices, PathRule) {
  struct stat st {};
  bool keep_mode = false;
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(Fault::open, EISDIR);
    // Renaming over a device would remove it (as root): write into it.
    if (!S_ISREG(st.st_mode)) {
      if (devices == Devices::staged) {
        device_ = path;
        staged_ = true;
        check_fd_ = unnamed_temporary_file();
      } else {
        check_fd_ = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      }
      if (check_fd_ < 0) return fail(Fault::open, errno);
      const int fd = ::fcntl(check_fd_, F_DUPFD_CLOEXEC, 0);
      if (fd < 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
        if (fd >= 0) ::close(fd);
        return fail(Fault::open, errno);
      }
      return true;
    }
    struct stat link {};
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      char* const resolved = ::realpath(path, nullptr);
      target_ = resolved != nullptr ? resolved : path;
      std::free(resolved);
    } else {
      target_ = path;
    }
    keep_mode = true;
  } else {
    // Nothing there, or a dangling link, which the rename replaces.
    if (errno != ENOENT) return fail(Fault::open, errno);
    target_ = path;
  }
  beside_ = true;
  const int fd = create_in(folder_of(target_), &written_);
  if (fd < 0) return fail(Fault::open, errno);
  // Who the file is, for the looks around the rename: it stays so while open.
  struct stat mine {};
  identified_ = ::fstat(fd, &mine) == 0;
  beside_device_ = mine.st_dev;
  beside_inode_ = mine.st_ino;
  check_fd_ = identified_ ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (check_fd_ < 0 || (keep_mode && ::fchmod(fd, st.st_mode & 07777) != 0) ||
      (stream_ = ::fdopen(fd, "wb")) == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(Fault::open, error);
  }
  return true;
}

bool ReplacingFile::open_stream(int fd) {
  out_fd_ = fd;
  staged_ = true;
  check_fd_ = unnamed_temporary_file();
  if (check_fd_ < 0) return fail(Fault::open, errno);
  const int writing = ::fcntl(check_fd_, F_DUPFD_CLOEXEC, 0);
  if (writing < 0 || (stream_ = ::fdopen(writing, "wb")) == nullptr) {
    if (writing >= 0) ::close(writing);
    return fail(Fault::open, errno);
  }
  return true;
}

bool ReplacingFile::finish() noexcept {
  if (fault_ != Fault::none) return false;
  if (stream_ == nullptr) return true;
  errno = 0;
  const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  const int error = errno != 0 ? errno : EIO;
  const bool closed = std::fclose(stream_) == 0;
  const int close_error = errno;
  stream_ = nullptr;
  if (!written) return fail(Fault::write, error);
  return closed || fail(Fault::write, close_error);
}

bool ReplacingFile::deliver() noexcept {
  if (fault_ != Fault::none || !finish()) return false;
  if (!staged_) return true;
  staged_ = false;
  int out = out_fd_;
  if (out < 0) {
    out = ::open(device_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return fail(Fault::copy, errno);
  }
  std::uint8_t block[1 << 16];
  off_t offset = 0;
  bool copied = true;
  int error = 0;
  for (;;) {
    const ssize_t got = ::pread(check_fd_, block, sizeof block, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) {
        copied = false;
        error = errno;
      }
      break;
    }
    if (!write_all(out, block, static_cast<std::size_t>(got))) {
      copied = false;
      error = errno;
      break;
    }
    offset += got;
  }
  if (out != out_fd_ && ::close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  return copied || fail(Fault::copy, error);
}

bool ReplacingFile::place() noexcept {
  if (fault_ != Fault::none || !deliver()) return false;
  if (written_.empty()) return true;
  // Another user who may write in the folder can have swapped the name
  // beside for a link or a file of theirs: that is not renamed, nor removed.
  if (!names_file(written_, beside_device_, beside_inode_)) {
    written_.clear();
    return fail(Fault::swapped, 0);
  }
  if (::rename(written_.c_str(), target_.c_str()) != 0) return fail(Fault::rename, errno);
  written_.clear();
  // Swapped between the look and the rename: what now stands at the target
  // is not ours, and it is left as it is.
  if (!names_file(target_, beside_device_, beside_inode_)) return fail(Fault::swapped_after, 0);
  placed_ = true;
  ::close(check_fd_);
  check_fd_ = -1;
  return true;
}

#endif

}  // namespace zorvek::io
