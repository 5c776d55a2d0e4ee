# SPDX-License-Identifier: MIT
# Decides whether the command-line tool is built: with AUTO, where every
# library it links is found (and which is missing is said); with ON, a clear
# failure where one is missing.
set(_zb_tool_libraries "libpng, libjpeg, libtiff, libwebp, giflib, libexif and CLI11")
option(ZORVEK_BITMAP_WITH_HEIF "Read HEIC and AVIF through libheif where it is found" ON)
set(_zb_tool_packages "libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libgif-dev libexif-dev libcli11-dev")

# Finds each library; lists in ${out} what is missing, by name.
function(zorvek_bitmap_find_tool_libraries out)
  find_package(PNG QUIET)
  find_package(JPEG QUIET)
  find_package(TIFF QUIET)
  find_package(GIF QUIET)
  find_package(CLI11 CONFIG QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ZB_WEBP QUIET IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
    pkg_check_modules(ZB_EXIF QUIET IMPORTED_TARGET GLOBAL libexif)
    # Optional: without it the tool names HEIC and AVIF and refuses them.
    if(ZORVEK_BITMAP_WITH_HEIF)
      pkg_check_modules(ZB_HEIF QUIET IMPORTED_TARGET GLOBAL libheif)
    endif()
  endif()
  if(NOT ZB_HEIF_FOUND)
    message(STATUS "zorvek-bitmap reads no HEIC or AVIF: libheif not found or not wanted (Debian: libheif-dev, and pkg-config)")
  endif()
  # Each library: the variable that says it was found, and what to install.
  set(missing "")
  foreach(library IN ITEMS "PNG_FOUND=libpng (libpng-dev)" "JPEG_FOUND=libjpeg (libjpeg62-turbo-dev)"
                           "TIFF_FOUND=libtiff (libtiff-dev)" "ZB_WEBP_FOUND=libwebp (libwebp-dev, and pkg-config)"
                           "GIF_FOUND=giflib (libgif-dev)" "ZB_EXIF_FOUND=libexif (libexif-dev, and pkg-config)"
                           "CLI11_FOUND=CLI11 (libcli11-dev)")
    string(FIND "${library}" "=" at)
    string(SUBSTRING "${library}" 0 ${at} found)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${library}" ${at} -1 package)
    if(NOT ${found})
      list(APPEND missing "${package}")
    endif()
  endforeach()
  list(JOIN missing ", " missing)
  set(${out} "${missing}" PARENT_SCOPE)
  # The imported targets that find_package made in this scope, for the caller's.
  foreach(var PNG_FOUND JPEG_FOUND TIFF_FOUND GIF_FOUND CLI11_FOUND)
    set(${var} ${${var}} PARENT_SCOPE)
  endforeach()
endfunction()

if(ZORVEK_BITMAP_BUILD_PROGRAMS STREQUAL "AUTO")
  if(WIN32)
    set(_zb_programs OFF)
  else()
    zorvek_bitmap_find_tool_libraries(_zb_missing)
    if(_zb_missing STREQUAL "")
      set(_zb_programs ON)
    else()
      set(_zb_programs OFF)
      message(STATUS "zorvek-bitmap (the tool) not built: it needs ${_zb_tool_libraries}; missing: ${_zb_missing}")
    endif()
  endif()
elseif(ZORVEK_BITMAP_BUILD_PROGRAMS)
  zorvek_bitmap_find_tool_libraries(_zb_missing)
  if(NOT _zb_missing STREQUAL "")
    message(FATAL_ERROR "ZORVEK_BITMAP_BUILD_PROGRAMS=ON, but the tool needs ${_zb_tool_libraries}; missing: "
                        "${_zb_missing} (Debian: ${_zb_tool_packages})")
  endif()
  set(_zb_programs ON)
else()
  set(_zb_programs OFF)
endif()
if(_zb_programs)
  add_subdirectory(programs)
endif()
