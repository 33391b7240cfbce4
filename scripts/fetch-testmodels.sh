#!/usr/bin/env bash
# Installs Debian's collections of third-party model files (assimp-testmodels,
# openscad-testing-data), broken ones included, for the hostile-file tests. The tests use them when
# they are present and say they are skipped otherwise. As root it runs apt-get; otherwise it prints
# the exact command to run.
set -euo pipefail

packages=(assimp-testmodels openscad-testing-data)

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
  echo "fetch-testmodels: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "fetch-testmodels: missing packages; run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
