#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"
"$root/scripts/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
# The benchmarks are built (so that they keep compiling) but never run here.
cmake -S "$root" -B "$root/build" "${test_options[@]}" -DZORVEK_BITMAP_BUILD_PROGRAMS=ON -DZORVEK_BITMAP_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
ctest --test-dir "$root/build" -j"$(nproc)" --output-on-failure
bash "$root/scripts/test-windows.sh"
bash "$root/scripts/test-reliability.sh"
bash "$root/scripts/test-debian.sh"
