# SPDX-License-Identifier: MIT
# Builds the C++ host examples (the legacy interface's, the C++ header's) as a
# project of its own against the library
# installed in PREFIX, the CMake way (WAY=find_package) or the pkg-config way
# (WAY=pkg-config), checks that it used PREFIX and not anything else, and
# runs it. With SYSTEM=ON the package is in the system's own places (PREFIX
# /usr): nothing points the build or the loader there.
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
if(WAY STREQUAL "find_package")
  set(hints "")
  if(NOT SYSTEM)
    set(hints -DCMAKE_PREFIX_PATH=${PREFIX})
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -DCMAKE_BUILD_TYPE=Release
                          ${hints} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${BINARY_DIR}/CMakeCache.txt" found REGEX "^ZorvekBitmap_DIR:")
  if(NOT found STREQUAL "ZorvekBitmap_DIR:PATH=${PREFIX}/${LIBDIR}/cmake/ZorvekBitmap")
    message(FATAL_ERROR "find_package used ${found}, not the package in ${PREFIX}")
  endif()
  # The build's RUNPATH leads to the installed library.
  set(library_dir "")
elseif(WAY STREQUAL "pkg-config")
  set(library_dir "")
  if(NOT SYSTEM)
    set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
    set(library_dir "${PREFIX}/${LIBDIR}")
  endif()
  execute_process(COMMAND pkg-config --variable=libdir ZorvekBitmap
                  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(REAL_PATH "${libdir}" libdir)
  file(REAL_PATH "${PREFIX}/${LIBDIR}" expected_libdir)
  if(NOT libdir STREQUAL expected_libdir)
    message(FATAL_ERROR "pkg-config gives libdir ${libdir}, not ${PREFIX}/${LIBDIR}")
  endif()
  execute_process(COMMAND make -s -C "${SOURCE_DIR}" "OUT=${BINARY_DIR}" COMMAND_ERROR_IS_FATAL ANY)
else()
  message(FATAL_ERROR "WAY must be find_package or pkg-config")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -DHOST=${BINARY_DIR}/cpp_host -DWORK_DIR=${BINARY_DIR}/run
                        -DLIBRARY_DIR=${library_dir} -P "${RUN_HOST}"
                COMMAND_ERROR_IS_FATAL ANY)
# The C++ header's host, C++17, over the installed reentrant library.
execute_process(COMMAND "${CMAKE_COMMAND}" -DHOST=${BINARY_DIR}/header_host -DWORK_DIR=${BINARY_DIR}/header_run
                        -DLIBRARY_DIR=${library_dir} -DHEADER=ON -P "${RUN_HOST}"
                COMMAND_ERROR_IS_FATAL ANY)
