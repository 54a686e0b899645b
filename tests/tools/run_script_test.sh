#!/usr/bin/env bash
# What tools/run.sh promises: the home it picks (outside the tree by default, HOME_DIR
# otherwise, wherever it is started from), that it leaves both programs built, that a peer
# started first without a display does not keep the coordinator from its window, that
# Ctrl-C closes the coordinator the way its user does (its lists and settings saved)
# however the script's output is piped, that a second run.sh says where the first
# coordinator runs and leaves it alone, and that the script never ends a Wine program it
# did not start. The coordinator runs on the script's own Xvfb server in a copy of the
# test prefix, so nothing here touches the tests' prefix or a user's files.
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
# The script with the build tree of these tests and no display: "${run[@]}" bash run.sh ...
run=(env -u DISPLAY -u XDG_DATA_HOME HARVEX_BUILD_DIR="$build")
run() { "${run[@]}" "$@"; }
# shellcheck source=tests/support/bounded_steps.sh
. "$repo/tests/support/bounded_steps.sh"

# The home, for each way of choosing it; always started from another directory.
mkdir -p "$scratch/elsewhere/chosen" "$scratch/data" "$scratch/user"
while IFS='|' read -r setting args home; do
  out="$scratch/build-only.out"
  (cd "$scratch/elsewhere" &&
     bounded 300 "run.sh --build-only $args" "${run[@]}" $setting bash "$repo/tools/run.sh" \
       --build-only $args >"$out" 2>&1) || fail "run.sh --build-only $args failed"
  expect_line "$out" "home: $home"
  [ -d "$home" ] || fail "$home was not made"
done <<EOF
XDG_DATA_HOME=$scratch/data||$scratch/data/harvex-coordinator
HOME=$scratch/user||$scratch/user/.local/share/harvex-coordinator
HOME=$scratch/user|chosen|$scratch/elsewhere/chosen
EOF
(cd "$scratch" && bounded 300 "run.sh --build-only missing" "${run[@]}" bash "$repo/tools/run.sh" \
   --build-only missing >/dev/null 2>&1)
[ $? -eq 1 ] || fail "a HOME_DIR that does not exist is not refused"
for program in coordinator harvex; do
  [ -f "$build/bin/$program.exe" ] || fail "$program.exe was not built"
done
cmake --build "$build" --target coordinator harvex close_coordinator find_coordinator -- -n |
  grep -q 'no work to do' || fail "run.sh left a program out of date"

# The rest runs the script in a copy of the test prefix, with both lists' save setting on.
cp -a "$WINEPREFIX" "$scratch/prefix"
printf '[dupe]\r\nsave=1\r\n[dupe_file]\r\nsave=1\r\n' \
  >"$scratch/prefix/drive_c/windows/kvncoord.ini"
mkdir -p "$scratch/home"
export HARVEX_PREFIX="$scratch/prefix"
peer() {  # harvex.exe without a display, as from a terminal without one
  (cd "$scratch" && env -u DISPLAY WINEPREFIX="$scratch/prefix" timeout 60 wine "$build/bin/harvex.exe" "$@")
}
# Starts harvex.exe running the script in the background; its Linux process id goes to
# the file NAME.pid, its exit status to NAME.status when it ends.
start_peer() {  # name, script
  printf '%s\n' "$2" >"$scratch/$1.script"
  (cd "$scratch" || exit
   env -u DISPLAY WINEPREFIX="$scratch/prefix" \
     wine "$build/bin/harvex.exe" script "$scratch/$1.script" >"$scratch/$1.out" 2>&1 </dev/null &
   echo $! >"$scratch/$1.pid"
   wait $!
   echo $? >"$scratch/$1.status") 2>/dev/null &
  wait_for "$1 to start" grep -q . "$scratch/$1.out"
}
wait_for() {  # what, command...: up to 150 s, while the process $watch (if set) runs
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" 2>/dev/null && return 0
    [ -z "${watch:-}" ] || kill -0 "$watch" 2>/dev/null || break
    sleep 0.5
  done
  fail "waited in vain for $what"
  return 1
}
tell_lists_saved() {  # what was added
  tr -d '\r' <"$scratch/home/dupesubj.lst" 2>/dev/null | grep -q " $1\$" ||
    fail "the subject list was not saved with '$1'"
}

