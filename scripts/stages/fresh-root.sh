#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command as a newcomer meets it: a throwaway Debian 12
# minbase root with only git added, the commit under test cloned into it, and
# `bash scripts/example.sh` run there first. Its exit status, both bitmap
# files and the preview picture are checked; then that the apt source of the
# test command's backports package can be written from that root's sources.
# The machine's own packages are what every other stage runs on, so only here
# does a missing install show.
#
# The root comes from the Debian mirror of this machine's apt sources; the
# packages debootstrap fetches are kept in a tarball under
# /var/cache/zorvek-bitmap/ (ZORVEK_FRESH_ROOT_CACHE), outside the clone, so
# that a rerun on the same machine costs the example alone. The root is
# entered in a private mount namespace (scripts/stages/namespace.sh). A stage
# of scripts/test.sh; skipped, saying why, where no such root can be made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip_subject="fresh-root example"
# shellcheck source=scripts/stages/namespace.sh
source "$root/scripts/stages/namespace.sh"
stage=outside
in_namespace && stage=namespace
fail() { echo "FAILED: fresh-root example: $*" >&2; exit 1; }

suite=bookworm

case $stage in
outside)
  [ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
  ischroot 2>/dev/null && skip "this machine is itself a chroot, where debootstrap cannot make another"
  need_namespace
  source "$root/scripts/stages/packages.sh"
  "$root/scripts/stages/deps.sh" "${fresh_root_packages[@]}"
  # shellcheck source=scripts/stages/apt-sources.sh
  source "$root/scripts/stages/apt-sources.sh"
  read -r mirror _ <<<"$(apt_source "$suite")"
  [ -n "$mirror" ] || skip "no Debian mirror serving $suite in this machine's apt sources"
  git -C "$root" rev-parse --verify -q HEAD >/dev/null || skip "$root is not a git clone with a commit"

  started=$SECONDS
  work="$root/build-fresh-root"
  target="$work/root"
  # rm --one-file-system and the mount check: a bound /dev must never be emptied.
  remove_target() {
    if grep -qF " $target" /proc/self/mountinfo; then fail "something is still mounted under $target"; fi
    rm -rf --one-file-system "$target"
  }
  mkdir -p "$work"
  remove_target
  log="$work/debootstrap.log"
  : >"$log"

  cache=${ZORVEK_FRESH_ROOT_CACHE:-/var/cache/zorvek-bitmap}
  tarball="$cache/debootstrap-$suite-minbase-git-$(dpkg --print-architecture).tar.gz"
  # A month-old tarball is made again: its packages would mostly be upgraded
  # by the example's first install anyway.
  [ -f "$tarball" ] && [ -n "$(find "$tarball" -mtime +30)" ] && rm -f "$tarball"
  debootstrap_options=(--variant=minbase --include=git)
  make_tarball() {
    local scratch="$work/tarball-scratch" made="$tarball.$$"
    rm -rf --one-file-system "$scratch"
    mkdir -p "$cache"
    echo "fresh root: fetching Debian $suite minbase from $mirror into $tarball"
    debootstrap "${debootstrap_options[@]}" --make-tarball="$made" "$suite" "$scratch" "$mirror" >>"$log" 2>&1 || {
      rm -rf --one-file-system "$scratch" "$made"
      tail -n 20 "$log"
      skip "debootstrap could not fetch $suite from $mirror (log: $log)"
    }
    rm -rf --one-file-system "$scratch"
    mv "$made" "$tarball"  # in one step, for another clone's stage running beside this one
  }
  unpack() { debootstrap "${debootstrap_options[@]}" --unpack-tarball="$tarball" "$suite" "$target" "$mirror" >>"$log" 2>&1; }
  cached=yes
  [ -f "$tarball" ] || { cached=no; make_tarball; }
  if ! unpack; then
    [ $cached = yes ] || { tail -n 20 "$log"; skip "debootstrap could not make a root from $tarball (log: $log)"; }
    # A tarball from another debootstrap version or a half-written one: once more, afresh.
    remove_target
    cached=no
    make_tarball
    unpack || { tail -n 20 "$log"; skip "debootstrap could not make a root from $tarball (log: $log)"; }
  fi
  bootstrapped=$((SECONDS - started))
  cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true

  commit=$(git -C "$root" rev-parse HEAD)
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "fresh root: note: uncommitted changes are not tested here, only commit $commit"
  git -C "$root" bundle create -q "$target/tmp/zorvek-bitmap.bundle" HEAD
  example_log="$work/example.log"
  status=0
  (rerun_in_namespace -- "$target") >"$example_log" 2>&1 || status=$?
  if [ $status -eq 77 ] && grep -q '^SKIPPED: ' "$example_log"; then
    echo "$(grep -m1 '^SKIPPED: ' "$example_log") (log: $example_log)"
    exit 77
  fi
  [ $status -eq 0 ] || { tail -n 40 "$example_log"; fail "bash scripts/example.sh, or the apt sources check after it, exited with $status in a fresh root (log: $example_log)"; }
  grep -q '^apt sources: found ' "$example_log" || fail "no apt sources check after the example (log: $example_log)"

  # What the example shows on any machine: the two bitmap files of
  # examples/hello.temp, the records the README quotes, the picture in docs/.
  run="$target/root/zorvek-bitmap/build-example/example-run"
  for expected in plain.zbm:128 packed.zbm:98; do
    file=${expected%:*} bytes=${expected#*:}
    [ -f "$run/$file" ] || fail "the example wrote no $file (log: $example_log)"
    size=$(stat -c %s "$run/$file")
    [ "$size" -eq "$bytes" ] || fail "$file has $size bytes, not $bytes (log: $example_log)"
    grep -qx "$file: 0 (done)" "$example_log" || fail "the C host did not report $file done (log: $example_log)"
  done
  grep -qx 'records:     386 literal, 210 short run, 3 long run' "$example_log" ||
    fail "the tool's info on logo.packed.zbm differs from the README (log: $example_log)"
  cmp -s "$run/preview.png" "$root/docs/preview.png" || fail "preview.png differs from docs/preview.png (kept: $run/preview.png)"
  remove_target
  echo "ok: bash scripts/example.sh, run first in a fresh Debian $suite root, at ${commit:0:12}:" \
    "root ${bootstrapped} s ($([ $cached = yes ] && echo "cached tarball" || echo "new tarball")), example $((SECONDS - started - bootstrapped)) s;" \
    "$(grep -m1 '^apt sources: found ' "$example_log")"
  ;;

namespace)
  target=$1
  mounted=()
  unmount() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}"; done
  }
  trap unmount EXIT
  attach() {
    local point=${*: -1}
    "$@" || skip "cannot mount $point"
    mounted+=("$point")
  }
  attach mount -t proc proc "$target/proc"
  attach mount -t sysfs sysfs "$target/sys"
  attach mount --rbind /dev "$target/dev"
  # As a newcomer: a login shell's environment, the clone, the README's first command.
  chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euc 'git -c advice.detachedHead=false clone -q /tmp/zorvek-bitmap.bundle ~/zorvek-bitmap && cd ~/zorvek-bitmap && bash scripts/example.sh'
  # Then the test command's packages from another suite: their apt source is
  # written from this root's, which debootstrap makes in the one-line form,
  # where this machine's own may be deb822 alone. Only the sources and the
  # package lists are fetched, not the packages.
  chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euc 'cd ~/zorvek-bitmap && source scripts/stages/packages.sh
      suites=()
      for package in "${windows_packages[@]}"; do [[ $package == */* ]] && suites+=("$package"); done
      bash scripts/stages/deps.sh --sources-only "${suites[@]}"
      apt-get update -qq
      for package in "${suites[@]}"; do
        apt-cache madison "${package%/*}" | grep -q " ${package#*/}/" || { echo "apt finds no ${package%/*} in ${package#*/}"; exit 1; }
      done
      echo "apt sources: found ${suites[*]}"'
  ;;
esac
