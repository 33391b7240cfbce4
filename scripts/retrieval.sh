#!/usr/bin/env bash
# The retrieval evaluation of the signatures (see docs/retrieval.md):
#   scripts/retrieval.sh [SET] [varnex_retrieval options...]
# SET is a folder whose first-level folders are the class labels; without it, the balanced KiCad
# set made by scripts/fetch-kicad.sh. Installs what is missing (scripts/deps.sh --retrieval),
# builds build-bench, runs build-bench/bench/retrieval/varnex_retrieval on VARNEX_JOBS threads
# (default: every core) and writes results.md, results.json, precision-recall.dat and
# precision-recall.png into VARNEX_RETRIEVAL_OUT (default build-bench/retrieval).
# Records are kept in $VARNEX_CACHE/retrieval (default ~/.cache/varnex), keyed by file, settings
# and build: an interrupted run resumes, a re-run after a library change recomputes everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${VARNEX_JOBS:-$(nproc)}
cache=${VARNEX_CACHE:-$HOME/.cache/varnex}
out=${VARNEX_RETRIEVAL_OUT:-build-bench/retrieval}

bash scripts/deps.sh --retrieval
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEX_BUILD_BENCHMARKS=ON \
  -DVARNEX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" --target varnex_retrieval

if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  set_dir=$(cd "$1" && pwd)
  shift
else
  set_dir=$(bash scripts/fetch-kicad.sh)
fi

mkdir -p "$cache/retrieval" "$out"
state="$cache/retrieval/$(basename "$set_dir")-$(printf '%s' "$set_dir" | md5sum | cut -c1-12).jsonl"
start=$(date +%s)
build-bench/bench/retrieval/varnex_retrieval "$set_dir" --out "$out" --state "$state" \
  -j "$jobs" "$@" >/dev/null
echo "retrieval: $(($(date +%s) - start)) s on $jobs threads; results in $out" >&2

columns=$(head -n 1 "$out/precision-recall.dat" | wc -w)
plot=""
for ((c = 3; c <= columns; ++c)); do
  name=$(head -n 1 "$out/precision-recall.dat" | cut -d' ' -f$c)
  plot+="${plot:+, }'$out/precision-recall.dat' using 1:$((c - 1)) with linespoints title '$name'"
done
gnuplot <<GNUPLOT
set terminal pngcairo size 800,600 font ',11'
set output '$out/precision-recall.png'
set title 'Precision-recall, leave-one-out: $(basename "$set_dir")'
set xlabel 'recall'
set ylabel 'precision (interpolated)'
set xrange [0:1]
set yrange [0:1]
set grid
set key bottom left
plot $plot
GNUPLOT
echo "$out/precision-recall.png"
