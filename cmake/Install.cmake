# SPDX-License-Identifier: MIT
# What `cmake --install` delivers, and what debian/ splits into packages: the
# libraries with their SONAME, the public headers (the C ones and the C++
# one over them), a CMake package, a pkg-config file and, where it is built,
# the command-line tool.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZORVEK_BITMAP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZorvekBitmap)

install(TARGETS ZorvekBitmap ZorvekBitmapReentrant EXPORT ZorvekBitmapTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Windows: beside each DLL its import library for other toolchains
# (ZorvekBitmap.lib, the same as MinGW's lib/libZorvekBitmap.dll.a) and its
# .def; the DLL itself stripped, its debug information beside it
# (cmake/StripDll.cmake). The build tree keeps them whole, for the checks of
# tests/check_dll.cmake.
if(WIN32)
  foreach(_zb_library IN ITEMS ZorvekBitmap ZorvekBitmapReentrant)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # The decorated names that the import library answers, for --kill-at.
      if(_zb_library STREQUAL "ZorvekBitmap")
        set(_zb_def ${PROJECT_SOURCE_DIR}/src/capi/zorvek_bitmap_x86.def)
      else()
        set(_zb_def ${PROJECT_SOURCE_DIR}/src/capi/zorvek_bitmap_reentrant_x86.def)
      endif()
    else()
      set(_zb_def $<TARGET_FILE_DIR:${_zb_library}>/${_zb_library}.def)
    endif()
    install(FILES ${_zb_def} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${_zb_library}.def)
    install(FILES $<TARGET_LINKER_FILE:${_zb_library}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${_zb_library}.lib)
    install(CODE "set(DLL \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_zb_library}.dll\")
                  set(OBJCOPY \"${CMAKE_OBJCOPY}\")
                  set(STRIP \"${CMAKE_STRIP}\")
                  include(\"${PROJECT_SOURCE_DIR}/cmake/StripDll.cmake\")")
  endforeach()
endif()

install(FILES include/ZorvekBitmap.h include/ZorvekBitmap.hpp include/ZorvekBitmapCommon.h include/ZorvekBitmapReentrant.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ZorvekBitmapTargets NAMESPACE ZorvekBitmap:: DESTINATION ${ZORVEK_BITMAP_CMAKE_DIR})
configure_package_config_file(cmake/ZorvekBitmapConfig.cmake.in ${PROJECT_BINARY_DIR}/ZorvekBitmapConfig.cmake
  INSTALL_DESTINATION ${ZORVEK_BITMAP_CMAKE_DIR})
# The ABI changes only with the major version, as the SONAME does.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZorvekBitmapConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZorvekBitmapConfig.cmake ${PROJECT_BINARY_DIR}/ZorvekBitmapConfigVersion.cmake
  DESTINATION ${ZORVEK_BITMAP_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the same file
# serves `cmake --install --prefix` anywhere and the Debian package's /usr.
file(RELATIVE_PATH ZORVEK_BITMAP_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZORVEK_BITMAP_PC_TO_PREFIX "${ZORVEK_BITMAP_PC_TO_PREFIX}")
foreach(ZORVEK_BITMAP_PC_NAME IN ITEMS ZorvekBitmap ZorvekBitmapReentrant)
  if(ZORVEK_BITMAP_PC_NAME STREQUAL "ZorvekBitmap")
    set(ZORVEK_BITMAP_PC_DESCRIPTION "Converts hexadecimal image text into 1-bit bitmap files (legacy interface)")
  else()
    set(ZORVEK_BITMAP_PC_DESCRIPTION "Converts hexadecimal image text into 1-bit bitmap files (reentrant interface)")
  endif()
  configure_file(cmake/ZorvekBitmap.pc.in ${PROJECT_BINARY_DIR}/${ZORVEK_BITMAP_PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${ZORVEK_BITMAP_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The command-line tool, where it is built: defined before this file is
# read (cmake/Programs.cmake), and installed with its manual page and bash
# completion, where man and bash look for them.
if(TARGET zorvek-bitmap)
  install(TARGETS zorvek-bitmap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  get_target_property(_zb_tool_binary_dir zorvek-bitmap BINARY_DIR)
  install(FILES ${_zb_tool_binary_dir}/zorvek-bitmap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES programs/zorvek-bitmap.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME zorvek-bitmap)
endif()
