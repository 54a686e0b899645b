#!/usr/bin/env bash
# What tools/share-demo.sh promises, on the path a user takes (no prefix handed to it):
# 1. the first run, from nothing and without a display, makes both prefixes (with Wine's
#    fonts, and each with a machine id of its own) and its check passes;
# 2. a run on a display that is ended abruptly (its terminal closed) leaves its
#    coordinators and server running; with the second prefix then gone, the next run
#    closes the coordinator left in the first prefix, makes the second prefix again from
#    the first and passes, with no wait on a prefix whose programs keep running.
# 3. Ctrl-C on the terminal of a run closes both coordinators as their user would (their
#    lists are written) and stops the server, and the run ends.
# Every run is bounded, and the display is an Xvfb server of the test's own.
#   share_demo_test.sh BUILD_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${SHARE_DEMO_TEST_DISPLAY:-}" ]; then
  SHARE_DEMO_TEST_DISPLAY=1 exec bash "$repo/tools/with_xvfb.sh" bash "$0" "$@"
fi
build=$(realpath "$1")
dir="$build/share-demo-test"
demo="$repo/tools/share-demo.sh"
scratch=$(mktemp -d)
cleanup() {
  for m in a b; do
    WINEPREFIX="$dir/$m/prefix" wineserver -k 2>/dev/null
  done
  sh "$repo/tests/support/redis_fixture.sh" stop "$dir/redis" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# shellcheck source=tests/support/bounded_steps.sh
. "$repo/tests/support/bounded_steps.sh"
has_line() {  # file, fixed text of a whole line
  grep -qxF -- "$2" "$1" || fail "no line '$2' in what $(basename "$1") said"
}
# The demo as a user starts it: no test prefix, HARVEX_BUILD_DIR for this build tree.
run_demo() {  # seconds, output file, words before the script (env -u DISPLAY)...
  local limit=$1 out=$2
  shift 2
  timeout --kill-after=10 "$limit" env -u WINEPREFIX HARVEX_BUILD_DIR="$build" \
    "$@" bash "$demo" --check "$dir" >"$out" 2>&1
}

# 1. The first run, from nothing, without a display.
rm -rf "$dir"
run_demo 400 "$scratch/first.out" env -u DISPLAY
status=$?
[ "$status" -eq 0 ] || fail "the first run ended with $status"
has_line "$scratch/first.out" "demo: b knows a's Add"
has_line "$scratch/first.out" "making the Wine prefix of coordinator a (only the first run does this)"
for m in a b; do
  [ -f "$dir/$m/prefix/drive_c/windows/Fonts/marlett.ttf" ] || fail "prefix $m has no Wine fonts"
done
guid() { grep -o '"MachineGuid"="[^"]*"' "$dir/$1/prefix/system.reg" 2>/dev/null; }
[ -n "$(guid a)" ] && [ "$(guid a)" != "$(guid b)" ] ||
  fail "the two prefixes do not have machine ids of their own: $(guid a) $(guid b)"

# 2. A run on a display whose script is killed once it serves, as a closed terminal ends
# it: its coordinators and its server run on.
(exec env -u WINEPREFIX HARVEX_BUILD_DIR="$build" bash "$demo" "$dir" >"$scratch/killed.out" 2>&1) &
runner=$!
deadline=$((SECONDS + 200))
until grep -q '^two coordinators share' "$scratch/killed.out"; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$runner" 2>/dev/null; then
    fail "the run to be killed did not serve within 200 s: $(cat "$scratch/killed.out")"
    break
  fi
  sleep 0.5
done
for child in $(pgrep -P "$runner" -x sleep); do kill -KILL "$child"; done
kill -KILL "$runner" 2>/dev/null
wait "$runner" 2>/dev/null
# With the second machine gone (its Wine ended, its prefix removed), the first
# coordinator is the leftover that once made the next run wait for ever.
WINEPREFIX="$dir/b/prefix" wineserver -k 2>/dev/null
WINEPREFIX="$dir/b/prefix" timeout 30 wineserver -w || fail "the Wine of prefix b did not end"
rm -rf "$dir/b/prefix" "$dir/b/prefix.made"
left=$(cat "$dir/a/coordinator.pid" 2>/dev/null)
[ -n "$left" ] && kill -0 "$left" 2>/dev/null || fail "the killed run left no coordinator running in a"

run_demo 300 "$scratch/after.out"
status=$?
[ "$status" -eq 0 ] || fail "the run after the killed one ended with $status"
has_line "$scratch/after.out" "closing the coordinator that an earlier demo left running in prefix a"
has_line "$scratch/after.out" "making the Wine prefix of coordinator b (only the first run does this)"
has_line "$scratch/after.out" "demo: b knows a's Add"
grep -q "making the Wine prefix of coordinator a" "$scratch/after.out" &&
  fail "the run after the killed one made prefix a again"

# 3. Ctrl-C on the run's terminal (a terminal of its own: a script in the background
# would ignore SIGINT), once it serves.
mkfifo "$scratch/keys"
exec 3<>"$scratch/keys"
rm -f "$dir"/[ab]/home/dupesubj.lst
set -m
script -qfec "env -u WINEPREFIX HARVEX_BUILD_DIR='$build' bash '$demo' '$dir'" /dev/null \
  <"$scratch/keys" >"$scratch/ctrl-c.out" 2>&1 &
terminal=$!
set +m
deadline=$((SECONDS + 200))
until grep -q '^Ctrl-C closes both' "$scratch/ctrl-c.out"; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$terminal" 2>/dev/null; then
    fail "the run for Ctrl-C did not serve within 200 s"
    break
  fi
  sleep 0.5
done
printf '\003' >&3
ends_within 150 "the run after Ctrl-C" "$terminal" || kill -KILL -- -"$terminal" 2>/dev/null
exec 3>&-
grep -q 'did not close in time' "$scratch/ctrl-c.out" && fail "Ctrl-C did not close a coordinator in time"
for m in a b; do
  [ -f "$dir/$m/home/dupesubj.lst" ] || fail "Ctrl-C did not close coordinator $m as its user would (no list written)"
done
redis_pid=$(cat "$dir/redis/redis.pid" 2>/dev/null)
[ -z "$redis_pid" ] || ! kill -0 "$redis_pid" 2>/dev/null || fail "Ctrl-C left redis-server running"

[ "$failures" -eq 0 ] || {
  for out in first killed after ctrl-c; do echo "--- the $out run said:"; cat "$scratch/$out.out"; done
  exit 1
}
echo "share-demo.sh: the first run, a run after one killed, Ctrl-C, with and without a display"
