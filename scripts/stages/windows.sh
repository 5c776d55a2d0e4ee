#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds ZorvekBitmap.dll for 64-bit and 32-bit Windows and runs the
# same Windows tests against both under Wine: the 64-bit DLL natively, the
# 32-bit one with its programs emulated by qemu-user (scripts/stages/run-i386.sh,
# CTest's emulator for that build); then checks that Windows hosts of both
# get the same bytes as a Linux host. Called by scripts/test.sh after the
# Linux tests. If the 32-bit route does not work here, this fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"

win64="$root/build-win64"
win32="$root/build-win32"
for build in "$win64:x86_64" "$win32:i686"; do
  cmake -S "$root" -B "${build%%:*}" "${test_options[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64-${build##*:}.cmake" >/dev/null
  cmake --build "${build%%:*}" -j"$(nproc)"
done

wine_bin=$(dirname "$(dpkg -L wine64 | grep -E '^/usr/lib/.*/wine64$')")
i386="$root/scripts/stages/run-i386.sh"
# The same settings as the emulators that the toolchain files give CTest.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER="$wine_bin/wineserver64"
# Wine names files in the locale's encoding: a UTF-8 one, whatever the
# machine's, so that the hosts' names outside ASCII can be made.
export LC_ALL=C.UTF-8
stop_servers() {
  for build in "$win64" "$win32"; do
    WINEPREFIX="$build/wine-prefix" "$wine_bin/wineserver64" -k 2>/dev/null || true
  done
}
trap stop_servers EXIT

# Wine's background processes (services, devices) inherit the output of the
# program that starts them and outlive it, so CTest would wait on their pipe
# for seconds per test, or for ever. So: one persistent server per prefix for
# the whole run, and wineboot, with its output nowhere, to start those
# processes under that server before any test does. Both prefixes are 64-bit:
# in the 32-bit one only the test programs themselves are emulated.
# Arguments: a build directory, then what runs a command there (nothing, or
# the 32-bit wrapper).
start_wine() {
  local build=$1
  shift
  export WINEPREFIX="$build/wine-prefix"
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    # A new prefix, its registry saved before the server is made persistent.
    mkdir -p "$WINEPREFIX"
    "$@" sh -c '"$1/wine64" wineboot >/dev/null 2>&1 && "$1/wineserver64" -w' sh "$wine_bin"
  fi
  # A server left over from an interrupted run would make -p fail.
  "$@" "$wine_bin/wineserver64" -k 2>/dev/null || true
  "$@" "$wine_bin/wineserver64" -p
  "$@" "$wine_bin/wine64" wineboot >/dev/null 2>&1
}

echo "--- 64-bit DLL: tests under Wine"
start_wine "$win64"
ctest --test-dir "$win64" -j"$(nproc)" --output-on-failure --no-tests=error

echo "--- 32-bit DLL: tests under Wine, 32-bit code emulated by qemu-user"
started=$SECONDS
# Without its emulator the build registers only the DLL inspection.
if ! grep -rqs --include=CTestTestfile.cmake run-i386.sh "$win32"; then
  echo "the 32-bit build has no emulator: are Wine's 32-bit loader and qemu-i386 installed?" >&2
  exit 1
fi
start_wine "$win32" "$i386"
"$i386" "$wine_bin/wine" cmd /c exit 0 || { echo "the 32-bit route fails: $i386 $wine_bin/wine" >&2; exit 1; }
ctest --test-dir "$win32" -j"$(nproc)" --output-on-failure --no-tests=error
echo "32-bit stage: $((SECONDS - started)) s"

echo "--- same bytes from Windows hosts and a Linux host"
linux="$root/build"
cmake -S "$root" -B "$linux" "${test_options[@]}" >/dev/null
cmake --build "$linux" -j"$(nproc)" --target ZorvekBitmap c_host receipt_host >/dev/null
check="$root/build-win64/cross-check"
rm -rf "$check" && mkdir -p "$check/linux" "$check/win64" "$check/win32"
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
  (cd "$check/win64" && WINEPREFIX="$win64/wine-prefix" "$wine_bin/wine64" "$win64/bin/c_host.exe" ../work.temp "$first" "$second" >/dev/null)
  (cd "$check/win32" && WINEPREFIX="$win32/wine-prefix" "$i386" "$wine_bin/wine" "$win32/bin/c_host.exe" ../work.temp "$first" "$second" >/dev/null)
  for form in plain packed; do
    for windows in win64 win32; do
      cmp "$check/linux/$form.zbm" "$check/$windows/$form.zbm"
    done
    echo "$(basename "$text") ${first}x$second $form: $(stat -c %s "$check/linux/$form.zbm") bytes, identical from Linux, win64 and win32"
  done
done
# A picture drawn by GDI and handed over as a bottom-up 32-bit DIB, drawn for
# a receipt printer into a file named in UTF-8 (tests/windows/receipt_dib_host.c):
# each Windows host's file against the Linux library's from the bits that
# host took (tests/receipt_host.c).
receipt="reçu-領収書.zbm"
(cd "$check/win64" && WINEPREFIX="$win64/wine-prefix" "$wine_bin/wine64" "$win64/bin/receipt_dib_host.exe" >/dev/null)
(cd "$check/win32" && WINEPREFIX="$win32/wine-prefix" "$i386" "$wine_bin/wine" "$win32/bin/receipt_dib_host.exe" >/dev/null)
for windows in win64 win32; do
  LD_LIBRARY_PATH="$linux" "$linux/tests/receipt_host" "$check/$windows/dib.bgrx" "$check/linux/receipt-$windows.zbm"
  cmp "$check/linux/receipt-$windows.zbm" "$check/$windows/$receipt"
  echo "GDI's DIB for a 384-dot printer, $windows: $(stat -c %s "$check/$windows/$receipt") bytes, the same as the Linux library draws from its bits"
done
