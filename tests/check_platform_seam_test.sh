#!/bin/sh
# The seam check on a small tree laid out like the repository (seam_fixture/): the tree as
# it stands passes, and each kind of break, made in a fresh copy, fails with its own line.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_platform_seam.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# expect NAME WANTED CHANGE: runs CHANGE (shell words) inside a fresh copy of the fixture;
# the check must pass when WANTED is "pass", else fail and print a line holding WANTED.
expect() {
  name=$1 wanted=$2 change=$3
  rm -rf "$work/tree"
  cp -R "$here/seam_fixture" "$work/tree"
  (cd "$work/tree" && eval "$change")
  if out=$(sh "$check" "$work/tree" 2>&1); then rc=0; else rc=$?; fi
  if [ "$wanted" = pass ]; then
    [ "$rc" -eq 0 ] && return
  elif [ "$rc" -ne 0 ] && printf '%s\n' "$out" | grep -qF -- "$wanted"; then
    return
  fi
  echo "FAILED: $name (exit $rc), wanted: $wanted"
  printf '%s\n' "$out" | sed 's/^/    /'
  failed=$((failed + 1))
}

add() { printf '%s\n' "$2" >>"$1"; }

expect "the tree as it stands" pass ":"
expect "windows.h in a portable file" \
  "platform: portable util/text.cpp -> <windows.h>" \
  'add util/text.cpp "#include <windows.h>"'
expect "the wrapper in a portable header" \
  "platform: portable dupes/list.h -> protocol/records.h -> util/win32.h -> <windows.h>" \
  'add protocol/records.h "#include \"util/win32.h\""'
expect "a Win32 header through portable headers" \
  "platform: portable util/text.cpp -> util/text.h -> util/display_win.h -> util/win32.h" \
  'add util/text.h "#include \"util/display_win.h\""'
expect "the wrapper through a header named beside the file" \
  "platform: portable util/text.cpp -> util/near.h -> util/win32.h" \
  'add util/near.h "#include \"win32.h\"" && add util/text.cpp "#include \"near.h\""'
expect "another Win32 header" \
  "platform: portable tools/peer.cpp -> tools/peer.h -> coord/service.h -> <CommCtrl.h>" \
  'add coord/service.h "#include <CommCtrl.h>"'
expect "a portable test reaching the platform" \
  "platform: portable tests/dupes/list_test.cpp -> util/display_win.h" \
  'add tests/dupes/list_test.cpp "#include \"util/display_win.h\""'
expect "windows.h without the wrapper in a Win32 file" \
  "wrapper: window/window.h includes <windows.h> itself" \
  'add window/window.h "#include <windows.h>"'
expect "a folder including one above it" \
  "order: protocol/records.h (protocol/) includes dupes/list.h (dupes/, above it)" \
  'add protocol/records.h "#include \"dupes/list.h\""'
expect "settings including the window layer" \
  "order: settings/profile_win.cpp (settings/) includes window/window.h (window/, above it)" \
  'add settings/profile_win.cpp "#include \"window/window.h\""'
expect "the product including a test" \
  "order: tools/peer.h (tools/) includes tests/dupes/fixture.h (tests/, above it)" \
  'add tools/peer.h "#include \"tests/dupes/fixture.h\""'
expect "a folder outside the order" \
  "folder: fuzz/list_fuzz.cpp is in fuzz/, which has no place in the folder order" \
  'mkdir fuzz && add fuzz/list_fuzz.cpp "#include \"dupes/list.h\""'
expect "the build adding the folders in another order" \
  'order: CMakeLists.txt builds the folders as "util dupes protocol"' \
  'add CMakeLists.txt "set(HARVEX_FOLDERS util dupes protocol)"'
expect "a build tree is not read" pass \
  'mkdir out build-x && add out/CMakeCache.txt "" && add out/gen.cpp "#include <windows.h>" && add build-x/gen.cpp "#include <windows.h>"'

if [ "$failed" -ne 0 ]; then
  echo "$failed case(s) of the seam check went wrong"
  exit 1
fi
echo "seam check: every case as expected"
