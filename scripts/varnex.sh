#!/usr/bin/env bash
# One entry point for building on a fresh machine:
#   scripts/varnex.sh run        install what is missing, build, and compute the signature of a sample part
#   scripts/varnex.sh test       install what is missing, build, and run the whole test suite
#   scripts/varnex.sh sanitize   the test suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/varnex.sh consumer   install into a scratch prefix and build tests/consumer against it
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${VARNEX_JOBS:-$(nproc)}

configure() {  # build-dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

bash scripts/deps.sh

case "${1:-}" in
  run)
    configure build
    ./build/tools/varnex/varnex signature samples/bracket.stl
    ;;
  test)
    configure build
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  sanitize)
    configure build-asan -DVARNEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions="$root/tests/sanitizers/lsan.supp":print_suppressions=0 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  consumer)
    configure build
    prefix=$(mktemp -d)
    cmake --install build --prefix "$prefix" >/dev/null
    cmake -S tests/consumer -B build-consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build build-consumer
    ./build-consumer/varnex_consumer
    PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists varnex
    rm -rf "$prefix"
    ;;
  *)
    echo "usage: scripts/varnex.sh run|test|sanitize|consumer" >&2
    exit 2
    ;;
esac
