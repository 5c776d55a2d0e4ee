#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command where 32-bit x86 programs run, although the kernel of our
# build machines runs none: in a private user and mount namespace
# (namespace.sh), with a binfmt_misc instance of its own that hands every
# i386 program to qemu-i386. Nothing outside the namespace changes. CTest's
# emulator for the 32-bit Windows build, with Wine's 32-bit loader as the
# command; see scripts/stages/windows.sh, for which a skip here is a failure.
#   run-i386.sh COMMAND [ARGUMENT...]
set -euo pipefail
skip_subject="32-bit emulation"
# shellcheck source=scripts/stages/namespace.sh
source "$(dirname "$(realpath "$0")")/namespace.sh"

if ! in_namespace; then
  command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed (Debian's qemu-user)"
  # No --pid: a wineserver started here outlives the command and serves the
  # next one, which a PID namespace would kill with its first process.
  rerun_in_namespace --user --map-root-user -- "$@"
fi

binfmt=/proc/sys/fs/binfmt_misc
# A binfmt_misc of this user namespace's own (kernel 6.7 and later).
mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
  skip "cannot mount a private binfmt_misc (needs Linux 6.7 or later, and user namespaces)"
# i386 ELF executables and shared objects. F: the interpreter is opened now,
# so it is found whatever the program's own root and namespaces.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":i386:M::$magic:$mask:$(command -v qemu-i386):F" >"$binfmt/register"
exec "$@"
