// SPDX-License-Identifier: MIT
// The exported C interface: the process-wide settings and one-line forwards
// into the file layer. Nothing here can throw.
#include <ZorvekBitmap.h>

#include "io/conversion.hpp"

namespace {

// Zero at load, kept until set again; shared by every caller in the process.
zorvek::io::ConversionSettings g_settings;

constexpr const char* kWorkFileName = "temp";

}  // namespace

extern "C" {

ZORVEK_BITMAP_API void ZORVEK_BITMAP_CALL set_size(int32_t first_size, int32_t second_size) {
  g_settings.first_size = static_cast<std::uint16_t>(first_size);
  g_settings.second_size = static_cast<std::uint16_t>(second_size);
}

ZORVEK_BITMAP_API void ZORVEK_BITMAP_CALL set_del_tmp(int32_t del_tmp) {
  g_settings.delete_work = static_cast<std::uint8_t>(del_tmp);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL create_bitmap(const char* path) {
  return zorvek::io::convert_work_file(kWorkFileName, path, g_settings, zorvek::io::BodyForm::plain,
                                       zorvek::io::BitmapPlacement::in_place, zorvek::io::PathRule::ansi);
}

ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL created_bitmap_packed(const char* path) {
  return zorvek::io::convert_work_file(kWorkFileName, path, g_settings, zorvek::io::BodyForm::packed,
                                       zorvek::io::BitmapPlacement::in_place, zorvek::io::PathRule::ansi);
}

// The loader's notifications need no work: nothing is set up per process or
// per thread, so loading can never fail on our account.
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL DllMain(void*, uint32_t, void*) { return 1; }

}  // extern "C"
