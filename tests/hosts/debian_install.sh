#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages built from debian/ with `apt-get install`,
# uses them as their users would, and removes them with `apt-get remove`,
# inside a throwaway copy of this machine: an overlay over / whose changes
# live in a tmpfs, seen only in a private mount namespace. The real system
# never sees the packages, and the mounts vanish with the namespace even if
# the test is killed.
# Needs root (as CI runs); skipped (scripts/stages/namespace.sh) where no such
# copy can be made.
# Usage: debian_install.sh SCRATCH_DIR PACKAGE_DIR SOURCE_ROOT VERSION
set -euo pipefail
stage=outside
[ "${1:-}" = --throwaway ] && { stage=throwaway; shift; }
scratch=$1 packages=$2 source_root=$3 version=$4
skip_subject="the Debian packages' install test"
# In the throwaway root, the helper lies beside this script's copy.
if [ $stage = throwaway ]; then
  # shellcheck source=scripts/stages/namespace.sh
  source "$source_root/namespace.sh"
else
  # shellcheck source=scripts/stages/namespace.sh
  source "$source_root/scripts/stages/namespace.sh"
  in_namespace && stage=namespace
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

case $stage in
outside)
  [ "$(id -u)" -eq 0 ] || skip "a throwaway copy of the machine needs root"
  mkdir -p "$scratch"
  rerun_in_namespace -- "$@"
  ;;

