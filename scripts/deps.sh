#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# As root it runs apt-get; otherwise it prints the exact command to run.
#   scripts/deps.sh               what the build and the tests need
#   scripts/deps.sh --retrieval   also what the retrieval evaluation needs (PCL for the ESF peer,
#                                 gnuplot for its plot); kept apart so that CI stays fast
#   scripts/deps.sh mcad          also openscad and its MCAD library, from which
#                                 scripts/fetch-mcad.sh renders a second retrieval set
#   scripts/deps.sh testmodels    also Debian's collections of third-party model files, broken
#                                 ones included (assimp-testmodels, openscad-testing-data), which
#                                 the hostile-file tests read when they are installed
#   scripts/deps.sh browser      also Debian's chromium and python3-websocket, which the browser
#                                 test of the served search page drives headless (CI installs it)
#   scripts/deps.sh windows       also the Windows cross build: mingw-w64 (posix threads),
#                                 GoogleTest's sources to build for it, wine64 to run its tests
#                                 (64-bit only: no i386 architecture is needed)
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libeigen3-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev
  libpq-dev postgresql-15
  libassimp-dev
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev libocct-foundation-dev
  libtbb-dev libpng-dev libfaiss-dev libcpp-httplib-dev
  python3-dev pybind11-dev python3-numpy python3-pytest
  clang libclang-rt-14-dev clang-format
  locales
)

case "${1:-}" in
  "") ;;
  --retrieval) packages+=(libpcl-dev gnuplot-nox) ;;
  mcad) packages+=(libpcl-dev gnuplot-nox openscad openscad-mcad) ;;
  testmodels) packages+=(assimp-testmodels openscad-testing-data) ;;
  browser) packages+=(chromium python3-websocket) ;;
  windows) packages+=(g++-mingw-w64-x86-64-posix googletest wine64) ;;
  *)
    echo "usage: scripts/deps.sh [--retrieval | mcad | testmodels | browser | windows]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps: missing packages; run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
