// SPDX-License-Identifier: MIT
// The seam's wrappers: __wrap_NAME receives the calls to NAME made by the
// objects linked into the test executable; __real_NAME is the C library's.
#include "support/file_faults.hpp"

#include <cerrno>
#include <cstdio>
#include <map>
#include <new>

#include <sys/stat.h>

#if !defined(__GLIBC__)
#error "the fault seam sets glibc's stream error indicator and needs glibc"
#endif

extern "C" {
// Intercepts the file, stat and nothrow array allocation calls, numbers them while recording, and
// makes chosen ones fail. Each wrapper asks next_call_fails first and either imitates the failure
// or forwards to its __real_ counterpart. All of them share one Seam, which also maps open streams
// to paths so that later calls on a stream can be logged by file name. A test calls start, runs
// the conversion, then takes the log with stop.
std::FILE* __real_fopen(const char* path, const char* mode);
std::size_t __real_fread(void* data, std::size_t size, std::size_t count, std::FILE* stream);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
int __real_fflush(std::FILE* stream);
int __real_ferror(std::FILE* stream);
int __real_fclose(std::FILE* stream);
int __real_remove(const char* path);
int __real_stat(const char* path, struct stat* info);
int __real_fstat(int descriptor, struct stat* info);
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag);
}

namespace zorvek::testing::faults {
namespace {

struct Seam {
  bool recording = false;
  std::uint64_t calls = 0;
  // Number of the call to fail, counted from 1; 0 lets every call through.
  std::uint64_t fail_at = 0;
  Mode mode = Mode::once;
  std::vector<Call> log;
  std::map<std::FILE*, std::string> streams;  // open streams and their paths
};

// Built on first use, so a wrapped call made during static initialization still finds it ready.
Seam& seam() {
  static Seam instance;
  return instance;
}

// Streams that were not opened through the seam, such as stdout, come back as "?".
std::string path_of(std::FILE* stream) {
  const auto found = seam().streams.find(stream);
  return found != seam().streams.end() ? found->second : std::string("?");
}

// Finds the path by comparing the descriptor with that of each tracked stream.
std::string path_of(int descriptor) {
  for (const auto& [stream, path] : seam().streams)
    if (fileno(stream) == descriptor) return path;
  return "?";
}

// Counts the call and says whether it is to fail.
bool next_call_fails(Operation operation, std::string file) {
  Seam& s = seam();
  if (!s.recording) return false;
  ++s.calls;
  // With fail_at 3, once fails call 3 alone, while from_then_on fails 3, 4, 5 and so on.
  const bool fails = s.fail_at != 0 && (s.calls == s.fail_at || (s.mode == Mode::from_then_on && s.calls > s.fail_at));
  // The log and its strings allocate with the ordinary operator new, which is not wrapped, so
  // recording does not re-enter the seam.
  s.log.push_back(Call{operation, std::move(file), fails});
  return fails;
}

// What a failed transfer leaves behind in glibc: the error indicator that
// ferror reports, as a real failed read(2) or write(2) would set it.
void set_error_indicator(std::FILE* stream, int error) {
  // Standard C can clear this indicator but has no call to set it, hence the write to glibc's own
  // flag. A later real ferror then reports the error too.
  stream->_flags |= _IO_ERR_SEEN;
  errno = error;
}

}  // namespace

const char* name(Operation operation) noexcept {
  switch (operation) {
    case Operation::allocate: return "allocate";
    case Operation::open: return "open";
    case Operation::identify: return "identify";
    case Operation::read: return "read";
    case Operation::write: return "write";
    case Operation::flush: return "flush";
    case Operation::error_check: return "error_check";
    case Operation::close: return "close";
    case Operation::remove: return "remove";
  }
  return "?";
}

// Leaves the stream map alone, so files opened before recording keep their paths.
void start(std::uint64_t fail_at, Mode mode) {
  Seam& s = seam();
  s.recording = true;
  s.calls = 0;
  s.fail_at = fail_at;
  s.mode = mode;
  s.log.clear();
}

std::vector<Call> stop() {
  seam().recording = false;
  return std::move(seam().log);
}

std::size_t open_streams() { return seam().streams.size(); }

}  // namespace zorvek::testing::faults

using zorvek::testing::faults::Operation;
namespace faults = zorvek::testing::faults;

extern "C" {

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  // Failing before the real call means that mode "w" neither creates nor truncates the file.
  if (faults::next_call_fails(Operation::open, path)) {
    errno = EIO;
    return nullptr;
  }
  std::FILE* stream = __real_fopen(path, mode);
  // Tracked even when not recording, so open_streams can reveal a leak at any time.
  if (stream != nullptr) faults::seam().streams[stream] = path;
  return stream;
}

std::size_t __wrap_fread(void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  if (faults::next_call_fails(Operation::read, faults::path_of(stream))) {
    faults::set_error_indicator(stream, EIO);
    return 0;
  }
  return __real_fread(data, size, count, stream);
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  if (faults::next_call_fails(Operation::write, faults::path_of(stream))) {
    faults::set_error_indicator(stream, ENOSPC);
    return 0;
  }
  return __real_fwrite(data, size, count, stream);
}

int __wrap_fflush(std::FILE* stream) {
  // A null stream, which flushes all output streams, is forwarded without being counted.
  if (stream != nullptr && faults::next_call_fails(Operation::flush, faults::path_of(stream))) {
    faults::set_error_indicator(stream, ENOSPC);
    return EOF;
  }
  return __real_fflush(stream);
}

int __wrap_ferror(std::FILE* stream) {
  // Leaves the stream's indicator untouched, so the next check asks the real function again.
  if (faults::next_call_fails(Operation::error_check, faults::path_of(stream))) return 1;
  return __real_ferror(stream);
}

int __wrap_fclose(std::FILE* stream) {
  // The path must be looked up before the entry is erased. Erasing comes before the real close
  // because the C library may reuse the address for a later stream.
  const bool fails = faults::next_call_fails(Operation::close, faults::path_of(stream));
  faults::seam().streams.erase(stream);
  const int result = __real_fclose(stream);
  if (fails) {
    // Set after the real close, which could otherwise overwrite errno. The stream is gone even
    // though EOF is returned.
    errno = EIO;
    return EOF;
  }
  return result;
}

int __wrap_remove(const char* path) {
  if (faults::next_call_fails(Operation::remove, path)) {
    errno = EACCES;
    return -1;
  }
  return __real_remove(path);
}

int __wrap_stat(const char* path, struct stat* info) {
  if (faults::next_call_fails(Operation::identify, path)) {
    errno = EIO;
    return -1;
  }
  return __real_stat(path, info);
}

int __wrap_fstat(int descriptor, struct stat* info) {
  if (faults::next_call_fails(Operation::identify, faults::path_of(descriptor))) {
    errno = EIO;
    return -1;
  }
  return __real_fstat(descriptor, info);
}

void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) {
  // Logged with an empty file name, since an allocation concerns no path.
  if (faults::next_call_fails(Operation::allocate, "")) return nullptr;
  return __real__ZnamRKSt9nothrow_t(size, tag);
}

}  // extern "C"
