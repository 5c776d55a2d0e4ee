#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
# The benchmarks are built (so that they keep compiling) but never run here.
cmake -S "$root" -B "$root/build" "${test_options[@]}" -DZORVEK_BITMAP_BUILD_PROGRAMS=ON -DZORVEK_BITMAP_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
ctest --test-dir "$root/build" -j"$(nproc)" --output-on-failure
bash "$root/scripts/stages/windows.sh"
bash "$root/scripts/test-reliability.sh"

# A stage that cannot run on this machine exits 77 after a "SKIPPED: ..."
# line, which the summary repeats; any other failure stops the tests.
passed=("Linux tests" "Windows DLLs" "reliability checks")
skipped=()
stage_log=$(mktemp)
trap 'rm -f "$stage_log"' EXIT
run_stage() { # NAME SCRIPT
  local status=0
  bash "$root/scripts/$2" | tee "$stage_log" || status=$?
  case $status in
  0) passed+=("$1") ;;
  77) skipped+=("$(grep -m1 '^SKIPPED: ' "$stage_log")") ;;
  *) exit "$status" ;;
  esac
}
run_stage "fresh-root example" test-fresh-root.sh
run_stage "Debian packages" test-debian.sh

echo "=== summary"
printf 'passed: %s\n' "${passed[@]}"
[ ${#skipped[@]} -eq 0 ] || printf '%s\n' "${skipped[@]}"
# A failed stage has stopped the run before this line.
echo "stages: ${#passed[@]} passed, 0 failed, ${#skipped[@]} skipped"
