# SPDX-License-Identifier: MIT
# 32-bit Windows DLL from the same sources. The kernel of our build machines
# runs no 32-bit code, so its programs (the tests) run under Wine's 32-bit
# loader emulated by qemu-user, through scripts/stages/run-i386.sh, in a 64-bit Wine
# prefix of the build tree's own; scripts/stages/windows.sh prepares it.
# (The stack realignment that 32-bit hosts need is in the header's export
# macro, not here: it holds whatever flags build the DLL.)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZORVEK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

find_program(ZORVEK_WINE32 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZORVEK_QEMU_I386 qemu-i386)
if(ZORVEK_WINE32 AND ZORVEK_QEMU_I386)
  # The 64-bit server, so that only the test program itself is emulated.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/stages/run-i386.sh
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                   WINESERVER=/usr/lib/wine/wineserver64
      ${ZORVEK_WINE32})
endif()
