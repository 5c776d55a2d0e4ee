#!/usr/bin/env bash
# Builds the library and converts the bundled work file in both forms through
# it, as a host would, then shows both bitmap files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"
"$root/scripts/deps.sh" "${build_packages[@]}" xxd
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target ZorvekBitmap c_host >/dev/null

run="$root/build/example-run"
rm -rf "$run" && mkdir -p "$run" && cd "$run"
LD_LIBRARY_PATH="$root/build" "$root/build/examples/c_host" "$root/examples/hello.temp" 64 12
for form in plain packed; do
  echo "--- $form.bmp ($(stat -c %s "$form.bmp") bytes)"
  xxd "$form.bmp"
done
