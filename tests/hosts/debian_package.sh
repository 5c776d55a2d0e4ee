#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with CPack from a built tree and checks what it
# holds: its control fields, the exact list of files, the library's SONAME and
# links, the shlibs file and ldconfig calls, and that apt could install it on
# this system (a simulation: nothing is installed).
# Usage: debian_package.sh BUILD_DIR OUT_DIR VERSION LIBDIR INCLUDEDIR CONFIG HAS_TOOL
set -euo pipefail
build=$1 out=$2 version=$3 libdir=$4 includedir=$5 config=$6 has_tool=$7
config=$(echo "${config:-noconfig}" | tr '[:upper:]' '[:lower:]')

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out" && mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
shopt -s nullglob
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package in $out, found ${#debs[@]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zorvek-bitmap_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorvek-bitmap ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# Depends comes from what the binaries really link.
[[ "$(field Depends)" == *libc6* ]] || fail "Depends lacks libc6: $(field Depends)"

# Exactly these files and links, nothing more (no test programs, no stray
# headers): a leak into the package shows here.
lib=usr/$libdir
expected=(
  "./usr/$includedir/ZorvekBitmap.h"
  "./usr/$includedir/ZorvekBitmapCommon.h"
  "./usr/$includedir/ZorvekBitmapReentrant.h"
  "./$lib/cmake/ZorvekBitmap/ZorvekBitmapConfig.cmake"
  "./$lib/cmake/ZorvekBitmap/ZorvekBitmapConfigVersion.cmake"
  "./$lib/cmake/ZorvekBitmap/ZorvekBitmapTargets-$config.cmake"
  "./$lib/cmake/ZorvekBitmap/ZorvekBitmapTargets.cmake"
  "./$lib/libZorvekBitmap.so"
  "./$lib/libZorvekBitmap.so.1"
  "./$lib/libZorvekBitmap.so.$version"
  "./$lib/libZorvekBitmapReentrant.so"
  "./$lib/libZorvekBitmapReentrant.so.1"
  "./$lib/libZorvekBitmapReentrant.so.$version"
  "./$lib/pkgconfig/ZorvekBitmap.pc"
  "./$lib/pkgconfig/ZorvekBitmapReentrant.pc"
)
[ "$has_tool" = 1 ] && expected+=("./usr/bin/zorvek-bitmap")
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort) || fail "package contents differ (- expected, + found)"

tree=$out/tree
dpkg-deb -x "$deb" "$tree"
soname=$(objdump -p "$tree/$lib/libZorvekBitmap.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libZorvekBitmap.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$tree/$lib/libZorvekBitmap.so.1")" = "libZorvekBitmap.so.$version" ] || fail "libZorvekBitmap.so.1 link"
[ "$(readlink "$tree/$lib/libZorvekBitmap.so")" = libZorvekBitmap.so.1 ] || fail "libZorvekBitmap.so link"
if [ "$has_tool" = 1 ]; then
  [ -x "$tree/usr/bin/zorvek-bitmap" ] || fail "the tool is not executable"
fi

control=$out/control
dpkg-deb -e "$deb" "$control"
grep -qx "libZorvekBitmap 1 zorvek-bitmap (>= $version)" "$control/shlibs" || fail "shlibs: $(cat "$control/shlibs")"
grep -q ldconfig "$control/postinst" || fail "postinst does not run ldconfig"
grep -q ldconfig "$control/postrm" || fail "postrm does not run ldconfig"

# apt resolves the dependencies against this system's packages.
apt-get -s -o Debug::NoLocking=1 install "$deb" >"$out/apt-simulation.log" 2>&1 || { cat "$out/apt-simulation.log"; fail "apt-get could not plan the install"; }
grep -q "^Inst zorvek-bitmap " "$out/apt-simulation.log" || { cat "$out/apt-simulation.log"; fail "apt-get would not install the package"; }
echo "ok: $deb"
