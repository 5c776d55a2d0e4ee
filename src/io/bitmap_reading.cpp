// SPDX-License-Identifier: MIT
// Reading bitmap files: a source for memory and one for files, and the one
// sequence that turns the core reader's findings into result codes.
#include "io/bitmap_reading.hpp"

#include <ZorvekBitmapCommon.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/bitmap_reader.hpp"

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorvek::io {
namespace {

using core::BodyForm;
using core::FormVerdict;

// A regular file, read at any offset without a stream's buffer (the reader
// has blocks of its own). A failed read ends the file where it happened and
// is remembered for the result code.
class FileSource final : public core::ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() {
#if defined(_WIN32)
    if (file_ != nullptr) std::fclose(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }

  // False when path is missing, cannot be opened, or is no regular file.
  bool open(const char* path, [[maybe_unused]] PathRule rule) noexcept {
#if defined(_WIN32)
    file_ = open_stream(path, "rb", rule);
    struct _stat64 st {};
    if (file_ == nullptr || _fstat64(_fileno(file_), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    std::setvbuf(file_, nullptr, _IONBF, 0);
#else
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
#endif
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  std::uint64_t size() const noexcept override { return size_; }
  bool failed() const noexcept { return failed_; }

  std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept override {
    if (failed_ || offset >= size_ || n == 0) return 0;
#if defined(_WIN32)
    if (_fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) != 0) return fail();
    const std::size_t got = std::fread(out, 1, n, file_);
    if (got == 0) return fail();
    return got;
#else
    for (;;) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && errno == EINTR) continue;
      return fail();  // an error, or a file that shrank under the reading
    }
#endif
  }

 private:
  std::size_t fail() noexcept {
    failed_ = true;
    return 0;
  }

#if defined(_WIN32)
  std::FILE* file_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

// Reads the image in the form asked for, or in the form the body
// establishes: with image at hand, the packed reading lands there at once,
// so that a packed file is read in one pass.
std::int32_t read_image(core::BitmapReader& reader, std::optional<BodyForm> form, std::uint8_t* image,
                        std::size_t capacity, BitmapInfo& info) noexcept {
  if (reader.read_header() != core::ReadError::none) return ZORVEK_BITMAP_NOT_A_BITMAP;
  const core::BitmapHeader& header = reader.header();
  info.has_header = true;
  info.header_size = header.header_size;
  info.first_size = header.first_size;
  info.second_size = header.second_size;
  info.image_size = reader.image_size();
  // Before any size is answered: a body too short for the image in the
  // form asked (under the automatic form, in both) is damaged, so that a
  // few bytes cannot make a host allocate for an image they cannot hold.
  const bool plain_can = reader.body_size() >= reader.count();
  const bool packed_can = reader.body_size() >= core::shortest_packed_body(reader.count());
  if (!(form ? (*form == BodyForm::plain ? plain_can : packed_can) : plain_can || packed_can))
    return ZORVEK_BITMAP_DAMAGED;
  if (info.image_size > capacity) return ZORVEK_BITMAP_OUTPUT_TOO_SMALL;
  const auto size = static_cast<std::size_t>(info.image_size);
  const auto count = static_cast<std::size_t>(reader.count());
  // An empty image may come with a null pointer; the reader then uses blocks of its own.
  std::uint8_t* const out = size > 0 ? image : nullptr;

  BodyForm read_in = BodyForm::plain;
  bool expanded = false;  // the packed reading is in out already
  if (form) {
    read_in = *form;
  } else {
    const core::FormReading reading = reader.establish_form(out);
    if (reading.verdict == FormVerdict::ambiguous) return ZORVEK_BITMAP_AMBIGUOUS;
    if (reading.verdict == FormVerdict::damaged) return ZORVEK_BITMAP_DAMAGED;
    read_in = reading.form();
    expanded = read_in == BodyForm::packed;
  }
  if (read_in == BodyForm::plain) {
    reader.read_plain_image(out);
  } else {
    if (!expanded && reader.read_packed_image(out) != core::ReadError::none) return ZORVEK_BITMAP_DAMAGED;
    // The packed body stores whole bytes only: a last partial byte reads as 0.
    if (size > count) std::memset(out + count, 0, size - count);
  }
  info.form = read_in;
  return ZORVEK_BITMAP_OK;
}

}  // namespace

std::int32_t read_bitmap_buffer(std::span<const std::uint8_t> bitmap, std::optional<BodyForm> form,
                                std::uint8_t* image, std::size_t capacity, BitmapInfo* info) noexcept {
  core::SpanSource source(bitmap);
  const std::unique_ptr<core::BitmapReader> reader(new (std::nothrow) core::BitmapReader(source));
  if (!reader) return ZORVEK_BITMAP_NO_MEMORY;
  return read_image(*reader, form, image, capacity, *info);
}

std::int32_t read_bitmap_file(const char* path, std::optional<BodyForm> form, std::uint8_t* image,
                              std::size_t capacity, BitmapInfo* info, PathRule rule) noexcept {
  FileSource source;
  if (!source.open(path, rule)) return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
  const std::unique_ptr<core::BitmapReader> reader(new (std::nothrow) core::BitmapReader(source));
  if (!reader) return ZORVEK_BITMAP_NO_MEMORY;
  const std::int32_t result = read_image(*reader, form, image, capacity, *info);
  return source.failed() ? ZORVEK_BITMAP_READ_FAILED : result;
}

}  // namespace zorvek::io
