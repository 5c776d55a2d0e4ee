#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds ZorvekBitmap.dll for 64-bit and 32-bit Windows; runs the tests
# under Wine against the 64-bit DLL and checks that a Windows host gets the
# same bytes as a Linux host; inspects the 32-bit DLL, which this machine
# cannot run. Called by scripts/test.sh after the Linux tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"
"$root/scripts/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"

win64="$root/build-win64"
win32="$root/build-win32"
for build in "$win64:x86_64" "$win32:i686"; do
  cmake -S "$root" -B "${build%%:*}" "${test_options[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64-${build##*:}.cmake" >/dev/null
  cmake --build "${build%%:*}" -j"$(nproc)"
done

echo "--- 32-bit DLL: built and inspected, not run"
ctest --test-dir "$win32" --output-on-failure

echo "--- 64-bit DLL: tests under Wine"
wine_bin=$(dirname "$(dpkg -L wine64 | grep -E '^/usr/lib/.*/wine64$')")
# The same prefix and settings as the emulator that the toolchain file gives CTest.
export WINEPREFIX="$win64/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's background processes (services, devices) inherit the output of the
# program that starts them and outlive it, so CTest would wait on their pipe
# for seconds per test, or for ever. So: one persistent server for the whole
# run, and wineboot, with its output nowhere, to create the prefix and start
# those processes under that server before any test does.
trap '"$wine_bin/wineserver64" -k 2>/dev/null || true' EXIT
mkdir -p "$WINEPREFIX"
"$wine_bin/wineserver64" -p
"$wine_bin/wine64" wineboot >/dev/null 2>&1
ctest --test-dir "$win64" -j"$(nproc)" --output-on-failure

echo "--- same bytes from a Windows host and a Linux host"
linux="$root/build"
cmake -S "$root" -B "$linux" "${test_options[@]}" >/dev/null
cmake --build "$linux" -j"$(nproc)" --target ZorvekBitmap c_host >/dev/null
check="$win64/cross-check"
rm -rf "$check" && mkdir -p "$check/linux" "$check/windows"
# CR LF and 0x1A in the text, runs longer than a run record holds, an odd end.
{
  printf 'cross check\r\n'
  head -c 150001 /dev/zero | tr '\0' '0'
  printf '\x1a\r\n1F'
  head -c 140000 /dev/zero | tr '\0' 'F'
  seq 1 30000 | tr -d '\n'
} >"$check/long.temp"
for work in "$root/examples/hello.temp:64:12" "$check/long.temp:4000:600"; do
  IFS=: read -r text first second <<<"$work"
  cp "$text" "$check/work.temp"
  (cd "$check/linux" && LD_LIBRARY_PATH="$linux" "$linux/examples/c_host" ../work.temp "$first" "$second" >/dev/null)
  (cd "$check/windows" && "$wine_bin/wine64" "$win64/bin/c_host.exe" ../work.temp "$first" "$second" >/dev/null)
  for form in plain packed; do
    cmp "$check/linux/$form.bmp" "$check/windows/$form.bmp"
    echo "$(basename "$text") ${first}x$second $form: $(stat -c %s "$check/windows/$form.bmp") bytes, identical"
  done
done
