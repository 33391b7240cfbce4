#!/usr/bin/env bash
# Renders the second retrieval set, parts of Debian's MCAD library for OpenSCAD, into a cache
# outside the repository:
#   scripts/fetch-mcad.sh            cache in $VARNEX_CACHE (default ~/.cache/varnex)
# Result (its path on standard output): $VARNEX_CACHE/mcad/set-<digest>/<class>/<part>.stl, a
# class being one MCAD module over a fixed sweep of its parameters (scripts/mcad-set.py); the
# digest is of the generator and of the OpenSCAD and MCAD versions, so a change makes a new set.
# Installs openscad and openscad-mcad (scripts/deps.sh mcad) and renders headless on
# VARNEX_JOBS processes (default: every core). Re-runs render only what is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/deps.sh" mcad
jobs=${VARNEX_JOBS:-$(nproc)}
versions=$(dpkg-query -W -f='${Version} ' openscad openscad-mcad)
digest=$( (cat "$root/scripts/mcad-set.py"; echo "$versions") | md5sum | cut -c1-12)
set_dir=${VARNEX_CACHE:-$HOME/.cache/varnex}/mcad/set-$digest
if [ ! -f "$set_dir/.done" ]; then
  echo "fetch-mcad: rendering the MCAD set into $set_dir" >&2
  python3 "$root/scripts/mcad-set.py" "$set_dir"
  # Each part rendered to a temporary name first: an interrupted run leaves no half file.
  find "$set_dir" -name '*.scad' -print0 | sort -z | xargs -0 -P "$jobs" -I{} sh -c '
    out="${1%.scad}.stl"
    [ -f "$out" ] && exit 0
    if openscad -q -o "$out.part.stl" "$1" 2>"$1.log" && [ -s "$out.part.stl" ]; then
      mv "$out.part.stl" "$out"
    else
      echo "fetch-mcad: $1 did not render (see $1.log)" >&2
      exit 1
    fi' _ {}
  find "$set_dir" -name '*.scad' -delete
  find "$set_dir" -name '*.log' -size 0 -delete
  touch "$set_dir/.done"
fi
echo "$set_dir"
