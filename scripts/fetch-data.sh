#!/usr/bin/env bash
# Fetches real part files from Debian packages for trying the importers and for benchmarks.
# The packages are downloaded with `apt-get download` and unpacked with `dpkg-deb`: nothing is
# installed on the system and nothing lands in git (the default cache, bench/data/, is ignored).
#
#   scripts/fetch-data.sh [options] [PACKAGE...]
#     -d, --dir DIR       cache directory (default: bench/data)
#     -a, --all           also the optional packages: openscad-mcad assimp-testmodels
#                         openscad-testing-data
#     -p, --pattern GLOB  unpack only members matching GLOB (may be repeated), for example
#                         '*/Resistor_SMD.3dshapes/*'; kicad-packages3d unpacks to about 5 GiB
#     -h, --help
#
# Without PACKAGE arguments the package is kicad-packages3d. Each package ends up unpacked in
# DIR/<package>/ (its usr/share/... tree); the .deb files are kept in DIR/debs/ so that a second
# run downloads nothing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/bench/data"
patterns=()
packages=()
optional=(openscad-mcad assimp-testmodels openscad-testing-data)

usage() { sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case "$1" in
    -d|--dir) dir=$2; shift 2 ;;
    -a|--all) packages+=("${optional[@]}"); shift ;;
    -p|--pattern) patterns+=("$2"); shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fetch-data: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) packages+=("$1"); shift ;;
  esac
done
if [ ${#packages[@]} -eq 0 ] || [ "${packages[*]}" = "${optional[*]}" ]; then
  packages=(kicad-packages3d "${packages[@]}")
fi

for tool in apt-get dpkg-deb tar; do
  command -v "$tool" >/dev/null || { echo "fetch-data: $tool is missing" >&2; exit 1; }
done

mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)

for pkg in "${packages[@]}"; do
  case "$pkg" in
    *[!a-z0-9.+-]*|'') echo "fetch-data: not a package name: $pkg" >&2; exit 2 ;;
  esac
  deb=$(ls "$dir/debs/${pkg}_"*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    echo "fetch-data: downloading $pkg" >&2
    if ! (cd "$dir/debs" && apt-get download "$pkg" >/dev/null); then
      echo "fetch-data: apt-get download $pkg failed (run 'apt-get update' first?)" >&2
      exit 1
    fi
    deb=$(ls "$dir/debs/${pkg}_"*.deb | head -n 1)
  fi
  out="$dir/$pkg"
  mkdir -p "$out"
  echo "fetch-data: unpacking $(basename "$deb") into $out" >&2
  if [ ${#patterns[@]} -eq 0 ]; then
    dpkg-deb -x "$deb" "$out"
  else
    # tar exits non-zero when a pattern matches nothing in this package; that is not an error.
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$out" --wildcards "${patterns[@]}" 2>/dev/null || true
  fi
  echo "fetch-data: $pkg: $(find "$out" -type f | wc -l) files" >&2
done
