// SPDX-License-Identifier: MIT
// POSIX file handling for the tool: block reads, the outputs' placement
// through the library's replacing file, and the signals that end it.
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
#include "io/same_file.hpp"
#include "progress.hpp"

namespace zorvek::cli {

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
  if (in.get() < 0) throw Failure(input_name(path) + ": cannot open: " + error_text());
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw Failure(input_name(path) + ": is a directory");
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

// Copies in to out in blocks; throws naming out_name if writing fails.
void copy_all(int in, const std::string& in_path, int out, const std::string& out_name) {
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  for (;;) {
    const std::size_t got = read_some(in, block.data(), block.size(), in_path);
    if (got == 0) return;
    if (!io::write_all(out, block.data(), got)) throw Failure(out_name + ": cannot write: " + error_text());
  }
}

// Paths for the signal handler, in fixed storage: it may not allocate.
constexpr int kSlots = 8;
constexpr std::size_t kSlotLength = 4096;
std::array<std::array<char, kSlotLength>, kSlots> g_slot_paths;
std::array<volatile std::sig_atomic_t, kSlots> g_slot_used{};

int take_slot(const std::string& path) noexcept {
  if (path.empty() || path.size() >= kSlotLength) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[static_cast<std::size_t>(i)] != 0) continue;
    std::memcpy(g_slot_paths[static_cast<std::size_t>(i)].data(), path.c_str(), path.size() + 1);
    g_slot_used[static_cast<std::size_t>(i)] = 1;
    return i;
  }
  return -1;
}

void free_slot(int& slot) noexcept {
  if (slot >= 0) g_slot_used[static_cast<std::size_t>(slot)] = 0;
  slot = -1;
}

extern "C" void remove_and_reraise(int signal_number) {
  for (int i = 0; i < kSlots; ++i)
    if (g_slot_used[static_cast<std::size_t>(i)] != 0) ::unlink(g_slot_paths[static_cast<std::size_t>(i)].data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void refuse_same_file(int input_fd, const std::string& output, const char* what) {
  if (output == "-") return;
  switch (io::match_open_file(input_fd, output.c_str())) {
    case io::FileMatch::different: return;
    case io::FileMatch::same: throw Failure(output_name(output) + ": is the " + std::string(what) + " itself; write elsewhere");
    case io::FileMatch::unknown:
      throw Failure(output_name(output) + ": cannot be told apart from the " + std::string(what) + "; write elsewhere");
  }
}

bool may_be_one_output(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;
  return a == b || io::match_paths(a.c_str(), b.c_str()) != io::FileMatch::different;
}

void install_signal_handlers() {
  // An inherited "ignore" is the caller's wish (nohup, trap '' PIPE): kept.
  // With SIGPIPE ignored, a closed pipe is a failed write like any other.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    std::signal(signal_number, remove_and_reraise);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// "cannot create a file in DIR": where the file beside was to be made.
std::string folder_shown(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return output_name(slash == 0 ? "/" : target.substr(0, slash));
}

std::string fault_text(const io::ReplacingFile& file, const std::string& name) {
  using Fault = io::ReplacingFile::Fault;
  const std::string error = std::strerror(file.error());
  switch (file.fault()) {
    case Fault::none: break;
    case Fault::open: return name + ": cannot be written: " + error;
    case Fault::write:
    case Fault::copy: return name + ": cannot write: " + error;
    case Fault::swapped:
      return name + ": the file written beside it was replaced by another's (its folder is writable by others); "
                    "nothing was put in place";
    case Fault::swapped_after:
      return name + ": another's file took its place as it was put there (its folder is writable by others)";
    case Fault::rename: return name + ": cannot put the finished file in place: " + error;
  }
  return name + ": cannot write";
}

}  // namespace

OutputFile::OutputFile(const std::string& target)
    : buffer_(std::size_t{1} << 14), target_(target), name_(output_name(target)) {
  const bool opened = target == "-" ? file_.open_stream(STDOUT_FILENO)
                                    : file_.open(target.c_str(), io::ReplacingFile::Devices::staged);
  if (!opened) {
    const int error = file_.error();
    if (error == EISDIR) throw Failure(name_ + ": is a directory");
    if (file_.staged())
      throw Failure(name_ + ": cannot create a file in " + output_name(io::temporary_folder()) + ": " +
                    std::strerror(error));
    if (file_.renames()) throw Failure(name_ + ": cannot create a file in " + folder_shown(target) + ": " + std::strerror(error));
    throw Failure(name_ + ": " + std::strerror(error));
  }
  slot_ = take_slot(file_.name_beside());
  // A buffer of our own: given none, glibc ignores the size and writes a
  // page at a time, tens of thousands of calls for a large plain bitmap.
  // Not much larger, so that a write that fails (a full disk) is seen
  // while the first rows are still being read.
  std::setvbuf(file_.stream(), buffer_.data(), _IOFBF, buffer_.size());
}

OutputFile::~OutputFile() { free_slot(slot_); }

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.stream()) != bytes.size())
    throw Failure(name_ + ": cannot write: " + error_text());
}

