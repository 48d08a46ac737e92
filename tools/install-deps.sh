#!/usr/bin/env bash
# Installs every Debian package the program, its tests, benchmarks and fuzz
# targets need. Quick when everything is already there.
#
#   tools/install-deps.sh [--bench]
#
# --bench also installs what the comparison scripts under bench/ call
# (Mapnik's Python binding, for bench/mapnik_compare.py).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format
  libsqlite3-dev sqlite3
  libssl-dev openssl
  nlohmann-json3-dev libmsgpack-dev
  zlib1g-dev liblz4-dev libxxhash-dev libhttp-parser-dev
  libsdl2-dev libcairo2-dev libpango1.0-dev libpng-dev libjpeg62-turbo-dev
  fonts-noto-cjk fonts-dejavu-core fonts-liberation fontconfig
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgdal-dev gdal-bin
  redis-server nginx-light curl xvfb xauth libx11-dev libxtst6
  strace python3 util-linux
  bindfs ntfs-3g e2fsprogs xfsprogs btrfs-progs
)

for arg in "$@"; do
  case "$arg" in
    --bench) PACKAGES+=(python3-mapnik python3-gdal) ;;
    *) echo "install-deps.sh: unknown option $arg (only --bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
