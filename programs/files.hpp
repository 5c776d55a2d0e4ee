// SPDX-License-Identifier: MIT
// Files as the tool handles them: inputs read in blocks from a path or
// standard input; outputs through the library's replacing file, put in
// place only once complete and together, so that a failure never leaves a
// partial file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "io/bitmap_output.hpp"
#include "pictures/byte_source.hpp"

namespace zorvek::cli {

class Progress;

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
  int fd() const noexcept { return fd_; }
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
// standard input or a pipe copied first to a file without a name in the
// temporary folder, which nothing can leave behind.
class RandomAccessInput {
 public:
  RandomAccessInput(const std::string& path, Progress* progress = nullptr);
  // A file open at fd, read through a descriptor of its own; name in messages.
  RandomAccessInput(int fd, const std::string& name);
  ~RandomAccessInput();
  RandomAccessInput(const RandomAccessInput&) = delete;
  RandomAccessInput& operator=(const RandomAccessInput&) = delete;
  std::uint64_t size() const { return size_; }
  // The file read (the copy, for a stream), its offset at the start.
  int fd() const noexcept { return fd_; }
  // Up to n bytes from offset; fewer only at the end. Throws Failure.
  std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) const;
  // Counts a pass's reading towards progress, which spans passes passes.
  void set_passes(unsigned passes) { passes_ = passes; }
  void start_pass(unsigned pass) { pass_ = pass; }

 private:
  std::string name_;  // as messages show it
  int fd_ = -1;
  std::uint64_t size_ = 0;
  Progress* progress_;
  unsigned passes_ = 1;
  unsigned pass_ = 0;
};

// Whether path names a file that exists and would be replaced by writing
// there (devices and streams are written to, not replaced).
bool replaces_a_file(const std::string& path);

// Refuses (Failure) an output path that names the input open at fd, or may:
// the library's rule (io::match_open_file), where a file whose identity
// cannot be established counts as the same. Standard output is never it.
// what names the input in the message: "work file", "image".
void refuse_same_file(int input_fd, const std::string& output, const char* what);

// Whether two output paths may name one file (the same rule): the same
// spelling, or one file, or one that cannot be told apart.
bool may_be_one_output(const std::string& a, const std::string& b);

// Handlers for the signals that end the process (unless they were ignored
// when it started, as nohup and shells leave them): they remove the files
// being written beside their targets and end it as the signal would.
// SIGXFSZ is ignored, so that a file size limit is a failed write.
void install_signal_handlers();

// An output in the making: a file written beside its target (or, for "-"
// and devices, a file without a name, copied there at commit), put in place
// by commit_outputs. Dropped without that, it leaves nothing.
class OutputFile {
 public:
  // "-" is standard output. Throws Failure when it cannot be made.
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const noexcept { return file_.stream(); }
  const std::string& target() const noexcept { return target_; }
  // How messages name it.
  const std::string& name() const noexcept { return name_; }
  // What is written so far (after flush), to read back.
  int descriptor() const noexcept { return file_.descriptor(); }
  // Writes all of bytes; Failure when that fails.
  void write(std::span<const std::uint8_t> bytes);
  // Hands everything written to the system; Failure when writing failed.
  void flush();

 private:
  friend void commit_outputs(const std::vector<OutputFile*>& outputs);
  std::vector<char> buffer_;  // the stream's until it is closed: made before file_, gone after it
  io::ReplacingFile file_;
  std::string target_;
  std::string name_;
  int slot_ = -1;  // in the signal handler's list
};

// Puts a command's outputs in place together (io::commit_together): all
// written, then copied to streams and devices, then renamed. Throws Failure
// naming the output that failed and, when renames had already succeeded,
// the targets that did change.
void commit_outputs(std::initializer_list<OutputFile*> outputs);
void commit_outputs(const std::vector<OutputFile*>& outputs);

}  // namespace zorvek::cli
