# SPDX-License-Identifier: MIT
# The tool built without libheif, as where libheif-dev is not installed:
# a HEIC picture is named as such and refused with the package to install,
# not taken for a format the tool does not know.
#   -DSOURCE_DIR=<our source tree> -DBINARY_DIR=<scratch>
include(ProcessorCount)
ProcessorCount(jobs)
if(jobs EQUAL 0)
  set(jobs 2)
endif()
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -DZORVEK_BITMAP_BUILD_PROGRAMS=ON
                        -DZORVEK_BITMAP_WITH_HEIF=OFF
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring without libheif failed:\n${output}${errors}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target zorvek-bitmap --parallel ${jobs}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the tool without libheif failed:\n${output}${errors}")
endif()
# The front of a HEIC file: an ftyp box of brand heic is all the tool looks at.
execute_process(COMMAND printf "\\000\\000\\000\\030ftypheic\\000\\000\\000\\000mif1heic"
                OUTPUT_FILE "${BINARY_DIR}/photo.heic")
execute_process(COMMAND "${BINARY_DIR}/programs/zorvek-bitmap" encode photo.heic -o photo.zbm
                WORKING_DIRECTORY "${BINARY_DIR}" OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
set(expected "zorvek-bitmap: photo.heic: HEIC pictures are read through libheif (Debian: libheif-dev), which this zorvek-bitmap was built without\n")
if(NOT code EQUAL 1 OR NOT errors STREQUAL expected OR EXISTS "${BINARY_DIR}/photo.zbm")
  message(FATAL_ERROR "a HEIC picture, without libheif: exit ${code}, stderr '${errors}', stdout '${output}'")
endif()
