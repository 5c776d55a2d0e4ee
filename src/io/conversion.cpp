// SPDX-License-Identifier: MIT
// Work file to bitmap file, and image bytes to bitmap file: open, drive the
// core's writer in blocks into the bitmap file, finish. Memory is a few fixed
// blocks whatever the image size; nothing here knows the format.
#include "io/conversion.hpp"

#include <ZorvekBitmapCommon.h>

#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "core/writer_driver.hpp"
#include "io/bitmap_output.hpp"
#include "io/same_file.hpp"

namespace zorvek::io {
namespace {

using core::BitmapWriter;

struct Blocks {
  std::unique_ptr<std::uint8_t[]> text;
  std::unique_ptr<std::uint8_t[]> bitmap;
  std::unique_ptr<BitmapWriter> writer;

  bool allocate(std::uint16_t first_size, std::uint16_t second_size, BodyForm form, core::BodyInput input) noexcept {
    text.reset(input == core::BodyInput::image_text ? new (std::nothrow) std::uint8_t[kBlock] : nullptr);
    bitmap.reset(new (std::nothrow) std::uint8_t[FileSink::kBlockSize]);
    writer.reset(new (std::nothrow) BitmapWriter(first_size, second_size, form, core::KernelPaths{}, input));
    return (text || input == core::BodyInput::image_bytes) && bitmap && writer;
  }
};

// Runs the work file through the writer into the bitmap file. Stops at the
// first write that fails: an endless or huge work file is not read on after
// the disk is full. Returns whether every write succeeded. A short read
// means the end of the work file (or a read error, which the finish reports).
bool write_bitmap(std::FILE* work, std::FILE* bitmap, Blocks& blocks) noexcept {
  FileSink sink(bitmap, blocks.bitmap.get());
  while (blocks.writer->wants_input()) {
    const std::size_t got = std::fread(blocks.text.get(), 1, kBlock, work);
    if (!core::feed_writer(*blocks.writer, {blocks.text.get(), got}, sink)) return false;
    if (got < kBlock) break;
  }
  return core::finish_writer(*blocks.writer, sink) && sink.flush();
}

// Closes both files and turns what happened to them into the result code.
// The work file is removed only when everything before succeeded.
std::int32_t finish_conversion(std::FILE* work, std::FILE* bitmap, const char* work_path, std::uint8_t delete_work,
                               bool written, PathRule rule) noexcept {
  const bool read = std::ferror(work) == 0;
  if (std::fclose(bitmap) != 0 || !written) {
    std::fclose(work);
    return ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
  }
  if (std::fclose(work) != 0 || !read) return ZORVEK_BITMAP_WORK_READ_FAILED;
  if (delete_work != 0) return remove_file(work_path, rule) ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_REMOVE_FAILED;
  return ZORVEK_BITMAP_OK;
}

// The same when the bitmap file only replaces its path once whole: a work
// file that failed to read leaves the path as it was too. The bitmap file
// is finished first here as well, so the codes rank alike.
std::int32_t finish_replacing(std::FILE* work, ReplacingFile& bitmap, const char* work_path, std::uint8_t delete_work,
                              bool written, PathRule rule) noexcept {
  const bool read = std::ferror(work) == 0;
  if (!written || !bitmap.finish()) {
    std::fclose(work);
    return ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
  }
  if (std::fclose(work) != 0 || !read) return ZORVEK_BITMAP_WORK_READ_FAILED;
  if (!bitmap.commit()) return ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
  if (delete_work != 0) return remove_file(work_path, rule) ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_REMOVE_FAILED;
  return ZORVEK_BITMAP_OK;
}

std::int32_t convert_replacing(std::FILE* work, const char* work_path, const char* bitmap_path,
                               const ConversionSettings& settings, Blocks& blocks, PathRule rule) noexcept try {
  ReplacingFile bitmap;
  if (!bitmap.open(bitmap_path, ReplacingFile::Devices::direct, rule)) {
    std::fclose(work);
    return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
  }
  const bool written = write_bitmap(work, bitmap.stream(), blocks);
  return finish_replacing(work, bitmap, work_path, settings.delete_work, written, rule);
} catch (const std::bad_alloc&) {
  std::fclose(work);
  return ZORVEK_BITMAP_NO_MEMORY;
}

}  // namespace

std::int32_t convert_work_file(const char* work_path, const char* bitmap_path, const ConversionSettings& settings,
                               BodyForm form, BitmapPlacement placement, PathRule rule) noexcept {
  Blocks blocks;
  if (!blocks.allocate(settings.first_size, settings.second_size, form, core::BodyInput::image_text))
    return ZORVEK_BITMAP_NO_MEMORY;

  // Untranslated streams: a 0x0A size byte must not grow a CR, nor 0x1A end
  // the reading. "+" keeps the old contract that the work file be writable.
  std::FILE* work = open_stream(work_path, "rb+", rule);
  // "wb+" on the work file would empty it, so a bitmap path naming it is
  // never opened, even when the work file itself failed to open.
  if (bitmap_path != nullptr) {
    if (work != nullptr && names_open_file(work, bitmap_path, rule)) {
      std::fclose(work);
      return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
    }
    if (work == nullptr && names_same_file(work_path, bitmap_path, rule)) return ZORVEK_BITMAP_WORK_OPEN_FAILED;
  }
  if (placement == BitmapPlacement::replacing) {
    if (work == nullptr) return ZORVEK_BITMAP_WORK_OPEN_FAILED;
    return convert_replacing(work, work_path, bitmap_path, settings, blocks, rule);
  }
  // Opened even when the work file is missing: hosts see the bitmap file
  // created or emptied in that case.
  std::FILE* bitmap = bitmap_path != nullptr ? open_stream(bitmap_path, "wb+", rule) : nullptr;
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
  return finish_conversion(work, bitmap, work_path, settings.delete_work, written, rule);
}

std::int32_t convert_stream(std::FILE* work, std::FILE* bitmap, std::uint16_t first_size, std::uint16_t second_size,
                            BodyForm form) noexcept {
  Blocks blocks;
  if (!blocks.allocate(first_size, second_size, form, core::BodyInput::image_text)) return ZORVEK_BITMAP_NO_MEMORY;
  if (!write_bitmap(work, bitmap, blocks) || std::fflush(bitmap) != 0) return ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
  return std::ferror(work) == 0 ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_WORK_READ_FAILED;
}

std::int32_t write_image_file(const char* bitmap_path, const ImageToWrite& what, PathRule rule) noexcept try {
  Blocks blocks;
  if (!blocks.allocate(what.first_size, what.second_size, what.form, core::BodyInput::image_bytes))
    return ZORVEK_BITMAP_NO_MEMORY;
  ReplacingFile bitmap;
  if (!bitmap.open(bitmap_path, ReplacingFile::Devices::direct, rule)) return ZORVEK_BITMAP_BITMAP_OPEN_FAILED;
  std::setvbuf(bitmap.stream(), nullptr, _IONBF, 0);
  FileSink sink(bitmap.stream(), blocks.bitmap.get());
  const bool written = core::write_image(*blocks.writer, what.header_line, what.image, sink) && sink.flush();
  return written && bitmap.commit() ? ZORVEK_BITMAP_OK : ZORVEK_BITMAP_BITMAP_WRITE_FAILED;
} catch (const std::bad_alloc&) {
  return ZORVEK_BITMAP_NO_MEMORY;
}

}  // namespace zorvek::io
