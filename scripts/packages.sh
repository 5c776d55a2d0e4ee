# The Debian packages each job needs; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(cmake make g++ pkg-config)
test_packages=(googletest libgtest-dev)
bench_packages=(libbenchmark-dev)
