#!/usr/bin/env bash
# Two coordinators in two Wine prefixes sharing one real redis-server, driven through their
# windows (tests/app/ui_driver.cpp) as their users would:
# - the Machines window names the other machine as live with its last publish time, and a
#   machine closed long ago (its entries read in the catch-up) as not live; the notice
#   line counts only the live one;
# - an entry of a kind no coordinator knows is passed over without a fault;
# - with "Trace On", an applied Add is a trace line with its text and machine;
# - the viewer's Delete, answered Yes to forgetting it everywhere, removes the entry at the
#   other machine too; an Import at one reaches the other;
# - the Statistics window's counts after a scripted run of Tests and Adds on both sides,
#   and the statistics in the daily log at the close;
# - the two windows do not open on top of each other, and each keeps its place at the close.
#   share_tools_test.sh BUILD_DIR
set -uo pipefail
if [ -z "${SHARE_TEST_DISPLAY:-}" ]; then
  SHARE_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
fixture="$repo/tests/support/redis_fixture.sh"
scratch=$(mktemp -d)
redis="$scratch/redis"
cleanup() {
  for m in a b; do
    WINEPREFIX="$scratch/$m/prefix" wineserver -k 2>/dev/null
  done
  sh "$fixture" stop "$redis" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
eventually() {  # holds once the command succeeds, trying for up to 30 s
  for _ in $(seq 150); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"

make_machine() {
  local m=$1
  mkdir -p "$scratch/$m/home"
  copy_prefix "$WINEPREFIX" "$scratch/$m/prefix"
  printf '[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=test\r\nconnect_timeout_ms=500\r\n' \
    "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" \
    >"$scratch/$m/prefix/drive_c/windows/kvncoord.ini"
}
peer() {  # machine, harvex.exe's words
  local m=$1
  shift
  (cd "$scratch" && WINEPREFIX="$scratch/$m/prefix" timeout 120 wine "$build/bin/harvex.exe" "$@" \
     2>>"$scratch/$m/peer.err" </dev/null) | tr -d '\r'
}
ui() {  # machine, ui_driver's words
  local m=$1
  shift
  WINEPREFIX="$scratch/$m/prefix" timeout 60 wine "$build/bin/ui_driver.exe" "$@" \
    2>>"$scratch/$m/ui.err" </dev/null | tr -d '\r'
}
start() {
  local m=$1
  WINEPREFIX="$scratch/$m/prefix" wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX="$scratch/$m/prefix" wine cmd /c exit </dev/null >/dev/null 2>&1
  (cd "$scratch/$m/home" &&
     WINEPREFIX="$scratch/$m/prefix" exec wine "$build/bin/coordinator.exe" \
       >>"$scratch/$m/wine.log" 2>&1 </dev/null) &
  echo $! >"$scratch/$m/coordinator.pid"
  eventually connected "$m" || fail "the coordinator of $m did not start"
}
connected() {
  [ "$(peer "$1" status)" = connected ]
}
close() {
  local m=$1
  WINEPREFIX="$scratch/$m/prefix" timeout 60 wine "$build/bin/close_coordinator.exe" \
    >>"$scratch/$m/wine.log" 2>&1 </dev/null || fail "the coordinator of $m did not close"
  wait "$(cat "$scratch/$m/coordinator.pid")" 2>/dev/null
}
answers() {  # machine, expected answer, test words
  local m=$1 expected=$2
  shift 2
  [ "$(peer "$m" test "$@")" = "$expected" ]
}
admin() {
  REDISCLI_AUTH=$(cat "$redis/admin.pass") redis-cli --no-auth-warning --user admin \
    -p "$(cat "$redis/port")" "$@"
}
traced() {  # machine, the whole trace line
  ui "$1" rows "Harvex Coordinator" 101 | grep -qxF "$2"
}
# The numbers of the statistics line of LIST ("subject") since start, at machine m, as
# "TESTS DUPLICATES THROUGH ADDS FROM-OTHERS", with the Statistics window open.
counts() {  # machine
  ui "$1" rows Statistics 101 | grep '^Statistics of the subject list, since start: ' |
    sed 's/[^0-9]\{1,\}/ /g; s/^ //; s/ $//'
}
counts_are() {  # machine, wanted counts
  [ "$(counts "$1")" = "$2" ]
}
plus() {  # counts, five deltas
  local c=($1)
  echo "$((c[0] + $2)) $((c[1] + $3)) $((c[2] + $4)) $((c[3] + $5)) $((c[4] + $6))"
}

sh "$fixture" start "$redis" || exit 1
# A machine closed twenty minutes ago left an Add, and a later coordinator an entry of a
# kind none of these knows: the fresh coordinators read both in their catch-up.
old=$(($(date +%s) * 1000 - 20 * 60 * 1000))
admin XADD harvex:test:adds "$old-0" v 1 g test o GONE-0123456789abcdef s 1 k add l s \
  t "left by a closed machine" p n/a n -1 >/dev/null || fail "the old entry was not added"
admin XADD harvex:test:adds "$old-1" v 1 g test o GONE-0123456789abcdef s 2 k rename l s \
  t x to y >/dev/null || fail "the entry of an unknown kind was not added"
make_machine a
make_machine b
start a
start b
origin_a=$(sed -n 's/^origin //p' "$scratch/a/home/share_state.txt")
name_a=${origin_a%-*}
[ -n "$name_a" ] || fail "a's origin is not in its state file"

# The trace of an applied Add names its text and machine.
ui b click "Harvex Coordinator" 111  # Trace On
peer a add subject "traced add" >/dev/null
eventually traced b "From $name_a: Add subject \"traced add\"" ||
  fail "b's trace has no line for a's Add: $(ui b rows "Harvex Coordinator" 101 | tail -5)"
answers b duplicate subject "left by a closed machine" || fail "the old machine's Add was not applied"
ui b rows "Harvex Coordinator" 101 | grep -q skipped && fail "the entry of an unknown kind was said to be skipped"

# The Machines window and the notice line.
ui b click "Harvex Coordinator" 120
machines=$(ui b rows Machines 101)
ui b click Machines 1
ui b gone Machines || fail "the Machines window did not close"
echo "$machines" | grep -q "^$name_a ($origin_a): live, last published $(date -u +%Y-%m-%d) " ||
  fail "the Machines window does not show a as live: $machines"
echo "$machines" | grep -q "^GONE (GONE-0123456789abcdef): not live, last published $(date -u -d "@$((old / 1000))" '+%Y-%m-%d %H:%M:%S') UTC" ||
  fail "the Machines window does not show the closed machine as not live: $machines"
echo "$machines" | grep -q "^This coordinator: " || fail "the Machines window has no line of its own: $machines"
ui b text "Harvex Coordinator" 106 | grep -q "connected, 1 other coordinator heard from lately" ||
  fail "the notice line counts another than the live machine: $(ui b text "Harvex Coordinator" 106)"

# Forget on every machine: the viewer's Delete at a, Yes to forgetting it everywhere.
peer a add subject "to be forgotten" >/dev/null
eventually answers b duplicate subject "to be forgotten" || fail "a's Add did not reach b"
ui a click "Harvex Coordinator" 102
ui a click "Dupe List Viewer" 108
ui a settext Find 101 "to be forgotten"
ui a click Find 1
ui a gone Find
ui a click "Dupe List Viewer" 106
ui a message Confirm | grep -q "Remove to be forgotten from dupe list ?" || fail "the Delete question names another entry"
ui a click Confirm 6
ui a wait "Forget everywhere" || fail "the Delete did not ask about the other machines"
ui a click "Forget everywhere" 6
eventually answers b "not duplicate" subject "to be forgotten" || fail "the Forget at a did not reach b"

# Import at a reaches b.
printf '5 imported one\r\n6 Ann ## imported two ## 40\r\n' >"$scratch/import.lst"
ui a click "Dupe List Viewer" 113
ui a wait "Import a list file" || fail "Import did not ask for a file"
for control in 1148 1152; do  # the file name's field of the two styles of the file dialog
  ui a settext "Import a list file" "$control" "Z:${scratch//\//\\}\\import.lst"
done
ui a click "Import a list file" 1
ui a message Import | grep -q "2 entries were new, 0 already there." ||
  fail "the Import did not say what it added: $(ui a message Import)"
ui a click Import 1
ui a click "Dupe List Viewer" 1
eventually answers b duplicate subject "imported one" || fail "a's Import did not reach b"
answers b duplicate subject "imported two" --from Ann --lines 40 || fail "the second imported entry did not reach b"

# The statistics of a scripted run.
ui b click "Harvex Coordinator" 121
ui b wait Statistics || fail "the Statistics window did not open"
before=$(counts b)
printf '%s\n' 'add subject "stat one"' 'add subject "stat two"' 'add subject "stat three"' \
  >"$scratch/a.script"
peer a script "$scratch/a.script" >/dev/null
eventually counts_are b "$(plus "$before" 0 0 0 0 3)" ||
  fail "b's statistics did not count a's three Adds: $(counts b) after $before"
printf '%s\n' 'test subject "stat one"' 'test subject "stat two"' 'test subject "stat none"' \
  'add subject "stat b"' 'test subject "stat b"' >"$scratch/b.script"
peer b script "$scratch/b.script" >/dev/null
eventually counts_are b "$(plus "$before" 4 3 2 1 3)" ||
  fail "b's statistics after its run: $(counts b), from $before"
ui b click Statistics 1

# The two windows stand apart.
window_places() {
  for w in $(xdotool search --name '^Harvex Coordinator$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p'
  done | sort -u
}
# Asked again while the display is busy: a search under load may find no window at once.
two_places() {
  [ "$(window_places | grep -c ,)" -ge 2 ]
}
eventually two_places ||
  fail "the two coordinators' windows opened on the same place: $(echo $(window_places))"

close a
close b
grep -q "^Statistics of the subject list, since start: " "$scratch"/b/home/news*.log ||
  fail "the close wrote no statistics to b's daily log"
# Each kept its window's place, and they differ.
place() {  # machine
  tr -d '\r' <"$scratch/$1/prefix/drive_c/windows/kvncoord.ini" |
    sed -n '/^\[window\]/,/^\[/{s/^\(left\|top\)=//p}' | tr '\n' ' '
}
[ -n "$(place a)" ] && [ -n "$(place b)" ] || fail "the window's place was not kept: $(place a) / $(place b)"
[ "$(place a)" != "$(place b)" ] || fail "both windows kept the same place: $(place a)"

[ "$failures" -eq 0 ] || {
  for m in a b; do echo "--- $m said:"; tail -5 "$scratch/$m/peer.err" "$scratch/$m/ui.err" 2>/dev/null; done
  exit 1
}
echo "the machines, the trace of applied entries, forgetting, importing and the statistics work between two coordinators"
