#!/usr/bin/env bash
# Two coordinators in two Wine prefixes (two wineservers: to the mailslots, two machines)
# sharing one real redis-server, each with harvex.exe peers of its own prefix:
# - an Add at one answers "duplicate" at the other, and texts arrive exactly (255
#   characters, " ## ", bytes of 0x80 and above): both list files end with the same
#   entries;
# - an item another machine's instance advised answers "duplicate", and no longer once
#   that instance advised another item, once it is gone, or once its coordinator vanished
#   and the advice's time to live ran out;
# - Redis killed and started again, with its data and without, while Adds go on: no Add
#   missing and none doubled, on either side;
# - a coordinator killed with Adds in its outbox while Redis is down, then started
#   again: its Adds reach the other.
# The server is one of its own (tests/support/redis_fixture.sh); the prefixes are copies
# of the tests' prefix.
#   share_machines_test.sh BUILD_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${SHARE_TEST_DISPLAY:-}" ]; then
  SHARE_TEST_DISPLAY=1 exec bash "$repo/tools/with_xvfb.sh" bash "$0" "$@"
fi
build=$(realpath "$1")
fixture="$repo/tests/support/redis_fixture.sh"
scratch=$(mktemp -d)
redis="$scratch/redis"
export HARVEX_KEY_PHRASE="amber meadows beneath snowfalls"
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

# Holds once the command succeeds, trying for up to 30 s.
eventually() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
# shellcheck source=tests/support/bounded_steps.sh
. "$repo/tests/support/bounded_steps.sh"

# The machine's coordinator: its prefix, its home, its settings.
make_machine() {
  local m=$1
  mkdir -p "$scratch/$m/home"
  copy_prefix "$WINEPREFIX" "$scratch/$m/prefix"
  printf '[dupe]\r\nsave=1\r\n[dupe_file]\r\nsave=1\r\n[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=test\r\nadvice_ttl=10\r\nconnect_timeout_ms=500\r\n' \
    "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" \
    >"$scratch/$m/prefix/drive_c/windows/kvncoord.ini"
}
peer() {  # machine, harvex.exe's words
  local m=$1
  shift
  (cd "$scratch" && WINEPREFIX="$scratch/$m/prefix" timeout 120 wine "$build/bin/harvex.exe" "$@" \
     2>>"$scratch/$m/peer.err" </dev/null) | tr -d '\r'
}
# Starts the prefix's server and Wine's services with their standard handles on
# /dev/null: started by a peer they would hold its output pipe open, and the peer's caller
# would wait for them.
wake_prefix() {
  WINEPREFIX="$scratch/$1/prefix" wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX="$scratch/$1/prefix" wine cmd /c exit </dev/null >/dev/null 2>&1
}
start() {
  local m=$1
  wake_prefix "$m"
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
  ends_within 30 "the coordinator of $m, once closed," "$(cat "$scratch/$m/coordinator.pid")"
}
crash() {  # the machine's Wine goes at once, as a machine that vanishes
  local m=$1
  WINEPREFIX="$scratch/$m/prefix" wineserver -k 2>/dev/null
  ends_within 30 "the coordinator of $m, once its Wine was killed," "$(cat "$scratch/$m/coordinator.pid")"
}
answers() {  # machine, expected answer, test words
  local m=$1 expected=$2
  shift 2
  [ "$(peer "$m" test "$@")" = "$expected" ]
}
# A script of Adds of subjects FIRST to LAST, named by the run, PAUSE ms apart.
adds() {  # run, first, last[, pause]
  for i in $(seq "$2" "$3"); do
    echo "add subject \"$1 item $i\""
    [ -z "${4:-}" ] || echo "sleep $4"
  done
}
tests() {
  for i in $(seq "$2" "$3"); do
    echo "test subject \"$1 item $i\""
  done
}
# Every subject of runs FIRST to LAST answers "duplicate" at machine m.
all_there() {  # machine, run, first, last
  tests "$2" "$3" "$4" >"$scratch/tests.script"
  [ "$(peer "$1" script "$scratch/tests.script" | grep -cx duplicate)" \
    -eq $(($4 - $3 + 1)) ]
}
# The texts of a list file, one a line, sorted (the stamps differ between machines).
texts() {
  tr -d '\r' <"$1" | sed 's/^[0-9-]* //' | LC_ALL=C sort
}

sh "$fixture" start "$redis" || exit 1
make_machine a
make_machine b
start a
start b

# An Add at one is a duplicate at the other; texts arrive exactly.
long=$(printf 'L%.0s' $(seq 254))x
printf '%s\n' "add subject \"$long\"" 'add subject "one ## two ## three"' \
  "add subject \"caf$(printf '\351') $(printf '\200\377') end\"" 'add file shared.part01.rar' \
  >"$scratch/exact.script"
