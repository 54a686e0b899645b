#!/usr/bin/env bash
# The sharing benchmarks under Wine, each against its own baseline in the same run: two
# coordinators in two prefixes (two machines) sharing one redis-server of their own, with
# harvex_share_bench.exe peers in each.
# - A Test's round trip at b while a publishes RATE Adds a second: b with sharing off,
#   then b with sharing on (targets: median at most 1.1 times, p99 at most 1.25 times the
#   figure with sharing off; no wrong answer).
# - An Add applied at the other coordinator, from the moment its own coordinator holds it
#   until the other answers "duplicate", while each side adds 200 and then 2,500 a second,
#   at the server's hz 10 and hz 100, beside the floor (a bare XADD on one connection and
#   XREAD BLOCK on another, from Wine, at the same rate); and an Advise at one making a
#   Test at the other a duplicate, among the same Adds (targets: median at most 1 ms and
#   5 times the floor's, p99 at most 5 ms).
# - Turning sharing off with an Add on its way (the window thread's part: the workers
#   stopped, the engine closed) against a healthy server and one that holds every command
#   (target: at most 100 ms).
# - Redis away for 5 s (stopped, then let go on) while a adds 200 a second: Adds lost, and
#   how long after its return the last Add of the outage reached b (target: 0 and 2 s).
#   share_bench.sh BUILD_DIR [SECONDS [TESTS [ROUNDS]]]   (ROUNDS 0: no round trips)
# The prefixes are copies of WINEPREFIX (the tests' prefix by default); the server runs
# with hz 100 but where the figures say otherwise (HARVEX_BENCH_HZ chooses another).
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
seconds=${2:-10}
tests=${3:-2000}
rounds=${4:-3}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fixture="$repo/tests/support/redis_fixture.sh"
bench_exe="$build/bin/harvex_share_bench.exe"
scratch=$(mktemp -d)
redis="$scratch/redis"
cleanup() {
  [ -f "$redis/redis.pid" ] && kill -CONT "$(cat "$redis/redis.pid")" 2>/dev/null
  for m in a b; do
    WINEPREFIX="$scratch/$m/prefix" wineserver -k 2>/dev/null
  done
  sh "$fixture" stop "$redis" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
settings() {  # machine, sharing 1 or 0
  printf '[dupe]\r\nsave=1\r\ncount=100000\r\n[dupe_file]\r\nsave=1\r\n[share]\r\nenabled=%s\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=bench\r\nconnect_timeout_ms=500\r\n' \
    "$2" "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" \
    >"$scratch/$1/prefix/drive_c/windows/kvncoord.ini"
}
run() {  # machine, program, words
  local m=$1 program=$2
  shift 2
  (cd "$scratch" && WINEPREFIX="$scratch/$m/prefix" wine "$program" "$@" 2>>"$scratch/$m/err" \
     </dev/null) | tr -d '\r'
}
bench() {
  local m=$1
  shift
  run "$m" "$bench_exe" "$@"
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
  (cd "$scratch/$m/home" && WINEPREFIX="$scratch/$m/prefix" exec wine "$build/bin/coordinator.exe" \
     >>"$scratch/$m/wine.log" 2>&1 </dev/null) &
  echo $! >"$scratch/$m/pid"
  for _ in $(seq 120); do
    [ "$(run "$m" "$build/bin/harvex.exe" status)" = connected ] && return 0
    sleep 0.5
  done
  echo "the coordinator of $m did not start" >&2
  exit 1
}
close() {
  local m=$1
  WINEPREFIX="$scratch/$m/prefix" timeout 60 wine "$build/bin/close_coordinator.exe" >/dev/null 2>&1
  wait "$(cat "$scratch/$m/pid")" 2>/dev/null
}
# Waits until machine TO holds a marker just added at machine FROM: TO has caught up
# with what FROM published before it (a coordinator started again reads what it missed).
caught_up() {  # to, from
  local marker="marker $RANDOM$RANDOM"
  bench "$2" pace "$marker" 1 1 1 >/dev/null
  bench "$1" follow "$marker" 1 1 >/dev/null
}
# The median and the 99th percentile of the numbers on standard input, in microseconds.
quantiles() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.99 + 0.999)]
    printf "%.1f %.1f %d\n", m, p, NR }'
}
# Latencies of the samples of one direction: held at the sender, applied at the other.
latencies() {  # held output, applied output
  awk 'FNR == NR { if ($1 == "held") held[$2] = $3; next }
       $1 == "applied" && ($2 in held) { print $3 - held[$2] }' "$1" "$2"
}
monotonic() {  # the counter the Wine processes share, in microseconds
  python3 -c 'import time; print("%.1f" % (time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) / 1000))'
}

