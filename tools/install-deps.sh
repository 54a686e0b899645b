#!/usr/bin/env bash
# Installs whatever the builds and tests need that this Debian machine lacks.
# Quiet and quick when everything is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang-format libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  wine wine64 fonts-wine g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  xvfb xauth x11-utils imagemagick xdotool
  redis-server procps openssl
  wixl msitools
  # Wine's Schannel (the coordinator's TLS) is GnuTLS: Wine 64-bit loads the amd64 library.
  libgnutls30
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/tmp/harvex-apt.log 2>&1 \
  || { tail -n 30 /tmp/harvex-apt.log; exit 1; }
