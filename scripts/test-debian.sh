#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ with dpkg-buildpackage, checks them
# with lintian (no errors, no warnings), then installs, uses and removes them
# with apt-get in a throwaway copy of the machine.
# Everything is written under build-deb/: the source is copied there first,
# because dpkg-buildpackage puts its packages beside the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${debian_packages[@]}"

# The packages' version is the project's, whose one source is the headers' common part.
header_version=$(awk '/#define ZORVEK_BITMAP_VERSION_(MAJOR|MINOR|PATCH) / { v = v (v == "" ? "" : ".") $3 } END { print v }' \
  "$root/include/ZorvekBitmapCommon.h")
package_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
python_version=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$root/python/pyproject.toml")
if [ "$package_version" != "$header_version" ] || [ "$python_version" != "$header_version" ]; then
  echo "FAIL: include/ZorvekBitmapCommon.h is at $header_version, debian/changelog at $package_version," \
       "python/pyproject.toml at $python_version" >&2
  exit 1
fi
# The README's names of the packages (name_1.2.0_amd64.deb) and of the
# libraries' files (.so.1.2.0) carry the version too.
stale=$(grep -noE '_[0-9]+\.[0-9]+\.[0-9]+_|\.so\.[0-9]+\.[0-9]+\.[0-9]+' "$root/README.md" |
  grep -vE "[._]${header_version//./\\.}_?\$" || true)
if [ -n "$stale" ]; then
  echo "FAIL: README.md names another version than $header_version (line:name):" $stale >&2
  exit 1
fi

out="$root/build-deb"
src="$out/zorvek-bitmap-$package_version"
rm -rf "$out" && mkdir -p "$src"
# The files git would take (tracked or new, not ignored): no build trees.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -xf - -C "$src"

echo "--- dpkg-buildpackage (log: $out/build.log)"
# Debian's own compilers and interpreters, as on a build daemon: not a Python
# that pyenv or the like put first on PATH.
system_path=/usr/sbin:/usr/bin:/sbin:/bin
(cd "$src" && PATH=$system_path dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$out/build.log" 2>&1 || {
  tail -n 60 "$out/build.log"; echo "FAIL: dpkg-buildpackage" >&2; exit 1; }
changes=("$out"/*.changes)
ls "$out"/*.deb | xargs -n1 basename

# The symbols files guard the ABI: one name too many or too few in them
# (as when the library drops or adds an export) must fail the build.
echo "--- the ABI guard"
symbols="$src/debian/libzorvekbitmap1.symbols"
cp "$symbols" "$out/symbols.orig"
for change in 'an export missing from the file' 'a name the library lacks'; do
  case $change in
  an*) awk '!done && /^ [^ ]+@Base / { done = 1; next } 1' "$out/symbols.orig" >"$symbols" ;;
  # With the minimal version of a real name, so that the versions are checked too.
  a*) awk '!done && /^ [^ ]+@Base / { print; sub(/@/, "_gone@"); done = 1 } 1' "$out/symbols.orig" >"$symbols" ;;
  esac
  if (cd "$src" && PATH=$system_path debian/rules override_dh_makeshlibs) >"$out/abi-guard.log" 2>&1; then
    echo "FAIL: the package build passes with $change" >&2
    exit 1
  fi
  echo "fails as it should with $change"
done
cp "$out/symbols.orig" "$symbols"

echo "--- lintian"
PATH=$system_path lintian --fail-on error,warning --display-info "${changes[0]}"

echo "--- install, use and remove in a throwaway root"
# Exits 77 after a "SKIPPED: ..." line where no throwaway root can be made
# (no root, or a chroot): the packages are built and checked all the same.
exec bash "$root/tests/hosts/debian_install.sh" "$out/throwaway" "$out" "$root" "$package_version"
