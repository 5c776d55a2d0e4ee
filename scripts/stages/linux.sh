#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ordinary build with every piece on, and every test of it (build/). The
# benchmarks are built, so that they keep compiling, but never run here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/stages/packages.sh
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
cmake -S "$root" -B "$root/build" "${test_options[@]}" -DZORVEK_BITMAP_BUILD_PROGRAMS=ON -DZORVEK_BITMAP_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
ctest --test-dir "$root/build" -j"$(nproc)" --output-on-failure --no-tests=error