namespace)
  mount -t tmpfs -o size=1g zorvek-throwaway "$scratch" || skip "cannot mount a tmpfs"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  # The inputs go straight into the upper layer: the build tree may lie on a
  # file system that an overlay of / does not show. The debug symbols'
  # packages stay out: nothing here runs a debugger.
  inputs=/opt/zorvek-bitmap-test
  staged=$scratch/upper$inputs
  mkdir -p "$staged/debs"
  shopt -s nullglob
  for deb in "$packages"/*.deb; do
    case $deb in *-dbgsym_*) ;; *) cp "$deb" "$staged/debs/" ;; esac
  done
  cp "$0" "$source_root/scripts/stages/namespace.sh" "$source_root/tests/hosts/run_host.cmake" "$source_root/tests/hosts/build_consumer.cmake" \
    "$source_root/examples/c/host.c" "$source_root/examples/c/reentrant_host.c" "$source_root/examples/python/host.py" \
    "$source_root/examples/logo.png" "$staged/"
  cp -r "$source_root/examples/cpp" "$staged/cpp"
  mount -t overlay zorvek-throwaway -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root" ||
    skip "cannot mount an overlay over /"
  mount -t proc proc "$scratch/root/proc"
  mount --rbind /dev "$scratch/root/dev"
  exec chroot "$scratch/root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash "$inputs/$(basename "$0")" --throwaway /tmp "$inputs/debs" "$inputs" "$version"
  ;;

throwaway)
  inputs=$source_root
  export DEBIAN_FRONTEND=noninteractive
  all=(libzorvekbitmap1 libzorvekbitmap-dev zorvek-bitmap python3-zorvekbitmap)
  installed() { [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == ii* ]]; }
  # The loader's cache as a list of names; read whole, since under pipefail a
  # grep -q that stops early fails the pipe it ends.
  cached() { ldconfig -p | awk 'NR > 1 { print $1 }'; }
  for package in "${all[@]}"; do
    installed "$package" && skip "$package is already installed on this machine"
  done
  log=$(mktemp)
  apt-get install -y --no-install-recommends "$packages"/*.deb >"$log" 2>&1 || { cat "$log"; fail "apt-get install"; }
  for package in "${all[@]}"; do
    installed "$package" || fail "$package is not installed after apt-get install"
  done

  # Every library the package holds is in the loader's cache by its SONAME,
  # and every pkg-config file gives the project's version.
  sonames=$(dpkg-query -L libzorvekbitmap1 | grep -E '/lib[^/]*\.so\.[0-9]+$' | xargs -n1 basename)
  [ -n "$sonames" ] || fail "libzorvekbitmap1 holds no library by its SONAME"
  for soname in $sonames; do
    cached | grep -xF "$soname" >/dev/null || fail "the loader's cache lacks $soname"
  done
  for pc in $(dpkg-query -L libzorvekbitmap-dev | grep '\.pc$'); do
    name=$(basename "$pc" .pc)
    [ "$(pkg-config --modversion "$name")" = "$version" ] || fail "pkg-config does not find $name $version"
  done

  # Hosts with nothing but the installed packages: the C host loads the
  # legacy library by its versioned name, the reentrant C host links its
  # library through pkg-config, the C++ host is built as a project of its
  # own through find_package and through pkg-config, the Python host imports
  # the installed module.
  work=$(mktemp -d)
  cc -o "$work/c_host" "$inputs/host.c" || fail "compiling the C host"
  cmake -DHOST="$work/c_host" -DWORK_DIR="$work/c" -P "$inputs/run_host.cmake" || fail "the C host"
  # shellcheck disable=SC2046
  cc -o "$work/reentrant_host" "$inputs/reentrant_host.c" $(pkg-config --cflags --libs ZorvekBitmapReentrant) ||
    fail "compiling the reentrant C host"
  cmake -DHOST="$work/reentrant_host" -DWORK_DIR="$work/reentrant" -DREENTRANT=ON -P "$inputs/run_host.cmake" ||
    fail "the reentrant C host"
  libdir=$(dirname "$(dpkg-query -L libzorvekbitmap-dev | grep '/pkgconfig$')")
  for way in find_package pkg-config; do
    cmake -DWAY=$way -DSOURCE_DIR="$inputs/cpp" -DPREFIX=/usr -DLIBDIR="${libdir#/usr/}" -DSYSTEM=ON \
      -DBINARY_DIR="$work/cpp_$way" -DRUN_HOST="$inputs/run_host.cmake" -P "$inputs/build_consumer.cmake" ||
      fail "the C++ host through $way"
  done
  cmake -DHOST=python3 -DSCRIPT="$inputs/host.py" -DWORK_DIR="$work/python" -P "$inputs/run_host.cmake" ||
    fail "the Python host"

  # The installed tool and both installed libraries, through the Python
  # module, make the same bitmap file from the same work file.
  mkdir "$work/tool" && cd "$work/tool"
  zorvek-bitmap encode "$inputs/logo.png" -o tool.zbm --packed --work temp >"$log" 2>&1 || { cat "$log"; fail "zorvek-bitmap encode"; }
  zorvek-bitmap info tool.zbm >info.txt || fail "zorvek-bitmap info"
  [ -f /usr/share/man/man1/zorvek-bitmap.1.gz ] || fail "the tool's manual page is not installed"
  [ -f /usr/share/bash-completion/completions/zorvek-bitmap ] || fail "the tool's bash completion is not installed"
  first=$(awk -F: '$1 == "first size" { print $2 + 0 }' info.txt)
  second=$(awk -F: '$1 == "second size" { print $2 + 0 }' info.txt)
  python3 - "$first" "$second" <<'PY' || fail "the Python module's packed conversion"
import sys
import zorvek_bitmap
library = zorvek_bitmap.Library()
library.set_size(int(sys.argv[1]), int(sys.argv[2]))
library.set_del_tmp(0)
code = library.created_bitmap_packed(b"library.zbm")
with open("temp", "rb") as work, open("reentrant.zbm", "wb") as out:
    out.write(zorvek_bitmap.convert(work.read(), int(sys.argv[1]), int(sys.argv[2]), packed=True))
sys.exit(code)
PY
  cmp tool.zbm library.zbm || fail "the tool and the legacy library disagree on $inputs/logo.png"
  cmp tool.zbm reentrant.zbm || fail "the tool and the reentrant library disagree on $inputs/logo.png"
  cd /

  files=$(dpkg-query -L "${all[@]}")
  # The Python module and the development files cannot work without the
  # library: removing it takes them along.
  apt-get remove -y libzorvekbitmap1 >"$log" 2>&1 || { cat "$log"; fail "apt-get remove libzorvekbitmap1"; }
  for package in libzorvekbitmap1 libzorvekbitmap-dev python3-zorvekbitmap; do
    installed "$package" && fail "$package is still installed after the library was removed"
  done
  # apt no longer knows a removed package that came from a file: name only the rest.
  rest=()
  for package in "${all[@]}"; do installed "$package" && rest+=("$package"); done
  if [ ${#rest[@]} -gt 0 ]; then
    apt-get remove -y "${rest[@]}" >"$log" 2>&1 || { cat "$log"; fail "apt-get remove ${rest[*]}"; }
  fi
  for package in "${all[@]}"; do
    installed "$package" && fail "$package is still installed after apt-get remove"
  done
  left=""
  while read -r path; do
    # A directory may stay while it holds others' files or another package
    # owns it; anything else of ours must go.
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1 && left+="$path "
    elif [ -e "$path" ] || [ -L "$path" ]; then
      left+="$path "
    fi
  done <<<"$files"
  # Byte code compiled at install time is no file of the package's.
  left+=$(find /usr/lib/python3/dist-packages -path '*zorvek_bitmap*' -name '*.pyc' -printf '%p ')
  [ -z "$left" ] || fail "left behind after apt-get remove: $left"
  left=$(cached | grep '^libZorvekBitmap' || true)
  [ -z "$left" ] || fail "the loader's cache still lists $left"
  echo "ok: installed, used and removed ${all[*]} in a throwaway root"
  ;;
esac
