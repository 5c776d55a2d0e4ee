# SPDX-License-Identifier: MIT
# Strict warnings for every target of ours, as errors in our own builds.
function(zorvek_bitmap_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  endif()
endfunction()
