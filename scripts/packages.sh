# The Debian packages each job needs; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(cmake make g++ pkg-config)
test_packages=(googletest libgtest-dev)
# clang 14 with its libFuzzer runtime, and valgrind: scripts/test-reliability.sh
reliability_packages=(clang-14 libclang-rt-14-dev valgrind)
