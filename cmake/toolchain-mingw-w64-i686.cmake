# SPDX-License-Identifier: MIT
# 32-bit Windows DLL from the same sources. Built and inspected only: the
# kernel of our build machines runs no 32-bit programs, so no emulator is set.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZORVEK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# 32-bit Windows promises a 4-byte aligned stack, and hosts built by other
# compilers give no more: functions that keep SSE values on the stack must
# realign it themselves, or an aligned access faults inside the host.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
