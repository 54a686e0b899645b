#!/usr/bin/env bash
# The sharing benchmarks over TLS under Wine, each against its own baseline in the same
# run: two coordinators in two prefixes (two machines) sharing one redis-server of their
# own that listens plain and over TLS (certificates made with openssl by
# tests/support/redis_tls_fixture.sh), with harvex_share_bench.exe peers in each.
# - Connect, handshake, the certificate's check and the login, TLS against plain
#   (harvex_tls_connect_bench.exe; target: TLS at most 20 ms).
# - An Add applied at the other coordinator, from the moment its own coordinator holds it
#   until the other answers "duplicate", each side adding 200 a second, over TLS against
#   plain (target: median and p99 at most 1.1 times plain).
# - A Test's round trip at b while a publishes 200 Adds a second over TLS: b with sharing
#   off, then on over TLS (target: median at most 1.1 times off).
#   share_tls_bench.sh BUILD_DIR [SECONDS [TESTS [ROUNDS]]]
# The prefixes are copies of WINEPREFIX (the tests' prefix by default); the server runs
# with hz 100, as the README advises.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
seconds=${2:-10}
tests=${3:-2000}
rounds=${4:-3}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bench_exe="$build/bin/harvex_share_bench.exe"
scratch=$(mktemp -d)
certs="$scratch/certs"
cleanup() {
  for m in a b; do
    WINEPREFIX="$scratch/$m/prefix" wineserver -k 2>/dev/null
  done
  [ -f "$certs/bench.pid" ] && kill "$(cat "$certs/bench.pid")" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
free_port() {
  echo $(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
}
start_server() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    plain_port=$(free_port)
    tls_port=$(free_port)
    redis-server --bind 127.0.0.1 --protected-mode yes --port "$plain_port" \
      --tls-port "$tls_port" --tls-cert-file "$certs/good.pem" --tls-key-file "$certs/good.key" \
      --tls-ca-cert-file "$certs/ca.pem" --tls-auth-clients no --hz 100 \
      --daemonize yes --pidfile "$certs/bench.pid" --logfile "$certs/bench.log" --dir "$certs" \
      --save "" --appendonly no --aclfile "$certs/users.acl" </dev/null >/dev/null 2>&1 || continue
    for _ in $(seq 50); do
      REDISCLI_AUTH=$(cat "$certs/admin.pass") redis-cli --no-auth-warning --user admin \
        -h 127.0.0.1 -p "$plain_port" ping 2>/dev/null | grep -q PONG && return 0
      sleep 0.1
    done
  done
  echo "the benchmark's redis-server would not start" >&2
  exit 1
}
settings() {  # machine, sharing 1 or 0, tls 1 or 0
  local port=$plain_port
  [ "$3" = 0 ] || port=$tls_port
  printf '[dupe]\r\nsave=1\r\ncount=100000\r\n[dupe_file]\r\nsave=1\r\n[share]\r\nenabled=%s\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=bench\r\nconnect_timeout_ms=500\r\ntls=%s\r\ntls_ca_file=%s\r\n' \
    "$2" "$port" "$(cat "$certs/harvex.pass")" "$3" "$ca_file" \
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
# The prefix's server and Wine's services, their standard handles on /dev/null, so that no
# peer's output pipe is held by them.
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
restart() {  # machine, sharing, tls
  close "$1"
  settings "$1" "$2" "$3"
  start "$1"
}
# Waits until machine TO holds a marker just added at machine FROM.
caught_up() {  # to, from
  local marker="marker $RANDOM$RANDOM"
  bench "$2" pace "$marker" 1 1 1 >/dev/null
  bench "$1" follow "$marker" 1 1 >/dev/null
}
quantiles() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.99 + 0.999)]
    printf "%.1f %.1f %d\n", m, p, NR }'
}
latencies() {  # held output, applied output
  awk 'FNR == NR { if ($1 == "held") held[$2] = $3; next }
       $1 == "applied" && ($2 in held) { print $3 - held[$2] }' "$1" "$2"
}

sh "$repo/tests/support/redis_tls_fixture.sh" certs "$certs" || exit 1
start_server
for m in a b; do
  mkdir -p "$scratch/$m/home"
  copy_prefix "$WINEPREFIX" "$scratch/$m/prefix"
done
ca_file=$(WINEPREFIX="$scratch/a/prefix" winepath -w "$certs/ca.pem" 2>/dev/null)

echo "== Connect, handshake, certificate check and login"
run a "$build/bin/harvex_tls_connect_bench.exe" 127.0.0.1 "$plain_port" "$tls_port" "$ca_file" \
  harvex "$(cat "$certs/harvex.pass")" 200

settings a 1 0
settings b 1 0
start a
start b
every=4
echo "== An Add applied at the other, each side adding 200 a second for $seconds s, $rounds rounds a side (ms)"
for mode in 0 1; do : >"$scratch/lat$mode"; done
for round in $(seq "$rounds"); do
  for mode in 0 1; do
    restart a 1 "$mode"
    restart b 1 "$mode"
    caught_up b a
    caught_up a b
    name="r$round$mode"
    for m in a b; do
      bench "$m" pace "$m$name" 200 "$seconds" "$every" >"$scratch/pace.$m" &
      eval "pace_$m=\$!"
    done
    bench b follow "a$name" $((200 * seconds)) "$every" >"$scratch/follow.b" &
    follow_b=$!
    bench a follow "b$name" $((200 * seconds)) "$every" >"$scratch/follow.a" &
    follow_a=$!
    wait "$pace_a" "$pace_b" "$follow_a" "$follow_b"
    latencies "$scratch/pace.a" "$scratch/follow.b" >>"$scratch/lat$mode"
    latencies "$scratch/pace.b" "$scratch/follow.a" >>"$scratch/lat$mode"
  done
done
for mode in 0 1; do
  read -r median p99 count < <(quantiles <"$scratch/lat$mode")
  echo "$([ "$mode" = 1 ] && echo TLS || echo plain): median $(awk -v v="$median" 'BEGIN { printf "%.2f", v / 1000 }') p99 $(awk -v v="$p99" 'BEGIN { printf "%.2f", v / 1000 }') ($count samples)"
  eval "median$mode=$median p99$mode=$p99"
done
awk -v m0="$median0" -v m1="$median1" -v p0="$p990" -v p1="$p991" 'BEGIN {
  printf "ratio TLS/plain: median %.3f, p99 %.3f (target 1.1 each)\n", m1 / m0, p1 / p0 }'

echo "== Test round trip at b while a adds 200 a second over TLS ($rounds rounds of $tests Tests each way, us)"
restart a 1 1
known=$((tests / 2 + 1))
for i in $(seq 0 "$known"); do echo "add subject \"known $i\""; done >"$scratch/known.script"
run b "$build/bin/harvex.exe" script "$scratch/known.script" >/dev/null
: >"$scratch/rt0"
: >"$scratch/rt1"
for round in $(seq "$rounds"); do
  for sharing in 0 1; do
    restart b "$sharing" 1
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
  echo "sharing $([ "$sharing" = 1 ] && echo "on over TLS" || echo off): median $median p99 $p99 ($count Tests, $wrong wrong)"
  eval "rt$sharing=$median"
done
awk -v m0="$rt0" -v m1="$rt1" 'BEGIN { printf "ratio on over TLS/off: median %.3f (target 1.1)\n", m1 / m0 }'
close a
close b
