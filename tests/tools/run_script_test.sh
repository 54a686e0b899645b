#!/usr/bin/env bash
# What tools/run.sh promises: the home it picks (outside the tree by default, HOME_DIR
# otherwise, wherever it is started from), that it leaves both programs built, and that
# Ctrl-C closes the coordinator the way its user does, so that its lists and settings are
# saved, before Wine is stopped. The coordinator runs on the script's own Xvfb server in a
# copy of the test prefix, so nothing here touches the tests' prefix or a user's files.
#   run_script_test.sh BUILD_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
scratch=$(mktemp -d)
job=""
cleanup() {
  [ -z "$job" ] || kill -KILL -- -"$job" 2>/dev/null
  WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_line() {  # file, fixed text of a whole line
  grep -qxF -- "$2" "$1" || fail "no line '$2' in $(basename "$1"):$(printf '\n'; cat "$1")"
}
run() {  # the script with the build tree of these tests and no display
  env -u DISPLAY -u XDG_DATA_HOME HARVEX_BUILD_DIR="$build" "$@"
}

# The home, for each way of choosing it; always started from another directory.
mkdir -p "$scratch/elsewhere/chosen" "$scratch/data" "$scratch/user"
while IFS='|' read -r setting args home; do
  out="$scratch/build-only.out"
  (cd "$scratch/elsewhere" &&
     run $setting bash "$repo/tools/run.sh" --build-only $args) >"$out" 2>&1 ||
    fail "run.sh --build-only $args failed"
  expect_line "$out" "home: $home"
  [ -d "$home" ] || fail "$home was not made"
done <<EOF
XDG_DATA_HOME=$scratch/data||$scratch/data/harvex-coordinator
HOME=$scratch/user||$scratch/user/.local/share/harvex-coordinator
HOME=$scratch/user|chosen|$scratch/elsewhere/chosen
EOF
(cd "$scratch" && run bash "$repo/tools/run.sh" --build-only missing) >/dev/null 2>&1
[ $? -eq 1 ] || fail "a HOME_DIR that does not exist is not refused"
for program in coordinator harvex; do
  [ -f "$build/bin/$program.exe" ] || fail "$program.exe was not built"
done
cmake --build "$build" --target coordinator harvex close_coordinator -- -n |
  grep -q 'no work to do' || fail "run.sh left a program out of date"

# Ctrl-C: in a copy of the test prefix, with both lists' save setting on.
cp -a "$WINEPREFIX" "$scratch/prefix"
printf '[dupe]\r\nsave=1\r\n[dupe_file]\r\nsave=1\r\n' \
  >"$scratch/prefix/drive_c/windows/kvncoord.ini"
mkdir -p "$scratch/home"
out="$scratch/run.out"
set -m  # the script gets a process group of its own, as in a terminal
run HARVEX_PREFIX="$scratch/prefix" bash "$repo/tools/run.sh" "$scratch/home" >"$out" 2>&1 &
job=$!
set +m
peer() {
  (cd "$scratch" && WINEPREFIX="$scratch/prefix" timeout 60 wine "$build/bin/harvex.exe" "$@")
}
for _ in $(seq 120); do
  [ "$(peer status 2>/dev/null | tr -d '\r')" = "connected" ] && break
  kill -0 "$job" 2>/dev/null || break
  sleep 1
done
peer add subject "kept across Ctrl-C" >/dev/null
peer add file kept.rar >/dev/null
[ "$(peer test file kept.rar | tr -d '\r')" = "duplicate" ] || fail "the coordinator did not serve"
kill -INT -- -"$job"  # what Ctrl-C sends: to the terminal's foreground process group
for _ in $(seq 120); do
  kill -0 "$job" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$job" 2>/dev/null; then
  fail "run.sh still runs 60 s after Ctrl-C"
else
  wait "$job"
  status=$?
  job=""
  [ "$status" -eq 0 ] || fail "run.sh ended with $status after Ctrl-C"
fi
expect_line "$out" "closing the coordinator as its user would, so that it saves its lists and settings"
expect_line "$out" "the coordinator has closed"
expect_line "$out" "stopping Wine"
tr -d '\r' <"$scratch/home/dupesubj.lst" 2>/dev/null | grep -q ' kept across Ctrl-C$' ||
  fail "the subject list was not saved"
tr -d '\r' <"$scratch/home/dupefile.lst" 2>/dev/null | grep -q ' kept.rar$' ||
  fail "the file list was not saved"
grep -q '^\[misc\]' "$scratch/prefix/drive_c/windows/kvncoord.ini" ||
  fail "the settings were not saved"
WINEPREFIX="$scratch/prefix" timeout 20 wineserver -w || fail "Wine still runs in the prefix"

[ "$failures" -eq 0 ] || { echo "--- run.sh said:"; cat "$out"; exit 1; }
echo "run.sh: home, build and Ctrl-C close as promised"
