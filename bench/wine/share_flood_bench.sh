#!/usr/bin/env bash
# The local Test under a flood of other machines' entries, under Wine: one coordinator
# sharing through a redis-server of its own, its Test round trip measured by a
# harvex_share_bench.exe peer, quiet and while bench/wine/share_flooder.py writes RATE
# entries a second (half advice from more processes than a coordinator holds, half Adds,
# from 50 made-up origins) into the group's
# streams. Quiet and flooded rounds take turns. After each flood the script waits until
# the coordinator's state file says it applied the streams' last entries, and prints how
# long after the flood that was (it keeps up when that is short).
# Target: the median under the flood at most 2 times the quiet one.
#   share_flood_bench.sh BUILD_DIR [SECONDS [TESTS [ROUNDS [RATE]]]]
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
seconds=${2:-10}
tests=${3:-4000}
rounds=${4:-3}
rate=${5:-10000}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fixture="$repo/tests/support/redis_fixture.sh"
bench_exe="$build/bin/harvex_share_bench.exe"
scratch=$(mktemp -d)
redis="$scratch/redis"
cleanup() {
  WINEPREFIX="$scratch/b/prefix" wineserver -k 2>/dev/null
  sh "$fixture" stop "$redis" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
run() {  # program, words
  local program=$1
  shift
  (cd "$scratch" && WINEPREFIX="$scratch/b/prefix" wine "$program" "$@" 2>>"$scratch/b/err" \
     </dev/null) | tr -d '\r'
}
admin() {
  REDISCLI_AUTH=$(cat "$redis/admin.pass") redis-cli --no-auth-warning --user admin \
    -h 127.0.0.1 -p "$(cat "$redis/port")" "$@"
}
quantiles() {  # the median and the 99th percentile of the numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    printf "%.1f %.1f %d\n", v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.999)], NR }'
}
# Waits (a minute at most) until b's state file names the streams' last entries as
# applied; prints how long that took in seconds, or "never".
applied_all() {
  local adds advice start=$SECONDS
  adds=$(admin XREVRANGE harvex:bench:adds + - COUNT 1 | head -1)
  advice=$(admin XREVRANGE harvex:bench:advise + - COUNT 1 | head -1)
  for _ in $(seq 600); do
    if grep -qx "applied adds $adds" "$scratch/b/home/share_state.txt" 2>/dev/null &&
       grep -qx "applied advice $advice" "$scratch/b/home/share_state.txt" 2>/dev/null; then
      echo $((SECONDS - start))
      return
    fi
    sleep 0.1
  done
  echo never
}

sh "$fixture" start "$redis" >/dev/null || exit 1
admin config set hz 100 >/dev/null
mkdir -p "$scratch/b/home"
copy_prefix "$WINEPREFIX" "$scratch/b/prefix"
printf '[dupe]\r\ncount=100000\r\n[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=bench\r\nstream_length=100000\r\n' \
  "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" \
  >"$scratch/b/prefix/drive_c/windows/kvncoord.ini"
WINEPREFIX="$scratch/b/prefix" wineserver -p </dev/null >/dev/null 2>&1
WINEPREFIX="$scratch/b/prefix" wine cmd /c exit </dev/null >/dev/null 2>&1
(cd "$scratch/b/home" && WINEPREFIX="$scratch/b/prefix" exec wine "$build/bin/coordinator.exe" \
   >>"$scratch/b/wine.log" 2>&1 </dev/null) &
for _ in $(seq 120); do
  [ "$(run "$build/bin/harvex.exe" status)" = connected ] && break
  sleep 0.5
done
known=$((tests / 2 + 1))
for i in $(seq 0 "$known"); do echo "add subject \"known $i\""; done >"$scratch/known.script"

echo "== Test round trip, quiet and under $rate remote entries a second ($rounds rounds of $tests Tests, us)"
: >"$scratch/rt.quiet"
: >"$scratch/rt.flood"
for round in $(seq "$rounds"); do
  # Added again each round: the flood's Adds push the oldest out of a full list.
  run "$build/bin/harvex.exe" script "$scratch/known.script" >/dev/null
  run "$bench_exe" roundtrip known "$tests" >>"$scratch/rt.quiet"
  python3 "$repo/bench/wine/share_flooder.py" "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" \
    bench "$rate" "$seconds" >"$scratch/flood.out" &
  flood=$!
  sleep 1  # the flood under way first
  run "$bench_exe" roundtrip known "$tests" >>"$scratch/rt.flood"
  wait "$flood"
  echo "round $round: $(cat "$scratch/flood.out"); all applied $(applied_all) s after it"
done
for kind in quiet flood; do
  read -r median p99 count < <(grep '^rt ' "$scratch/rt.$kind" | cut -d' ' -f2 | quantiles)
  wrong=$(awk '$1 == "wrong" { n += $2 } END { print n + 0 }' "$scratch/rt.$kind")
  echo "$kind: median $median p99 $p99 ($count Tests, $wrong wrong)"
  eval "median_$kind=$median"
done
awk -v q="$median_quiet" -v f="$median_flood" 'BEGIN {
  printf "median flood/quiet %.2f (target 2)\n", f / q }'
WINEPREFIX="$scratch/b/prefix" timeout 60 wine "$build/bin/close_coordinator.exe" >/dev/null 2>&1
exit 0
