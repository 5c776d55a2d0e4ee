#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the benchmarks: the codec's kernels on in-memory data, then
# whole conversions against the I/O floor on a generated work file, then the
# reentrant library's image bytes in and out against a memcpy, and its
# reading of the largest bitmap in memory beside the image; the header's
# search on the inputs that once made it quadratic.
# Arguments go to conversion_bench, e.g. --text-mb 130 --runs 7. Last, the
# command-line tool against libpng and libspng alone, at 20000 and 65535
# pixels square, scaled, and on a photo against djpeg (several minutes);
# then each dithering method on rows in memory (a pixel's nanoseconds), the
# library's drawing calls on a page in memory (each method, each layout, the
# memory held beyond the caller's), and
# the 20000 page again on one core, tool and baselines alike, with every
# dithering method, then the tone figures (--threshold auto, --normalize,
# --threshold local) beside netpbm's pamthreshold; last, each method's tone
# on a ramp beside netpbm's and ImageMagick's (bench/dither_quality.py), in
# stored levels and in linear light.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}" "${peer_bench_packages[@]}"
cmake -S "$root" -B "$root/build" "${test_options[@]}" -DZORVEK_BITMAP_BUILD_BENCH=ON -DZORVEK_BITMAP_BUILD_PROGRAMS=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target ZorvekBitmap ZorvekBitmapReentrant codec_bench conversion_bench image_io_bench header_search_bench tool_bench dither_bench drawing_bench
"$root/build/bench/codec_bench" --benchmark_min_time=0.2
"$root/build/bench/conversion_bench" --dir "$root/build/bench-run" "$@"
mkdir -p "$root/build/bench-run"
"$root/build/bench/image_io_bench" --dir "$root/build/bench-run"
"$root/build/bench/header_search_bench" --dir "$root/build/bench-run"
"$root/build/bench/tool_bench" --dir "$root/build/bench-run"
echo "--- on one core (taskset -c 0) ---"
taskset -c 0 "$root/build/bench/dither_bench" --benchmark_min_time=0.3
taskset -c 0 "$root/build/bench/drawing_bench"
PYTHONPATH="$root/python" ZORVEK_BITMAP_REENTRANT_LIBRARY="$root/build/libZorvekBitmapReentrant.so" \
  taskset -c 0 /usr/bin/python3 "$root/bench/python_drawing.py"
taskset -c 0 "$root/build/bench/tool_bench" --dir "$root/build/bench-run" --sizes 20000 --no-photo --methods
echo "--- tone, on one core (taskset -c 0) ---"
taskset -c 0 "$root/build/bench/tool_bench" --dir "$root/build/bench-run" --sizes 20000 --tone
echo "--- dithering: tone on a ramp ---"
python3 "$root/bench/dither_quality.py" --tool "$root/build/programs/zorvek-bitmap" --dir "$root/build/bench-run/quality"
python3 "$root/bench/dither_quality.py" --tool "$root/build/programs/zorvek-bitmap" --dir "$root/build/bench-run/quality" --linear
