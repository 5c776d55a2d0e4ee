# SPDX-License-Identifier: MIT
# 64-bit Windows DLL from the same sources; its programs (the tests) run
# under Wine, in a Wine prefix of the build tree's own.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORVEK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Debian's wine64 package keeps its loader off PATH.
find_program(ZORVEK_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZORVEK_WINE64 wine64)
if(ZORVEK_WINE64)
  # mscoree and mshtml off: otherwise a new prefix asks to install Mono and Gecko.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${ZORVEK_WINE64})
endif()
