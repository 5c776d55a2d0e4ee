// SPDX-License-Identifier: MIT
// Work file to bitmap file: open, header, body, finish. Memory is a few fixed
// blocks whatever the image size; the packed body is packed as it is decoded.
#include "io/conversion.hpp"

#include <ZorvekBitmap.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "core/hex_pair.hpp"
#include "core/run_packer.hpp"
#include "io/same_file.hpp"

namespace zorvek::io {
namespace {

using core::PairDecoder;
using core::RunPacker;

// Large enough that a read or write call costs little next to the bytes it
// moves, small enough to stay in cache-friendly territory and a few MiB total.
constexpr std::size_t kTextBlock = std::size_t{1} << 20;
constexpr std::size_t kDecodedBlock = PairDecoder::max_decoded_size(kTextBlock);
// The packed form decodes and packs a block in steps of this much text, so
// that the packer reads each step's bytes while they are still in the first
// level of cache; the records of the whole block go out in one write.
constexpr std::size_t kPackStep = std::size_t{64} << 10;
constexpr std::size_t kRecordBlock =
    std::max(kTextBlock / kPackStep * RunPacker::max_packed_size(PairDecoder::max_decoded_size(kPackStep)),
             RunPacker::max_packed_size(kDecodedBlock)) +
    RunPacker::kMaxFinishSize;

struct Blocks {
  std::unique_ptr<std::uint8_t[]> text;
  std::unique_ptr<std::uint8_t[]> decoded;
  std::unique_ptr<std::uint8_t[]> records;  // packed form only

  bool allocate(BodyForm form) noexcept {
    text.reset(new (std::nothrow) std::uint8_t[kTextBlock]);
    decoded.reset(new (std::nothrow) std::uint8_t[kDecodedBlock]);
    if (form == BodyForm::packed) records.reset(new (std::nothrow) std::uint8_t[kRecordBlock]);
    return text && decoded && (form == BodyForm::plain || records);
  }
};

// Reads the work file in blocks. A short read means the end of the file (or
// a read error, which finish_conversion reports); nothing is read after it.
class WorkReader {
 public:
  WorkReader(std::FILE* work, std::uint8_t* block) noexcept : work_(work), block_(block) {}

  // The next stretch of unread bytes; empty at the end.
  std::span<const std::uint8_t> next() noexcept {
    if (!left_.empty()) return std::exchange(left_, {});
    if (ended_) return {};
    const std::size_t got = std::fread(block_, 1, kTextBlock, work_);
    if (got < kTextBlock) ended_ = true;
    return {block_, got};
  }

  // Gives back the tail of the last stretch for the next call.
  void unread(std::span<const std::uint8_t> tail) noexcept { left_ = tail; }

 private:
  std::FILE* work_;
  std::uint8_t* block_;
  std::span<const std::uint8_t> left_;
  bool ended_ = false;
};

void write_bytes(std::FILE* bitmap, const std::uint8_t* data, std::size_t n) noexcept {
  if (n > 0) std::fwrite(data, 1, n, bitmap);  // errors surface through ferror at the finish
}

// Copies the header line (up to and including the first LF, or the whole
// file without one), then the marker 0xFD and both sizes little-endian.
void write_bitmap_header(WorkReader& work, std::FILE* bitmap, const ConversionSettings& settings) noexcept {
  for (auto stretch = work.next(); !stretch.empty(); stretch = work.next()) {
    const void* lf = std::memchr(stretch.data(), '\n', stretch.size());
    if (lf == nullptr) {
      write_bytes(bitmap, stretch.data(), stretch.size());
      continue;
    }
    const auto line_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - stretch.data()) + 1;
    write_bytes(bitmap, stretch.data(), line_end);
    work.unread(stretch.subspan(line_end));
    break;
  }
  const std::uint8_t marker_and_sizes[5] = {
      0xFD,
      static_cast<std::uint8_t>(settings.first_size & 0xFF),
      static_cast<std::uint8_t>(settings.first_size >> 8),
      static_cast<std::uint8_t>(settings.second_size & 0xFF),
      static_cast<std::uint8_t>(settings.second_size >> 8),
  };
  write_bytes(bitmap, marker_and_sizes, sizeof marker_and_sizes);
}

void write_plain_body(WorkReader& work, std::FILE* bitmap, PairDecoder& decoder, Blocks& blocks) noexcept {
  std::uint8_t* decoded = blocks.decoded.get();
  for (auto stretch = work.next(); !stretch.empty(); stretch = work.next())
    write_bytes(bitmap, decoded, decoder.decode(stretch, decoded));
  write_bytes(bitmap, decoded, decoder.finish(decoded));
}

// Packs exactly count image bytes: pairs beyond them are dropped (and not
// even read), and bytes no pair filled are blank (0x00).
void write_packed_body(WorkReader& work, std::FILE* bitmap, PairDecoder& decoder, Blocks& blocks,
                       std::uint64_t count) noexcept {
  std::uint8_t* decoded = blocks.decoded.get();
  std::uint8_t* records = blocks.records.get();
  RunPacker packer;
  std::uint64_t left = count;
  auto pack = [&](std::size_t n, std::uint8_t* out) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    left -= take;
    return packer.pack({decoded, take}, out);
  };
  for (auto stretch = work.next(); left > 0 && !stretch.empty(); stretch = work.next()) {
    std::size_t written = 0;
    for (std::size_t at = 0; at < stretch.size() && left > 0; at += kPackStep) {
      const auto step = stretch.subspan(at, std::min(kPackStep, stretch.size() - at));
      written += pack(decoder.decode(step, decoded), records + written);
    }
    write_bytes(bitmap, records, written);
  }
  if (left > 0) write_bytes(bitmap, records, pack(decoder.finish(decoded), records));
  std::memset(decoded, 0x00, kDecodedBlock);
  while (left > 0) write_bytes(bitmap, records, pack(kDecodedBlock, records));
  write_bytes(bitmap, records, packer.finish(records));
}

// Closes both files and turns what happened to them into the result code.
// The work file is removed only when everything before succeeded.
std::int32_t finish_conversion(std::FILE* work, std::FILE* bitmap, const char* work_path,
                               std::uint8_t del_tmp) noexcept {
  const bool written = std::ferror(bitmap) == 0;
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
  if (!blocks.allocate(form)) return ZORVEK_BITMAP_NO_MEMORY;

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

  WorkReader reader(work, blocks.text.get());
  write_bitmap_header(reader, bitmap, settings);
  PairDecoder decoder(static_cast<std::uint8_t>(settings.second_size >> 8));
  if (form == BodyForm::plain)
    write_plain_body(reader, bitmap, decoder, blocks);
  else
    write_packed_body(reader, bitmap, decoder, blocks, core::packed_byte_count(settings.first_size, settings.second_size));
  return finish_conversion(work, bitmap, work_path, settings.del_tmp);
}

}  // namespace zorvek::io
