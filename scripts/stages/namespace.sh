# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the scripts that mount things: such a script runs itself again
# in private namespaces, so that its mounts are never seen outside and vanish
# with it, even if it is killed. Also the one way a stage says that it cannot
# run on this machine. Set skip_subject (what a skip names) before sourcing.

# A "SKIPPED: ..." line on standard output, then exit status 77: scripts/test.sh
# counts the stage as skipped and repeats the line in its summary. Whoever
# calls a script decides whether its skip is acceptable there.
skip() {
  echo "SKIPPED: ${skip_subject:?set before sourcing namespace.sh}: $*"
  exit 77
}

# Skips unless a mount namespace (and whatever else the unshare options
# given ask for) can be made here.
need_namespace() {
  command -v unshare >/dev/null || skip "unshare is missing"
  # Inside a chroot, say, / is no mount point and cannot be made private.
  unshare --mount "$@" true 2>/dev/null || skip "no private mount namespace can be made here"
}

# rerun_in_namespace [UNSHARE_OPTION...] -- [ARGUMENT...]
# Replaces this process with this script, given ARGUMENTs, in a new mount
# namespace with private propagation (and the namespaces the options ask
# for), where in_namespace is true.
rerun_in_namespace() {
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  need_namespace "${options[@]}"
  ZORVEK_NAMESPACE_OF=$namespace_script exec unshare --mount --propagation private "${options[@]}" -- \
    bash "$namespace_script" "$@"
}

namespace_script=$(realpath "$0")
# Read once and dropped: a copy of this script that the one inside starts is
# outside again.
namespace_inside=no
[ "${ZORVEK_NAMESPACE_OF:-}" = "$namespace_script" ] && namespace_inside=yes
unset ZORVEK_NAMESPACE_OF
in_namespace() { [ $namespace_inside = yes ]; }
