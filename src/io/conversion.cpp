// SPDX-License-Identifier: MIT
// Work file to bitmap file: open, feed the work file through the core's
// writer in blocks, write its output in blocks, finish. Memory is a few fixed
// blocks whatever the image size; nothing here knows the format.
#include "io/conversion.hpp"

#include <ZorvekBitmapCommon.h>

#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "core/bitmap_writer.hpp"
#include "io/same_file.hpp"

namespace zorvek::io {
namespace {

using core::BitmapWriter;

// Large enough that a read or write call costs little next to the bytes it
// moves, small enough to stay a few MiB in all.
constexpr std::size_t kBlock = std::size_t{1} << 20;

struct Blocks {
  std::unique_ptr<std::uint8_t[]> text;
  // Room for a block of output and one more write() of the writer's.
  std::unique_ptr<std::uint8_t[]> bitmap;
  std::unique_ptr<BitmapWriter> writer;

  bool allocate(const ConversionSettings& settings, BodyForm form) noexcept {
    text.reset(new (std::nothrow) std::uint8_t[kBlock]);
    bitmap.reset(new (std::nothrow) std::uint8_t[kBlock + BitmapWriter::kMaxWriteOutput]);
    writer.reset(new (std::nothrow) BitmapWriter(settings.first_size, settings.second_size, form));
    return text && bitmap && writer;
  }
};

// Runs the work file through the writer into the bitmap file. Stops at the
// first write that fails: an endless or huge work file is not read on after
// the disk is full. Returns whether every write succeeded. A short read
// means the end of the work file (or a read error, which the finish reports).
bool write_bitmap(std::FILE* work, std::FILE* bitmap, Blocks& blocks) noexcept {
  BitmapWriter& writer = *blocks.writer;
  std::uint8_t* const out = blocks.bitmap.get();
  std::size_t pending = 0;
  const auto flush = [&] {
    const bool ok = pending == 0 || std::fwrite(out, 1, pending, bitmap) == pending;
    pending = 0;
    return ok;
  };
  bool more = true;
  while (more && writer.wants_input()) {
    const std::size_t got = std::fread(blocks.text.get(), 1, kBlock, work);
    more = got == kBlock;
    std::span<const std::uint8_t> text(blocks.text.get(), got);
    while (!text.empty() && writer.wants_input()) {
      const auto step = writer.write(text, out + pending);
      text = text.subspan(step.consumed);
      pending += step.produced;
      if (pending >= kBlock && !flush()) return false;
    }
  }
  pending += writer.finish(out + pending);
  return flush();
}

// Closes both files and turns what happened to them into the result code.
// The work file is removed only when everything before succeeded.
std::int32_t finish_conversion(std::FILE* work, std::FILE* bitmap, const char* work_path, std::uint8_t del_tmp,
                               bool written) noexcept {
  const bool read = std::ferror(work) == 0;
  if (std::fclose(bitmap) != 0 || !written) {
    std::fclose(work);
    return ZORVEK_BITMAP_BITMAP_CLOSE_FAILED;
  }
  if (std::fclose(work) != 0 || !read) return ZORVEK_BITMAP_WORK_CLOSE_FAILED;
  if (del_tmp != 0) return std::remove(work_path) == 0 ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_REMOVE_FAILED;
  return ZORVEK_BITMAP_OK;
}

}  // namespace

std::int32_t convert_work_file(const char* work_path, const char* bitmap_path,
                               const ConversionSettings& settings, BodyForm form) noexcept {
  Blocks blocks;
  if (!blocks.allocate(settings, form)) return ZORVEK_BITMAP_NO_MEMORY;

  // Untranslated streams: a 0x0A size byte must not grow a CR, nor 0x1A end
  // the reading. "+" keeps the old contract that the work file be writable.
  std::FILE* work = std::fopen(work_path, "rb+");
  // "wb+" on the work file would empty it, so a bitmap path naming it is
  // never opened, even when the work file itself failed to open.
  if (bitmap_path != nullptr) {
    if (work != nullptr && names_open_file(work, bitmap_path)) {
      std::fclose(work);
      return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
    }
    if (work == nullptr && names_same_file(work_path, bitmap_path)) return ZORVEK_BITMAP_WORK_OPEN_FAILED;
  }
  // Opened even when the work file is missing: hosts see the bitmap file
  // created or emptied in that case.
  std::FILE* bitmap = bitmap_path != nullptr ? std::fopen(bitmap_path, "wb+") : nullptr;
  if (work == nullptr) {
    if (bitmap != nullptr) std::fclose(bitmap);
    return ZORVEK_BITMAP_WORK_OPEN_FAILED;
  }
  if (bitmap == nullptr) {
    std::fclose(work);
    return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
  }

  // Output goes out in the blocks above; a stream buffer would only copy it.
  std::setvbuf(bitmap, nullptr, _IONBF, 0);
  const bool written = write_bitmap(work, bitmap, blocks);
  return finish_conversion(work, bitmap, work_path, settings.del_tmp, written);
}

}  // namespace zorvek::io
