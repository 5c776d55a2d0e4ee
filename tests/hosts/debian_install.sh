#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian package with `apt-get install ./package.deb`, uses it as
# hosts would, and removes it with `apt-get remove`, inside a throwaway copy
# of this machine: an overlay over / whose changes live in a tmpfs, seen only
# in a private mount namespace. The real system never sees the package, and
# the mounts vanish with the namespace even if the test is killed.
# Needs root (as CI runs); exits 77 (skipped) where no such copy can be made.
# Usage: debian_install.sh SCRATCH_DIR PACKAGE_DIR|DEB C_HOST CPP_HOST_SOURCE RUN_HOST_SCRIPT VERSION HAS_TOOL
set -euo pipefail
stage=outside
case ${1:-} in --namespace | --throwaway) stage=${1#--}; shift ;; esac
scratch=$1 deb=$2 c_host=$3 cpp_source=$4 run_host=$5 version=$6 has_tool=$7
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

case $stage in
outside)
  [ "$(id -u)" -eq 0 ] || skip "a throwaway copy of the machine needs root"
  command -v unshare >/dev/null || skip "unshare is missing"
  # Inside a chroot, say, / is no mount point and cannot be made private.
  unshare --mount --propagation private true 2>/dev/null || skip "no private mount namespace can be made here"
  if [ -d "$deb" ]; then
    debs=("$deb"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $deb"
    set -- "$scratch" "${debs[0]}" "${@:3}"
  fi
  mkdir -p "$scratch"
  exec unshare --mount --propagation private --fork bash "$0" --namespace "$@"
  ;;

namespace)
  mount -t tmpfs -o size=1g zorvek-throwaway "$scratch" || skip "cannot mount a tmpfs"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  # The inputs go straight into the upper layer: the build tree may lie on a
  # file system that an overlay of / does not show.
  inputs=/opt/zorvek-bitmap-test
  mkdir -p "$scratch/upper$inputs"
  cp "$0" "$deb" "$c_host" "$run_host" "$scratch/upper$inputs/"
  cp -r "$cpp_source" "$scratch/upper$inputs/cpp"
  mount -t overlay zorvek-throwaway -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root" ||
    skip "cannot mount an overlay over /"
  mount -t proc proc "$scratch/root/proc"
  mount --rbind /dev "$scratch/root/dev"
  staged() { echo "$inputs/$(basename "$1")"; }
  exec chroot "$scratch/root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash "$(staged "$0")" --throwaway /tmp "$(staged "$deb")" "$(staged "$c_host")" "$inputs/cpp" "$(staged "$run_host")" \
    "$version" "$has_tool"
  ;;

throwaway)
  export DEBIAN_FRONTEND=noninteractive
  installed() { dpkg-query -W -f='${db:Status-Abbrev}' zorvek-bitmap 2>/dev/null | grep -q '^ii'; }
  installed && skip "zorvek-bitmap is already installed on this machine"
  log=$(mktemp)
  apt-get install -y --no-install-recommends "$deb" >"$log" 2>&1 || { cat "$log"; fail "apt-get install"; }
  installed || fail "not installed after apt-get install"
  ldconfig -p | grep -q 'libZorvekBitmap\.so\.1 ' || fail "the loader's cache lacks libZorvekBitmap.so.1"
  [ "$(pkg-config --modversion ZorvekBitmap)" = "$version" ] || fail "pkg-config does not find ZorvekBitmap $version"
  if [ "$has_tool" = 1 ]; then command -v zorvek-bitmap >/dev/null || fail "the tool is not on PATH"; fi

  # Hosts with nothing but the installed package: the C host loads it by its
  # versioned name, the C++ host is built through pkg-config.
  work=$(mktemp -d)
  cmake -DHOST="$c_host" -DWORK_DIR="$work/c" -P "$run_host" || fail "the C host on the installed package"
  make -s -C "$cpp_source" OUT="$work" >"$log" 2>&1 || { cat "$log"; fail "building the C++ host through pkg-config"; }
  cmake -DHOST="$work/cpp_host" -DWORK_DIR="$work/cpp" -P "$run_host" || fail "the C++ host on the installed package"

  files=$(dpkg-query -L zorvek-bitmap)
  apt-get remove -y zorvek-bitmap >"$log" 2>&1 || { cat "$log"; fail "apt-get remove"; }
  installed && fail "still installed after apt-get remove"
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
  [ -z "$left" ] || fail "left behind after apt-get remove: $left"
  ! ldconfig -p | grep -q libZorvekBitmap || fail "the loader's cache still lists libZorvekBitmap"
  echo "ok: installed, used and removed $(basename "$deb") in a throwaway root"
  ;;
esac
