#!/usr/bin/env bash
# One entry point for building on a fresh machine:
#   scripts/varnex.sh run           install what is missing, build, and compute the signature of a sample part
#   scripts/varnex.sh test          install what is missing, build, and run the whole test suite
#   scripts/varnex.sh sanitize      the test suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/varnex.sh consumer      install into a scratch prefix, move it, build tests/consumer
#                                   against it with CMake and with pkg-config, and run the README's
#                                   Python example against it
#   scripts/varnex.sh release       a packager's plain Release build (no -Werror) and its tests
#   scripts/varnex.sh clang         the test suite built with clang
#   scripts/varnex.sh fuzz          every fuzz target, a few seconds each from its committed corpus
#   scripts/varnex.sh bench         the benchmark build and one quick benchmark run
#   scripts/varnex.sh format-check  clang-format over the tracked sources, changing nothing
#   scripts/varnex.sh windows       the 64-bit Windows DLLs cross-built with mingw-w64, their tests
#                                   run under wine64
# The developer builds (all but release) treat warnings as errors.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${VARNEX_JOBS:-$(nproc)}

configure() {  # build-dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Runs the suite of a build directory with a temporary directory of its own, so that suites run
# side by side on one machine (other build trees, other checkouts) never share scratch files.
run_ctest() {  # build-dir
  local dir=$1 tmp rc=0
  tmp=$(mktemp -d)
  # Reachable by other users: a test runs the tool as another user against a shared index.
  chmod 755 "$tmp"
  TMPDIR="$tmp" TEST_TMPDIR="$tmp/" ctest --test-dir "$dir" --output-on-failure -j "$jobs" || rc=$?
  rm -rf "$tmp"
  return "$rc"
}

sanitizer_env() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  export LSAN_OPTIONS=suppressions="$root/tests/sanitizers/lsan.supp":print_suppressions=0
}

if [ "${1:-}" = windows ]; then
  bash scripts/deps.sh windows
else
  bash scripts/deps.sh
fi