printf '%s\n' "test subject \"$long\"" 'test subject "one ## two ## three"' \
  "test subject \"caf$(printf '\351') $(printf '\200\377') end\"" 'test file shared.part01.rar' \
  "test subject \"${long%x}\"" 'test subject "one ## two"' "test subject \"caf$(printf '\351')\"" \
  >"$scratch/exact-tests.script"
answers b "not duplicate" subject "one ## two ## three" || fail "b knew the subject before a added it"
peer a script "$scratch/exact.script" >/dev/null
eventually answers b duplicate file shared.part01.rar || fail "a's Add did not reach b"
got=$(peer b script "$scratch/exact-tests.script" | tr '\n' ' ')
[ "$got" = "duplicate duplicate duplicate duplicate not duplicate not duplicate not duplicate " ] ||
  fail "b's answers to a's exact texts: $got"
peer b add subject "from b" >/dev/null
eventually answers a duplicate subject "from b" || fail "b's Add did not reach a"

# Another machine's advice: while its instance lives, until it advises another item or
# is gone.
mkfifo "$scratch/advice.fifo"
(WINEPREFIX="$scratch/a/prefix" exec wine "$build/bin/harvex.exe" <"$scratch/advice.fifo" \
   >/dev/null 2>&1) &
adviser=$!
exec 3>"$scratch/advice.fifo"
echo 'advise file first.part1.rar' >&3
eventually answers b duplicate file first.part1.rar || fail "a's advice did not count at b"
answers b "not duplicate" subject first.part1.rar || fail "advice in the file list counted for subjects"
echo 'advise file second.part1.rar' >&3
eventually answers b "not duplicate" file first.part1.rar || fail "advice replaced at a still counts at b"
answers b duplicate file second.part1.rar || fail "a's new advice does not count at b"
exec 3>&-
ends_within 60 "the advising peer, its input closed," "$adviser"
eventually answers b "not duplicate" file second.part1.rar || fail "advice of a gone instance still counts at b"

# Redis killed and started again, without its data and with it, while Adds go on.
for mode in drop keep; do
  adds "$mode" 1 150 20 >"$scratch/$mode.script"
  peer a script "$scratch/$mode.script" >/dev/null &
  adding=$!
  eventually answers b duplicate subject "$mode item 1" || fail "the Adds before the $mode restart did not reach b"
  sh "$fixture" restart "$redis" "$mode" || fail "redis did not start again ($mode)"
  ends_within 150 "the peer adding the $mode run" "$adding"
  eventually all_there b "$mode" 1 150 || fail "Adds lost over a restart of redis ($mode)"
done

# A coordinator killed with Adds in its outbox while the server is away, then started again.
sh "$fixture" down "$redis"
adds outbox 1 100 >"$scratch/outbox.script"
peer a script "$scratch/outbox.script" >/dev/null
answers a duplicate subject "outbox item 100" || fail "a did not take its own Adds"
eventually grep -q "outbox item 100" "$scratch/a/home/share_outbox.jnl" ||
  fail "a's outbox does not hold its last Add"
crash a
sh "$fixture" up "$redis" || fail "redis did not start again"
start a
eventually all_there b outbox 1 100 || fail "the Adds of a killed coordinator did not reach b"

# A vanished machine's advice ends at the others after its time to live.
mkfifo "$scratch/stay.fifo"
(WINEPREFIX="$scratch/a/prefix" exec wine "$build/bin/harvex.exe" <"$scratch/stay.fifo" \
   >/dev/null 2>&1) &
exec 4>"$scratch/stay.fifo"
echo 'advise subject "held by a vanished machine"' >&4
eventually answers b duplicate subject "held by a vanished machine" || fail "a's advice did not count at b"
crash a
exec 4>&-
answers b duplicate subject "held by a vanished machine" ||
  fail "the advice of a vanished machine ended before its time"
eventually answers b "not duplicate" subject "held by a vanished machine" ||
  fail "the advice of a vanished machine did not end after its time to live"
start a

# Both lists hold the same entries, each once.
close a
close b
for list in dupesubj.lst dupefile.lst; do
  texts "$scratch/a/home/$list" >"$scratch/a.$list"
  texts "$scratch/b/home/$list" >"$scratch/b.$list"
  cmp -s "$scratch/a.$list" "$scratch/b.$list" ||
    fail "the two $list differ: $(diff "$scratch/a.$list" "$scratch/b.$list" | head -5)"
  [ -z "$(uniq -d "$scratch/a.$list")" ] || fail "$list holds an entry twice: $(uniq -d "$scratch/a.$list" | head -3)"
done
grep -q '^password=scrambled:' "$scratch/a/prefix/drive_c/windows/kvncoord.ini" ||
  fail "the password was not kept scrambled"

[ "$failures" -eq 0 ] || {
  for m in a b; do echo "--- $m peers said:"; tail -5 "$scratch/$m/peer.err"; done
  exit 1
}
echo "two coordinators share their lists and advice through redis"
