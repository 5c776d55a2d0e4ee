#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the stages of the table below, in
# its order. Each stage is a script that installs its own Debian packages and
# can run alone. One that cannot run on this machine exits 77 after a
# "SKIPPED: ..." line (scripts/stages/namespace.sh); any other failure stops
# the run. The summary gives each stage's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# name               | script, in scripts/  | needs, beyond its packages                       | a skip means
table='
Linux tests          | stages/linux.sh      | nothing more                                     | never skips
Windows DLLs         | stages/windows.sh    | user namespaces and Linux 6.7 or later (the 32-bit emulation) | never skips: without them it fails
reliability checks   | test-reliability.sh  | nothing more                                     | never skips
fresh-root example   | stages/fresh-root.sh | root, a private mount namespace, a Debian mirror serving bookworm in the apt sources | the first command of the README was not tried on a fresh machine
Debian packages      | test-debian.sh       | root and a private mount namespace, for the install | the packages were built and checked, but not installed
'
mapfile -t rows < <(sed -e '/^ *$/d' -e 's/ *| */|/g' -e 's/ *$//' <<<"$table")

stage_log=$(mktemp)
trap 'rm -f "$stage_log"' EXIT
passed=0 skipped=0 started_all=$SECONDS
report=()
summary() { # FAILED_COUNT
  echo "=== summary"
  printf '%s\n' "${report[@]}"
  echo "all stages: $((SECONDS - started_all)) s"
  echo "stages: $passed passed, $1 failed, $skipped skipped"
}
for row in "${rows[@]}"; do
  IFS='|' read -r name script needs skip_means <<<"$row"
  echo "=== $name: scripts/$script"
  started=$SECONDS status=0
  bash "$root/scripts/$script" | tee "$stage_log" || status=$?
  seconds=$((SECONDS - started))
  skip_line=$(grep -m1 '^SKIPPED: ' "$stage_log" || true)
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    report+=("$(printf 'passed  %5d s  %s' "$seconds" "$name")")
  elif [ $status -eq 77 ] && [ -n "$skip_line" ]; then
    skipped=$((skipped + 1))
    report+=("$(printf 'skipped %5d s  %s: %s\n%17s(it needs %s; so %s)' "$seconds" "$name" "$skip_line" "" "$needs" "$skip_means")")
  else
    report+=("$(printf 'FAILED  %5d s  %s, exit status %d' "$seconds" "$name" "$status")")
    summary 1
    exit "$status"
  fi
done
summary 0
