#!/usr/bin/env bash
# The Windows installer (tools/package.sh) as a user takes it, in a Wine prefix that never
# had the program (a copy of the tests' prefix): installed silently (msiexec /i /qn); the
# coordinator started from its Start menu entry itself (Wine's start opens the shortcut,
# which names the program and its working directory); serving the installed harvex.exe
# with its home in the user's local application data, where it writes its list and its
# log; closed as its user closes it; then uninstalled silently (msiexec /x /qn): the
# programs, the help, the README and the Start menu entry are gone, and the home's list
# and log and the settings are still there. On an Xvfb server of the test's own.
#   installer_test.sh BUILD_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${INSTALLER_TEST_DISPLAY:-}" ]; then
  INSTALLER_TEST_DISPLAY=1 exec bash "$repo/tools/with_xvfb.sh" bash "$0" "$@"
fi
build=$(realpath "$1")
scratch=$(mktemp -d)
template=$WINEPREFIX
export WINEPREFIX="$scratch/prefix"
# No Linux menu entries made from the Start menu entry.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"  # a coordinator started in the wrong folder writes here, not in the caller's
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
bounded() {  # seconds, what, command...: the command, failed when it outlives its limit
  local limit=$1 what=$2 status
  shift 2
  timeout --kill-after=5 "$limit" "$@"
  status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$what did not end within $limit s"
  return "$status"
}
# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
# shellcheck source=tools/wine_prefix_programs.sh
. "$repo/tools/wine_prefix_programs.sh"

msi="$scratch/harvex-coordinator.msi"
HARVEX_BUILD_DIR="$build" bounded 300 "package.sh" bash "$repo/tools/package.sh" "$msi" \
  >"$scratch/package.out" 2>&1 || { cat "$scratch/package.out"; fail "package.sh failed"; exit 1; }

copy_prefix "$template" "$WINEPREFIX"
c="$WINEPREFIX/drive_c"
printf '[dupe]\r\nsave=1\r\n' >"$c/windows/kvncoord.ini"
# The prefix's server and services on this display, their standard handles on /dev/null.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

bounded 120 "msiexec /i" wine msiexec /i "$(winepath -w "$msi")" /qn </dev/null >/dev/null 2>&1 ||
  fail "the silent install failed"
installed="$c/Program Files/Harvex Coordinator"
for file in coordinator.exe harvex.exe README.txt help/preferences.txt; do
  [ -f "$installed/$file" ] || fail "$file was not installed"
done
head -1 "$installed/README.txt" 2>/dev/null | grep -q $'\r$' || fail "README.txt does not end its lines in CR LF"
entry=$(find "$c" -path '*/Start Menu/Programs/Harvex Coordinator/Harvex Coordinator.lnk' | head -1)
[ -n "$entry" ] || fail "no Start menu entry"
home=$(find "$c/users" -maxdepth 4 -type d -path '*/AppData/Local/Harvex Coordinator' | head -1)
[ -n "$home" ] || fail "the installer did not make the home in the local application data"

peer() {
  timeout 60 wine "$installed/harvex.exe" "$@" </dev/null 2>>"$scratch/peer.err" |
    tr -d '\r'
}
bounded 60 "wine start of the Start menu entry" wine start /unix "$entry" </dev/null >/dev/null 2>&1 ||
  fail "the Start menu entry did not start"
deadline=$((SECONDS + 120))
until [ "$(peer status)" = connected ]; do
  [ "$SECONDS" -lt "$deadline" ] || { fail "the installed coordinator did not serve within 120 s"; break; }
  sleep 0.5
done
programs=$(wine_programs)
pid=$(awk '$4 == "coordinator" { print $1; exit }' <<<"$programs")
[ -n "$pid" ] && [ "$(readlink "/proc/$pid/cwd")" = "$(realpath "$home")" ] ||
  fail "the coordinator does not run in its home: $programs, in $(readlink "/proc/$pid/cwd")"
grep -q 'Program Files/Harvex Coordinator/coordinator.exe\|Program Files\\Harvex Coordinator\\coordinator.exe' \
  "/proc/$pid/cmdline" 2>/dev/null || fail "the coordinator that runs is not the installed one"
peer add subject "kept by the installed coordinator" >/dev/null
[ "$(peer test subject "kept by the installed coordinator")" = duplicate ] ||
  fail "the installed coordinator did not serve a Test"
[ "$(peer test subject "never added")" = "not duplicate" ] || fail "a new subject was a duplicate"
peer log "a line for the home's log" >/dev/null
bounded 60 "close_coordinator" wine "$build/bin/close_coordinator.exe" </dev/null >/dev/null 2>&1 ||
  fail "the installed coordinator did not close as its user closes it"
tr -d '\r' <"$home/dupesubj.lst" 2>/dev/null | grep -q ' kept by the installed coordinator$' ||
  fail "the home holds no list with the Add"
log=$(find "$home" -maxdepth 1 -name 'news*.log' | head -1)
[ -n "$log" ] && grep -q 'a line for the home' "$log" || fail "the home holds no log with the line"
grep -q '^\[misc\]' "$c/windows/kvncoord.ini" || fail "the settings were not saved"
cp "$c/windows/kvncoord.ini" "$scratch/settings.before"

bounded 120 "msiexec /x" wine msiexec /x "$(winepath -w "$msi")" /qn </dev/null >/dev/null 2>&1 ||
  fail "the silent uninstall failed"
[ ! -e "$installed" ] || fail "the uninstall left $(find "$installed" | sed "s|^$c/||" | tr '\n' ' ')"
[ -z "$entry" ] || [ ! -e "$(dirname "$entry")" ] || fail "the uninstall left the Start menu entry"
[ -f "$home/dupesubj.lst" ] || fail "the uninstall removed the home's list"
[ -n "$log" ] && [ -f "$log" ] || fail "the uninstall removed the home's log"
cmp -s "$c/windows/kvncoord.ini" "$scratch/settings.before" || fail "the uninstall changed the settings"
# The server was started to last: only programs of the test's may not be left.
left=$(wine_programs | awk '$4 == "program" || $4 == "coordinator"')
[ -z "$left" ] || fail "Wine programs still run in the prefix: $left"

[ "$failures" -eq 0 ] || {
  echo "--- package.sh said:"
  cat "$scratch/package.out"
  echo "--- the peers said:"
  tail -5 "$scratch/peer.err"
  exit 1
}
echo "the installer installs, starts from its Start menu entry, serves, and uninstalls leaving the home"
