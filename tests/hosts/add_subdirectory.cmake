# SPDX-License-Identifier: MIT
# Configures tests/hosts/parent_project, which takes ZorvekBitmap in by
# add_subdirectory, without a build type and with one of its own: both must
# come through as the parent gave them.
#   -DSOURCE_DIR=<our source tree> -DBINARY_DIR=<scratch>
foreach(type IN ITEMS "" Debug)
  set(binary "${BINARY_DIR}/type-${type}")
  file(REMOVE_RECURSE "${binary}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/parent_project" -B "${binary}"
                          -DZORVEK_BITMAP_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=${type}
                          -DZORVEK_BITMAP_BUILD_PROGRAMS=OFF
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring with build type '${type}' failed:\n${output}${errors}")
  endif()
endforeach()
