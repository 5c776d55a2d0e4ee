# SPDX-License-Identifier: MIT
# Fails unless the library's dynamic symbol table defines exactly the names
# of its interface: -DLIBRARY=<file> [-DREENTRANT=ON].
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
if(REENTRANT)
  expect_exports("${names}" "${ZORVEK_BITMAP_REENTRANT_EXPORTS}")
else()
  expect_the_five_exports("${names}")
endif()
