#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command as a newcomer meets it: a throwaway Debian 12
# minbase root with only git added, the commit under test cloned into it, and
# `bash scripts/example.sh` run there first. Checked: its exit status and
# what it wrote, against the files of the commit it ran: the C host's bitmap
# files against examples/hello.plain.zbm and .packed.zbm, the pictures against
# those in docs/, and the tool's bitmap files read back by the tool. Then that
# the apt source of the test command's backports package can be written from
# that root's sources. The machine's own packages are what every other stage
# runs on, so only here does a missing install show.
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
# The clone inside the root, and where the example writes.
clone=/root/zorvek-bitmap
run=$clone/build-example/example-run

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
  [ $status -eq 0 ] || { tail -n 40 "$example_log"; fail "bash scripts/example.sh, or a check after it, exited with $status in a fresh root (log: $example_log)"; }
  grep -q '^apt sources: found ' "$example_log" || fail "no apt sources check after the example (log: $example_log)"

  # What the example wrote, against the files of the commit it ran.
  for file in plain.zbm packed.zbm; do
    grep -qx "$file: 0 (done)" "$example_log" || fail "the C host did not report $file done (log: $example_log)"
    cmp "$target$run/$file" "$target$clone/examples/hello.$file" ||
      fail "$file differs from examples/hello.$file (kept: $target$run/$file)"
  done
  for picture in preview.png dither.png; do
    cmp "$target$run/$picture" "$target$clone/docs/$picture" ||
      fail "$picture differs from docs/$picture (kept: $target$run/$picture)"
  done
  grep -qx 'tool outputs: read back' "$example_log" || fail "the tool's outputs were not read back (log: $example_log)"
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
  in_root() { chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
  # As a newcomer: a login shell's environment, the clone, the README's first command.
  # shellcheck disable=SC2016 # expanded by the shell in the root
  in_root bash -euc 'git -c advice.detachedHead=false clone -q /tmp/zorvek-bitmap.bundle "$1" && cd "$1" && bash scripts/example.sh' \
    sh "$clone"
  # The tool, as the example built it, reads each bitmap file it wrote back
  # in the form asked for, and both forms of the logo draw the same picture.
  # shellcheck disable=SC2016 # expanded by the shell in the root
  in_root bash -euc 'cd "$1" && tool=../programs/zorvek-bitmap
    for written in logo.plain.zbm:plain logo.packed.zbm:packed logo.dithered.zbm:plain; do
      file=${written%:*} form=${written#*:}
      read_form=$("$tool" info "$file" | sed -n "s/^form: *//p")
      [[ $read_form == "$form "* ]] || { echo "$file reads as ${read_form:-nothing}, not $form"; exit 1; }
    done
    "$tool" render -f logo.plain.zbm -o plain-preview.png --scale 3
    cmp plain-preview.png preview.png
    echo "tool outputs: read back"' sh "$run"
  # Then the test command's packages from another suite: their apt source is
  # written from this root's, which debootstrap makes in the one-line form,
  # where this machine's own may be deb822 alone. Only the sources and the
  # package lists are fetched, not the packages.
  # shellcheck disable=SC2016 # expanded by the shell in the root
  in_root bash -euc 'cd "$1" && source scripts/stages/packages.sh
      suites=()
      for package in "${windows_packages[@]}" "${test_packages[@]}" "${debian_packages[@]}"; do
        [[ $package == */* ]] && suites+=("$package")
      done
      bash scripts/stages/deps.sh --sources-only "${suites[@]}"
      apt-get update -qq
      for package in "${suites[@]}"; do
        apt-cache madison "${package%/*}" | grep -q " ${package#*/}/" || { echo "apt finds no ${package%/*} in ${package#*/}"; exit 1; }
      done
      echo "apt sources: found ${suites[*]}"' sh "$clone"
  ;;
esac