case "${1:-}" in
  run)
    configure build
    ./build/tools/varnex/varnex signature samples/bracket.stl
    ;;
  test)
    configure build
    run_ctest build
    ;;
  sanitize)
    configure build-asan -DVARNEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    sanitizer_env
    run_ctest build-asan
    ;;
  consumer)
    configure build
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cmake --install build --prefix "$scratch/installed" >/dev/null
    # Only the public headers are shipped.
    if [ -e "$scratch/installed/include/varnex/platform/descriptors" ] ||
       find "$scratch/installed/include" -path '*/detail/*' | grep -q .; then
      echo "consumer: internal headers were installed" >&2
      exit 1
    fi
    # The package must work from wherever the prefix ends up, not only where it was installed.
    mv "$scratch/installed" "$scratch/moved"
    prefix="$scratch/moved"
    rm -rf build-consumer
    cmake -S tests/consumer -B build-consumer -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build build-consumer
    ./build-consumer/varnex_consumer
    # The README's high-level example: two files through the moved prefix's own import worker.
    verdict=$(./build-consumer/varnex_consumer_compare samples/bracket.stl samples/bracket-mirror.stl)
    echo "consumer: $verdict"
    case "$verdict" in
      "mirror image "*) ;;
      *) echo "consumer: the compare example did not find the mirror image" >&2; exit 1 ;;
    esac
    # The same program through pkg-config alone, without a language level of its own.
    pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs varnex)
    # shellcheck disable=SC2086  # the flags are words
    c++ tests/consumer/main.cpp $pc_flags -o build-consumer/varnex_consumer_pkgconfig
    LD_LIBRARY_PATH="$prefix/lib" ./build-consumer/varnex_consumer_pkgconfig
    # The README's Python example (its first python block) against the installed package alone.
    python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/CMakeCache.txt)
    site=$(sed -n 's/^VARNEX_PYTHON_INSTALL_DIR:[A-Z]*=//p' build/CMakeCache.txt)
    if [ -z "$site" ]; then
      echo "consumer: the Python module was not built" >&2
      exit 1
    fi
    # Its output must be the text block that follows it there.
    awk '/^```python$/ { inside = 1; next } inside && /^```$/ { exit } inside' README.md \
      >"$scratch/example.py"
    awk '/^```python$/ { code = 1 } code && /^```text$/ { inside = 1; next }
         inside && /^```$/ { exit } inside' README.md >"$scratch/expected"
    PYTHONPATH="$prefix/$site" PYTHONNOUSERSITE=1 "$python" "$scratch/example.py" >"$scratch/out"
    diff "$scratch/expected" "$scratch/out"
    cat "$scratch/out"
    ;;
  release)
    # Exactly what a packager types: no generator, no developer options.
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-release -j "$jobs"
    run_ctest build-release
    ;;
  clang)
    CC=clang CXX=clang++ configure build-clang
    run_ctest build-clang
    ;;
  fuzz)
    CC=clang CXX=clang++ configure build-fuzz -DVARNEX_BUILD_FUZZERS=ON -DVARNEX_BUILD_TESTS=OFF \
      -DVARNEX_BUILD_CLI=OFF
    seconds=${VARNEX_FUZZ_SECONDS:-10}
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    sanitizer_env
    # fuzzer, committed corpus
    for pair in scene/varnex_fuzz_graphics_stream:fuzz/scene/corpus \
                similarity/varnex_fuzz_specifications:fuzz/similarity/corpus \
                import/vrml_reader_fuzzer:fuzz/import/seeds \
                import/worker_answer_fuzzer:fuzz/import/answer-seeds \
                import/stl_reader_fuzzer:fuzz/import/stl-seeds \
                import/ply_reader_fuzzer:fuzz/import/ply-seeds \
                import/obj_reader_fuzzer:fuzz/import/obj-seeds \
                index/index_loader_fuzzer:fuzz/index/seeds \
                index/vector_file_fuzzer:fuzz/index/vector-seeds \
                index/ann_file_fuzzer:fuzz/index/ann-seeds; do
      fuzzer=build-fuzz/fuzz/${pair%%:*}
      corpus=${pair#*:}
      # Built only where FAISS is.
      if [ "$(basename "$fuzzer")" = ann_file_fuzzer ] && [ ! -x "$fuzzer" ]; then
        echo "fuzz: ann_file_fuzzer not built (no FAISS)" >&2
        continue
      fi
      # New inputs go to a scratch copy, so the committed corpus stays as it is.
      work="$scratch/$(basename "$fuzzer")"
      mkdir -p "$work"
      cp "$corpus"/* "$work"/
      echo "fuzz: $(basename "$fuzzer") for ${seconds}s from $corpus" >&2
      "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>"$scratch/log" || {
        tail -n 60 "$scratch/log" >&2
        exit 1
      }
      grep -E "^stat::number_of_executed_units" "$scratch/log" >&2 || true
    done
    ;;
  bench)
    configure build-bench -DCMAKE_BUILD_TYPE=Release -DVARNEX_BUILD_BENCHMARKS=ON \
      -DVARNEX_BUILD_TESTS=OFF
    # One quick run shows the programs start and measure; figures are not checked.
    ./build-bench/bench/scene/varnex_bench_graphics_stream --benchmark_filter='BM_Read/1000$' \
      --benchmark_min_time=0.05
    ;;
  windows)
    configure build-windows --toolchain cmake/mingw-w64-x86_64.cmake
    # The tree's own Wine prefix, made once before the tests run side by side; Wine's server for it
    # is stopped afterwards, so nothing keeps running.
    wine=build-windows/varnex-wine.sh
    "$wine" wineboot --init >/dev/null 2>&1
    rc=0
    run_ctest build-windows || rc=$?
    "$wine" --stop || true
    exit "$rc"
    ;;
  format-check)
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    ;;
  *)
    echo "usage: scripts/varnex.sh run|test|sanitize|consumer|release|clang|fuzz|bench|format-check|windows" >&2
    exit 2
    ;;
esac
