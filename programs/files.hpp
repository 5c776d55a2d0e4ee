// SPDX-License-Identifier: MIT
// Files as the tool handles them: inputs read in blocks from a path or
// standard input; outputs written aside and put in place only once complete, so that
// a failure never leaves a partial file behind.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pictures/byte_source.hpp"

namespace zorvek::cli {

class Progress;
class TemporaryFile;

// Calls off, from another thread, the reads that wait on a pipe or a
// terminal for input that may never come: raising it wakes them all (an
// eventfd), and they throw ReadCancelled. Where no eventfd can be had, it
// does nothing and reads wait as ever.
class ReadCancel {
 public:
  ReadCancel();
  ~ReadCancel();
  ReadCancel(const ReadCancel&) = delete;
  ReadCancel& operator=(const ReadCancel&) = delete;
  void raise() noexcept;
  int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

class ReadCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "reading was called off"; }
};

// An input read front to back in blocks: a file, or standard input for "-".
// Tells progress what share of it has been read, when its size is known.
class InputStream : public pictures::ByteSource {
 public:
  InputStream(const std::string& path, Progress* progress = nullptr);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  // Up to n bytes; 0 only at the end. Throws Failure on a read error, and
  // ReadCancelled when cancel is raised while it waits for input.
  std::size_t read(std::uint8_t* data, std::size_t n) override;
  // A regular file is also read at offsets, for formats that jump about.
  std::uint64_t random_access_size() const override { return path_ == "-" ? 0 : size_; }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) override;
  const std::string& path() const { return path_; }
  // Set before reading starts; cancel must outlive the reading.
  void cancel_with(const ReadCancel& cancel) noexcept { cancel_fd_ = cancel.fd(); }

 private:
  void wait_for_input();

  std::string path_;
  int fd_ = -1;
  bool may_wait_ = false;  // a pipe, terminal or socket: reads can wait for ever
  int cancel_fd_ = -1;
  std::uint64_t size_ = 0;  // 0: unknown
  std::uint64_t done_ = 0;
  Progress* progress_;
};

// An input read in passes from any offset: a regular file as it is,
// standard input or a pipe copied to a temporary file first.
class RandomAccessInput {
 public:
  RandomAccessInput(const std::string& path, Progress* progress = nullptr);
  ~RandomAccessInput();
  RandomAccessInput(const RandomAccessInput&) = delete;
  RandomAccessInput& operator=(const RandomAccessInput&) = delete;
  std::uint64_t size() const { return size_; }
  // Up to n bytes from offset; fewer only at the end. Throws Failure.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) const;
  // Counts a pass's reading towards progress, which spans passes passes.
  void set_passes(unsigned passes) { passes_ = passes; }
  void start_pass(unsigned pass) { pass_ = pass; }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<TemporaryFile> copy_;
  Progress* progress_;
  unsigned passes_ = 1;
  unsigned pass_ = 0;
};

// Whether path names a file that exists and would be replaced by writing
// there (devices and streams are written to, not replaced).
bool replaces_a_file(const std::string& path);

// Throws the message a reader would give if path cannot be read.
void check_readable(const std::string& path);

// Whether the file at path opens for reading and writing.
bool can_update(const std::string& path);

// Whether two paths name one file, through any spelling or link. As in the
// library's own check: a path that names nothing is another file, but one
// whose file cannot be looked up (a loop of links, a folder that may not be
// searched) may be the same, and callers refuse it as they refuse the same.
// Standard streams ("-") are never files.
enum class FileMatch { different, same, unknown };
FileMatch match_files(const std::string& a, const std::string& b);

// Removes registered temporary files when the process is interrupted.
void remove_temporary_files_on_signals();

// A file of the tool's own, removed when dropped unless it was kept.
class TemporaryFile {
 public:
  // Creates an empty file in dir whose name starts with "." and base.
  // `purpose` names, in the failure message, what the file was for.
  TemporaryFile(const std::filesystem::path& dir, const std::string& base, const std::string& purpose);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  // The file was renamed away: nothing to remove any more.
  void forget();

 private:
  std::string path_;
  int slot_ = -1;  // in the signal handler's list
};

// Copies the input at path ("-": standard input) into the file at to: for
// code that reads only named files, or needs them writable.
void copy_input_to(const std::string& path, const TemporaryFile& to);

// An output file in the making. It is written at path(), a temporary file
// beside the target (or in the temporary directory for "-" and devices),
// and put in place by commit(): renamed over a regular file, or copied into
// standard output or the device. Dropped without commit, it leaves nothing.
class Output {
 public:
  explicit Output(const std::string& target);

  const std::string& path() const { return temporary_->path(); }
  const std::string& target() const { return target_; }
  void commit();

 private:
  std::string target_;
  std::string final_path_;  // the regular file to rename over, or empty for a stream
  unsigned mode_ = 0;
  std::optional<TemporaryFile> temporary_;
};

}  // namespace zorvek::cli
