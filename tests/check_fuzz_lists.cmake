# SPDX-License-Identifier: MIT
# The fuzz targets are named alike in the places that list them: a file
# fuzz/<target>.cpp each, the targets fuzz/CMakeLists.txt builds, the table
# of docs/reliability.md, and the targets that scripts/test-reliability.sh
# fuzzes. -DSOURCE_DIR=<our tree>
file(GLOB files RELATIVE "${SOURCE_DIR}/fuzz" "${SOURCE_DIR}/fuzz/*_fuzzer.cpp")
string(REPLACE ".cpp" "" files "${files}")

file(STRINGS "${SOURCE_DIR}/docs/reliability.md" rows REGEX "^\\| `[a-z0-9_]+_fuzzer` \\|")
set(documented "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "`([a-z0-9_]+_fuzzer)`" _ "${row}")
  list(APPEND documented ${CMAKE_MATCH_1})
endforeach()

file(READ "${SOURCE_DIR}/scripts/test-reliability.sh" script)
string(REGEX MATCH "targets=\\(([^)]*)\\)" _ "${script}")
string(REGEX MATCHALL "[a-z0-9_]+_fuzzer" fuzzed "${CMAKE_MATCH_1}")

file(READ "${SOURCE_DIR}/fuzz/CMakeLists.txt" build)
string(REGEX MATCHALL "[a-z0-9_]+_fuzzer" built "${build}")
list(FILTER built EXCLUDE REGEX "^fuzz_replay_")
list(REMOVE_DUPLICATES built)

list(SORT files)
foreach(list IN ITEMS built documented fuzzed)
  list(SORT ${list})
  if(NOT ${list} STREQUAL files)
    message(FATAL_ERROR "fuzz/ holds '${files}', but the ${list} targets are '${${list}}'")
  endif()
endforeach()
message(STATUS "fuzz targets, alike in fuzz/, its CMakeLists.txt, docs/reliability.md and scripts/test-reliability.sh: ${files}")
