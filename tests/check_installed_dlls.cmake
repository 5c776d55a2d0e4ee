# SPDX-License-Identifier: MIT
# Installs a Windows build into PREFIX and fails unless each DLL there is as
# it ships: stripped, naming its debug file (.gnu_debuglink), which holds
# its symbols; carrying a version resource with this version; exporting
# exactly its names; with its import library and .def beside it.
#   -DBUILD_DIR= -DPREFIX= -DCONFIG= -DOBJDUMP= -DNM= -DVERSION=
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

foreach(library IN ITEMS ZorvekBitmap ZorvekBitmapReentrant)
  set(dll "${PREFIX}/bin/${library}.dll")
  if(library STREQUAL "ZorvekBitmap")
    set(expected "${ZORVEK_BITMAP_EXPORTS}")
  else()
    set(expected "${ZORVEK_BITMAP_REENTRANT_EXPORTS}")
  endif()
  foreach(beside IN ITEMS .dll.debug .lib .def)
    if(NOT EXISTS "${PREFIX}/bin/${library}${beside}")
      message(FATAL_ERROR "no ${library}${beside} beside ${dll}")
    endif()
  endforeach()

  execute_process(COMMAND ${OBJDUMP} -h -p "${dll}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  if(headers MATCHES "\\.debug_[a-z]+")
    message(FATAL_ERROR "${dll} still holds debug information (${CMAKE_MATCH_0})")
  endif()
  if(NOT headers MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${dll} does not name its debug file")
  endif()
  execute_process(COMMAND ${NM} "${dll}" OUTPUT_VARIABLE symbols ERROR_VARIABLE ignored)
  if(symbols MATCHES " T ")
    message(FATAL_ERROR "${dll} still has a symbol table")
  endif()
  # The export table survives the stripping.
  string(FIND "${headers}" "[Ordinal/Name Pointer] Table" at)
  string(SUBSTRING "${headers}" ${at} -1 table)
  string(REGEX MATCH "^[^\n]*\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_]+" rows "${table}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND names ${name})
  endforeach()
  expect_exports("${names}" "${expected}")

  # The debug file holds the symbols of the exports, and the import library
  # and the .def name every export.
  execute_process(COMMAND ${NM} --defined-only "${dll}.debug" OUTPUT_VARIABLE debug_symbols COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${NM} "${PREFIX}/bin/${library}.lib" OUTPUT_VARIABLE imports COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${PREFIX}/bin/${library}.def" def)
  foreach(name IN LISTS expected)
    if(NOT debug_symbols MATCHES " T _?${name}(@[0-9]+)?\n")
      message(FATAL_ERROR "${library}.dll.debug has no symbol for ${name}")
    endif()
    if(NOT imports MATCHES "__imp__?${name}(@[0-9]+)?\n")
      message(FATAL_ERROR "${library}.lib does not import ${name}")
    endif()
    if(NOT def MATCHES "\n +${name}[@ \n]")
      message(FATAL_ERROR "${library}.def does not list ${name}")
    endif()
  endforeach()

  # The version resource, whose strings are UTF-16.
  string(REPLACE "." "\\." version_pattern "${VERSION}")
  file(STRINGS "${dll}" resource ENCODING UTF-16LE
       REGEX "^(ProductVersion|${version_pattern}|${library}\\.dll)$")
  foreach(wanted IN ITEMS "ProductVersion" "${VERSION}" "${library}.dll")
    list(FIND resource "${wanted}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${dll}'s version resource lacks \"${wanted}\"")
    endif()
  endforeach()
  message(STATUS "${library}.dll: stripped, ${library}.dll.debug, .lib and .def beside it, version ${VERSION}")
endforeach()
