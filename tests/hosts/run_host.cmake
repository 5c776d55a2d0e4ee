# SPDX-License-Identifier: MIT
# Runs a host example in a fresh directory and checks what it printed and the
# bitmap files it wrote, byte for byte. Every host converts the same built-in
# image (header "host example", 32 x 2 pixels, bytes 00 00 00 00 FF FF F1 2E)
# with the delete flag set.
#   -DHOST=<program> [-DSCRIPT=<its one argument>] -DWORK_DIR=<dir>
#   [-DLIBRARY_DIR=<dir for LD_LIBRARY_PATH>] [-DPYTHONPATH=<where the Python module is>]
#   [-DPLAIN_BLOCKED=ON: a directory stands where plain.zbm should go]
#   [-DREENTRANT=ON: the reentrant host, which writes plain.zbm, packed.zbm,
#    file.zbm (the packed form, from its own image.work) and image.zbm (the
#    same, from the image read back)]
#   [-DHEADER=ON: the C++ header's host, which writes what the reentrant host
#    does, and café.zbm (the packed form), and reads a missing file]
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(LIBRARY_DIR)
  set(ENV{LD_LIBRARY_PATH} "${LIBRARY_DIR}")
endif()
# The Python host imports its module from the source tree: leave no cache there.
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
if(DEFINED PYTHONPATH)
  set(ENV{PYTHONPATH} "${PYTHONPATH}")
endif()

set(header_hex "686f7374206578616d706c650a" "fd" "2000" "0200")
string(JOIN "" plain_hex ${header_hex} "00000000" "ffff" "f12e")
string(JOIN "" packed_hex ${header_hex} "0004" "ff02" "f12e")
set(expected_exit 0)
# Each file the host writes, with the bytes it must hold; and the work file,
# which the last conversion removed.
set(expected_output "plain.zbm: 0 (done)\npacked.zbm: 0 (done)\n")
set(outputs plain.zbm:plain packed.zbm:packed)
set(work_file temp)
if(PLAIN_BLOCKED)
  file(MAKE_DIRECTORY "${WORK_DIR}/plain.zbm")
  set(expected_exit 1)
  set(expected_output "plain.zbm: -200 (the bitmap file cannot be opened)\npacked.zbm: 0 (done)\n")
  set(outputs packed.zbm:packed)
endif()
if(REENTRANT)
  set(expected_output "plain.zbm: 0 (done), 26 bytes\npacked.zbm: 0 (done), 24 bytes\nfile.zbm: 0 (done)\nread: 0 (done), 8 bytes, 32 x 2, packed\nimage.zbm: 0 (done)\n")
  set(outputs plain.zbm:plain packed.zbm:packed file.zbm:packed image.zbm:packed)
  set(work_file image.work)
endif()
if(HEADER)
  set(expected_output "plain.zbm: 26 bytes\npacked.zbm: 24 bytes\nread: 8 bytes, 32 x 2, packed\nagain: the same image\ncafé.zbm: the same image\nmissing.zbm: the bitmap file cannot be opened (-200)\n")
  set(outputs plain.zbm:plain packed.zbm:packed file.zbm:packed image.zbm:packed "café.zbm:packed")
  set(work_file image.work)
endif()

execute_process(COMMAND "${HOST}" ${SCRIPT} WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(failures "")
if(NOT exit_code STREQUAL expected_exit)
  string(APPEND failures "exit code ${exit_code}, expected ${expected_exit}\n")
endif()
if(NOT output STREQUAL expected_output)
  string(APPEND failures "printed:\n${output}expected:\n${expected_output}")
endif()
foreach(output IN LISTS outputs)
  string(REPLACE ":" ";" output "${output}")
  list(GET output 0 name)
  list(GET output 1 form)
  if(NOT EXISTS "${WORK_DIR}/${name}")
    string(APPEND failures "${name} is missing\n")
    continue()
  endif()
  file(READ "${WORK_DIR}/${name}" got HEX)
  if(NOT got STREQUAL ${form}_hex)
    string(APPEND failures "${name} holds ${got}, expected ${${form}_hex}\n")
  endif()
endforeach()
# The last conversion succeeded with the delete flag set.
if(EXISTS "${WORK_DIR}/${work_file}")
  string(APPEND failures "the work file was not removed\n")
endif()
if(failures)
  message(FATAL_ERROR "${HOST} ${SCRIPT}:\n${failures}${errors}")
endif()
