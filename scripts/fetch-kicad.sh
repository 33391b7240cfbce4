#!/usr/bin/env bash
# Fetches the KiCad 3D model library (Debian package kicad-packages3d) into a cache outside the
# repository and builds the balanced retrieval set from it:
#   scripts/fetch-kicad.sh            cache in $VARNEX_CACHE (default ~/.cache/varnex)
# Result: $VARNEX_CACHE/kicad/balanced/<class>/<model>.wrl, symbolic links into the unpacked
# package. A class is a first-level folder <class>.3dshapes holding at least 10 VRML models; it
# keeps the first 40 by byte-wise sorted name. The STEP twin of a kept model, when the package
# ships one, is linked next to it as <model>.step (the retrieval tool queries with those).
# Every step is skipped when its result is already there, so the script can be re-run at will.
set -euo pipefail

cache=${VARNEX_CACHE:-$HOME/.cache/varnex}/kicad
min_models=10
max_models=40
mkdir -p "$cache"
cd "$cache"

if ! ls kicad-packages3d_*.deb >/dev/null 2>&1; then
  echo "fetch-kicad: downloading kicad-packages3d into $cache" >&2
  # Its progress goes to standard error: standard output is the set's path alone.
  apt-get download kicad-packages3d >&2
fi
deb=$(ls kicad-packages3d_*.deb | sort | tail -n 1)

if [ ! -f unpacked/.done ] || [ "$(cat unpacked/.done)" != "$deb" ]; then
  echo "fetch-kicad: unpacking $deb" >&2
  rm -rf unpacked
  dpkg-deb -x "$deb" unpacked
  echo "$deb" >unpacked/.done
fi

models=$(find unpacked/ -type d -name '*.3dshapes' -print -quit | xargs -r dirname)
[ -n "$models" ] || { echo "fetch-kicad: no *.3dshapes folder in $deb" >&2; exit 1; }

stamp="$deb min=$min_models max=$max_models"
if [ ! -f balanced/.done ] || [ "$(cat balanced/.done)" != "$stamp" ]; then
  echo "fetch-kicad: building the balanced set" >&2
  rm -rf balanced.tmp
  mkdir balanced.tmp
  export LC_ALL=C  # byte-wise sorting: the same set on every machine
  find "$models" -mindepth 1 -maxdepth 1 -type d -name '*.3dshapes' | sort | while IFS= read -r dir; do
    mapfile -t wrl < <(find "$dir" -maxdepth 1 -type f -name '*.wrl' -printf '%f\n' | sort)
    [ ${#wrl[@]} -ge $min_models ] || continue
    class=$(basename "$dir" .3dshapes)
    mkdir -p "balanced.tmp/$class"
    for f in "${wrl[@]:0:$max_models}"; do
      ln -s "$cache/$dir/$f" "balanced.tmp/$class/$f"
      step="${f%.wrl}.step"
      if [ -f "$dir/$step" ]; then ln -s "$cache/$dir/$step" "balanced.tmp/$class/$step"; fi
    done
  done
  echo "$stamp" >balanced.tmp/.done
  rm -rf balanced
  mv balanced.tmp balanced
fi
echo "$cache/balanced"