# 1. A peer started without a display before the coordinator (in a prefix whose display
# settings are still Wine's own), and the script's output piped into tee, interrupted
# by Ctrl-C on a terminal: the terminal's Ctrl-C ends tee too, and the script must still
# close the coordinator with its save. The peer ends as it would, never ended by run.sh.
start_peer early "status
sleep 4000
status"
cat >"$scratch/tee-run.sh" <<TEE
env -u DISPLAY -u XDG_DATA_HOME HARVEX_BUILD_DIR="$build" HARVEX_PREFIX="$scratch/prefix" \\
  bash "$repo/tools/run.sh" "$scratch/home" 2>&1 | tee "$scratch/tee.out"
echo "\${PIPESTATUS[*]}" >"$scratch/tee-run.status"
TEE
mkfifo "$scratch/keys"
exec 3<>"$scratch/keys"
# With job control on, the terminal program keeps SIGINT as it should be (a background job
# of a shell without it ignores SIGINT, and so would the script it runs).
set -m
script -qfec "bash $scratch/tee-run.sh" /dev/null <"$scratch/keys" >"$scratch/terminal.out" 2>&1 &
terminal=$!
set +m
watch=$terminal wait_for "the coordinator to serve" grep -q '^the coordinator serves' "$scratch/tee.out"
wait_for "the early peer to end" test -s "$scratch/early.status"
[ "$(cat "$scratch/early.status" 2>/dev/null)" = 0 ] ||
  fail "the peer started before the coordinator ended with $(cat "$scratch/early.status"): $(cat "$scratch/early.out")"
[ "$(peer status)" = connected ] || fail "a peer is not connected (or its line does not end in LF alone)"
peer add subject "kept across Ctrl-C" >/dev/null
peer add file kept.rar >/dev/null
[ "$(peer test file kept.rar)" = duplicate ] || fail "the coordinator did not serve"
# The peer's command comes once the coordinator serves, not before.
awk '/^the coordinator serves/ { served = 1 } /harvex.exe status$/ && !served { exit 1 }' \
  "$scratch/tee.out" || fail "the peer's command came before the coordinator served"
printf '\003' >&3  # Ctrl-C on the script's terminal
for _ in $(seq 120); do
  kill -0 "$terminal" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$terminal" 2>/dev/null && fail "run.sh | tee still runs 60 s after Ctrl-C"
exec 3>&-
read -r script_status tee_status <"$scratch/tee-run.status" 2>/dev/null
[ "${script_status:-none}" = 0 ] ||
  fail "run.sh | tee ended with ${script_status:-none} after Ctrl-C (141: the broken pipe)"
grep -qxF "the coordinator has closed" "$build/run-wine.log" "$scratch/tee.out" ||
  fail "the coordinator was not closed"
tell_lists_saved "kept across Ctrl-C"
tr -d '\r' <"$scratch/home/dupefile.lst" 2>/dev/null | grep -q ' kept.rar$' ||
  fail "the file list was not saved"
grep -q '^\[misc\]' "$scratch/prefix/drive_c/windows/kvncoord.ini" ||
  fail "the settings were not saved"
[ "$failures" -eq 0 ] || { echo "--- the terminal showed:"; cat "$scratch/terminal.out"; }

# 2. A long-running peer started without a display first (the prefix now falls back on
# Wine's null driver), a coordinator from run.sh, and a second run.sh: the second says
# where the first runs and ends; the first goes on serving until Ctrl-C, and the peer
# outlives both.
start_peer long "status
sleep 600000"
out="$scratch/first.out"
set -m  # the script gets a process group of its own, as in a terminal
run bash "$repo/tools/run.sh" "$scratch/home" >"$out" 2>&1 &
job=$!
set +m
watch=$job wait_for "the first coordinator to serve" grep -q '^the coordinator serves' "$out"
second="$scratch/second.out"
bounded 120 "a second run.sh" "${run[@]}" bash "$repo/tools/run.sh" "$scratch/home" >"$second" 2>&1
status=$?
[ "$status" -eq 3 ] || fail "a second run.sh ended with $status, not 3"
expect_line "$second" "another coordinator already runs in this Wine prefix and holds its mailslots:"
grep -q "^  coordinator.exe (Linux process [0-9]*, display :[0-9]*), home $scratch/home\$" "$second" ||
  fail "the second run.sh did not say where the first coordinator runs: $(cat "$second")"
