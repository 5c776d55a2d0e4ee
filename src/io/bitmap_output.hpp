// SPDX-License-Identifier: MIT
// Where the writer's bitmap bytes go: a file in blocks, or a caller's buffer
// never past its capacity (the sinks of core/writer_driver.hpp), and the
// bitmap file that replaces its path only once it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include "core/bitmap_writer.hpp"
#include "io/native_path.hpp"

namespace zorvek::io {

// Large enough that a read or write call costs little next to the bytes it
// moves, small enough to stay a few MiB in all.
inline constexpr std::size_t kBlock = std::size_t{1} << 20;

// Output gathered into blocks and written to a stream; after the first write
// that fails it takes nothing more.
class FileSink {
 public:
  // Room for a block and one more step of the writer's.
  static constexpr std::size_t kBlockSize = kBlock + core::BitmapWriter::kMaxWriteOutput;

  // block: kBlockSize bytes, which the sink borrows.
  FileSink(std::FILE* file, std::uint8_t* block) noexcept : file_(file), block_(block) {}

  std::uint8_t* room() noexcept { return block_ + pending_; }
  bool commit(std::size_t n) noexcept { return (pending_ += n) < kBlock || flush(); }
  // Writes what is pending; whether every write so far succeeded.
  bool flush() noexcept;

 private:
  std::FILE* file_;
  std::uint8_t* block_;
  std::size_t pending_ = 0;
  bool failed_ = false;
};

// Output written into the caller's buffer while a whole step fits there; the
// last steps go through a block of its own, so that not one byte lands past
// the capacity, and a bitmap that does not fit is still measured to the end.
class BufferSink {
 public:
  BufferSink(std::uint8_t* bitmap, std::size_t capacity) noexcept : bitmap_(bitmap), capacity_(capacity) {}
  std::uint8_t* room() noexcept;
  bool commit(std::size_t n) noexcept;
  std::size_t size() const noexcept { return produced_; }
  bool fits() const noexcept { return produced_ <= capacity_; }

 private:
  std::uint8_t* bitmap_;
  std::size_t capacity_;
  std::size_t produced_ = 0;
  std::uint8_t* out_ = nullptr;
  std::uint8_t tail_[core::BitmapWriter::kMaxWriteOutput];
};

// A file written beside its path and put in place by commit(), so that
// every failure leaves the path as it was and nothing else behind: the one
// "write beside, then rename over" of the library and of the tool.
//
// The file beside has a short name of its own (".zbm-" and 12 hex digits,
// ".tmp"), so that any name the file system takes can be replaced; it is
// created new (never through a link, never an existing file) and handled
// only through its descriptor afterwards. Around the rename, the name
// beside and then the target are checked to still be that file: in a
// folder that others can write, a file swapped in there is left alone and
// the commit fails. A symbolic link to an existing file has that file
// replaced; a dangling link is itself replaced (nothing is ever created
// where it points). A hard-linked target is replaced under this name only.
// An existing file's mode is kept, its owner becomes the writer. Nothing is
// synced to the disk. Devices (/dev/null, NUL) are written directly, or
// staged: held in an unnamed temporary file and copied into the device at
// commit, so that a failed command sends nothing there.
class ReplacingFile {
 public:
  // What commit() found wrong, for the caller's message; error() is the
  // errno (or Windows error) behind it, 0 for a swapped file.
  enum class Fault {
    none,
    open,           // nothing could be created (a missing folder, no rights, a directory)
    write,          // writing the file (or closing it) failed
    copy,           // copying a staged file into its device or stream failed
    swapped,        // the file beside was replaced by another before the rename; nothing was put in place
    swapped_after,  // the target was not this file just after the rename
    rename,         // the rename itself failed
  };
  enum class Devices { direct, staged };

  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes what was written unless it was put in place.
  ~ReplacingFile();

  // Opens the file to write; false when it cannot be. Staged devices need a
  // temporary folder ($TMPDIR, else /tmp) and are written directly where
  // the platform has no unnamed files (Windows). The rule says how path
  // names the file. Throws std::bad_alloc.
  bool open(const char* path, Devices devices = Devices::direct, PathRule rule = PathRule::ansi);
#if !defined(_WIN32)
  // The output goes into the open descriptor fd (standard output), copied
  // there at commit from an unnamed temporary file; fd is not closed.
  bool open_stream(int fd);
#endif
  std::FILE* stream() const noexcept { return stream_; }
#if !defined(_WIN32)
  // The file written (beside, or staged), open to read while it is being
  // written (after a flush of the stream), -1 for a device written directly.
  int descriptor() const noexcept { return beside_ || staged_ ? check_fd_ : -1; }
#endif

  // commit()'s steps, for outputs put in place together (commit_together):
  // every byte written and the stream closed; a staged file copied into its
  // device or stream; the file renamed over its target. Each is false on a
  // failure (fault() says which), and a step after a failure does nothing.
  bool finish() noexcept;
  bool deliver() noexcept;
  bool place() noexcept;
  bool commit() noexcept { return finish() && deliver() && place(); }

  Fault fault() const noexcept { return fault_; }
  int error() const noexcept { return error_; }
  // Whether place() renames: a file on disk, not a device or stream.
  bool renames() const noexcept { return beside_; }
  // Whether it is held in an unnamed file for a device or stream, until
  // deliver() copies it there.
  bool staged() const noexcept { return staged_; }
  // The name of the file beside while there is one, else empty: for a
  // signal handler that removes it.
  const std::string& name_beside() const noexcept { return written_; }

 private:
  bool fail(Fault fault, int error) noexcept;
  void remove_written() noexcept;

  std::FILE* stream_ = nullptr;
  std::string written_;  // the file beside the target; empty for a device or stream
  std::string target_;
  PathRule rule_ = PathRule::ansi;
  std::string device_;   // a staged device's path
  int check_fd_ = -1;    // the file beside (or the staged file), kept open past the stream's close
#if !defined(_WIN32)
  dev_t beside_device_ = 0;  // the file beside's identity
  ino_t beside_inode_ = 0;
  bool identified_ = false;
#endif
  int out_fd_ = -1;      // a staged stream's descriptor (not ours to close)
  bool staged_ = false;
  bool beside_ = false;  // written beside a target, to be renamed over it
  bool placed_ = false;
  Fault fault_ = Fault::none;
  int error_ = 0;
};

// Puts several outputs of one command in place together: all finished,
// then the staged ones copied, then the renames, so that a failure before
// the renames leaves every target as it was. Returns the index of the file
// that failed (its fault() and error() say how), or files.size(). A rename
// that fails after others succeeded leaves those replaced: the files before
// the failed one whose renames() is true.
std::size_t commit_together(ReplacingFile* const* files, std::size_t count) noexcept;

#if !defined(_WIN32)
// A file with no name in the temporary folder ($TMPDIR, else /tmp), open to
// read and write, gone once closed; -1 with errno set when none can be had.
int unnamed_temporary_file() noexcept;
// The temporary folder that unnamed_temporary_file uses.
const char* temporary_folder() noexcept;
// Writes all n bytes to fd, again after an interrupted write; false on an
// error, with errno set.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) noexcept;
#endif

}  // namespace zorvek::io
