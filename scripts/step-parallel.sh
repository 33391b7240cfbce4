#!/usr/bin/env bash
# STEP in parallel: `varnex index` over 400 KiCad STEP models with one job and with many, the
# speed-up, and whether both indexes hold the same parts with the same entries in the same order.
#   scripts/step-parallel.sh [TOOL] [JOBS]   default: build-rel/tools/varnex/varnex, 15 jobs
# The models are every 15th STEP file of the KiCad package (scripts/fetch-kicad.sh caches it), by
# byte-wise sorted path, the first 400 of them. The machine's load average is printed with each
# run: other work on the machine slows the parallel run most.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${1:-$root/build-rel/tools/varnex/varnex}
jobs=${2:-15}
models=${VARNEX_CACHE:-$HOME/.cache/varnex}/kicad/unpacked/usr/share/kicad/3dmodels
[ -d "$models" ] || { echo "step-parallel: no KiCad models at $models (scripts/fetch-kicad.sh)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/parts"
find "$models" -name '*.step' | LC_ALL=C sort | awk 'NR % 15 == 1 && ++n <= 400' |
  while read -r f; do ln -s "$f" "$scratch/parts/$(printf '%s' "$f" | md5sum | cut -c1-12).step"; done
echo "step-parallel: $(ls "$scratch/parts" | wc -l) STEP files, $(du -shL "$scratch/parts" | cut -f1)"

# The parts and their entries in the order the index holds them (ids, with each part's path),
# so that both runs must store the same parts in the same order.
dump() {  # database
  sqlite3 "$1" "SELECT p.id, x.path, p.hash, p.triangles, p.result, e.position, e.key, e.value
                FROM parts p JOIN paths x ON x.part_id = p.id JOIN entries e ON e.part_id = p.id
                ORDER BY p.id, x.path, e.position;" | md5sum | cut -c1-32
}

for j in 1 "$jobs"; do
  db="$scratch/index-$j.db"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s.%N)
  "$tool" index -q -j "$j" "$db" "$scratch/parts" || true
  end=$(date +%s.%N)
  parts=$(sqlite3 "$db" "SELECT count(*) FROM parts")
  failed=$(sqlite3 "$db" "SELECT count(*) FROM failures")
  seconds=$(echo "$end - $start" | bc)
  printf 'step-parallel: -j %-3s %7.1f s  %5.2f files/s  %s parts, %s failed  load before: %s  after: %s  entries %s\n' \
    "$j" "$seconds" "$(echo "400 / $seconds" | bc -l)" "$parts" "$failed" "$load" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$(dump "$db")"
done
