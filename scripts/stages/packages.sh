# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The Debian packages each job needs, and the CMake options that turn on
# every piece the tests exercise; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(cmake make g++ pkg-config)
test_packages=(googletest libgtest-dev)
# The Python host and its tests, the picture bridge's through Pillow, the
# drawing's of arrays through NumPy.
test_packages+=(python3 python3-pil python3-numpy)
# The Python module installed by pip from the source tree, offline, as the
# README says: its build backend (backports' scikit-build-core) builds the
# library with CMake into the package. Its types checked by mypy.
test_packages+=(python3-venv python3-scikit-build-core/bookworm-backports mypy)
# The command-line tool: each picture format through its own library
# (libpng, libjpeg-turbo, libtiff, libwebp, giflib, and libexif for a
# camera's orientation; BMP by the tool itself), arguments through CLI11.
build_packages+=(libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libgif-dev libexif-dev libcli11-dev)
# HEIC and AVIF through libheif (the tool builds without it, and then names
# them and the package).
build_packages+=(libheif-dev)
# Its tests make tiled and striped TIFFs with tiffcp, HEIC and AVIF with heif-enc.
test_packages+=(libtiff-tools libheif-examples)
# Its manual page is checked with man --warnings (man-db brings groff).
test_packages+=(man-db)
# Windows DLLs cross-built with MinGW-w64 (its -posix compilers), tests under Wine.
windows_packages=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64)
# The 32-bit DLL's tests: Wine's 32-bit half, its programs emulated by qemu-user
# (the kernel runs no 32-bit code). bookworm's qemu 7.2 ignores Wine's
# MAP_FIXED_NOREPLACE and takes about a minute per start; backports' does not.
windows_packages+=(wine wine32:i386 qemu-user/bookworm-backports)
# clang 14 with its libFuzzer runtime, and valgrind: scripts/test-reliability.sh
reliability_packages=(clang-14 libclang-rt-14-dev valgrind)
# The tool's benchmark sets it beside djpeg and libspng decoding the same pictures.
bench_packages=(libbenchmark-dev libjpeg-turbo-progs libspng-dev)
# The figures set beside other programs: netpbm's pamthreshold beside the
# local threshold, pamditherbw and ImageMagick beside the dithering methods
# (bench/dither_quality.py); installed by scripts/bench.sh alone, as no test
# needs them.
peer_bench_packages=(netpbm imagemagick)
# The Debian packages' build (debian/control's Build-Depends), lintian, and
# the compiler that builds the C host inside the throwaway root.
debian_packages=(build-essential debhelper dh-python python3-all python3-scikit-build-core/bookworm-backports
                 pybuild-plugin-pyproject lintian)

# Tests, fuzz-corpus replays and warnings as errors, for every build that tests.
test_options=(-DZORVEK_BITMAP_BUILD_TESTS=ON -DZORVEK_BITMAP_BUILD_FUZZERS=ON -DZORVEK_BITMAP_WARNINGS_AS_ERRORS=ON)
# A throwaway Debian root for the README's first command: scripts/stages/fresh-root.sh
fresh_root_packages=(debootstrap)
