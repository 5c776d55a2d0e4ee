// SPDX-License-Identifier: MIT
// POSIX file handling for the tool: block reads, temporary files, renames.
#include "files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "failure.hpp"
#include "progress.hpp"

namespace zorvek::cli {
namespace fs = std::filesystem;

namespace {

std::string error_text() { return std::strerror(errno); }

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ > 2) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (fd_ > 2) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const noexcept { return fd_; }
  // Hands the descriptor over to its new owner.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes now, so that a failing close (a full network disk) is seen.
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd <= 2 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

Descriptor open_input(const std::string& path) {
  if (path == "-") return Descriptor(STDIN_FILENO);
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw Failure(path + ": cannot open: " + error_text());
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw Failure(path + ": is a directory");
  return in;
}

// Reads up to n bytes, retrying interruptions; 0 at the end. Throws on errors.
std::size_t read_some(int fd, std::uint8_t* data, std::size_t n, const std::string& path) {
  for (;;) {
    const ssize_t got = ::read(fd, data, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw Failure(input_name(path) + ": cannot read: " + error_text());
  }
}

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

// Copies in to out in blocks; throws naming out_name if writing fails.
void copy_all(int in, const std::string& in_path, int out, const std::string& out_name) {
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  for (;;) {
    const std::size_t got = read_some(in, block.data(), block.size(), in_path);
    if (got == 0) return;
    if (!write_all(out, block.data(), got)) throw Failure(out_name + ": cannot write: " + error_text());
  }
}

// Paths for the signal handler, in fixed storage: it may not allocate.
constexpr int kSlots = 8;
constexpr std::size_t kSlotLength = 4096;
std::array<std::array<char, kSlotLength>, kSlots> g_slot_paths;
std::array<volatile std::sig_atomic_t, kSlots> g_slot_used{};

int take_slot(const std::string& path) noexcept {
  if (path.size() >= kSlotLength) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[static_cast<std::size_t>(i)] != 0) continue;
    std::memcpy(g_slot_paths[static_cast<std::size_t>(i)].data(), path.c_str(), path.size() + 1);
    g_slot_used[static_cast<std::size_t>(i)] = 1;
    return i;
  }
  return -1;
}

extern "C" void remove_and_reraise(int signal_number) {
  for (int i = 0; i < kSlots; ++i)
    if (g_slot_used[static_cast<std::size_t>(i)] != 0) ::unlink(g_slot_paths[static_cast<std::size_t>(i)].data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The permissions a new file gets here: what creat() would give it.
unsigned default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

}  // namespace

void check_readable(const std::string& path) { open_input(path); }

bool can_update(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  return file.get() >= 0;
}

FileMatch match_files(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return FileMatch::different;
  struct stat file_a {};
  struct stat file_b {};
  const bool found_a = ::stat(a.c_str(), &file_a) == 0;
  const bool missing_a = !found_a && (errno == ENOENT || errno == ENOTDIR);
  const bool found_b = ::stat(b.c_str(), &file_b) == 0;
  const bool missing_b = !found_b && (errno == ENOENT || errno == ENOTDIR);
  if (missing_a || missing_b) return FileMatch::different;
  if (!found_a || !found_b) return FileMatch::unknown;
  return file_a.st_dev == file_b.st_dev && file_a.st_ino == file_b.st_ino ? FileMatch::same : FileMatch::different;
}

void remove_temporary_files_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal_number, remove_and_reraise);
}

