#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that look for what the ordinary tests did not think of, each in a
# build directory of its own: every test but those labelled hosts under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), the tests
# labelled threads under ThreadSanitizer (build-tsan/), each fuzz target under
# libFuzzer for a short while (build-fuzz/), and the loader tests but those
# labelled large under valgrind's memcheck (build/). A stage of
# scripts/test.sh; runs alone too.
#
#   ZORVEK_FUZZ_SECONDS=N   fuzz each target for N seconds (default 14)
#   ZORVEK_RELIABILITY=...  run only some of: asan tsan fuzz memcheck (default all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages/packages.sh"
"$root/scripts/stages/deps.sh" "${build_packages[@]}" "${test_packages[@]}" "${reliability_packages[@]}"
jobs=$(nproc)
fuzz_seconds=${ZORVEK_FUZZ_SECONDS:-14}
parts=${ZORVEK_RELIABILITY:-asan tsan fuzz memcheck}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"

started=$SECONDS
step() { echo "=== $* [$((SECONDS - started)) s]"; }
wants() { [[ " $parts " == *" $1 "* ]]; }

if wants asan; then
  step "sanitizers: every test under ASan + UBSan (g++)"
  flags="$sanitizers -fno-omit-frame-pointer"
  cmake -S "$root" -B "$root/build-asan" "${test_options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers" "-DCMAKE_SHARED_LINKER_FLAGS=$sanitizers" >/dev/null
  cmake --build "$root/build-asan" -j"$jobs" >/dev/null
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$root/fuzz/leak_suppressions.txt" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure --no-tests=error --label-exclude '^hosts$'
  # Which kernel paths the sanitizers saw: each kind's paths in this build,
  # run, or skipped because this processor lacks them.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$root/build-asan/tests/codec_test" --gtest_filter='Kernels/*' |
    sed -n 's,^\[ *\(OK\|SKIPPED\) *\] Kernels/\([A-Za-z]*\)OnEveryCpuPath\.[A-Za-z]*/\([a-z0-9]*\) .*,\2 \1 \3,p' | sort -u |
    awk '{ key = tolower($1); if ($2 == "OK") ran[key] = ran[key] " " $3; else lacks[key] = lacks[key] " " $3; kinds[key] = 1 }
         END { for (k in kinds) printf "kernel paths, %s: ran%s; this processor lacks%s\n", k,
                                       ran[k] == "" ? " none" : ran[k], lacks[k] == "" ? " none" : lacks[k] }' | sort
fi

if wants tsan; then
  step "threads: the tests labelled threads under ThreadSanitizer (g++)"
  # The threads are the tool's reading ahead (with its progress drawn from
  # the reading thread) and hosts converting at once through either library;
  # the rest of the tests run one thread. Everything is built: a test program
  # left unbuilt would leave its labelled cases out unseen.
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  cmake -S "$root" -B "$root/build-tsan" "${test_options[@]}" -DZORVEK_BITMAP_BUILD_FUZZERS=OFF \
    -DZORVEK_BITMAP_BUILD_PROGRAMS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" >/dev/null
  cmake --build "$root/build-tsan" -j"$jobs" >/dev/null
  # Without address randomisation: ThreadSanitizer's fixed shadow layout and
  # a kernel's wide mmap randomisation do not always fit together.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R \
    ctest --test-dir "$root/build-tsan" -j"$jobs" --output-on-failure --no-tests=error --label-regex '^threads$'
fi

if wants fuzz; then
  step "fuzzing: each target for ${fuzz_seconds} s under libFuzzer, ASan + UBSan (clang 14)"
  fuzz="$root/build-fuzz"
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz" "${test_options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEK_BITMAP_LIBFUZZER=ON \
    -DZORVEK_BITMAP_BUILD_PROGRAMS=ON \
    "-DCMAKE_C_FLAGS=$sanitizers -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    "-DCMAKE_CXX_FLAGS=$sanitizers -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers" >/dev/null
  targets=(pair_decoder_fuzzer packer_fuzzer bitmap_writer_fuzzer bitmap_reader_fuzzer read_buffer_fuzzer conversion_fuzzer
    drawing_fuzzer picture_fuzzer bmp_fuzzer)
  cmake --build "$fuzz" -j"$jobs" --target "${targets[@]}" >/dev/null
  mkdir -p "$fuzz/artifacts" "$fuzz/tmp"
  for target in "${targets[@]}"; do
    # New inputs go to build-fuzz/corpus/; the committed seeds stay as they
    # are, and both are replayed before fuzzing starts.
    mkdir -p "$fuzz/corpus/$target"
    log="$fuzz/$target.log"
    limits=(-rss_limit_mb=2048)
    # The picture readers hold at most 64 MiB (fuzz/picture_fuzzer.cpp,
    # fuzz/bmp_fuzzer.cpp): one allocation past that fails the run, and so
    # does a process that grows past it by more than the sanitizers' and
    # libFuzzer's own (100 to 170 MiB measured over four minutes, with ASan's
    # quarantine kept to 32 MiB).
    case $target in picture_fuzzer | bmp_fuzzer) limits=(-malloc_limit_mb=64 -rss_limit_mb=320) ;; esac
    if ! (cd "$fuzz" && TMPDIR="$fuzz/tmp" ASAN_OPTIONS=quarantine_size_mb=32 \
            LSAN_OPTIONS="suppressions=$root/fuzz/leak_suppressions.txt" "./fuzz/$target" \
            -max_total_time="$fuzz_seconds" -timeout=10 "${limits[@]}" -artifact_prefix="artifacts/$target-" \
            "corpus/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1); then
      tail -n 60 "$log"
      echo "FAILED: $target; the input is in $fuzz/artifacts/, replay it with $fuzz/fuzz/$target <file>" >&2
      exit 1
    fi
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" || echo 'done'), corpus $(ls "$fuzz/corpus/$target" | wc -l) inputs"
  done
fi

if wants memcheck; then
  step "memcheck: the loader tests under valgrind"
  # What a host runs: the optimized library of build/, loaded through dlopen.
  # Memcheck also sees reads of uninitialised bytes, which ASan does not, so
  # the block-edge tests stay in. One valgrind for the whole program; the
  # cases too large for it, labelled large, are a program of their own
  # (large_test, tests/CMakeLists.txt), which this leaves out.
  cmake -S "$root" -B "$root/build" "${test_options[@]}" >/dev/null
  cmake --build "$root/build" -j"$jobs" --target library_test >/dev/null
  (cd "$root/build/tests" &&
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --quiet ./library_test --gtest_brief=1)
fi
step "reliability checks passed"
