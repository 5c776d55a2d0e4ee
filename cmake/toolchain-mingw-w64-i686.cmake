# 32-bit Windows DLL from the same sources. Built and inspected only: the
# kernel of our build machines runs no 32-bit programs, so no emulator is set.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZORVEK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
