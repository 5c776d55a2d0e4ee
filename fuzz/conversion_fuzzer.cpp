// SPDX-License-Identifier: MIT
// A whole conversion through real files: fuzzed work file bytes and sizes in
// both forms give the plain model's bitmap file, the result code the case
// calls for, the work file kept or removed as asked, and no file left open.
//
// Input: first_size, second_size (2 bytes each), a flags byte, a padding
// byte, then the work file. Flags:
//   bit 0: packed form;  bit 1: delete_work;
//   bits 2-3: 0 or 1 an ordinary conversion, 2 the bitmap path names the
//     work file, 3 the work file is missing;
//   bit 4: pad the work file to cross the file layer's 1 MiB blocks, by
//     (padding % 48 + 1) * 32 KiB: bit 5 set, header bytes before it, else
//     hexadecimal text after its first line.
// The sizes' product is capped (first_size cut to 5 bits) to keep runs fast;
// second_size keeps its high byte, which a lone character may take.
#include <ZorvekBitmap.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/bitmap_format.hpp"
#include "fuzz_support.hpp"
#include "io/conversion.hpp"
#include "reference/reference_conversion.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using zorvek::fuzz::Bytes;
using zorvek::testing::open_descriptors;
using zorvek::testing::read_file;
using zorvek::testing::write_file;

namespace {

constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 18;

// One directory per process, removed at exit (kept alive until then on
// purpose: static destructors may run before the exit handler).
const fs::path& scratch_dir() {
  static const fs::path* const dir = [] {
    std::random_device seed;
    auto* path = new fs::path(fs::temp_directory_path() / ("zorvek-conversion-fuzz-" + std::to_string(seed()) + std::to_string(seed())));
    fs::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_dir(), ignored);
    });
    return path;
  }();
  return *dir;
}

Bytes padded(Bytes work, std::size_t length, bool in_header) {
  if (in_header) {
    work.insert(work.begin(), length, 'H');
    return work;
  }
  auto text_start = std::find(work.begin(), work.end(), std::uint8_t{'\n'});
  if (text_start != work.end()) ++text_start;
  Bytes pad(length);
  for (std::size_t i = 0; i < length; ++i) pad[i] = static_cast<std::uint8_t>("0123456789ABCDEF"[i % 16]);
  work.insert(text_start, pad.begin(), pad.end());
  return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvek::fuzz::FuzzInput input(data, size);
  zorvek::io::ConversionSettings settings;
  settings.first_size = input.take16();
  settings.second_size = input.take16();
  if (zorvek::core::packed_byte_count(settings.first_size, settings.second_size) > kMaxCount) settings.first_size &= 0x1F;
  const std::uint8_t flags = input.take8();
  const std::uint8_t padding = input.take8();
  const bool packed = (flags & 1) != 0;
  settings.delete_work = (flags >> 1) & 1;
  const int kind = (flags >> 2) & 3;
  Bytes work = input.rest();
  if ((flags & 0x10) != 0) work = padded(std::move(work), (padding % 48 + 1) * std::size_t{32768}, (flags & 0x20) != 0);

  const fs::path work_path = scratch_dir() / "temp";
  const fs::path bitmap_path = kind == 2 ? work_path : scratch_dir() / "out.bmp";
  std::error_code ignored;
  fs::remove(work_path, ignored);
  fs::remove(bitmap_path, ignored);
  if (kind != 3) write_file(work_path, work);

  const std::size_t descriptors = open_descriptors();
  const std::int32_t result = zorvek::io::convert_work_file(
      work_path.string().c_str(), bitmap_path.string().c_str(), settings, packed ? zorvek::core::BodyForm::packed : zorvek::core::BodyForm::plain);
  FUZZ_CHECK(open_descriptors() == descriptors, "a file descriptor was left open");

  switch (kind) {
    case 2:
      FUZZ_CHECK(result == ZORVEK_BITMAP_BITMAP_OPEN_FAILED, "the work file was accepted as the bitmap file");
      FUZZ_CHECK(read_file(work_path) == work, "the work file changed");
      break;
    case 3:
      FUZZ_CHECK(result == ZORVEK_BITMAP_WORK_OPEN_FAILED, "a missing work file was not reported");
      FUZZ_CHECK(fs::exists(bitmap_path) && fs::file_size(bitmap_path) == 0, "the bitmap file is not left empty");
      break;
    default:
      FUZZ_CHECK(result == ZORVEK_BITMAP_OK, "the conversion failed");
      FUZZ_CHECK(fs::exists(work_path) == (settings.delete_work == 0), "the work file was not kept or removed as asked");
      FUZZ_CHECK(read_file(bitmap_path) ==
                     zorvek::reference::bitmap_file(work, settings.first_size, settings.second_size, packed),
                 "the bitmap file differs from the model's");
  }
  return 0;
}
