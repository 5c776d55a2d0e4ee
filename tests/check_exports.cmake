# SPDX-License-Identifier: MIT
# Fails unless the library's dynamic symbol table defines exactly the five names.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
expect_the_five_exports("${names}")
