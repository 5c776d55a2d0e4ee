# SPDX-License-Identifier: MIT
# The libraries' interfaces, by name: what every build must export, no more.
set(ZORVEK_BITMAP_EXPORTS DllMain create_bitmap created_bitmap_packed set_del_tmp set_size)
set(ZORVEK_BITMAP_REENTRANT_EXPORTS zorvek_bitmap_convert_buffer zorvek_bitmap_convert_file zorvek_bitmap_max_output_size
    zorvek_bitmap_draw zorvek_bitmap_drawing_options zorvek_bitmap_encode_buffer zorvek_bitmap_encode_file
    zorvek_bitmap_read_buffer zorvek_bitmap_read_file zorvek_bitmap_result_text zorvek_bitmap_write_buffer zorvek_bitmap_write_file
    zorvek_bitmap_version)

function(expect_exports names expected)
  list(SORT names)
  list(SORT expected)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
  endif()
  message(STATUS "exports: ${names}")
endfunction()

function(expect_the_five_exports names)
  expect_exports("${names}" "${ZORVEK_BITMAP_EXPORTS}")
endfunction()
