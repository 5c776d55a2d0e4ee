#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and converts the bundled work file in both forms through
# it, as a host would, then shows both bitmap files. Then the command-line
# tool encodes the bundled picture in both forms, shows what they hold, and
# draws one of them back as a picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" xxd
# Only what the example runs: the library (and the reentrant one, whose words
# for the result codes the C host prints), the C host and the tool.
cmake -S "$root" -B "$root/build-example" -DZORVEK_BITMAP_BUILD_PROGRAMS=ON >/dev/null
cmake --build "$root/build-example" -j"$(nproc)" --target ZorvekBitmap ZorvekBitmapReentrant c_host zorvek-bitmap >/dev/null

build="$root/build-example"
run="$build/example-run"
rm -rf "$run" && mkdir -p "$run" && cd "$run"
LD_LIBRARY_PATH="$build" "$build/examples/c_host" "$root/examples/hello.temp" 64 12
for form in plain packed; do
  echo "--- $form.zbm ($(stat -c %s "$form.zbm") bytes)"
  xxd "$form.zbm"
done

tool="$build/programs/zorvek-bitmap"
logo="$root/examples/logo.png"
echo "--- zorvek-bitmap on examples/logo.png"
# Bitmap files are named .zbm: .bmp would have viewers open them as another format.
# Flat colours: the threshold keeps the letters crisp.
"$tool" encode -f "$logo" -o logo.plain.zbm --header "ZorvekBitmap logo" --work logo.temp --dither none
"$tool" encode -f "$logo" -o logo.packed.zbm --header "ZorvekBitmap logo" --packed --dither none
"$tool" info logo.plain.zbm logo.packed.zbm
"$tool" render -f logo.packed.zbm -o preview.png --scale 3
echo "--- preview: $run/preview.png (as docs/preview.png)"
# Dithered (the default), the colours become tones.
"$tool" encode -f "$logo" -o logo.dithered.zbm
"$tool" render -f logo.dithered.zbm -o dither.png --scale 3
echo "--- dithered: $run/dither.png (as docs/dither.png)"
