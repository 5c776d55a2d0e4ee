// SPDX-License-Identifier: MIT
// A C++ host on ZorvekBitmap.hpp: the reentrant library with its sizes,
// errors and paths handled by the header. It converts a small built-in
// image held in memory in both forms, then a work file of its own naming
// into a bitmap file under a name with an accent (UTF-8 on Windows too);
// reads that file back and writes its image out again; and shows a failure
// as the exception the header throws.
//
// Build it with CMake (find_package, see CMakeLists.txt here) or with
// pkg-config (see Makefile here), C++17 or later. Run it in a writable
// directory: it writes plain.zbm, packed.zbm, file.zbm, image.zbm and
// "café.zbm" there and exits with 1 if a call failed unexpectedly.
#include <ZorvekBitmap.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zb = zorvek::bitmap;

namespace {

// 32 x 2 pixels at one bit each: 8 image bytes, four blank, two full, then
// 0xF1 and 0x2E; as work-file text, each byte low nibble first.
const std::string kWork = "host example\n00000000FFFF1FE2";

bool save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// A name beyond ASCII, spelled in UTF-8 whatever the compiler's own
// character set; u8path takes it as UTF-8 on every system.
std::filesystem::path accented() { return std::filesystem::u8path("caf\xC3\xA9.zbm"); }

}  // namespace

int main() try {
  for (const bool packed : {false, true}) {
    const std::vector<std::uint8_t> bitmap = zb::convert(kWork, 32, 2, packed);
    const char* path = packed ? "packed.zbm" : "plain.zbm";
    if (!save(path, bitmap)) return 1;
    std::printf("%s: %u bytes\n", path, static_cast<unsigned>(bitmap.size()));
  }

  {
    std::ofstream work("image.work", std::ios::binary);
    work << kWork;
  }
  zb::convert_file("image.work", "file.zbm", 32, 2, true, true);
  const zb::Bitmap bitmap = zb::read_file("file.zbm");
  std::printf("read: %u bytes, %d x %d, %s\n", static_cast<unsigned>(bitmap.image.size()), bitmap.first_size,
              bitmap.second_size, bitmap.form == zb::Form::packed ? "packed" : "plain");
  // The header as stored, LF and all, writes back the same file.
  zb::write_file("image.zbm", bitmap.image, bitmap.first_size, bitmap.second_size, bitmap.header, true);
  // In memory too: the bytes of a bitmap file, and read back from them.
  const std::vector<std::uint8_t> again = zb::write(bitmap.image, 32, 2, "host example", true);
  std::printf("again: %s\n", zb::read(again).image == bitmap.image ? "the same image" : "ANOTHER IMAGE");
  zb::write_file(accented(), bitmap.image, 32, 2, "host example", true);
  std::printf("%s: %s\n", "caf\xC3\xA9.zbm", zb::read_file(accented()).image == bitmap.image ? "the same image" : "ANOTHER IMAGE");

  // A failure is an exception with the code and the library's words.
  try {
    zb::read_file("missing.zbm");
    return 1;
  } catch (const zb::Error& error) {
    std::printf("%s (%d)\n", error.what(), static_cast<int>(error.code()));
  }
  return 0;
} catch (const zb::Error& error) {
  std::printf("%s (%d)\n", error.what(), static_cast<int>(error.code()));
  return 1;
}
