# SPDX-License-Identifier: MIT
# Shared part of the MinGW-w64 toolchain files: set ZORVEK_MINGW_TRIPLE, then
# include this. The -posix compilers, because GoogleTest needs their threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZORVEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVEK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in, so that the DLL and the
# test programs need nothing but system DLLs: a host cannot be asked to ship
# libstdc++-6.dll or libwinpthread-1.dll, and LoadLibrary fails without them.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
