// SPDX-License-Identifier: MIT
// Where the writer's bitmap bytes go: a file in blocks, or a caller's buffer
// never past its capacity (the sinks of core/writer_driver.hpp), and the
// bitmap file that replaces its path only once it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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

// A bitmap file written beside its path and put in place by commit(), so that
// every failure leaves the path as it was and nothing else behind. A
// symbolic link's target is what gets replaced, and an existing file's mode
// is kept. Devices (/dev/null, NUL) are written directly: they are never
// renamed over.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes what was written unless commit() succeeded.
  ~ReplacingFile();

  // Opens the file to write; false when it cannot be (a missing folder, no
  // rights, a directory at path). The rule says how path names the file.
  // Throws std::bad_alloc.
  bool open(const char* path, PathRule rule = PathRule::ansi);
  std::FILE* stream() const noexcept { return stream_; }
  // Closes the stream and puts the file in place; false when either fails,
  // the path then as it was.
  bool commit() noexcept;

 private:
  std::FILE* stream_ = nullptr;
  std::string written_;  // the file beside the target; empty for a device
  std::string target_;
  PathRule rule_ = PathRule::ansi;
};

}  // namespace zorvek::io