sh "$fixture" start "$redis" >/dev/null || exit 1
# The server as the README sets it up: ten ticks a second hold a blocked read past its
# time by up to 100 ms. HARVEX_BENCH_HZ=10 measures Redis's default.
REDISCLI_AUTH=$(cat "$redis/admin.pass") redis-cli --no-auth-warning --user admin -h 127.0.0.1 \
  -p "$(cat "$redis/port")" config set hz "${HARVEX_BENCH_HZ:-100}" >/dev/null
for m in a b; do
  mkdir -p "$scratch/$m/home"
  copy_prefix "$WINEPREFIX" "$scratch/$m/prefix"
done
# The clock check: Wine's performance counter against the one the script reads.
settings a 1
settings b "$([ "$rounds" -gt 0 ] && echo 0 || echo 1)"
start a
start b

if [ "$rounds" -gt 0 ]; then
echo "== Test round trip at b while a adds 200 a second ($rounds rounds of $tests Tests each way, us)"
known=$((tests / 2 + 1))
for i in $(seq 0 "$known"); do echo "add subject \"known $i\""; done >"$scratch/known.script"
run b "$build/bin/harvex.exe" script "$scratch/known.script" >/dev/null
# Off and on take turns, so that the machine's other load weighs on both alike.
: >"$scratch/rt0"
: >"$scratch/rt1"
for round in $(seq "$rounds"); do
  for sharing in 0 1; do
    close b
    settings b "$sharing"
    start b
    bench a pace "flood$round$sharing" 200 $((seconds * 3)) 1000000 >/dev/null &
    flood=$!
    [ "$sharing" = 0 ] || caught_up b a
    bench b roundtrip known "$tests" >>"$scratch/rt$sharing"
    kill "$flood" 2>/dev/null
    wait "$flood" 2>/dev/null
  done
done
for sharing in 0 1; do
  read -r median p99 count < <(grep '^rt ' "$scratch/rt$sharing" | cut -d' ' -f2 | quantiles)
  wrong=$(awk '$1 == "wrong" { n += $2 } END { print n + 0 }' "$scratch/rt$sharing")
  echo "sharing $([ "$sharing" = 1 ] && echo on || echo off): median $median p99 $p99 ($count Tests, $wrong wrong)"
  eval "median$sharing=$median p99$sharing=$p99"
done
awk -v m0="$median0" -v m1="$median1" -v p0="$p990" -v p1="$p991" 'BEGIN {
  printf "ratio on/off: median %.3f (target 1.1), p99 %.3f (target 1.25)\n", m1 / m0, p1 / p0 }'
fi