[ "$(peer status)" = connected ] || fail "the first coordinator no longer serves"
kill -0 "$(cat "$scratch/long.pid")" 2>/dev/null || fail "the long peer was ended"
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
kill -0 "$(cat "$scratch/long.pid")" 2>/dev/null || fail "run.sh ended a peer it did not start"
kill -KILL "$(cat "$scratch/long.pid")" 2>/dev/null  # our own peer
WINEPREFIX="$scratch/prefix" timeout 30 wineserver -w ||
  fail "Wine still runs in the prefix: $(source "$repo/tools/wine_prefix_programs.sh" &&
                                         WINEPREFIX="$scratch/prefix" wine_programs)"

# 3. A peer that runs on without a display in a prefix with Wine's own display settings:
# its desktop has no display driver at all. The coordinator started there says that it
# cannot create its window, and why, and ends with 1; run.sh names the peer, says what to
# do and ends with 5, and the peer runs on.
rm -rf "$scratch/prefix"
cp -a "$WINEPREFIX" "$scratch/prefix"
start_peer stuck "status
sleep 600000"
bash "$repo/tools/with_xvfb.sh" -s "-screen 0 640x480x24" env WINEPREFIX="$scratch/prefix" \
  timeout 60 wine "$build/bin/coordinator.exe" >/dev/null 2>"$scratch/no-window.err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "a coordinator without a window ended with $status, not 1"
grep -q "^coordinator: The Harvex Coordinator cannot create its window (" "$scratch/no-window.err" ||
  fail "a coordinator without a window did not say so: $(cat "$scratch/no-window.err")"
held="$scratch/held.out"
bounded 120 "run.sh in a held prefix" "${run[@]}" HARVEX_WINE_WAIT=2 bash "$repo/tools/run.sh" "$scratch/home" \
  >"$held" 2>&1
status=$?
[ "$status" -eq 5 ] || fail "run.sh in a prefix held without a display ended with $status, not 5"
expect_line "$held" "Wine programs of this prefix started its desktop without a display:"
grep -q "^  harvex.exe (Linux process $(cat "$scratch/stuck.pid"), no display)\$" "$held" ||
  fail "run.sh did not name the peer that holds the prefix"
expect_line "$held" "End them (or let them end), then start this script again; start peers after the"
kill -0 "$(cat "$scratch/stuck.pid")" 2>/dev/null || fail "run.sh ended a peer it did not start"
kill -KILL "$(cat "$scratch/stuck.pid")" 2>/dev/null  # our own peer
WINEPREFIX="$scratch/prefix" timeout 30 wineserver -w || fail "Wine still runs in the prefix"

# 4. Another coordinator program under another name holds the mailslots: run.sh cannot
# tell it from its processes, starts its own, and says what the coordinator says.
cp "$build/bin/coordinator.exe" "$scratch/other.exe"
mkdir -p "$scratch/other-home"
(cd "$scratch/other-home" &&
   exec bash "$repo/tools/with_xvfb.sh" -s "-screen 0 640x480x24" env WINEPREFIX="$scratch/prefix" \
     wine "$scratch/other.exe" >/dev/null 2>&1 </dev/null) &
other=$!
connected() { [ "$(peer status 2>/dev/null)" = connected ]; }
wait_for "the other coordinator to serve" connected
second="$scratch/second-slots.out"
bounded 120 "run.sh beside another coordinator" "${run[@]}" bash "$repo/tools/run.sh" "$scratch/home" \
  >"$second" 2>&1
status=$?
[ "$status" -eq 3 ] || fail "run.sh beside another coordinator ended with $status, not 3"
expect_line "$second" "another coordinator holds the mailslots of this Wine prefix: this one cannot serve"
[ "$(peer status)" = connected ] || fail "the other coordinator no longer serves"
(cd "$scratch" && WINEPREFIX="$scratch/prefix" timeout 60 wine "$build/bin/close_coordinator.exe" \
   >/dev/null 2>&1 </dev/null) || fail "the other coordinator did not close"
ends_within 60 "the other coordinator, once closed," "$other"
WINEPREFIX="$scratch/prefix" timeout 30 wineserver -w || fail "Wine still runs in the prefix"

[ "$failures" -eq 0 ] || {
  echo "--- run.sh said:"
  cat "$out" "$scratch/tee.out" "$held" "$second"
  exit 1
}
echo "run.sh: home, build, peers first, tee and Ctrl-C, and a second coordinator as promised"
