// SPDX-License-Identifier: MIT
// Where a picture's bytes come from (a file, standard input, memory), and
// the buffered reading that the format readers build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorvek::pictures {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes; 0 only at the end. Throws (whatever the source's owner
  // chooses) when reading fails.
  virtual std::size_t read(std::uint8_t* data, std::size_t n) = 0;
  // Sources that can be read at any offset (a regular file): the size of
  // the whole, else 0 and read_at is never called. Formats that jump about
  // (TIFF) read such a source in place instead of holding its bytes.
  virtual std::uint64_t random_access_size() const { return 0; }
  // Up to n bytes from offset, counted from the start of the source; fewer
  // only at the end.
  virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n);
};

// A source read through a buffer, for formats that look ahead a byte at a
// time, and for telling formats apart by their first bytes.
class BufferedSource : public ByteSource {
 public:
  explicit BufferedSource(ByteSource& source) : source_(source), buffer_(std::size_t{1} << 16) {}
  // Up to n bytes at the front (fewer only at the end), not taken.
  std::span<const std::uint8_t> peek(std::size_t n);
  // The next byte, or -1 at the end.
  int get() {
    if (at_ == end_ && !refill()) return -1;
    return buffer_[at_++];
  }
  std::size_t read(std::uint8_t* data, std::size_t n) override;
  std::uint64_t random_access_size() const override { return source_.random_access_size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    return source_.read_at(offset, data, n);
  }
  // What is not yet read, appended to out, but no more than most bytes:
  // true when that was everything, false when more is left.
  bool read_rest(std::vector<std::uint8_t>& out, std::uint64_t most);

 private:
  bool refill();
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

}  // namespace zorvek::pictures