TemporaryFile::TemporaryFile(const fs::path& dir, const std::string& base, const std::string& purpose) {
  std::string name = (dir / ("." + base + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    const std::string shown = dir.empty() ? "." : dir.string();
    throw Failure(purpose + ": cannot create a file in " + shown + ": " + error_text());
  }
  ::close(fd);
  path_ = name;
  slot_ = take_slot(path_);
}

TemporaryFile::~TemporaryFile() {
  if (slot_ >= 0) g_slot_used[static_cast<std::size_t>(slot_)] = 0;
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TemporaryFile::forget() {
  if (slot_ >= 0) g_slot_used[static_cast<std::size_t>(slot_)] = 0;
  slot_ = -1;
  path_.clear();
}

void copy_input_to(const std::string& path, const TemporaryFile& to) {
  const Descriptor in = open_input(path);
  Descriptor out(::open(to.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (out.get() < 0) throw Failure(to.path() + ": cannot open: " + error_text());
  copy_all(in.get(), path, out.get(), to.path());
  if (!out.close()) throw Failure(to.path() + ": cannot write: " + error_text());
}

namespace {

struct Placement {
  std::string final_path;  // empty: copy into a stream
  fs::path dir;            // where the temporary file goes
  std::string base;
  unsigned mode = 0;
};

// Regular files are replaced by a rename, through a link to the file it names;
// standard output and devices (never renamed over: as root that would remove
// them) receive a copy.
Placement place(const std::string& target) {
  if (target == "-") return {"", fs::temp_directory_path(), "zorvek-bitmap-stdout", 0};
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) throw Failure(target + ": " + error_text());
    const fs::path path(target);
    return {target, path.parent_path(), path.filename().string(), default_mode()};
  }
  if (S_ISDIR(st.st_mode)) throw Failure(target + ": is a directory");
  if (!S_ISREG(st.st_mode)) return {"", fs::temp_directory_path(), "zorvek-bitmap-device", 0};
  std::error_code ec;
  const fs::path resolved = fs::canonical(target, ec);
  const fs::path path = ec ? fs::path(target) : resolved;
  return {path.string(), path.parent_path(), path.filename().string(), static_cast<unsigned>(st.st_mode & 07777)};
}

}  // namespace

Output::Output(const std::string& target) : target_(target) {
  const Placement placement = place(target);
  final_path_ = placement.final_path;
  mode_ = placement.mode;
  temporary_.emplace(placement.dir, placement.base, output_name(target));
}

void Output::commit() {
  if (!final_path_.empty()) {
    if (::chmod(path().c_str(), static_cast<mode_t>(mode_)) != 0 || ::rename(path().c_str(), final_path_.c_str()) != 0)
      throw Failure(target_ + ": cannot put the finished file in place: " + error_text());
    temporary_->forget();
    return;
  }
  const Descriptor in = open_input(path());
  if (target_ == "-") {
    copy_all(in.get(), path(), STDOUT_FILENO, output_name(target_));
    return;
  }
  Descriptor out(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
  if (out.get() < 0) throw Failure(target_ + ": cannot open: " + error_text());
  copy_all(in.get(), path(), out.get(), target_);
  if (!out.close()) throw Failure(target_ + ": cannot write: " + error_text());
}

ReadCancel::ReadCancel() : fd_(::eventfd(0, EFD_CLOEXEC)) {}

ReadCancel::~ReadCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void ReadCancel::raise() noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(fd_, &one, sizeof one);
}

InputStream::InputStream(const std::string& path, Progress* progress) : path_(path), progress_(progress) {
  Descriptor in = open_input(path);
  struct stat st {};
  if (::fstat(in.get(), &st) == 0) {
    if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    may_wait_ = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
  }
  fd_ = in.release();
}

void InputStream::wait_for_input() {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;  // the read that follows says what is wrong
    if (waits[1].revents != 0) throw ReadCancelled();
    if (waits[0].revents != 0) return;  // input, its end or an error: the read tells which
  }
}

InputStream::~InputStream() {
  if (fd_ > 2) ::close(fd_);
}

std::size_t InputStream::read(std::uint8_t* data, std::size_t n) {
  if (may_wait_ && cancel_fd_ >= 0) wait_for_input();
  const std::size_t got = read_some(fd_, data, n, path_);
  done_ += got;
  if (progress_ != nullptr && size_ > 0) progress_->update(static_cast<double>(done_) / static_cast<double>(size_));
  return got;
}

namespace {
// Up to n bytes from offset; fewer only at the end of the file.
std::size_t read_fully_at(int fd, const std::string& path, std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, data + done, n - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(input_name(path) + ": cannot read: " + error_text());
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}
}  // namespace

std::size_t InputStream::read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  return read_fully_at(fd_, path_, offset, data, n);
}

RandomAccessInput::RandomAccessInput(const std::string& path, Progress* progress) : path_(path), progress_(progress) {
  Descriptor in = open_input(path);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Passes need a file to go back to: a stream is kept on disk, not in memory.
    copy_ = std::make_unique<TemporaryFile>(fs::temp_directory_path(), "zorvek-bitmap-input", input_name(path));
    Descriptor out(::open(copy_->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.get() < 0) throw Failure(copy_->path() + ": cannot open: " + error_text());
    copy_all(in.get(), path, out.get(), copy_->path());
    if (!out.close()) throw Failure(copy_->path() + ": cannot write: " + error_text());
    in = Descriptor(::open(copy_->path().c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) throw Failure(copy_->path() + ": cannot open: " + error_text());
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  fd_ = in.release();
}

RandomAccessInput::~RandomAccessInput() {
  if (fd_ > 2) ::close(fd_);
}

std::size_t RandomAccessInput::read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) const {
  const std::size_t total = read_fully_at(fd_, path_, offset, data, n);
  if (progress_ != nullptr && size_ > 0)
    progress_->update((pass_ + static_cast<double>(offset + total) / static_cast<double>(size_)) / passes_);
  return total;
}

bool replaces_a_file(const std::string& path) {
  if (path == "-") return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zorvek::cli
