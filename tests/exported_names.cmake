# SPDX-License-Identifier: MIT
# The library's interface, by name: what every build must export, no more.
function(expect_the_five_exports names)
  list(SORT names)
  set(expected DllMain create_bitmap created_bitmap_packed set_del_tmp set_size)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
  endif()
  message(STATUS "exports: ${names}")
endfunction()