admin_cli() {
  REDISCLI_AUTH=$(cat "$redis/admin.pass") redis-cli --no-auth-warning --user admin -h 127.0.0.1 \
    -p "$(cat "$redis/port")" "$@"
}
echo harvex >"$scratch/harvex.user"
server_words() {
  echo "$(cat "$redis/port")" "$scratch/harvex.user" "$redis/harvex.pass"
}
# One direction's figures: held at FROM, applied at TO.
report() {  # from, to, what
  read -r median p99 count < <(latencies "$scratch/pace.$1" "$scratch/follow.$2" | quantiles)
  missing=$(grep -c '^missing' "$scratch/follow.$2")
  awk -v m="$median" -v p="$p99" -v n="$count" -v from="$1" -v to="$2" -v lost="$missing" \
    -v floor="$floor_p50" -v what="$3" \
    -v paced="$(grep '^paced' "$scratch/pace.$1" | cut -d' ' -f2- | tr -d '\r')" 'BEGIN {
    printf "%s %s to %s: median %.2f p99 %.2f, %.1f times the floor'"'"'s median (%d samples, %d never came; %s)\n",
           what, from, to, m / 1000, p / 1000, m / floor, n, lost, "paced " paced " us" }'
}
# What a peer paces goes to a file as Wine writes it (the follow reads its start line).
pace_to() {  # machine, file, words
  local m=$1 file=$2
  shift 2
  (cd "$scratch" && WINEPREFIX="$scratch/$m/prefix" wine "$bench_exe" pace "$@" \
     >"$scratch/$file" 2>>"$scratch/$m/err" </dev/null)
}
for hz in 10 100; do
  admin_cli config set hz "$hz" >/dev/null
  for rate in 200 2500; do
    caught_up b a
    caught_up a b
    every=$((rate / 50))
    # The floor: a bare XADD on one connection and XREAD BLOCK on another, from Wine.
    read -r floor_p50 floor_p99 floor_count < <(run a "$build/bin/harvex_share_link_bench.exe" \
      floor $(server_words) "$rate" "$seconds" | grep '^floor ' | cut -d' ' -f2 | quantiles)
    echo "== hz $hz, $rate a second: the floor (XADD, XREAD BLOCK): median $(awk -v m="$floor_p50" 'BEGIN { printf "%.2f", m / 1000 }') p99 $(awk -v p="$floor_p99" 'BEGIN { printf "%.2f", p / 1000 }') ms ($floor_count samples)"
    echo "   an Add applied at the other, each side adding $rate a second for $seconds s (ms)"
    for m in a b; do
      pace_to "$m" "pace.$m" "$m$hz-$rate" "$rate" "$seconds" "$every" &
      eval "pace_$m=\$!"
    done
    bench b follow "a$hz-$rate" $((rate * seconds)) "$every" "$rate" pace.a >"$scratch/follow.b" &
    follow_b=$!
    bench a follow "b$hz-$rate" $((rate * seconds)) "$every" "$rate" pace.b >"$scratch/follow.a" &
    follow_a=$!
    wait "$pace_a" "$pace_b" "$follow_a" "$follow_b"
    report a b Add
    report b a Add
    echo "   an Advise at a making a Test at b a duplicate, ten a second among $rate Adds a second (ms)"
    caught_up b a
    # One Advise in ten a second, so that each stands 100 ms before the next replaces it.
    pace_to a pace.a "v$hz-$rate" "$rate" "$seconds" $((rate / 10)) advise &
    pace_a=$!
    bench b follow "v$hz-$rate" $((rate * seconds)) $((rate / 10)) "$rate" pace.a \
      >"$scratch/follow.b" &
    follow_b=$!
    wait "$pace_a" "$follow_b"
    report a b Advise
  done
done
admin_cli config set hz "${HARVEX_BENCH_HZ:-100}" >/dev/null

echo "== Turning sharing off with an Add on its way: the window's thread (us)"
run a "$build/bin/harvex_share_link_bench.exe" stop $(server_words) "$redis/admin.pass" 10 \
  >"$scratch/stop"
for state in healthy paused; do
  read -r median p99 count < <(grep "^stop $state " "$scratch/stop" | cut -d' ' -f3 | quantiles)
  max=$(grep "^stop $state " "$scratch/stop" | cut -d' ' -f3 | sort -g | tail -1)
  echo "server $state: median $median max $max ($count rounds; target 100000 at most)"
done

echo "== Redis away for 5 s while a adds 200 a second"
caught_up b a
pid=$(cat "$redis/redis.pid")
bench a pace outage 200 $((5 + 5 + 5)) 10 >"$scratch/pace.outage" &
pace=$!
bench b follow outage $((200 * 15)) 10 >"$scratch/follow.outage" &
follow=$!
sleep 5
away=$(monotonic)
kill -STOP "$pid"
sleep 5
# Read just before the server goes on: the replay's figure is then an upper bound.
back=$(monotonic)
kill -CONT "$pid"
wait "$pace" "$follow"
for i in $(seq 0 $((200 * 15 - 1))); do echo "test subject \"outage $i\""; done >"$scratch/all.script"
lost=$(run b "$build/bin/harvex.exe" script "$scratch/all.script" | grep -cx "not duplicate")
awk -v away="$away" -v back="$back" -v lost="$lost" '
  FNR == NR { if ($1 == "held") held[$2] = $3; next }
  $1 == "applied" && ($2 in held) && held[$2] >= away && held[$2] <= back {
    n++; if ($3 - back > last) last = $3 - back }
  END { printf "lost %d of 3000; the %d sampled Adds of the outage all at b %.2f s after its return\n",
        lost, n, last / 1e6 }' "$scratch/pace.outage" "$scratch/follow.outage"
close a
close b
