#!/usr/bin/env bash
# Builds the Windows installer of the Harvex Coordinator, an MSI made with wixl (Debian's
# msitools) from tools/coordinator.wxs: coordinator.exe, harvex.exe, the README and the
# help (docs/help/) as text files, a Start menu entry and an uninstaller.
#   bash tools/package.sh [OUTPUT.msi]
# OUTPUT.msi is build-win/harvex-coordinator.msi by default; HARVEX_BUILD_DIR chooses
# another build tree. The version is 1.0.N, N the number of commits (0 outside a git
# clone), so that a later build installs over an earlier one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -le 1 ] || { echo "usage: bash tools/package.sh [OUTPUT.msi]" >&2; exit 2; }
build=$(realpath -m "${HARVEX_BUILD_DIR:-$repo/build-win}")
output=$(realpath -m "${1:-$build/harvex-coordinator.msi}")

bash "$repo/tools/install-deps.sh"
echo "building coordinator.exe and harvex.exe in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build "$build" --target coordinator harvex >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/bin/coordinator.exe" "$build/bin/harvex.exe" "$stage/"
text() { sed 's/\r*$/\r/' "$1" >"$2"; }  # a text file as Windows reads it, in CR LF
text "$repo/README.md" "$stage/README.txt"
mkdir -p "$stage/help"
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Include>'
  echo '  <Component Id="Help" Guid="15d1b49b-b432-4268-b686-f4f3fc12f9ad" Win64="yes">'
  n=0
  for file in "$repo"/docs/help/*; do
    [ -f "$file" ] || continue
    name=${file##*/}
    text "$file" "$stage/help/$name"
    n=$((n + 1))
    echo "    <File Id=\"Help$n\" Name=\"$name\" Source=\"help/$name\"$( [ $n -eq 1 ] && echo ' KeyPath="yes"') />"
  done
  echo '  </Component>'
  echo '</Include>'
} >"$stage/help.wxi"
[ -f "$stage/help/preferences.txt" ] || { echo "no help in $repo/docs/help" >&2; exit 1; }

commits=$(git -C "$repo" rev-list --count HEAD 2>/dev/null || echo 0)
version="1.0.$commits"
mkdir -p "$(dirname "$output")"
# wixl finds the files and the include relative to the folder it runs in.
cp "$repo/tools/coordinator.wxs" "$stage/"
(cd "$stage" && wixl -a x64 -D Version="$version" -I . -o "$output.new" coordinator.wxs)
mv -f "$output.new" "$output"
echo "built $output (version $version)"
