# SPDX-License-Identifier: MIT
# Strict warnings for every target of ours; errors when
# ZORVEK_BITMAP_WARNINGS_AS_ERRORS is on, as in the project's own scripts
# (off for users, whose newer compilers may warn about things ours do not).
function(zorvek_bitmap_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
    if(ZORVEK_BITMAP_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
