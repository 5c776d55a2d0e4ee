// SPDX-License-Identifier: MIT
// A C++ host linked against the installed library: write the work file
// "temp", convert in both forms, report each result code in the words of
// the reentrant library (zorvek_bitmap_result_text).
//
// Build it with CMake (find_package, see CMakeLists.txt here) or with
// pkg-config (see Makefile here). Run it in a writable directory: it writes
// plain.zbm and packed.zbm there and exits with 1 if a conversion failed.
#include <ZorvekBitmap.h>
#include <ZorvekBitmapReentrant.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The library reads "temp" from the current directory: one header line, then
// two characters per image byte, low nibble first (0xF1 is "1F").
bool write_work_file(const std::string& header, const std::string& image_text) {
  std::ofstream out("temp", std::ios::binary | std::ios::trunc);
  out << header << '\n' << image_text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main() {
  // 32 x 2 pixels at one bit each: 8 image bytes, four blank, two full,
  // then 0xF1 and 0x2E.
  const std::string image_text = "00000000FFFF1FE2";
  set_size(32, 2);
  set_del_tmp(1);  // remove "temp" after each successful conversion

  int failures = 0;
  for (const bool packed : {false, true}) {
    if (!write_work_file("host example", image_text)) {
      std::fprintf(stderr, "cannot write the work file \"temp\"\n");
      return 1;
    }
    const char* path = packed ? "packed.zbm" : "plain.zbm";
    const std::int32_t code = packed ? created_bitmap_packed(path) : create_bitmap(path);
    std::printf("%s: %d (%s)\n", path, static_cast<int>(code), zorvek_bitmap_result_text(code));
    failures += code < 0;
  }
  return failures == 0 ? 0 : 1;
}