void OutputFile::flush() {
  if (std::fflush(file_.stream()) != 0 || std::ferror(file_.stream()) != 0)
    throw Failure(name_ + ": cannot write: " + error_text());
}

void commit_outputs(std::initializer_list<OutputFile*> outputs) { commit_outputs(std::vector<OutputFile*>(outputs)); }

void commit_outputs(const std::vector<OutputFile*>& outputs) {
  std::vector<io::ReplacingFile*> files;
  for (OutputFile* output : outputs) files.push_back(&output->file_);
  const std::size_t failed = io::commit_together(files.data(), files.size());
  // The names beside are gone (renamed, or left to whoever swapped them),
  // or go with the outputs: nothing more for a handler to remove.
  for (OutputFile* output : outputs) free_slot(output->slot_);
  if (failed == files.size()) return;
  const OutputFile& output = *outputs[failed];
  std::string message = fault_text(output.file_, output.name_);
  std::string changed;
  for (std::size_t i = 0; i < failed; ++i)
    if (files[i]->renames()) changed += (changed.empty() ? "" : ", ") + outputs[i]->name_;
  const bool placing = output.file_.fault() == io::ReplacingFile::Fault::rename ||
                       output.file_.fault() == io::ReplacingFile::Fault::swapped ||
                       output.file_.fault() == io::ReplacingFile::Fault::swapped_after;
  if (placing && !changed.empty()) message += "; " + changed + " had already been replaced";
  throw Failure(message);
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
// name: as messages show it.
std::size_t read_fully_at(int fd, const std::string& name, std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, data + done, n - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(name + ": cannot read: " + error_text());
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}
}  // namespace

std::size_t InputStream::read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  return read_fully_at(fd_, input_name(path_), offset, data, n);
}

RandomAccessInput::RandomAccessInput(const std::string& path, Progress* progress)
    : name_(input_name(path)), progress_(progress) {
  Descriptor in = open_input(path);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Passes need a file to go back to: a stream is kept on disk, not in memory.
    Descriptor copy(io::unnamed_temporary_file());
    if (copy.get() < 0)
      throw Failure(input_name(path) + ": cannot create a file in " + output_name(io::temporary_folder()) + ": " +
                    error_text());
    copy_all(in.get(), path, copy.get(), "the copy of " + input_name(path) + " in " + output_name(io::temporary_folder()));
    if (::lseek(copy.get(), 0, SEEK_SET) != 0 || ::fstat(copy.get(), &st) != 0)
      throw Failure(input_name(path) + ": cannot read its copy: " + error_text());
    in = std::move(copy);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  fd_ = in.release();
}

RandomAccessInput::RandomAccessInput(int fd, const std::string& name) : name_(name), progress_(nullptr) {
  Descriptor in(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) throw Failure(name + ": cannot read: " + error_text());
  size_ = static_cast<std::uint64_t>(st.st_size);
  fd_ = in.release();
}

RandomAccessInput::~RandomAccessInput() {
  if (fd_ > 2) ::close(fd_);
}

std::size_t RandomAccessInput::read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) const {
  const std::size_t total = read_fully_at(fd_, name_, offset, data, n);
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
